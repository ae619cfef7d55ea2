// Test access to the log writer's fixed paths and its size limit: FileMaker Server's log folders are
// probed at fixed absolute paths that a test cannot create, so tests point the probes elsewhere; and a
// small limit shows the files started afresh without writing megabytes. Not for module code; call only
// while no other thread logs.
#ifndef XPLUG_LOG_LOG_TESTING_H
#define XPLUG_LOG_LOG_TESTING_H

#include <cstdint>
#include <string>

namespace xplug {

struct ServerLogProbe {
  std::u16string probeFile;  // opened for reading to see whether the server is there
  std::u16string folder;     // where the log folder goes then
};
// Replaces the two probes, in order; restoreServerLogProbes() puts the platform's back.
void setServerLogProbes(const ServerLogProbe& first, const ServerLogProbe& second);
void restoreServerLogProbes();
// Each log file's size limit in bytes (10 MiB unless a test changes it); restoreLogFileLimit() puts it back.
void setLogFileLimit(uint64_t bytes);
void restoreLogFileLimit();

}  // namespace xplug

#endif  // XPLUG_LOG_LOG_TESTING_H
