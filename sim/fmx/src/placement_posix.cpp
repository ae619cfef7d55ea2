// The high region on POSIX systems: an anonymous mapping at a fixed address that nothing else holds.
#include <sys/mman.h>
#include <unistd.h>

#include "placement.h"

namespace fmsim {

void* reserveRegionAbove(uintptr_t floor, size_t size) {
  // A few candidates from 2.25 GiB up, so that a VM or library already sitting at one does not stop us.
  constexpr uintptr_t kStep = 0x10000000;
  for (uintptr_t at = floor + kStep; at <= uintptr_t{0xFFFFFFFF} - size; at += kStep) {
    void* wanted = reinterpret_cast<void*>(at);
    void* got = ::mmap(wanted, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) continue;
    // Kernels before MAP_FIXED_NOREPLACE take it as a hint and may put the mapping elsewhere.
    if (got == wanted) return got;
    ::munmap(got, size);
  }
  // A 64-bit process may find the range below 4 GiB taken (AddressSanitizer's shadow lies there); any
  // region above the floor serves it, since its handles stay positive either way.
  if constexpr (sizeof(void*) == 8) {
    void* got =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (got != MAP_FAILED && reinterpret_cast<uintptr_t>(got) >= floor) return got;
    if (got != MAP_FAILED) ::munmap(got, size);
  }
  return nullptr;
}

}  // namespace fmsim

namespace fmsim {

size_t systemPageSize() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

void* reserveAddressSpace(uintptr_t floor, size_t size, size_t alignment) {
  // No access and no backing until committed: a reservation costs address space only. Reserved with
  // room to spare, then cut down to the aligned part.
  const size_t spare = size + alignment;
  void* got = ::mmap(nullptr, spare, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (got == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(got);
  const uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
  if (aligned > start) ::munmap(got, aligned - start);
  if (start + spare > aligned + size)
    ::munmap(reinterpret_cast<void*>(aligned + size), start + spare - aligned - size);
  if (aligned >= floor) return reinterpret_cast<void*>(aligned);
  ::munmap(reinterpret_cast<void*>(aligned), size);
  return nullptr;
}

bool commitAddressSpace(void* at, size_t size) {
  return ::mprotect(at, size, PROT_READ | PROT_WRITE) == 0;
}

void decommitAddressSpace(void* at, size_t size) {
  // The pages go back at once; the range stays mapped (reads would see zeros) and is never cut again.
  ::madvise(at, size, MADV_DONTNEED);
}

void retireAddressSpace(void* at, size_t size) {
  // A fresh mapping without access over the whole chunk drops its pages and page tables, and keeps the
  // addresses reserved so that no later mapping of the process takes them.
  ::mmap(at, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

}  // namespace fmsim
