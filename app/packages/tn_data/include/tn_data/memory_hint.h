// A hint for large buffers that are filled once from start to end: on Linux, transparent huge pages cut
// the page faults of a first touch by up to 512 times. Elsewhere nothing happens.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tn::detail {

inline void adviseHugePages(const void* p, std::size_t bytes) {
#ifdef __linux__
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace tn::detail

namespace tn {

// Keeps the memory that a large load frees for the next one. A chain of a million rows frees about half a
// gigabyte when it is replaced; handed back to the system, every page of it must be faulted in and zeroed
// again by the next load (on a virtual machine that reports freed pages to its host, that takes longer than
// the load's own work). Blocks of any size then come from the heap, and up to 1 GiB free at its top stays
// there. A process setting: the App's entry point and the load benchmarks make it once, before any load.
inline void keepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace tn
