#include "jvm/thread_attachment.h"

#include <jni.h>

#include <atomic>

#include "jvm/jvm_session.h"
#include "log/plugin_log.h"
#include "platform/platform.h"
#include "session/host_session.h"

namespace xplug {

namespace {

// Runs on a host thread as it ends. Only threads the lookup attached arm it, so a thread that someone
// else attached (a Java thread, a host that attached its own) is never detached here. Nothing is
// called in a VM that is ending the process or once the module's state is being torn down.
void detachEndingThread() {
  if (!vmOpenToEndingThreads.load()) return;
  JavaVM* vm = std::atomic_ref<JavaVM*>(jvmSession->vm).load();
  if (vm == nullptr) return;
  void* env = nullptr;
  // Detached meanwhile by its own code: the VM no longer knows the thread.
  if (vm->GetEnv(&env, JNI_VERSION_1_4) != JNI_OK) return;
  vm->DetachCurrentThread();
}

// At the module's end (the process exits; the module is pinned once the hook exists, so no unload comes
// first) threads that end later must not call into a VM that is going with the process.
struct ThreadExitHookRemoval {
  ThreadExitHookRemoval() = default;
  ThreadExitHookRemoval(const ThreadExitHookRemoval&) = delete;
  ThreadExitHookRemoval& operator=(const ThreadExitHookRemoval&) = delete;
  ~ThreadExitHookRemoval() {
    vmOpenToEndingThreads.store(false);
    platform::removeThreadExitHook();
  }
};
ThreadExitHookRemoval removalAtModuleEnd;

std::atomic<bool> noHookLogged{false};

}  // namespace

bool keepAttachedUntilThreadEnds() noexcept {
  // The process is ending: the hook is gone or going, and the thread ends with the process.
  if (!vmOpenToEndingThreads.load()) return false;
  if (platform::installThreadExitHook(&detachEndingThread) && platform::armThreadExitHook()) return true;
  if (!noHookLogged.exchange(true)) {
    logMessage(
        "The system gave no thread-exit hook; host threads are attached to the Java VM for each call "
        "instead, which makes calls from many threads slower\n");
  }
  return false;
}

}  // namespace xplug
