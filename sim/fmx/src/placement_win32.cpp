// The high region on Windows: committed memory at a fixed address. A 32-bit process reaches above
// 2 GiB only when it is large-address aware and runs on a 64-bit system.
#include <windows.h>

#include "placement.h"

namespace fmsim {

void* reserveRegionAbove(uintptr_t floor, size_t size) {
  constexpr uintptr_t kStep = 0x10000000;
  for (uintptr_t at = floor + kStep; at <= uintptr_t{0xFFFFFFFF} - size; at += kStep) {
    void* got = ::VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (got != nullptr) return got;
  }
  // A 64-bit process takes any region above the floor: its handles stay positive either way.
  if constexpr (sizeof(void*) == 8) {
    void* got = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (got != nullptr && reinterpret_cast<uintptr_t>(got) >= floor) return got;
    if (got != nullptr) ::VirtualFree(got, 0, MEM_RELEASE);
  }
  return nullptr;
}

}  // namespace fmsim

namespace fmsim {

size_t systemPageSize() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

void* reserveAddressSpace(uintptr_t floor, size_t size, size_t alignment) {
  // The system's first choice may lie low; above a floor, a few places from just above it are tried
  // (each a multiple of the alignment).
  constexpr uintptr_t kStep = 0x10000000;
  if (floor != 0) {
    for (uintptr_t at = (floor + kStep) / alignment * alignment; at <= uintptr_t{0xFFFFFFFF} - size;
         at += kStep) {
      void* got = ::VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE, PAGE_NOACCESS);
      if (got != nullptr) return got;
    }
  }
  // A reservation cannot be cut down here: a free stretch with room to spare is found, let go, and the
  // aligned part of it taken, again if another thread took it meanwhile.
  for (int attempt = 0; attempt < 16; ++attempt) {
    void* spare = ::VirtualAlloc(nullptr, size + alignment, MEM_RESERVE, PAGE_NOACCESS);
    if (spare == nullptr) return nullptr;
    ::VirtualFree(spare, 0, MEM_RELEASE);
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(spare) + alignment - 1) / alignment * alignment;
    void* got = ::VirtualAlloc(reinterpret_cast<void*>(aligned), size, MEM_RESERVE, PAGE_NOACCESS);
    if (got == nullptr) continue;
    if (reinterpret_cast<uintptr_t>(got) >= floor) return got;
    ::VirtualFree(got, 0, MEM_RELEASE);
    return nullptr;
  }
  return nullptr;
}

bool commitAddressSpace(void* at, size_t size) {
  return ::VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void decommitAddressSpace(void* at, size_t size) {
  // The pages go back; the addresses stay reserved and are never committed again.
  ::VirtualFree(at, size, MEM_DECOMMIT);
}

void retireAddressSpace(void* at, size_t size) {
  ::VirtualFree(at, size, MEM_DECOMMIT);
}

}  // namespace fmsim
