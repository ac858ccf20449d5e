// Per-iteration wall times of a benchmark, reported as p50/p95/p99 user counters in microseconds.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

class Samples {
 public:
  // Holds one start time, so start and stop pairs cannot nest.
  void start() { t0_ = std::chrono::steady_clock::now(); }
  void stop() {
    us_.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0_).count());
  }
  void add(double us) { us_.push_back(us); }
  // Sorts the samples in place, so arrival order is lost, but later samples may still be added.
  // Empty gives 0.
  double at(double q) {
    if (us_.empty()) return 0;
    std::sort(us_.begin(), us_.end());
    // Rounds to the nearest rank: with 10 samples, q = 0.95 gives 8.55 + 0.5, so index 9.
    return us_[std::min(us_.size() - 1, static_cast<size_t>(q * static_cast<double>(us_.size() - 1) + 0.5))];
  }
  void report(benchmark::State& state) {
    if (us_.empty()) return;
    state.counters["p50_us"] = at(0.5);
    state.counters["p95_us"] = at(0.95);
    state.counters["p99_us"] = at(0.99);
  }
  size_t size() const { return us_.size(); }

 private:
  std::chrono::steady_clock::time_point t0_;
  std::vector<double> us_;
};
