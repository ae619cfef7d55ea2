// The memory of host objects: the normal heap, or the reserved high region once high placement is on.
// HostObject's operator new and delete come here; any thread may call.
//
// On 64-bit builds an address is never handed out twice, so that a handle kept past its object's death
// can never reach a newer object: objects are cut from address space that is reserved in chunks and never
// given back, and the memory behind a stretch of it is returned to the system once every object there is
// dead. On 32-bit builds address space is scarce: objects come from the heap (or the high region) and an
// address may come back once the object table's quarantine has let it go.
#ifndef FMSIM_PLACEMENT_INTERNAL_H
#define FMSIM_PLACEMENT_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace fmsim {

inline constexpr bool kAddressesNeverReused = sizeof(void*) >= 8;

// Objects are kept in shards, each with its own lock and its own memory, so that host threads working
// on their own objects neither wait for each other nor share cache lines. A shard's objects are cut from
// chunks of address space that belong to it alone, so an address tells its shard. 32-bit builds, whose
// objects come from the heap, have one shard.
inline constexpr int kShardCount = kAddressesNeverReused ? 64 : 1;

// Memory for an object of shard `shard`.
void* allocateObjectMemory(size_t size, int shard);
void releaseObjectMemory(void* memory);
// The shard whose memory `address` lies in, or -1 when no object was ever cut from there (always 0 on
// 32-bit builds). Takes no lock.
int shardOfAddress(const void* address);
// True when `address` lies in address space that objects were cut from: with addresses never reused, an
// address there that is not alive belonged to an object that has died (or is inside one).
bool wasObjectMemory(const void* address);

// The operating system's part, one backend per platform.
// A fresh, zero-filled, usable region of `size` bytes whose first address is at or above `floor`, below
// 4 GiB where the address space allows it, or nullptr (the 32-bit high region).
void* reserveRegionAbove(uintptr_t floor, size_t size);
// The size of the pages that memory is committed and given back in, a power of two.
size_t systemPageSize();
// Address space of `size` bytes at or above `floor`, starting at a multiple of `alignment` (a power of
// two, at least the system's granularity), reserved but not yet usable, or nullptr.
void* reserveAddressSpace(uintptr_t floor, size_t size, size_t alignment);
// Makes part of a reservation usable (zero-filled); false when the system has no memory for it.
bool commitAddressSpace(void* at, size_t size);
// Gives the memory behind part of a reservation back to the system; the addresses stay reserved and are
// never used again.
void decommitAddressSpace(void* at, size_t size);
// Gives back the memory and the system's bookkeeping of a whole reservation that holds nothing alive any
// more; the addresses stay reserved and are never used again.
void retireAddressSpace(void* at, size_t size);

}  // namespace fmsim

#endif  // FMSIM_PLACEMENT_INTERNAL_H
