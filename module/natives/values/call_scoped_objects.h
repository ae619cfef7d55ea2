// Creation of the host objects that natives hand to Java as handles (data values, texts, binary data,
// character styles). Made inside a call of the calling thread's own, each is recorded in the call scope,
// which deletes it when that call ends; made outside, it belongs to the Java object that holds its
// handle (outside_call_values.h). For the natives, on the Java thread that called them.
#ifndef XPLUG_NATIVES_VALUES_CALL_SCOPED_OBJECTS_H
#define XPLUG_NATIVES_VALUES_CALL_SCOPED_OBJECTS_H

#include <jni.h>

#include "fmx/fmx_calls.h"
#include "natives/values/call_scope.h"
#include "natives/values/host_objects.h"
#include "natives/values/outside_call_values.h"

namespace xplug {

// Calls a host constructor and records what it made before anything else happens to it. A creation
// the host reports as failed, or that yields no object, raises instead of returning, so Java never
// holds a handle of an object that does not exist or that the call scope would not delete; an object
// that came back together with an error is recorded first, and so still deleted at the call's end.
template <typename Object, typename... Params, typename... Args>
Object* createCallScoped(Object* (*constructor)(Params...), void (*track)(Object*), Args... operands) {
  HostErrorRecord record = freshHostErrorRecord();
  Object* object = constructor(operands..., &record);
  if (object != nullptr) track(object);
  checkHostError(record);
  if (object == nullptr) throw HostError(kHostErrorFailure);
  return object;
}

// Before a value is made outside any call: deletes the queued values, and at kOutsideCallValueLimit asks
// Java's collector to give values back; when none come back, raises with an OutOfMemoryError pending.
void prepareOutsideCallValue(JNIEnv* env);

// Gives a value made outside any call to Java: to `holder` when the native was called on the Java
// object that is to hold it, otherwise (null) to the Java code that wraps the handle next. When Java
// cannot take it, the value is queued for deletion and the Java exception is left pending (raises
// JavaExceptionPending).
void handOverOutsideCallValue(JNIEnv* env, jobject holder, void* object, HostValueKind kind);

// A new value for Java: call-scoped inside a call of this thread's own, otherwise Java's (see above).
// Raises like createCallScoped; nothing is left behind when it raises.
template <typename Object, typename... Params, typename... Args>
Object* createForJava(JNIEnv* env, jobject holder, HostValueKind kind, Object* (*constructor)(Params...),
                      void (*track)(Object*), Args... operands) {
  if (runsCallOnThisThread()) return createCallScoped(constructor, track, operands...);
  prepareOutsideCallValue(env);
  HostErrorRecord record = freshHostErrorRecord();
  Object* object = constructor(operands..., &record);
  try {
    checkHostError(record);
  } catch (...) {
    queueForDeletion(object, kind);
    throw;
  }
  if (object == nullptr) throw HostError(kHostErrorFailure);
  handOverOutsideCallValue(env, holder, object, kind);
  return object;
}

inline FmxData* createCallScopedData() {
  return createCallScoped(FM_Data_Constructor1, trackData);
}
inline FmxText* createCallScopedText() {
  return createCallScoped(FM_Text_Constructor1, trackText);
}
inline FmxCharacterStyle* createCallScopedCharacterStyle() {
  return createCallScoped(FM_CharacterStyle_Constructor1, trackCharacterStyle);
}
inline FmxBinaryData* createCallScopedBinaryData() {
  return createCallScoped(FM_BinaryData_Constructor1, trackBinaryData);
}
inline FmxBinaryData* createCallScopedBinaryCopy(const FmxBinaryData* source) {
  return createCallScoped(FM_BinaryData_Constructor2, trackBinaryData, source);
}

inline FmxData* createDataForJava(JNIEnv* env, jobject holder) {
  return createForJava(env, holder, HostValueKind::data, FM_Data_Constructor1, trackData);
}
inline FmxText* createTextForJava(JNIEnv* env, jobject holder) {
  return createForJava(env, holder, HostValueKind::text, FM_Text_Constructor1, trackText);
}
inline FmxCharacterStyle* createCharacterStyleForJava(JNIEnv* env, jobject holder) {
  return createForJava(env, holder, HostValueKind::characterStyle, FM_CharacterStyle_Constructor1,
                       trackCharacterStyle);
}
inline FmxBinaryData* createBinaryDataForJava(JNIEnv* env, jobject holder) {
  return createForJava(env, holder, HostValueKind::binaryData, FM_BinaryData_Constructor1, trackBinaryData);
}
inline FmxBinaryData* createBinaryCopyForJava(JNIEnv* env, const FmxBinaryData* source) {
  return createForJava(env, nullptr, HostValueKind::binaryData, FM_BinaryData_Constructor2, trackBinaryData,
                       source);
}

}  // namespace xplug

#endif  // XPLUG_NATIVES_VALUES_CALL_SCOPED_OBJECTS_H
