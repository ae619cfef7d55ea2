// The natives' scratch memory: the block kept for the next buffer is reused only when it is large enough
// and no other buffer holds it, and blocks beyond the kept size are never kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "natives/values/java_arguments.h"

namespace xplug {
namespace {

TEST(ScratchMemory, TheKeptBlockServesOneBufferAtATimeAndOnlyWhenLargeEnough) {
  constexpr std::size_t kLarge = std::size_t{1} << 20;
  void* first = nullptr;
  {
    ScratchMemory buffer(kLarge);
    first = buffer.get();
    std::memset(buffer.get(), 0xA5, kLarge);  // all of it is usable
  }
  {
    // Smaller: the kept block serves; a second buffer alive at the same time gets memory of its own.
    ScratchMemory again(kLarge / 2);
    EXPECT_EQ(again.get(), first);
    ScratchMemory meanwhile(kLarge / 2);
    EXPECT_NE(meanwhile.get(), first);
    std::memset(meanwhile.get(), 0x5A, kLarge / 2);
    EXPECT_EQ(static_cast<unsigned char*>(again.get())[0], 0xA5) << "the other buffer wrote into this one";
  }
  {
    // Of the two given back, the larger was kept: it serves the full size again.
    ScratchMemory full(kLarge);
    EXPECT_EQ(full.get(), first);
  }
  // Beyond the kept size, a buffer is a large buffer of its own, usable to its last byte, and is not
  // kept afterwards.
  std::optional<ScratchMemory> huge(std::in_place, ScratchMemory::kKeptBytes + 1);
  void* hugeMemory = huge->get();
  std::memset(hugeMemory, 0x3C, ScratchMemory::kKeptBytes + 1);
  EXPECT_EQ(static_cast<unsigned char*>(hugeMemory)[ScratchMemory::kKeptBytes], 0x3C);
  huge.reset();
  ScratchMemory after(kLarge);
  EXPECT_EQ(after.get(), first);
  EXPECT_NE(after.get(), hugeMemory);
}

TEST(ScratchMemory, ACountWhoseBytesDoNotFitIsRefusedNotWrapped) {
  EXPECT_THROW(ScratchElements<uint16_t>(SIZE_MAX / 2), std::bad_alloc);
  EXPECT_THROW(ScratchElements<uint16_t>(SIZE_MAX), std::bad_alloc);
}

}  // namespace
}  // namespace xplug
