// What the plug-in benchmarks share to run the example module in the simulated host: a work folder of
// their own with the host's folders and the VM's preferences store in it, FileMaker's window in front, the
// build's Java runtime registered, the module's output kept out of the benchmark table, and the JNI
// environment of the VM the module created. For the benchmark executables only.
#ifndef XPLUG_BENCH_BENCH_HOST_H
#define XPLUG_BENCH_BENCH_HOST_H

#include <jni.h>

#include <filesystem>
#include <string>

namespace xplug::bench {

// Makes a fresh work folder named after `prefix` in TMPDIR (or /tmp) and points the simulated host and
// the VMs this process starts at it: TEMP, the Documents and common application data folders, and the
// preferences store (through JAVA_TOOL_OPTIONS). Puts a FileMaker window titled `windowTitle` in front,
// since the relay's first call records it and without one every call would look for it again, and
// registers the Java runtime at `javaHome`. False with `error` set when any of it fails.
bool prepareBenchHost(const std::string& prefix, const std::u16string& windowTitle, const char* javaHome,
                      std::filesystem::path& root, std::string& error);

// The module the benchmarks run: the one XPLUG_BENCH_MODULE names (another build's, or the same module
// with its symbols for a profile), or else `example`.
const char* benchedModule(const char* example);

// Where the running process's standard output goes for a while: the module and the VM log there, and
// their lines would break up the benchmark table.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(const std::filesystem::path& file);
  ~StdoutRedirect();
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

 private:
  int saved_ = -1;
};

// The environment of the VM the module created, reached through the runtime library under `javaHome`
// that the module loaded; null when there is none. The module leaves the thread that started it attached,
// as FileMaker's main thread is, so this is meant for that thread.
JNIEnv* moduleVmEnvironment(const char* javaHome);

}  // namespace xplug::bench

#endif  // XPLUG_BENCH_BENCH_HOST_H
