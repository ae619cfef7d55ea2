#include "natives/values/java_arguments.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#include "natives/values/native_edge.h"
#include "platform/platform.h"

namespace xplug {

namespace {

// The block kept for the next scratch buffer, when no buffer has it.
struct KeptBlock {
  std::mutex mutex;
  void* memory = nullptr;
  std::size_t capacity = 0;
};

KeptBlock& keptBlock() {
  // Never destroyed: a native may still finish on another thread while the process exits.
  static KeptBlock* block = new KeptBlock();
  return *block;
}

void requireNonNull(const void* reference, const char* message) {
  if (reference == nullptr) throw JavaNullArgument(message);
}

}  // namespace

ScratchMemory::ScratchMemory(std::size_t bytes) {
  if (bytes <= kKeptBytes) {
    KeptBlock& kept = keptBlock();
    void* tooSmall = nullptr;
    {
      std::lock_guard lock(kept.mutex);
      if (kept.memory != nullptr && kept.capacity >= bytes) {
        memory_ = std::exchange(kept.memory, nullptr);
        capacity_ = std::exchange(kept.capacity, 0);
        return;
      }
      // A block too small for this buffer is dropped: this buffer's block is kept in its place.
      tooSmall = std::exchange(kept.memory, nullptr);
      kept.capacity = 0;
    }
    std::free(tooSmall);
    memory_ = std::malloc(bytes == 0 ? 1 : bytes);
  } else {
    memory_ = platform::allocateLargeBuffer(bytes);
  }
  if (memory_ == nullptr) throw std::bad_alloc();
  capacity_ = bytes;
}

ScratchMemory::~ScratchMemory() {
  if (capacity_ > kKeptBytes) {
    platform::releaseLargeBuffer(memory_, capacity_);
    return;
  }
  KeptBlock& kept = keptBlock();
  {
    std::lock_guard lock(kept.mutex);
    // Of two blocks, the larger is kept.
    if (kept.memory == nullptr || kept.capacity < capacity_) {
      std::swap(kept.memory, memory_);
      std::swap(kept.capacity, capacity_);
    }
  }
  std::free(memory_);
}

std::u16string javaStringUnits(JNIEnv* env, jstring string) {
  JavaStringUnits units(env, string);
  return std::u16string(units.data(), units.size());
}

JavaStringUnits::JavaStringUnits(JNIEnv* env, jstring string) {
  requireNonNull(string, "A string argument is null");
  // Neither call can fail on a string that is not null, whose length cannot change.
  jsize length = env->GetStringLength(string);
  size_ = static_cast<std::size_t>(length);
  char16_t* units = nullptr;
  if (size_ < kInlineUnits) {
    units = inline_.data();
  } else {
    units = heap_.emplace(size_).get();
  }
  // GetStringRegion copies without pinning the string; the terminator follows the units.
  static_assert(sizeof(jchar) == sizeof(char16_t), "Java characters are UTF-16 units");
  env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(units));
  units[size_] = u'\0';
  data_ = units;
}

std::string javaStringModifiedUtf8(JNIEnv* env, jstring string) {
  requireNonNull(string, "A string argument is null");
  jsize length = env->GetStringLength(string);
  throwIfJavaExceptionPending(env);
  jsize bytes = env->GetStringUTFLength(string);
  throwIfJavaExceptionPending(env);
  // The region call may write a terminating zero after the bytes; the extra element takes it.
  std::string utf8(static_cast<std::size_t>(bytes) + 1, '\0');
  env->GetStringUTFRegion(string, 0, length, utf8.data());
  throwIfJavaExceptionPending(env);
  utf8.resize(static_cast<std::size_t>(bytes));
  return utf8;
}

std::array<unsigned char, 4> javaStringFirstFourBytes(JNIEnv* env, jstring string) {
  std::string utf8 = javaStringModifiedUtf8(env, string);
  std::array<unsigned char, 4> bytes{};
  for (std::size_t i = 0; i < bytes.size() && i < utf8.size(); ++i)
    bytes[i] = static_cast<unsigned char>(utf8[i]);
  return bytes;
}

std::vector<int64_t> javaLongArrayElements(JNIEnv* env, jlongArray array) {
  jsize length = checkArrayRange(env, array, 0, 0);
  std::vector<int64_t> elements(static_cast<std::size_t>(length));
  static_assert(sizeof(jlong) == sizeof(int64_t), "Java longs are 64 bits");
  env->GetLongArrayRegion(array, 0, length, reinterpret_cast<jlong*>(elements.data()));
  throwIfJavaExceptionPending(env);
  return elements;
}

jsize checkArrayRange(JNIEnv* env, jarray array, jint offset, jint count) {
  requireNonNull(array, "An array argument is null");
  jsize length = env->GetArrayLength(array);
  throwIfJavaExceptionPending(env);
  // Written so that no sum can overflow: offset <= length - count with both non-negative.
  if (offset < 0 || count < 0 || count > length || offset > length - count) {
    throw JavaRangeError(JavaRangeError::Kind::array, "The range lies outside the array");
  }
  return length;
}

void copyFromJavaArray(JNIEnv* env, jcharArray array, jint offset, jint count, uint16_t* destination) {
  env->GetCharArrayRegion(array, offset, count, reinterpret_cast<jchar*>(destination));
  throwIfJavaExceptionPending(env);
}

void copyToJavaArray(JNIEnv* env, jcharArray array, jint offset, jint count, const uint16_t* source) {
  env->SetCharArrayRegion(array, offset, count, reinterpret_cast<const jchar*>(source));
  throwIfJavaExceptionPending(env);
}

void copyFromJavaArray(JNIEnv* env, jbyteArray array, jint offset, jint count, void* destination) {
  env->GetByteArrayRegion(array, offset, count, static_cast<jbyte*>(destination));
  throwIfJavaExceptionPending(env);
}

void copyToJavaArray(JNIEnv* env, jbyteArray array, jint offset, jint count, const void* source) {
  env->SetByteArrayRegion(array, offset, count, static_cast<const jbyte*>(source));
  throwIfJavaExceptionPending(env);
}

}  // namespace xplug
