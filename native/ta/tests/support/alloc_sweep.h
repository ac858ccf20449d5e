// Allocation-failure sweeps of the technical-analysis tests: the k-th allocation fails for k = 0, 1, ...
// until the operation succeeds, on one worker so that the count is the same every run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "frame.h"
#include "tarnwick.h"
#include "thread_pool.h"

namespace tn::ta::testing {

class AllocationSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tn::thread_pool();
    tn_set_threads(1);
  }
  void TearDown() override {
    tn::testing::fail_allocations_after(-1);
    tn_set_threads(0);
  }
};

// Every failure of op (at most `limit` of them) must be -4 with `message`, and op must fail at least once.
template <class Op>
void sweep_allocations(const char* message, Op op, int64_t limit = 200) {
  int failures = 0;
  for (int64_t k = 0; k < limit; ++k) {
    tn::testing::fail_allocations_after(k);
    int32_t rc = op();
    tn::testing::fail_allocations_after(-1);
    if (rc == 0) break;
    ++failures;
    EXPECT_EQ(rc, -4) << k;
    EXPECT_STREQ(tn_last_error(), message) << k;
  }
  EXPECT_GT(failures, 0) << message;
}

}  // namespace tn::ta::testing
