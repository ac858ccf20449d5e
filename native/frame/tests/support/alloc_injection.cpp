// Replaces the global allocation functions of a native test executable, so that
// tn::testing::fail_allocations_after also makes operator new fail.
#include <cstdlib>
#include <new>

#include "frame.h"

namespace {
// The failure check comes before any real allocation. A request for 0 bytes becomes 1, since
// malloc(0) may return NULL and the callers here would take that for an exhausted heap.
void* allocate(std::size_t size) {
  if (tn::testing::allocation_should_fail()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void* allocate_aligned(std::size_t size, std::align_val_t align) {
  if (tn::testing::allocation_should_fail()) return nullptr;
  std::size_t a = static_cast<std::size_t>(align);
  // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 40 bytes at
  // alignment 32 give 71 / 32 * 32 = 64. Size 0 rounds to 0 and is replaced by one full alignment
  // unit.
  std::size_t rounded = (size + a - 1) / a * a;
  return std::aligned_alloc(a, rounded == 0 ? a : rounded);
}
}  // namespace

void* operator new(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
// The nothrow forms report an injected failure as NULL instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  void* p = allocate_aligned(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return operator new(size, align);
}
// Memory from malloc and from aligned_alloc is both released with free, so the deletes need
// neither the size nor the alignment.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
