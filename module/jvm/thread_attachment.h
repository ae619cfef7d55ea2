// Keeps a host thread that the module attached to the Java VM attached across its host calls, and
// detaches it when the thread ends, through the platform's thread-exit hook. Attaching takes the VM's
// global thread lock: done per call, it serialises the host's threads. Called by the VM lookup on the
// thread it has just attached; the hook then runs on that thread as it ends.
#ifndef XPLUG_JVM_THREAD_ATTACHMENT_H
#define XPLUG_JVM_THREAD_ATTACHMENT_H

namespace xplug {

// Arms the calling thread's detach at its end. False when the platform gave no hook (logged once per
// process): the caller then detaches the thread when its host call ends, as it must not leave the VM a
// thread that is gone.
bool keepAttachedUntilThreadEnds() noexcept;

}  // namespace xplug

#endif  // XPLUG_JVM_THREAD_ATTACHMENT_H
