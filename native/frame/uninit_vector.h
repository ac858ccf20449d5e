// Large work arrays whose first touch the pool's threads share. A vector of a few megabytes, zeroed by
// the thread that makes it, costs a page fault every 4 KB on that one thread (about 10 ms for the 17 MB of
// a book's American rows) while the other threads wait; here the array is allocated untouched and filled
// in blocks of 64 KB on the pool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "thread_pool.h"

namespace tn {

// An allocator whose value-less construct leaves the element uninitialised, so that resize only allocates.
template <class T>
struct UninitAllocator : std::allocator<T> {
  UninitAllocator() noexcept = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

template <class T>
using UninitVector = std::vector<T, UninitAllocator<T>>;

// v becomes n copies of value, written block by block on at most `threads` pool threads.
template <class T>
void pool_assign(UninitVector<T>& v, size_t n, T value, int32_t threads) {
  v.clear();
  v.resize(n);
  constexpr size_t kBlock = (size_t{64} << 10) / sizeof(T);
  T* p = v.data();
  parallel_for(thread_pool(), static_cast<int64_t>((n + kBlock - 1) / kBlock), threads,
               [&](int64_t b) noexcept {
                 const size_t first = static_cast<size_t>(b) * kBlock;
                 std::fill(p + first, p + std::min(n, first + kBlock), value);
               });
}

}  // namespace tn
