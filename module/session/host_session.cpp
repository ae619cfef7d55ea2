/*
 * Defines the process-wide host identity, latest-call record and VM-exit flag.
 */
#include "session/host_session.h"

namespace xplug {

HostSession hostSession;
std::atomic<ExternCallRecord*> currentCallRecord{nullptr};
// constinit makes this true before any dynamic initialiser can read it.
constinit std::atomic<bool> vmOpenToEndingThreads{true};

}  // namespace xplug
