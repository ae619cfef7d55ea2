// The one edge every JNI native of the module runs its body behind: a C++ failure inside the body
// becomes a pending Java exception of a fitting class and the native returns its type's default. Used
// by the value natives, the registration native and the service natives, on whatever Java thread calls
// them.
#ifndef XPLUG_NATIVES_VALUES_NATIVE_EDGE_H
#define XPLUG_NATIVES_VALUES_NATIVE_EDGE_H

#include <jni.h>

#include <cstddef>
#include <exception>
#include <type_traits>
#include <utility>

namespace xplug {

// A JNI call inside the body left a Java exception pending. The edge leaves that exception for the
// Java caller instead of raising one of its own over it.
class JavaExceptionPending : public std::exception {
 public:
  const char* what() const noexcept override;
};

// A range Java passed lies outside its array (or, for kind `other`, outside what it indexes). Raised
// before any memory of the range is touched.
class JavaRangeError : public std::exception {
 public:
  enum class Kind { array, other };
  JavaRangeError(Kind kind, const char* message) noexcept : kind_(kind), message_(message) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return message_; }

 private:
  Kind kind_;
  const char* message_;
};

// Java passed null where a string or an array is required.
class JavaNullArgument : public std::exception {
 public:
  explicit JavaNullArgument(const char* message) noexcept : message_(message) {}
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;
};

// The stack a native leaves unused when it calls into FileMaker: FileMaker's calculation engine, and a
// plug-in function it calls in turn, run on what is left. A native that finds less than this on its
// thread raises StackOverflowError in Java instead of calling FileMaker, which would run out of stack
// in its own code and end the process.
inline constexpr std::size_t kNativeStackMargin = 256 * 1024;

// Less than kNativeStackMargin is left on the calling thread's stack.
class NativeStackExhausted : public std::exception {
 public:
  const char* what() const noexcept override;
};

// Raises NativeStackExhausted when less than kNativeStackMargin is left below the caller's frame. The
// thread's stack bounds are looked up once per thread; after that the check is a subtraction. A thread
// whose bounds cannot be told is never refused.
void checkNativeStack();

// Raised when a JNI call has left an exception pending, so that the body stops at once.
void throwIfJavaExceptionPending(JNIEnv* env);

// Turns the C++ exception being handled into a pending Java exception, unless one is pending already:
// std::bad_alloc -> OutOfMemoryError, HostError -> com.kelvo.xplug.HostException with the host's code,
// JavaRangeError -> (Array)IndexOutOfBoundsException, JavaNullArgument -> NullPointerException,
// NativeStackExhausted -> StackOverflowError, any other -> RuntimeException with its text. Call only from
// inside a catch handler; never raises.
void raisePendingJavaException(JNIEnv* env) noexcept;

// Runs a native's body. Whatever the body raises ends as a pending Java exception, and the native
// returns its type's default value; nothing unwinds into the VM.
template <typename Body>
auto nativeEdge(JNIEnv* env, Body&& body) noexcept -> std::invoke_result_t<Body&> {
  using Result = std::invoke_result_t<Body&>;
  try {
    return body();
  } catch (...) {
    raisePendingJavaException(env);
  }
  if constexpr (!std::is_void_v<Result>) return Result{};
}

// The edge of a native that hands the thread to FileMaker's calculation engine or script engine, which
// may call the plug-in again on the same stack: the body runs only when the thread's stack has room
// (checkNativeStack). The value natives do not check: their host calls take little stack, and they
// must still work where a check fails, so that a function can report the failure as its result.
template <typename Body>
auto nativeEdgeCallingFileMaker(JNIEnv* env, Body&& body) noexcept -> std::invoke_result_t<Body&> {
  return nativeEdge(env, [&] {
    checkNativeStack();
    return body();
  });
}

}  // namespace xplug

#endif  // XPLUG_NATIVES_VALUES_NATIVE_EDGE_H
