#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "frame.h"
#include "thread_pool.h"

namespace {

tn::ThreadPool& pool_of(int32_t size) {
  static tn::ThreadPool* pools[9] = {};
  if (pools[size] == nullptr) pools[size] = new tn::ThreadPool(size);  // pools live for the process
  return *pools[size];
}

struct Observed {
  std::vector<std::atomic<int>> runs;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<int64_t> order;
  explicit Observed(int64_t n) : runs(static_cast<std::size_t>(n)) {}
  // Block b ran, on this thread.
  void ran(int64_t b) {
    runs[static_cast<std::size_t>(b)].fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
};

TEST(ParallelFor, EveryBlockOnceOnAtMostTheAllowedThreads) {
  for (int32_t size : {1, 2, 8}) {
    tn::ThreadPool& pool = pool_of(size);
    ASSERT_EQ(pool.size(), size);
    for (int64_t nblocks : {0, 1, 2, 7, 1000}) {
      for (int32_t limit : {-1, 0, 1, 2, size, size + 5}) {
        SCOPED_TRACE(testing::Message() << "size " << size << " nblocks " << nblocks << " limit " << limit);
        Observed seen(nblocks);
        const auto caller = std::this_thread::get_id();
        tn::parallel_for(pool, nblocks, limit, [&](int64_t b) noexcept {
          seen.runs[static_cast<std::size_t>(b)].fetch_add(1);
          std::lock_guard<std::mutex> lock(seen.mutex);
          seen.threads.insert(std::this_thread::get_id());
          seen.order.push_back(b);
        });
        for (auto& r : seen.runs) EXPECT_EQ(r.load(), 1);
        int32_t allowed = (limit > 0 && limit < size) ? limit : size;
        EXPECT_LE(static_cast<int32_t>(seen.threads.size()), allowed);
        if (nblocks == 1 || allowed == 1) {
          EXPECT_TRUE(seen.threads.empty() || (seen.threads.size() == 1 && *seen.threads.begin() == caller));
          for (std::size_t i = 0; i < seen.order.size(); ++i)
            EXPECT_EQ(seen.order[i], static_cast<int64_t>(i));
        }
      }
    }
  }
}

TEST(ParallelFor, NestedRegionRunsInlineAndCompletes) {
  tn::ThreadPool& pool = pool_of(8);
  auto done = std::async(std::launch::async, [&] {
    std::atomic<int64_t> inner{0};
    tn::parallel_for(pool, 16, 0, [&](int64_t) noexcept {
      tn::parallel_for(pool, 10, 0, [&](int64_t) noexcept { inner.fetch_add(1); });
    });
    return inner.load();
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "nested region deadlocked";
  EXPECT_EQ(done.get(), 160);
}

TEST(ParallelFor, RegionsFromTwoThreadsNeverOverlap) {
  tn::ThreadPool& pool = pool_of(8);
  std::atomic<int> inside_a{0}, inside_b{0};
  std::atomic<bool> overlap{false};
  auto issue = [&](std::atomic<int>& mine, std::atomic<int>& other) {
    for (int i = 0; i < 200; ++i) {
      tn::parallel_for(pool, 8, 0, [&](int64_t) noexcept {
        mine.fetch_add(1);
        if (other.load() != 0) overlap = true;
        std::this_thread::yield();
        mine.fetch_sub(1);
      });
    }
  };
  std::thread a([&] { issue(inside_a, inside_b); });
  std::thread b([&] { issue(inside_b, inside_a); });
  a.join();
  b.join();
  EXPECT_FALSE(overlap.load());
}

// A thread that does not wait runs its whole region itself, in index order, while another thread's region
// holds the pool; with the pool free its regions run whole as before.
TEST(ParallelFor, ACallerThatDoesNotWaitRunsItsBlocksWhileThePoolIsBusy) {
  tn::ThreadPool& pool = pool_of(8);
  EXPECT_EQ(tn_set_pool_wait(2), -2);
  // More spinning blocks than threads, and every thread inside one before the caller comes: a thread of the
  // busy region between two of its blocks may rightly take the caller's blocks, and none is here.
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  std::thread busy([&] {
    tn::parallel_for(pool, 32, 0, [&](int64_t) noexcept {
      started.fetch_add(1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!release.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
  });
  while (started.load() < 8) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto quick = std::async(std::launch::async, [&] {
    EXPECT_EQ(tn_set_pool_wait(0), 0);
    auto seen = std::make_unique<Observed>(100);
    tn::parallel_for(pool, 100, 0, [&](int64_t b) noexcept {
      seen->runs[static_cast<std::size_t>(b)].fetch_add(1);
      std::lock_guard<std::mutex> lock(seen->mutex);
      seen->threads.insert(std::this_thread::get_id());
      seen->order.push_back(b);
    });
    seen->threads.erase(std::this_thread::get_id());
    return seen;
  });
  const bool done = quick.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  release = true;
  busy.join();
  ASSERT_TRUE(done) << "the caller waited for the busy pool";
  auto seen = quick.get();
  for (auto& r : seen->runs) EXPECT_EQ(r.load(), 1);
  EXPECT_TRUE(seen->threads.empty()) << "every block ran on the caller";
  for (std::size_t i = 0; i < seen->order.size(); ++i) EXPECT_EQ(seen->order[i], static_cast<int64_t>(i));

  // With the pool free.
  EXPECT_EQ(tn_set_pool_wait(0), 0);
  Observed pooled(1000);
  tn::parallel_for(pool, 1000, 0, [&](int64_t b) noexcept { pooled.runs[static_cast<std::size_t>(b)].fetch_add(1); });
  EXPECT_EQ(tn_set_pool_wait(1), 0);
  for (auto& r : pooled.runs) EXPECT_EQ(r.load(), 1);
}

// While a region of many short blocks holds the pool, a caller that does not wait gets help from that
// region's threads between their blocks: each of its blocks runs once, on at most the allowed threads, and
// not only on the caller. Its blocks wait (at most 20 s) until a block has run on another thread while the
// busy region was still running, so the test fails rather than passes by luck when nobody helps.
TEST(ParallelFor, TheBusyRegionsThreadsHelpACallerThatDoesNotWait) {
  tn::ThreadPool& pool = pool_of(8);
  for (int32_t limit : {0, 3}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    std::atomic<bool> started{false}, finished{false}, busy_over{false}, helped{false};
    std::thread busy([&] {
      // About 2.5 s of 100 µs blocks on eight threads, cut short once the caller is done.
      tn::parallel_for(pool, 200000, 0, [&](int64_t) noexcept {
        started = true;
        if (!finished.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
      });
      busy_over = true;
    });
    while (!started.load()) std::this_thread::yield();
    Observed seen(64);
    std::thread quick([&] {
      EXPECT_EQ(tn_set_pool_wait(0), 0);
      const auto caller = std::this_thread::get_id();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      tn::parallel_for(pool, 64, limit, [&](int64_t b) noexcept {
        seen.ran(b);
        if (std::this_thread::get_id() != caller && !busy_over.load()) helped = true;
        while (!helped.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      });
      EXPECT_EQ(tn_set_pool_wait(1), 0);
    });
    quick.join();
    finished = true;
    busy.join();
    for (auto& r : seen.runs) EXPECT_EQ(r.load(), 1);
    EXPECT_TRUE(helped.load()) << "no thread of the busy region helped";
    EXPECT_LE(static_cast<int32_t>(seen.threads.size()), limit > 0 ? limit : 8);
  }
}

// Idle workers help too: a busy region of two blocks that never end holds the pool while the other six
// workers have gone to sleep; a caller that does not wait wakes them. Its blocks wait (at most 20 s) until
// one has run on another thread, then for 300 ms more or until a seventh thread has joined: no more
// threads run blocks than the pool has (the two busy ones, the caller and five idle workers).
TEST(ParallelFor, IdleWorkersHelpACallerThatDoesNotWaitWhileAFewBlocksHoldThePool) {
  tn::ThreadPool& pool = pool_of(8);
  std::atomic<int> started{0};
  std::atomic<bool> release{false}, helped{false};
  std::mutex mutex;
  std::set<std::thread::id> busy_threads;
  std::thread busy([&] {
    tn::parallel_for(pool, 2, 0, [&](int64_t) noexcept {
      {
        std::lock_guard<std::mutex> lock(mutex);
        busy_threads.insert(std::this_thread::get_id());
      }
      started.fetch_add(1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!release.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
  });
  while (started.load() < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the idle workers' spin
  Observed seen(64);
  std::thread quick([&] {
    EXPECT_EQ(tn_set_pool_wait(0), 0);
    const auto caller = std::this_thread::get_id();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<std::chrono::steady_clock::time_point> watch_until{until};
    tn::parallel_for(pool, 64, 0, [&](int64_t b) noexcept {
      seen.ran(b);
      if (std::this_thread::get_id() != caller && !helped.exchange(true))
        watch_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (std::chrono::steady_clock::now() < watch_until.load()) {
        {
          std::lock_guard<std::mutex> lock(seen.mutex);
          if (seen.threads.size() > 6) break;
        }
        std::this_thread::yield();
      }
    });
    EXPECT_EQ(tn_set_pool_wait(1), 0);
  });
  quick.join();
  release = true;
  busy.join();
  for (auto& r : seen.runs) EXPECT_EQ(r.load(), 1);
  EXPECT_TRUE(helped.load()) << "no idle worker helped";
  for (const auto& id : busy_threads) EXPECT_EQ(seen.threads.count(id), 0u) << "a busy block ended early";
  // Two threads in the busy blocks and the caller: five more at most.
  EXPECT_LE(seen.threads.size(), 6u);
}

// A long block that offers help at its own boundaries (help_from_block) lets its thread take a waiting-free
// caller's blocks. Here every thread of the pool is inside such a block, so the help can come from nowhere
// else; and as the busy region uses every thread, one of them waits until the caller is done, so at most
// six other threads run the busy blocks meanwhile (seven and the waiting one, less the one inside the
// caller's second block).
TEST(ParallelFor, LongBlocksHelpACallerThatDoesNotWaitAtTheirBoundaries) {
  tn::ThreadPool& pool = pool_of(8);
  std::atomic<int> started{0};
  std::atomic<bool> release{false}, watching{false};
  std::mutex mutex;
  std::set<std::thread::id> during;  // threads that ran busy work while both caller blocks were running
  std::thread busy([&] {
    tn::parallel_for(pool, 8, 0, [&](int64_t) noexcept {
      started.fetch_add(1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!release.load() && std::chrono::steady_clock::now() < until) {
        if (watching.load()) {
          std::lock_guard<std::mutex> lock(mutex);
          during.insert(std::this_thread::get_id());
        }
        tn::ThreadPool::help_from_block();
        std::this_thread::yield();
      }
    });
  });
  while (started.load() < 8) std::this_thread::yield();
  std::atomic<int> inside{0};
  std::atomic<bool> other_thread{false};
  std::thread quick([&] {
    EXPECT_EQ(tn_set_pool_wait(0), 0);
    const auto caller = std::this_thread::get_id();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    tn::parallel_for(pool, 2, 0, [&](int64_t) noexcept {
      if (std::this_thread::get_id() != caller) other_thread = true;
      inside.fetch_add(1);
      while (inside.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      if (std::this_thread::get_id() == caller) {
        // Both blocks run: count the threads still running busy work for a while (or until a seventh).
        watching = true;
        const auto window = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        for (;;) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            if (during.size() > 6) break;
          }
          if (std::chrono::steady_clock::now() > window) break;
          std::this_thread::yield();
        }
        watching = false;
        inside.fetch_add(1);
      }
      while (inside.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
    EXPECT_EQ(tn_set_pool_wait(1), 0);
  });
  quick.join();
  release = true;
  busy.join();
  EXPECT_TRUE(other_thread.load()) << "no long block took the caller's block";
  EXPECT_EQ(inside.load(), 3);
  EXPECT_LE(during.size(), 6u) << "every thread kept running the busy region beside the caller";
}

TEST(ParallelFor, CapOfSetThreadsLimitsParticipants) {
  tn::ThreadPool& pool = pool_of(8);
  ASSERT_EQ(tn_set_threads(2), 0);
  std::mutex m;
  std::set<std::thread::id> threads;
  tn::parallel_for(pool, 64, 0, [&](int64_t) noexcept {
    std::lock_guard<std::mutex> lock(m);
    threads.insert(std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  EXPECT_LE(threads.size(), 2u);
  ASSERT_EQ(tn_set_threads(0), 0);
}

TEST(ThreadCount, ParseTable) {
  struct Case {
    const char* text;
    int32_t value;
  };
  for (Case c : {Case{"4", 4},
                 {"1", 1},
                 {" 3 ", 3},
                 {"\t12\n", 12},
                 {"0", 0},
                 {"-2", 0},
                 {"abc", 0},
                 {"4x", 0},
                 {"", 0},
                 {"+4", 0},
                 {"99999999999", 0}}) {
    EXPECT_EQ(tn::parse_thread_count(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(tn::parse_thread_count(nullptr), 0);
}

}  // namespace
