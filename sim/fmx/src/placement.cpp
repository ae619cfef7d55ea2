#include "placement.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "fmsim/placement.h"

#if defined(__SANITIZE_ADDRESS__)
#define FMSIM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FMSIM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(FMSIM_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace fmsim {
namespace {

// Every block starts with a header that keeps its size, and stays aligned like the heap's blocks.
constexpr size_t kGrain = alignof(std::max_align_t) < 16 ? 16 : alignof(std::max_align_t);

size_t roundedSize(size_t size) {
  return (size + kGrain - 1) / kGrain * kGrain;
}

size_t blockSizeFor(size_t size) {
  if (size > (size_t{1} << 30)) throw std::bad_alloc();
  return kGrain + roundedSize(size);
}

// ---- 32-bit builds: the heap, or the high region -----------------------------------------------------

// Room for a few million objects; pages are only backed once touched.
constexpr size_t kRegionSize = size_t{256} << 20;

// The high region: a bump pointer and, per block size, the blocks that came back. A block is only
// given back after the object table's quarantine lets go of it, so reuse is as late as on the heap.
struct Region {
  std::mutex mutex;
  std::atomic<std::byte*> base{nullptr};
  size_t used = 0;
  std::unordered_map<size_t, std::vector<std::byte*>> freeBlocks;
};

Region& region() {
  // Never destroyed: objects may be released while the process exits.
  static Region* instance = new Region();
  return *instance;
}

bool inRegion(const std::byte* block, const std::byte* base) {
  return base != nullptr && block >= base && block < base + kRegionSize;
}

// ---- 64-bit builds: address space that is never handed out twice -------------------------------------

// Each shard has chunks of address space of its own, reserved as needed and cut from front to back. Memory is
// committed and given back a page at a time: a page whose objects have all died once the cut has passed it
// goes back to the system, and a whole chunk once nothing in it lives. What stays per dead object is nothing;
// per chunk, a counter for each page (32 KiB a chunk with 4 KiB pages, dropped when the chunk goes) and the
// chunk's entry. An object that lives long keeps its page: at most one page per long-lived object.
// Dead pages go back in batches: giving memory back makes the system flush the address translations of
// every processor the process runs on, which costs the same for one page as for many, and a page at a
// time made host threads wait on each other's flushes. At most a batch of dead pages stays committed per
// shard.
// Chunks start at a multiple of their size, so that the stretch of that size an address lies in tells
// the shard whose memory it is.
constexpr unsigned kChunkBits = 26;
constexpr size_t kChunkSize = size_t{1} << kChunkBits;
constexpr size_t kCommitStep = size_t{64} << 10;
constexpr size_t kDeadPagesPerBatch = 64;

size_t pageSize() {
  static const size_t size = systemPageSize();
  return size;
}

struct Chunk {
  std::byte* base = nullptr;
  size_t size = 0;
  size_t used = 0;       // bytes cut from the front
  size_t committed = 0;  // bytes usable from the front
  size_t liveBlocks = 0;
  std::vector<uint16_t> liveInPage;  // a block counts in every page it touches
};

// One shard's memory.
struct alignas(64) AddressSpace {
  std::mutex mutex;
  std::map<uintptr_t, Chunk> chunks;  // by first address, retired ones included
  Chunk* current = nullptr;
  // Pages whose objects have all died and from which nothing more will be cut, not yet given back.
  std::vector<uintptr_t> deadPages;
};

AddressSpace& addressSpace(int shard) {
  // Never destroyed: objects may be released while the process exits.
  static AddressSpace* spaces = new AddressSpace[kShardCount];
  return spaces[shard];
}

// High placement, for every shard; its mutex only orders turning it on.
std::mutex highMutex;
std::atomic<bool> high{false};

// The shard of each chunk-sized stretch of the address space below 2^48 (all a process gets without
// asking for more), plus one; 0 where no chunk was ever reserved. Written once as a chunk is reserved,
// before any object is cut from it; read without a lock. 4 MiB of address space, backed only where
// written.
constexpr unsigned kAddressBits = 48;
constexpr size_t kStretchCount = kAddressesNeverReused ? size_t{1} << (kAddressBits - kChunkBits) : 1;
std::atomic<uint8_t> stretchShards[kStretchCount];

void retireLocked(Chunk& chunk) {
  retireAddressSpace(chunk.base, chunk.size);
  chunk.committed = 0;
  std::vector<uint16_t>().swap(chunk.liveInPage);
}

// Gives the dead pages back, one call for each run of neighbouring pages. A page of a chunk retired
// since is given back again, which changes nothing: the chunk holds no memory any more.
void releaseDeadPagesLocked(AddressSpace& space) {
  std::sort(space.deadPages.begin(), space.deadPages.end());
  size_t first = 0;
  while (first < space.deadPages.size()) {
    size_t last = first;
    while (last + 1 < space.deadPages.size() &&
           space.deadPages[last + 1] == space.deadPages[last] + pageSize())
      ++last;
    decommitAddressSpace(reinterpret_cast<void*>(space.deadPages[first]), (last - first + 1) * pageSize());
    first = last + 1;
  }
  space.deadPages.clear();
}

// A page goes back to the system once nothing in it lives and nothing more will be cut from it, with the
// next batch.
void releasePageIfDoneLocked(AddressSpace& space, Chunk& chunk, size_t page) {
  const size_t pageEnd = (page + 1) * pageSize();
  if (chunk.liveInPage[page] != 0) return;
  if (&chunk == space.current && chunk.used < pageEnd) return;
  if (page * pageSize() >= chunk.committed) return;
  space.deadPages.push_back(reinterpret_cast<uintptr_t>(chunk.base + page * pageSize()));
  if (space.deadPages.size() >= kDeadPagesPerBatch) releaseDeadPagesLocked(space);
}

void leaveCurrentChunkLocked(AddressSpace& space) {
  Chunk* left = space.current;
  if (left == nullptr) return;
  space.current = nullptr;
  if (left->liveBlocks == 0) {
    retireLocked(*left);
  } else if (left->used % pageSize() != 0) {
    releasePageIfDoneLocked(space, *left, left->used / pageSize());
  }
}

// Makes fresh reserved space the chunk the shard's objects are cut from.
Chunk& adoptChunkLocked(AddressSpace& space, int shard, void* memory, size_t size) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(memory) >> kChunkBits;
  const uintptr_t last = (reinterpret_cast<uintptr_t>(memory) + size - 1) >> kChunkBits;
  if (last >= kStretchCount) {
    retireAddressSpace(memory, size);
    throw std::bad_alloc();
  }
  for (uintptr_t stretch = first; stretch <= last; ++stretch)
    stretchShards[stretch].store(static_cast<uint8_t>(shard + 1), std::memory_order_release);
  leaveCurrentChunkLocked(space);
#if defined(FMSIM_ADDRESS_SANITIZER)
  // Objects here hold the heap's blocks (texts, vectors): the leak checker must see them.
  __lsan_register_root_region(memory, size);
#endif
  Chunk chunk;
  chunk.base = static_cast<std::byte*>(memory);
  chunk.size = size;
  chunk.liveInPage.assign(size / pageSize(), 0);
  auto [placed, inserted] = space.chunks.emplace(reinterpret_cast<uintptr_t>(memory), std::move(chunk));
  if (!inserted) throw std::bad_alloc();  // the system handed out reserved space twice
  space.current = &placed->second;
  return placed->second;
}

