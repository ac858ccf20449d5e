// The one process-wide worker pool and its parallel-for over block indices. One pooled region runs at a
// time; the calling thread works on blocks too. Calls from inside a running task run inline.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "function_ref.h"

namespace tn {

using BlockTask = FunctionRef<void(int64_t) noexcept>;

class ThreadPool {
 public:
  // size counts the calling thread; workers are size - 1 threads, never joined (the pool lives as long as
  // the process, and -z nodelete keeps its code mapped).
  explicit ThreadPool(int32_t size);
  ~ThreadPool() = delete;  // a pool is never destroyed: allocate it and keep it
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Threads that can take part in a region, the caller included.
  int32_t size() const noexcept { return workers_ + 1; }

  // Runs task(b) for every b in [0, nblocks) on at most `participants` threads. Internal: use parallel_for.
  // Without wait, while another region holds the pool the caller runs blocks itself in index order and
  // hands the rest to the pool as soon as it is free; meanwhile the busy region's threads take its blocks
  // between their own (and inside long ones, see help_from_block), and idle workers take them while fewer
  // than size() threads work; if the busy region uses every thread, one of them waits for the caller to
  // finish (one such side region at a time; a second caller runs its blocks alone).
  void run(int64_t nblocks, int32_t participants, BlockTask task, bool wait = true) noexcept;

  // Called inside a block of a pooled region, where the block holds nothing that another task could
  // change (between kernel calls, not inside one): runs blocks of a caller that does not wait, if one is
  // on offer, so that a long block does not keep that caller waiting, or waits until that caller is done
  // when it made one thread too many. Anywhere else (a caller's own blocks included) it does nothing.
  static void help_from_block() noexcept;

 private:
  void worker_loop(int32_t index) noexcept;
  void take_blocks() noexcept;
  // counted: the thread is already one of the threads working in the pool (a region's thread between or
  // inside its blocks); else it must find a free seat first.
  void help_side(bool counted) noexcept;
  bool claim_seat() noexcept;
  void step_aside() noexcept;

  int32_t workers_ = 0;
  std::mutex run_mutex_;  // one pooled region at a time

  // Region generation (high bits) and the number of workers wanted in it (low 16 bits), in one word so a
  // worker always reads a consistent pair. Workers spin on it briefly after a region, then sleep on wake_,
  // which changes whenever a region or a side region is published.
  std::atomic<uint64_t> region_word_{0};
  std::atomic<uint32_t> wake_{0};
  // Threads running blocks in the pool: a region's threads, the side region's owner and its helpers from
  // outside the region.
  std::atomic<int32_t> working_{0};

  // The published region; written under run_mutex_ before the workers are woken.
  const BlockTask* task_ = nullptr;
  int64_t nblocks_ = 0;
  std::atomic<int64_t> next_{0};
  std::atomic<int32_t> pending_{0};  // woken workers that have not left the region yet

  std::mutex done_mutex_;
  std::condition_variable done_cv_;

  // The side region of a caller that does not wait (held under side_mutex_): its task (NULL when none),
  // block count, next block, the helpers it still admits and the helpers inside it.
  std::mutex side_mutex_;
  std::atomic<const BlockTask*> side_task_{nullptr};
  std::atomic<int64_t> side_nblocks_{0};
  std::atomic<int64_t> side_next_{0};
  std::atomic<int32_t> side_seats_{0};
  std::atomic<int32_t> side_busy_{0};
  std::atomic<uint32_t> side_round_{0};  // counts the side regions that have ended
};

// The process-wide pool, built on first use. Size: TARNWICK_THREADS when it is a whole number >= 1, else
// the hardware concurrency (at least 1).
ThreadPool& thread_pool();

// Participants: limit when 0 < limit < pool size, else the pool size; then capped by tn_set_threads.
// Inline (index order, on the caller, without the run mutex) for one block, one participant, or a call
// from inside a running task. Each block runs exactly once; results must not depend on the participants.
void parallel_for(ThreadPool& pool, int64_t nblocks, int32_t limit, BlockTask task) noexcept;

// Parses a TARNWICK_THREADS text: a whole decimal number >= 1 with optional surrounding blanks, else 0.
int32_t parse_thread_count(const char* text) noexcept;

// Cap of tn_set_threads (0: none).
int32_t thread_cap() noexcept;

}  // namespace tn
