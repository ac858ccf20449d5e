#include "thread_pool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "frame.h"

namespace tn {
namespace {

thread_local bool t_inside_task = false;
thread_local bool t_pool_wait = true;
// The pool whose region this thread is running blocks of (NULL elsewhere, and inside another caller's
// blocks taken between them).
thread_local ThreadPool* t_region_pool = nullptr;

constinit std::atomic<int32_t> g_cap{0};

struct InsideTask {
  bool saved = t_inside_task;
  InsideTask() noexcept { t_inside_task = true; }
  ~InsideTask() { t_inside_task = saved; }
};

struct RegionOf {
  ThreadPool* saved = t_region_pool;
  explicit RegionOf(ThreadPool* pool) noexcept { t_region_pool = pool; }
  ~RegionOf() { t_region_pool = saved; }
};

}  // namespace

constexpr uint64_t kWantedBits = 16;
constexpr uint64_t kWantedMask = (uint64_t{1} << kWantedBits) - 1;
// How long an idle worker keeps watching for the next region before it sleeps, and how long the caller
// spins for the workers' completion before it waits.
constexpr auto kWorkerSpin = std::chrono::microseconds(100);
constexpr auto kCallerSpin = std::chrono::microseconds(50);

ThreadPool::ThreadPool(int32_t size) {
  if (size < 1) size = 1;
  if (static_cast<uint64_t>(size) > kWantedMask) size = static_cast<int32_t>(kWantedMask);
  for (int32_t i = 0; i < size - 1; ++i) {
    try {
      std::thread(&ThreadPool::worker_loop, this, i).detach();
    } catch (const std::system_error&) {
      break;  // keep the workers made so far
    }
    ++workers_;
  }
}

void ThreadPool::take_blocks() noexcept {
  InsideTask inside;
  RegionOf region(this);
  working_.fetch_add(1, std::memory_order_relaxed);
  const BlockTask& task = *task_;
  for (;;) {
    step_aside();
    help_side(true);
    int64_t b = next_.fetch_add(1, std::memory_order_relaxed);
    if (b >= nblocks_) break;
    task(b);
  }
  working_.fetch_sub(1, std::memory_order_relaxed);
}

void ThreadPool::help_from_block() noexcept {
  if (t_region_pool == nullptr) return;
  t_region_pool->step_aside();
  t_region_pool->help_side(true);
}

// A caller that does not wait makes one thread more than size() when the busy region uses them all. The
// first of that region's threads to reach a boundary then waits for the caller to finish: two of the
// pool's threads on one core would take turns of several milliseconds, and one inside the caller's block
// would keep the caller waiting for its turn.
void ThreadPool::step_aside() noexcept {
  const uint32_t round = side_round_.load(std::memory_order_seq_cst);
  if (side_task_.load(std::memory_order_seq_cst) == nullptr) return;
  int32_t working = working_.load(std::memory_order_relaxed);
  while (working > size()) {
    if (working_.compare_exchange_weak(working, working - 1, std::memory_order_relaxed)) {
      side_round_.wait(round, std::memory_order_seq_cst);  // the owner ends the round when it is done
      working_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
}

// A thread outside every region helps only while fewer than size() threads work in the pool, so that a
// region's threads that have run out of blocks help without crowding those still running theirs.
bool ThreadPool::claim_seat() noexcept {
  int32_t working = working_.load(std::memory_order_relaxed);
  while (working < size()) {
    if (working_.compare_exchange_weak(working, working + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// Takes blocks of the side region, if one is published and admits another helper. The owner withdraws the
// task and then waits until no helper is inside, so a helper that saw the task finishes before the task's
// frame goes away (both sides sequentially consistent: a helper either sees NULL or is seen as busy).
void ThreadPool::help_side(bool counted) noexcept {
  if (side_task_.load(std::memory_order_relaxed) == nullptr) return;
  if (!counted && !claim_seat()) return;
  side_busy_.fetch_add(1, std::memory_order_seq_cst);
  const BlockTask* task = side_task_.load(std::memory_order_seq_cst);
  if (task != nullptr && side_seats_.fetch_sub(1, std::memory_order_relaxed) > 0) {
    InsideTask inside;
    RegionOf outside(nullptr);  // these blocks are not this thread's region's
    const int64_t nblocks = side_nblocks_.load(std::memory_order_relaxed);
    // Leaves as soon as the owner withdraws the task (it hands the untaken rest to the pool).
    while (side_task_.load(std::memory_order_relaxed) != nullptr) {
      const int64_t b = side_next_.fetch_add(1, std::memory_order_relaxed);
      if (b >= nblocks) break;
      (*task)(b);
    }
  }
  side_busy_.fetch_sub(1, std::memory_order_release);
  if (!counted) working_.fetch_sub(1, std::memory_order_relaxed);
}

void ThreadPool::worker_loop(int32_t index) noexcept {
  uint64_t seen = 0;
  for (;;) {
    // Read before looking for work: a region or side region published after this read changes it, so the
    // wait below cannot miss one.
    const uint32_t wake = wake_.load(std::memory_order_seq_cst);
    uint64_t word = region_word_.load(std::memory_order_acquire);
    if (word == seen) {
      auto until = std::chrono::steady_clock::now() + kWorkerSpin;
      for (int spins = 0; word == seen; ++spins) {
        __builtin_ia32_pause();
        help_side(false);
        word = region_word_.load(std::memory_order_acquire);
        if ((spins & 63) == 63 && std::chrono::steady_clock::now() > until) break;
      }
      if (word == seen) {
        wake_.wait(wake, std::memory_order_seq_cst);
        continue;
      }
    }
    seen = word;
    if (static_cast<uint64_t>(index) >= (word & kWantedMask)) continue;
    take_blocks();
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(done_mutex_);
      done_cv_.notify_one();
    }
  }
}

void ThreadPool::run(int64_t nblocks, int32_t participants, BlockTask task, bool wait) noexcept {
  std::unique_lock<std::mutex> region(run_mutex_, std::defer_lock);
  int64_t first = 0;
  if (wait) {
    region.lock();
  } else if (!region.try_lock()) {
    std::unique_lock<std::mutex> side(side_mutex_, std::try_to_lock);
    if (side.owns_lock()) {
      // The blocks are offered to the busy region's threads and run on the caller in index order, until
      // they are done or the pool is free; then the helpers leave and the untaken rest goes to the pool.
      side_nblocks_.store(nblocks, std::memory_order_relaxed);
      side_next_.store(0, std::memory_order_relaxed);
      side_seats_.store(participants - 1, std::memory_order_relaxed);
      working_.fetch_add(1, std::memory_order_relaxed);
      side_task_.store(&task, std::memory_order_seq_cst);
      // Idle workers sleep while the busy region's last blocks run (a few long blocks can hold the pool
      // for tens of milliseconds with most threads done); they come and help.
      wake_.fetch_add(1, std::memory_order_seq_cst);
      wake_.notify_all();
      bool pooled = false;
      for (;;) {
        const int64_t b = side_next_.fetch_add(1, std::memory_order_relaxed);
        if (b >= nblocks) break;
        {
          InsideTask inside;
          task(b);
        }
        if (region.try_lock()) {
          pooled = true;
          break;
        }
      }
      side_task_.store(nullptr, std::memory_order_seq_cst);
      while (side_busy_.load(std::memory_order_seq_cst) != 0) __builtin_ia32_pause();
      working_.fetch_sub(1, std::memory_order_relaxed);
      side_round_.fetch_add(1, std::memory_order_seq_cst);
      side_round_.notify_all();
      first = std::min(side_next_.load(std::memory_order_relaxed), nblocks);
      side.unlock();
      if (!pooled) return;
      if (first == nblocks) return;  // the lock is released with `region`
    } else {
      // Another caller's blocks are on offer: these run on the caller, as an inline region's do, until
      // the pool is free.
      for (;;) {
        {
          InsideTask inside;
          task(first);
        }
        if (++first == nblocks) return;
        if (region.try_lock()) break;
      }
    }
  }
  task_ = &task;
  nblocks_ = nblocks;
  next_.store(first, std::memory_order_relaxed);
  int32_t helpers = participants - 1;
  if (helpers > workers_) helpers = workers_;
  pending_.store(helpers, std::memory_order_relaxed);
  uint64_t generation = (region_word_.load(std::memory_order_relaxed) >> kWantedBits) + 1;
  region_word_.store((generation << kWantedBits) | static_cast<uint64_t>(helpers), std::memory_order_release);
  wake_.fetch_add(1, std::memory_order_seq_cst);
  wake_.notify_all();
  take_blocks();
  // Wait until every wanted worker has left the region: a short yielding spin, then the condition variable.
  auto spin_until = std::chrono::steady_clock::now() + kCallerSpin;
  while (pending_.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < spin_until) {
    std::this_thread::yield();
  }
  if (pending_.load(std::memory_order_acquire) != 0) {
    std::unique_lock<std::mutex> lock(done_mutex_);
    done_cv_.wait(lock, [&] { return pending_.load(std::memory_order_acquire) == 0; });
  }
  task_ = nullptr;
}

int32_t parse_thread_count(const char* text) noexcept {
  if (text == nullptr) return 0;
  const char* begin = text;
  const char* end = text + std::strlen(text);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (begin < end && blank(*begin)) ++begin;
  while (end > begin && blank(end[-1])) --end;
  if (begin == end || *begin == '+' || *begin == '-') return 0;
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || value < 1) return 0;
  return value;
}

ThreadPool& thread_pool() {
  static ThreadPool* pool = [] {
    int32_t size = parse_thread_count(std::getenv("TARNWICK_THREADS"));
    if (size < 1) size = static_cast<int32_t>(std::thread::hardware_concurrency());
    if (size < 1) size = 1;
    return new ThreadPool(size);  // never destroyed: no static destructor touches the workers
  }();
  return *pool;
}

int32_t thread_cap() noexcept {
  return g_cap.load(std::memory_order_relaxed);
}

void parallel_for(ThreadPool& pool, int64_t nblocks, int32_t limit, BlockTask task) noexcept {
  if (nblocks < 1) return;
  int32_t size = pool.size();
  int32_t participants = (limit > 0 && limit < size) ? limit : size;
  int32_t cap = thread_cap();
  if (cap > 0 && cap < participants) participants = cap;
  if (participants > nblocks) participants = static_cast<int32_t>(nblocks);
  if (nblocks == 1 || participants <= 1 || t_inside_task) {
    InsideTask inside;
    for (int64_t b = 0; b < nblocks; ++b) task(b);
    return;
  }
  pool.run(nblocks, participants, task, t_pool_wait);
}

}  // namespace tn

extern "C" TN_API int32_t tn_set_threads(int32_t n) {
  if (n < 0) return tn::set_last_error(TN_ERR_BAD_ARG, "set_threads: n must be 0 or more");
  tn::g_cap.store(n, std::memory_order_relaxed);
  tn::clear_last_error();
  return TN_OK;
}

extern "C" TN_API int32_t tn_set_pool_wait(int32_t wait) {
  if (wait != 0 && wait != 1) return tn::set_last_error(TN_ERR_BAD_ARG, "set_pool_wait: wait must be 0 or 1");
  tn::t_pool_wait = wait == 1;
  tn::clear_last_error();
  return TN_OK;
}

extern "C" TN_API int32_t tn_get_threads(void) {
  int32_t size = tn::thread_pool().size();
  int32_t cap = tn::thread_cap();
  return (cap > 0 && cap < size) ? cap : size;
}
