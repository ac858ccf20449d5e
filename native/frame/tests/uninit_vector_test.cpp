#include <gtest/gtest.h>

#include <cstdint>

#include "thread_pool.h"
#include "uninit_vector.h"

namespace {

// Every element takes the value, whatever the size (the fill runs in blocks of 64 KB, so sizes around a
// block's edge matter), the thread limit, and what the vector held before (longer, shorter, other values).
TEST(PoolAssign, EveryElementTakesTheValue) {
  for (size_t before : {size_t{0}, size_t{5}, size_t{200000}}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{3 * 8192 + 17}}) {
      for (int32_t threads : {1, 3, 0}) {
        SCOPED_TRACE(testing::Message() << "before " << before << " n " << n << " threads " << threads);
        tn::UninitVector<double> d(before, -1.0);
        tn::pool_assign(d, n, 0.0, threads);
        ASSERT_EQ(d.size(), n);
        for (size_t j = 0; j < n; ++j) ASSERT_EQ(d[j], 0.0) << j;
        tn::UninitVector<int32_t> k(before, -1);
        tn::pool_assign(k, n, 7, threads);
        ASSERT_EQ(k.size(), n);
        for (size_t j = 0; j < n; ++j) ASSERT_EQ(k[j], 7) << j;
      }
    }
  }
}

}  // namespace