Chunk& startChunkLocked(AddressSpace& space, int shard, size_t blockSize) {
  const size_t size = (blockSize + kChunkSize - 1) / kChunkSize * kChunkSize;
  const uintptr_t floor = high.load() ? kHighPlacementFloor : 0;
  void* memory = reserveAddressSpace(floor, size, kChunkSize);
  if (memory == nullptr) throw std::bad_alloc();
  return adoptChunkLocked(space, shard, memory, size);
}

Chunk* chunkHoldingLocked(AddressSpace& space, const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  auto found = space.chunks.upper_bound(at);
  if (found == space.chunks.begin()) return nullptr;
  --found;
  Chunk& chunk = found->second;
  return at < found->first + chunk.size ? &chunk : nullptr;
}

void* allocateNeverReused(size_t size, int shard) {
  const size_t blockSize = blockSizeFor(size);
  AddressSpace& space = addressSpace(shard);
  std::lock_guard lock(space.mutex);
  Chunk* chunk = space.current;
  if (chunk == nullptr || chunk->size - chunk->used < blockSize)
    chunk = &startChunkLocked(space, shard, blockSize);
  const size_t start = chunk->used;
  const size_t end = start + blockSize;
  if (end > chunk->committed) {
    // Committed ahead by a few pages at once: fewer calls into the system.
    const size_t step = std::max(kCommitStep, pageSize());
    const size_t wanted = std::min(chunk->size, (end + step - 1) / step * step);
    if (!commitAddressSpace(chunk->base + chunk->committed, wanted - chunk->committed))
      throw std::bad_alloc();
    chunk->committed = wanted;
  }
  chunk->used = end;
  ++chunk->liveBlocks;
  for (size_t page = start / pageSize(); page <= (end - 1) / pageSize(); ++page) ++chunk->liveInPage[page];
  std::byte* block = chunk->base + start;
  std::memcpy(block, &blockSize, sizeof blockSize);
  return block + kGrain;
}

void releaseNeverReused(void* memory) {
  std::byte* block = static_cast<std::byte*>(memory) - kGrain;
  const int shard = shardOfAddress(block);
  if (shard < 0) {
    ::operator delete(memory);
    return;
  }
  AddressSpace& space = addressSpace(shard);
  std::lock_guard lock(space.mutex);
  Chunk* chunk = chunkHoldingLocked(space, block);
  if (chunk == nullptr) {
    ::operator delete(memory);
    return;
  }
  size_t blockSize = 0;
  std::memcpy(&blockSize, block, sizeof blockSize);
#if defined(FMSIM_ADDRESS_SANITIZER)
  // The host never reads a dead object: a read would show as a use after free.
  __asan_poison_memory_region(block, blockSize);
#endif
  const size_t start = static_cast<size_t>(block - chunk->base);
  for (size_t page = start / pageSize(); page <= (start + blockSize - 1) / pageSize(); ++page) {
    --chunk->liveInPage[page];
    releasePageIfDoneLocked(space, *chunk, page);
  }
  if (--chunk->liveBlocks == 0 && chunk != space.current) retireLocked(*chunk);
}

