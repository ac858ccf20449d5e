// Many back-to-back regions on one pool: a lost wake-up between regions hangs the loop. Each region waits
// until all its workers have been scheduled, so the test runs alone (RUN_SERIAL): beside other test
// processes on a crowded machine the same loop takes minutes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>

#include "frame.h"
#include "thread_pool.h"

namespace {

TEST(ParallelFor, ManyBackToBackRegionsFinish) {
  static tn::ThreadPool& pool = *new tn::ThreadPool(8);  // lives for the process
  auto done = std::async(std::launch::async, [&] {
    std::atomic<int64_t> count{0};
    for (int i = 0; i < 20000; ++i) {
      tn::parallel_for(pool, 8, 0, [&](int64_t) noexcept { count.fetch_add(1, std::memory_order_relaxed); });
    }
    return count.load();
  });
  // Every region waits until each of its workers has been scheduled: alone this takes well under a minute,
  // a lost wake-up never finishes. The bound stays under ctest's limit.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(480)), std::future_status::ready) << "lost wake-up";
  EXPECT_EQ(done.get(), 160000);
}

}  // namespace
