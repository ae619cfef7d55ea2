// What the natives take from Java arguments: strings as zero-terminated UTF-16 or modified UTF-8 copies,
// the checked range of a primitive array, and copies into and out of such a range, whole or in pieces. For
// the natives of the module, on the Java thread that called them; each raises what the native edge turns into
// the fitting Java exception (null: NullPointerException, bad range: ArrayIndexOutOfBoundsException).
#ifndef XPLUG_NATIVES_VALUES_JAVA_ARGUMENTS_H
#define XPLUG_NATIVES_VALUES_JAVA_ARGUMENTS_H

#include <jni.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace xplug {

// A native's buffer for a value on its way between the host and Java, not zeroed. Up to a few MiB it is
// the block the process keeps for the next such buffer: memory the system has already given, where a
// fresh allocation of that size gets new pages from the system on many calls, each of them faulted in
// as the value is written (as much time as the copy itself). So a text read into Java and written back
// in one call pays for its buffer's pages once. One block for the whole process, taken by one buffer at
// a time; a buffer made while it is taken is an allocation of its own, and one larger than the block is
// kept for a large buffer of the platform's (platform::allocateLargeBuffer), given back when it goes.
// Throws std::bad_alloc.
class ScratchMemory {
 public:
  explicit ScratchMemory(std::size_t bytes);
  ~ScratchMemory();
  ScratchMemory(const ScratchMemory&) = delete;
  ScratchMemory& operator=(const ScratchMemory&) = delete;
  void* get() const noexcept { return memory_; }

  // The largest block that is kept.
  static constexpr std::size_t kKeptBytes = std::size_t{8} << 20;

 private:
  void* memory_ = nullptr;
  std::size_t capacity_ = 0;
};

// `count` elements, and one more so that an empty range still has a real address, in scratch memory.
template <class Element>
class ScratchElements {
 public:
  explicit ScratchElements(std::size_t count) : memory_(bytesFor(count)) {}
  Element* get() const noexcept { return static_cast<Element*>(memory_.get()); }

 private:
  // A count whose bytes the address space cannot hold (a 32-bit build's) is refused, never wrapped.
  static std::size_t bytesFor(std::size_t count) {
    if (count >= SIZE_MAX / sizeof(Element)) throw std::bad_alloc();
    return (count + 1) * sizeof(Element);
  }

  ScratchMemory memory_;
};

// The string's UTF-16 units followed by a terminating zero, which FM_Text_AssignUnicode needs and the
// VM does not promise after GetStringChars. A U+0000 inside the string stays where it is, so the host
// takes the units before it.
std::u16string javaStringUnits(JNIEnv* env, jstring string);

// The same units for the natives that hand a string straight to the host: held inline when the string
// is short, as most texts a function writes are, so that no allocation is made for them. Not movable:
// data() may point into the owner itself.
class JavaStringUnits {
 public:
  JavaStringUnits(JNIEnv* env, jstring string);
  JavaStringUnits(const JavaStringUnits&) = delete;
  JavaStringUnits& operator=(const JavaStringUnits&) = delete;

  // The units and their terminating zero.
  const char16_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::size_t kInlineUnits = 128;
  std::array<char16_t, kInlineUnits> inline_;
  // Not zeroed first: every unit is written by the copy, so a long string costs one pass, not two.
  std::optional<ScratchElements<char16_t>> heap_;
  const char16_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The string's modified UTF-8 form (GetStringUTFChars' bytes), zero-terminated.
std::string javaStringModifiedUtf8(JNIEnv* env, jstring string);

// The first four bytes of the string's modified UTF-8 form; a shorter form is padded with zero bytes
// instead of being read past its end.
std::array<unsigned char, 4> javaStringFirstFourBytes(JNIEnv* env, jstring string);

// A copy of every element of a long array.
std::vector<int64_t> javaLongArrayElements(JNIEnv* env, jlongArray array);

// Checks that `count` elements from `offset` lie inside the array and returns the array's length.
// Negative offsets or counts are outside.
jsize checkArrayRange(JNIEnv* env, jarray array, jint offset, jint count);

// Copies between a checked range of a Java array and native memory.
void copyFromJavaArray(JNIEnv* env, jcharArray array, jint offset, jint count, uint16_t* destination);
void copyToJavaArray(JNIEnv* env, jcharArray array, jint offset, jint count, const uint16_t* source);
void copyFromJavaArray(JNIEnv* env, jbyteArray array, jint offset, jint count, void* destination);
void copyToJavaArray(JNIEnv* env, jbyteArray array, jint offset, jint count, const void* source);

// Memory for `count` elements that the caller fills completely before reading any; not zeroed, so a
// large value is written once instead of twice. One element more than asked, so that an empty range
// still has a real address.
template <class Element>
std::unique_ptr<Element[]> uninitializedElements(std::size_t count) {
  return std::make_unique_for_overwrite<Element[]>(count + 1);
}

// Elements a native copies through its own buffer on the way to a Java array go in pieces of at most
// this many bytes: the buffer stays small and in the cache, however large the value, and no memory the
// size of the value is taken for the way.
inline constexpr std::size_t kCopyPieceBytes = 64 * 1024;

// Fills `count` elements of a checked range of a Java array from `offset` on: `read(buffer, done,
// piece)` writes elements done to done + piece - 1 of the source into the buffer, which then goes into
// the array. A range no larger than one piece is read in one call.
template <class Array, class Element, class Read>
void fillJavaArrayInPieces(JNIEnv* env, Array array, jint offset, jint count, Read read) {
  const auto pieceElements = static_cast<jint>(kCopyPieceBytes / sizeof(Element));
  const jint bufferElements = std::min(count, pieceElements);
  std::unique_ptr<Element[]> buffer =
      uninitializedElements<Element>(static_cast<std::size_t>(bufferElements));
  jint done = 0;
  do {
    const jint piece = std::min(bufferElements, count - done);
    read(buffer.get(), done, piece);
    copyToJavaArray(env, array, offset + done, piece, buffer.get());
    done += piece;
  } while (done < count);
}

}  // namespace xplug

#endif  // XPLUG_NATIVES_VALUES_JAVA_ARGUMENTS_H
