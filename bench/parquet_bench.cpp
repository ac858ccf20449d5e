// Parquet read and write, and the workbook writer. Tables are made at start; nothing is committed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tn_data/memory_hint.h"
#include "tn_data/parquet/parquet.h"
#include "tn_data/xlsx/xlsx.h"

namespace {

using namespace tn;

// Every table holds this many rows, and the item rates of the recording and Parquet write benches
// are computed from it, so it must match the length of each column.
constexpr size_t kRows = 1'000'000;

// Reads run as in the App's process, which keeps the memory a read frees for the next one.
const bool kFreedMemoryKept = (keepFreedMemory(), true);

// The recorder's 16 columns.
std::vector<PqOutColumn> recording(size_t n) {
  // The order here is a contract: the loop below fills the columns by position, cols[0] to
  // cols[15], so a column inserted in the middle shifts every later index.
  std::vector<PqOutColumn> cols = {
      {"ts", "ts", {}},           {"underlying", "string", {}}, {"expiry", "string", {}},
      {"contract", "string", {}}, {"strike", "double", {}},     {"right", "string", {}},
      {"style", "string", {}},    {"bid", "double", {}},        {"ask", "double", {}},
      {"mid", "double", {}},      {"spot", "double", {}},       {"T", "double", {}},
      {"r", "double", {}},        {"q", "double", {}},          {"source", "string", {}},
      {"oi", "double", {}}};
  for (auto& c : cols) c.values.reserve(n);
  const char* unders[] = {"SPY", "QQQ", "IWM", "SPX"};
  for (size_t i = 0; i < n; ++i) {
    // Strikes cycle through 50 whole values, 400 to 645 in steps of 5; row 50 is back at 400.
    const double strike = 400 + static_cast<double>(i % 50) * 5;
    // The remainder keeps the month between 1 and 9, so the literal zero before it always gives
    // two digits: row 8 yields 2026-09-16.
    const std::string expiry = "2026-0" + std::to_string(1 + i % 9) + "-16";
    // Rows lie 1000 microseconds apart, so timestamps rise steadily and none repeats.
    cols[0].values.push_back(
        Time(std::chrono::microseconds(1'767'225'600'000'000LL + static_cast<int64_t>(i) * 1000)));
    cols[1].values.push_back(std::string(unders[i % 4]));
    cols[2].values.push_back(expiry);
    // Built from the same row's underlying, expiry, right and strike. Row 1 has QQQ, 2026-02-16, P
    // and 405, which gives QQQ260216P405000. Strikes are whole numbers, so the cast to int loses
    // nothing.
    cols[3].values.push_back(std::string(unders[i % 4]) + expiry.substr(2, 2) + expiry.substr(5, 2) + "16" +
                             (i % 2 ? "P" : "C") + std::to_string(static_cast<int>(strike * 1000)));
    cols[4].values.push_back(strike);
    cols[5].values.push_back(std::string(i % 2 ? "P" : "C"));
    cols[6].values.push_back(std::string(i % 3 ? "american" : "european"));
    // Bid, mid and ask share one cycle of 1000 steps, so mid stays 0.05 and ask 0.10 above bid in
    // every row.
    cols[7].values.push_back(1.25 + static_cast<double>(i % 1000) * 0.01);
    cols[8].values.push_back(1.35 + static_cast<double>(i % 1000) * 0.01);
    cols[9].values.push_back(1.3 + static_cast<double>(i % 1000) * 0.01);
    cols[10].values.push_back(601.17);
    // T runs through its own cycle of seven values and is not computed from the expiry column.
    cols[11].values.push_back(0.1 + static_cast<double>(i % 7) / 365.0);
    cols[12].values.push_back(0.043);
    cols[13].values.push_back(0.012);
    cols[14].values.push_back(std::string("alpaca"));
    cols[15].values.push_back(static_cast<double>(i * 10));
  }
  return cols;
}

// Built on the first call and then shared for the life of the process. Callers take the reference
// before their timing loop, which keeps the building out of the figures.
const std::vector<PqOutColumn>& table() {
  static const std::vector<PqOutColumn> t = recording(kRows);
  return t;
}

// The first call encodes table() once, building that too if no bench has used it yet.
const std::vector<uint8_t>& file() {
  static const std::vector<uint8_t> f = writeParquetColumns(table(), kDesktopCreatedBy);
  return f;
}

// Decodes from memory, so no disk access is timed. The table is destroyed at the end of each pass,
// so freeing it counts towards the time.
void BM_ReadRecording(benchmark::State& state) {
  const auto& f = file();
  for (auto _ : state) {
    PqTable t = readParquet(f);
    benchmark::DoNotOptimize(t.rowCount());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
  // Bytes are those of the encoded file, not of the decoded values.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}
BENCHMARK(BM_ReadRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteColumns(benchmark::State& state) {
  const auto& t = table();
  // Kept outside the loop because each pass frees its buffer, while the rate below still needs the
  // size.
  size_t bytes = 0;
  for (auto _ : state) {
    auto b = writeParquetColumns(t, kDesktopCreatedBy);
    bytes = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteColumns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteRows(benchmark::State& state) {
  const auto& t = table();
  std::vector<std::string> names, kinds;
  for (const auto& c : t) {
    names.push_back(c.name);
    kinds.push_back(c.kind);
  }
  // The shared columns are copied into rows before timing starts, so only the row-wise writer is
  // measured. Both copies stay in memory meanwhile.
  std::vector<std::vector<PqIn>> rows(kRows);
  for (size_t r = 0; r < kRows; ++r) {
    rows[r].reserve(t.size());
    for (const auto& c : t) rows[r].push_back(c.values[r]);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto b = writeParquet(names, kinds, rows);
    bytes = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Files that `scripts/interop --bench-files` leaves in <build>/interop/.
void BM_ReadDuckDb(benchmark::State& state, const char* name) {
  const std::filesystem::path p = std::filesystem::path(TN_INTEROP_DIR) / name;
  if (!std::filesystem::exists(p)) {
    state.SkipWithError("no DuckDB file: run scripts/interop --bench-files");
    return;
  }
  std::ifstream in(p, std::ios::binary);
  // The whole file is read before the loop, leaving only decoding to be timed.
  const std::vector<uint8_t> f{std::istreambuf_iterator<char>(in), {}};
  // Taken from the decoded table, since the file's row count is not fixed here.
  size_t rows = 0;
  for (auto _ : state) {
    PqTable t = readParquet(f);
    rows = t.rowCount();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}
BENCHMARK_CAPTURE(BM_ReadDuckDb, snappy_dictionary_v1, "duckdb_bench_snappy_v1.parquet")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadDuckDb, zstd_v2, "duckdb_bench_zstd_v2.parquet")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WriteXlsx(benchmark::State& state) {
  // Must not exceed kRows, because the copy below indexes the shared columns without a bounds
  // check.
  constexpr size_t n = 100'000;
  const auto& t = table();
  std::vector<std::string> names;
  for (const auto& c : t) names.push_back(c.name);
  std::vector<std::vector<PqIn>> rows(n);
  for (size_t r = 0; r < n; ++r)
    for (const auto& c : t) rows[r].push_back(c.values[r]);
  size_t bytes = 0;
  for (auto _ : state) {
    auto b = writeXlsx(names, rows, "bench");
    bytes = b.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  // Size of the last workbook in decimal megabytes: 5,000,000 bytes shows as 5.
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_WriteXlsx)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
