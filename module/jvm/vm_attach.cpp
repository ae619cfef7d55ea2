#include "jvm/vm_attach.h"

#include <atomic>

#include "jvm/jvm_session.h"
#include "jvm/thread_attachment.h"
#include "jvm/vm_creation.h"
#include "log/plugin_log.h"

namespace xplug {

JvmLookup findExistingJvm(JNIEnv** env) {
  *env = nullptr;
  // The VM is never destroyed: once found, it is the process's for good, and every thread reads the
  // same value. Host threads look it up at once, so it is read and written atomically.
  std::atomic_ref<JavaVM*> knownVm(jvmSession->vm);
  JavaVM* vm = knownVm.load();
  if (vm == nullptr) {
    jsize count = 0;
    if (jvmSession->entryPoints.getCreatedJavaVMs == nullptr) {
      logMessage("*** SEVERE: Could not locate JNI_GetCreatedJavaVMs routine\n");
    } else if (jvmSession->entryPoints.getCreatedJavaVMs(&vm, 1, &count) != JNI_OK || count < 1) {
      vm = nullptr;
    }
    if (vm == nullptr) return JvmLookup::none;
    knownVm.store(vm);
  }

  void* found = nullptr;
  jint status = vm->GetEnv(&found, JNI_VERSION_1_4);
  if (status == JNI_OK) {
    *env = static_cast<JNIEnv*>(found);
    return JvmLookup::alreadyAttached;
  }
  if (status == JNI_EDETACHED) {
    status = vm->AttachCurrentThreadAsDaemon(&found, nullptr);
    if (status == JNI_OK) {
      *env = static_cast<JNIEnv*>(found);
      return JvmLookup::attachedNow;
    }
    logMessage("Could not attach the JNI environment to the current thread because of an error %d.\n",
               static_cast<int>(status));
    return JvmLookup::noEnvironment;
  }
  logMessage("Unknown error while getting JNI environment: %d\n", static_cast<int>(status));
  return JvmLookup::noEnvironment;
}

JNIEnv* obtainJvmEnv(bool* detachAfterCall) {
  if (detachAfterCall != nullptr) *detachAfterCall = false;
  // Cleared only when set: every call of every host thread comes here, and a write would take the
  // session's cache line, which they all read, from the other processors.
  if (jvmSession->jvmError != nullptr) jvmSession->jvmError = nullptr;
  JNIEnv* env = nullptr;
  JvmLookup lookup = findExistingJvm(&env);
  if (lookup == JvmLookup::alreadyAttached) return env;
  if (lookup == JvmLookup::noEnvironment) return nullptr;

  if (lookup == JvmLookup::none) {
    logMessage("No existing JVM found; creating one.\n");
    createJvm();
    lookup = findExistingJvm(&env);
    if (lookup == JvmLookup::none) logMessage("Serious error, could not find JVM after creating it.\n");
    if (jvmSession->jvmError != nullptr) {
      logMessage("Failed to create JVM because of an error: %s\n", jvmSession->jvmError);
    }
    // The creating thread is attached by the creation itself; it is kept like one the lookup attached.
    if (env == nullptr) return nullptr;
  }
  // The thread is the module's to detach: when it ends, or after this call when it cannot be kept.
  if (!keepAttachedUntilThreadEnds() && detachAfterCall != nullptr) *detachAfterCall = true;
  return env;
}

}  // namespace xplug