// FMSIM_HIGH_PLACEMENT=1 turns the mode on as the library loads, before any object exists; a test suite
// that asked for it and cannot have it must not pass silently in the normal placement.
[[maybe_unused]] const bool placementFromEnvironment = [] {
  const char* wanted = std::getenv("FMSIM_HIGH_PLACEMENT");
  if (wanted == nullptr || std::strcmp(wanted, "1") != 0) return false;
  std::string error;
  if (!enableHighPlacement(error)) {
    std::fprintf(stderr, "fmsim: FMSIM_HIGH_PLACEMENT=1: %s\n", error.c_str());
    std::abort();
  }
  return true;
}();

}  // namespace

bool enableHighPlacement(std::string& error) {
  if constexpr (kAddressesNeverReused) {
    std::lock_guard highLock(highMutex);
    if (high.load()) return true;
    // Objects from now on are cut from space above the floor; the first chunk of it is had at once, so
    // that a failure shows here.
    void* memory = reserveAddressSpace(kHighPlacementFloor, kChunkSize, kChunkSize);
    if (memory == nullptr) {
      error = "cannot reserve " + std::to_string(kChunkSize >> 20) +
              " MiB for host objects above 0x80000000 (the address space there is taken)";
      return false;
    }
    high.store(true);
    // Every shard starts a chunk above the floor with its next object; the first takes this one.
    for (int shard = 0; shard < kShardCount; ++shard) {
      AddressSpace& space = addressSpace(shard);
      std::lock_guard lock(space.mutex);
      if (shard == 0) {
        adoptChunkLocked(space, shard, memory, kChunkSize);
      } else {
        leaveCurrentChunkLocked(space);
      }
    }
    return true;
  }
  Region& r = region();
  std::lock_guard lock(r.mutex);
  if (r.base.load() != nullptr) return true;
  void* memory = reserveRegionAbove(kHighPlacementFloor, kRegionSize);
  if (memory == nullptr) {
    error = "cannot reserve " + std::to_string(kRegionSize >> 20) +
            " MiB for host objects above 0x80000000 (the address space there is taken)";
    return false;
  }
  r.base.store(static_cast<std::byte*>(memory));
  return true;
}

bool highPlacementEnabled() {
  if constexpr (kAddressesNeverReused) return high.load();
  return region().base.load() != nullptr;
}

void* allocateObjectMemory(size_t size, [[maybe_unused]] int shard) {
  if constexpr (kAddressesNeverReused) return allocateNeverReused(size, shard);
  Region& r = region();
  if (r.base.load() == nullptr) return ::operator new(size);
  const size_t blockSize = blockSizeFor(size);
  std::lock_guard lock(r.mutex);
  std::byte* block = nullptr;
  if (auto found = r.freeBlocks.find(blockSize); found != r.freeBlocks.end() && !found->second.empty()) {
    block = found->second.back();
    found->second.pop_back();
  } else {
    if (kRegionSize - r.used < blockSize) throw std::bad_alloc();
    block = r.base.load() + r.used;
    r.used += blockSize;
  }
  std::memcpy(block, &blockSize, sizeof blockSize);
  return block + kGrain;
}

void releaseObjectMemory(void* memory) {
  if (memory == nullptr) return;
  if constexpr (kAddressesNeverReused) {
    releaseNeverReused(memory);
    return;
  }
  Region& r = region();
  std::byte* block = static_cast<std::byte*>(memory) - kGrain;
  if (!inRegion(static_cast<std::byte*>(memory), r.base.load())) {
    ::operator delete(memory);
    return;
  }
  size_t blockSize = 0;
  std::memcpy(&blockSize, block, sizeof blockSize);
  std::lock_guard lock(r.mutex);
  r.freeBlocks[blockSize].push_back(block);
}

int shardOfAddress(const void* address) {
  if constexpr (!kAddressesNeverReused) return 0;
  const uintptr_t stretch = reinterpret_cast<uintptr_t>(address) >> kChunkBits;
  if (stretch >= kStretchCount) return -1;
  return static_cast<int>(stretchShards[stretch].load(std::memory_order_acquire)) - 1;
}

bool wasObjectMemory(const void* address) {
  if constexpr (kAddressesNeverReused) {
    const int shard = shardOfAddress(address);
    if (shard < 0) return false;
    AddressSpace& space = addressSpace(shard);
    std::lock_guard lock(space.mutex);
    const Chunk* chunk = chunkHoldingLocked(space, address);
    return chunk != nullptr && static_cast<const std::byte*>(address) < chunk->base + chunk->used;
  }
  return false;
}

}  // namespace fmsim
