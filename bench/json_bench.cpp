// Decoding outside JSON: maps of many keys (the cost per key must not grow with the count), a list of small
// records as the console answers (also read in pieces on a given number of threads), and nlohmann's own
// reader on the same texts, measured in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "tn_core/json.h"
#include "tn_core/json_split.h"

namespace {

using tn::Json;

// One map of n keys, each a short record's key as a broker names its contracts.
std::string manyKeys(int n) {
  std::string s = "{";
  for (int i = 0; i < n; ++i)
    s += (i ? ",\"SPY270115C" : "\"SPY270115C") + std::to_string(100000 + i) + "\":" + std::to_string(i);
  return s + "}";
}

// A list of small records of about `bytes` bytes, as the console writes a job list.
std::string records(std::size_t bytes) {
  std::string s = "{\"jobs\":[";
  for (int i = 0; s.size() < bytes; ++i)
    s += (i ? "," : "") + std::string("{\"job_id\":\"job-") + std::to_string(i) +
         "\",\"status\":\"done\",\"rows\":" + std::to_string(i) + ",\"price\":" + std::to_string(101.25 + i) +
         "}";
  return s + "]}";
}

void report(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_DecodeMapKeys(benchmark::State& state) {
  const std::string text = manyKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::optional<Json> j = tn::parseJsonBounded(text);
    benchmark::DoNotOptimize(j->size());
  }
  report(state, text);
  state.counters["ns_per_key"] =
      benchmark::Counter(static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeMapKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same maps through nlohmann's own reader, which looks every key up among the earlier ones.
void BM_ReferenceMapKeys(benchmark::State& state) {
  const std::string text = manyKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Json j = Json::parse(text);
    benchmark::DoNotOptimize(j.size());
  }
  report(state, text);
}
BENCHMARK(BM_ReferenceMapKeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecodeRecords(benchmark::State& state) {
  const std::string text = records(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::optional<Json> j = tn::parseJsonBounded(text);
    benchmark::DoNotOptimize(j->size());
  }
  report(state, text);
}
BENCHMARK(BM_DecodeRecords)->Arg(1 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 8 MB list through the pieces alone, on 1 to 8 threads: how the decode scales on this machine.
void BM_DecodeRecordsInPieces(benchmark::State& state) {
  const std::string text = records(8 << 20);
  const tn::PieceSplit split{256 << 10, static_cast<int>(state.range(0))};
  for (auto _ : state) {
    std::optional<Json> j = tn::decodeInPieces(text, 512, split);
    if (!j) {
      state.SkipWithError("the list was not read in pieces");
      break;
    }
    benchmark::DoNotOptimize(j->size());
  }
  report(state, text);
}
BENCHMARK(BM_DecodeRecordsInPieces)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReferenceRecords(benchmark::State& state) {
  const std::string text = records(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Json j = Json::parse(text);
    benchmark::DoNotOptimize(j.size());
  }
  report(state, text);
}
BENCHMARK(BM_ReferenceRecords)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
