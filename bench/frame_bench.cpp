// Frame costs: parallel_for per region, SHA-256 throughput, record_call with and without a recording.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "recording.h"
#include "sha256.h"
#include "thread_pool.h"

namespace {

void BM_ParallelForRegion(benchmark::State& state) {
  tn::ThreadPool& pool = tn::thread_pool();
  const int32_t participants = static_cast<int32_t>(state.range(0));
  // The body may run on several threads at once, so the sink is atomic; relaxed order is enough
  // because nothing else depends on the additions.
  std::atomic<int64_t> sink{0};
  for (auto _ : state) {
    tn::parallel_for(pool, participants, participants,
                     [&](int64_t b) noexcept { sink.fetch_add(b, std::memory_order_relaxed); });
  }
}
// Powers of two below the pool size, then the size itself: a pool of 6 gives 1, 2, 4, 6 and a pool
// of 8 gives 1, 2, 4, 8 without a repeat.
void ParticipantArgs(benchmark::internal::Benchmark* b) {
  int32_t size = tn::thread_pool().size();
  for (int32_t p = 1; p < size; p *= 2) b->Arg(p);
  b->Arg(size);
}
BENCHMARK(BM_ParallelForRegion)->Apply(ParticipantArgs)->UseRealTime();

void BM_Sha256(benchmark::State& state) {
  std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    // A new hasher per iteration puts set-up and finalisation inside the timing, which weighs most
    // at 64 bytes.
    tn::Sha256 h;
    h.update(data.data(), data.size());
    benchmark::DoNotOptimize(h.final_hex());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(4096)->Arg(1 << 20);

// No recording is started here, so the loop times what a call costs code that runs without one.
void BM_RecordCallNotRecording(benchmark::State& state) {
  double x[16] = {};
  const tn::RecordedArray in[] = {{"a", x, nullptr, 16}, {"b", x, nullptr, 16}};
  const tn::RecordedArray out[] = {{"c", x, nullptr, 16}};
  for (auto _ : state) tn::record_call("bench", 16, in, "\"w\":1", out, "scalar");
}
BENCHMARK(BM_RecordCallNotRecording);

void BM_RecordCallThreeSmallArrays(benchmark::State& state) {
  double x[16] = {};
  const tn::RecordedArray in[] = {{"a", x, nullptr, 16}, {"b", x, nullptr, 16}};
  const tn::RecordedArray out[] = {{"c", x, nullptr, 16}};
  tn::recording_start();
  int64_t n = 0;
  for (auto _ : state) {
    tn::record_call("bench", 16, in, "\"w\":1", out, "scalar");
    if (++n % 4096 == 0) {  // keep the call list from growing without bound
      // Taking and restarting the recording happens with the clock stopped, so the figure covers
      // the calls alone.
      state.PauseTiming();
      tn::recording_take();
      tn::recording_start();
      state.ResumeTiming();
    }
  }
  // Ends the recording still open after the loop, so that it does not carry over into another
  // benchmark.
  tn::recording_take();
}
BENCHMARK(BM_RecordCallThreeSmallArrays)->Unit(benchmark::kMicrosecond);

void BM_RecordCallMillionOutput(benchmark::State& state) {
  std::vector<double> y(1000000, 0.25);
  const tn::RecordedArray out[] = {{"y", y.data(), nullptr, 1000000}};
  for (auto _ : state) {
    // Start and take are both timed here, so the figure is the cost of a whole recording with one
    // large array.
    tn::recording_start();
    tn::record_call("bench", 1000000, {}, "", out, "scalar");
    benchmark::DoNotOptimize(tn::recording_take());
  }
  // One million doubles of 8 bytes each.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8000000);
}
BENCHMARK(BM_RecordCallMillionOutput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
