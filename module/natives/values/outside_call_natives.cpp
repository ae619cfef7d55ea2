// How values made outside any call reach their Java owners, and the natives of
// com.kelvo.xplug.types.OutsideCallValues through which Java gives them back. For the natives, on the
// Java thread that called them.
#include <jni.h>

#include <atomic>
#include <mutex>
#include <new>

#include "log/plugin_log.h"
#include "natives/jni_declarations.h"
#include "natives/values/call_scoped_objects.h"
#include "natives/values/native_edge.h"
#include "natives/values/outside_call_values.h"
#include "session/never_destroyed.h"

namespace xplug {

namespace {

constexpr char kOwnersClass[] = "com/kelvo/xplug/types/OutsideCallValues";

// The Java side of ownership, looked up once: the bridge's classes are loaded once per process and
// never unloaded, so the global reference and the method ids stay valid. Never destroyed, since Java
// threads may make values while the process exits.
struct OwnersClass {
  jclass owners = nullptr;
  jmethodID adopt = nullptr;
  jmethodID makeRoom = nullptr;
};

NeverDestroyed<std::mutex> ownersLookup;
std::atomic<OwnersClass*> ownersClass{nullptr};

const OwnersClass& owners(JNIEnv* env) {
  if (OwnersClass* found = ownersClass.load()) return *found;
  std::lock_guard<std::mutex> lock(*ownersLookup);
  if (OwnersClass* found = ownersClass.load()) return *found;
  // Found through the loader of the native's class, which is the bridge's.
  jclass local = env->FindClass(kOwnersClass);
  throwIfJavaExceptionPending(env);
  OwnersClass looked;
  looked.adopt = env->GetStaticMethodID(local, "adopt", "(Ljava/lang/Object;JJ)V");
  throwIfJavaExceptionPending(env);
  looked.makeRoom = env->GetStaticMethodID(local, "makeRoom", "()Z");
  throwIfJavaExceptionPending(env);
  looked.owners = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  if (looked.owners == nullptr) throw std::bad_alloc();
  OwnersClass* kept = new OwnersClass(looked);
  ownersClass.store(kept);
  return *kept;
}

void refuseOverLimit(JNIEnv* env) {
  logMessage(
      "%lu FileMaker values made outside a call are still alive; a new one is refused until Java closes "
      "some (close the values you make outside a call)\n",
      static_cast<unsigned long>(outsideCallValueCount()));
  jclass error = env->FindClass("java/lang/OutOfMemoryError");
  throwIfJavaExceptionPending(env);
  env->ThrowNew(error,
                "Too many FileMaker values made outside a call are alive: close the values you make outside "
                "a call (try-with-resources), or let go of them");
  env->DeleteLocalRef(error);
  throw JavaExceptionPending();
}

}  // namespace

void prepareOutsideCallValue(JNIEnv* env) {
  if (deletionsQueued()) deleteQueuedQuietly();
  if (outsideCallValueCount() < kOutsideCallValueLimit) return;
  const OwnersClass& java = owners(env);
  const jboolean room = env->CallStaticBooleanMethod(java.owners, java.makeRoom);
  throwIfJavaExceptionPending(env);
  if (room == JNI_FALSE) refuseOverLimit(env);
}

void handOverOutsideCallValue(JNIEnv* env, jobject holder, void* object, HostValueKind kind) {
  uint64_t id = 0;
  try {
    id = registerOutsideCallValue(object, kind);
  } catch (...) {
    queueForDeletion(object, kind);
    throw;
  }
  try {
    const OwnersClass& java = owners(env);
    env->CallStaticVoidMethod(java.owners, java.adopt, holder, static_cast<jlong>(id),
                              toObjectHandle(object));
    throwIfJavaExceptionPending(env);
  } catch (...) {
    releaseOutsideCallValue(id);
    throw;
  }
}

}  // namespace xplug

extern "C" {

JNIEXPORT void JNICALL Java_com_kelvo_xplug_types_OutsideCallValues__1release(JNIEnv* env, jclass, jlong id) {
  xplug::nativeEdge(env, [&] { xplug::releaseOutsideCallValue(static_cast<uint64_t>(id)); });
}

JNIEXPORT jboolean JNICALL Java_com_kelvo_xplug_types_OutsideCallValues__1roomForMore(JNIEnv* env, jclass) {
  return xplug::nativeEdge(env, [&] {
    xplug::deleteQueuedQuietly();
    return static_cast<jboolean>(xplug::outsideCallValueCount() < xplug::kOutsideCallValueLimit ? JNI_TRUE
                                                                                                : JNI_FALSE);
  });
}

}  // extern "C"
