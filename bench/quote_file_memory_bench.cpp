// Peak heap of one quote file load, from the file's bytes to the quotes (or to the refusal), as a ratio to
// the file's size: readQuotes over CSV, JSON, Parquet and gzip files of about 10 MB, and over the shapes that
// cost the most per byte (one different key a row, keys spread over many columns, rows that are all skipped).
// The target: every peak_ratio under 20 (for a gzip file, peak_over_text: a file packed 100 times needs 100
// times its size to be read at all). Inputs are generated at start; one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/heap_count.h"
#include "support/quote_texts.h"
#include "tn_data/parquet/writer.h"
#include "tn_desk_io/quote_files.h"

namespace {

using namespace tn;

constexpr std::size_t kFileBytes = 10'000'000;

using bench::gzipOf;
using bench::strikeText;

// Rows appended by `row` until the text is `bytes` long at least, then `tail`.
template <class Row>
std::string textOf(std::string head, std::size_t bytes, Row row, const char* tail = "") {
  return bench::chainText(std::move(head), bytes, row) + tail;
}

void csvRow(std::string& out, int i) {
  out += "SPY,";
  out += i % 2 ? "2027-01-15," : "2027-02-19,";
  out += strikeText(i);
  out += i % 4 < 2 ? ",call," : ",put,";
  out += "1.2,1.3,1.25,0.25,600\n";
}

const char* const kCsvHeader = "underlying,expiry,strike,type,bid,ask,price,T,S\n";

// The fields of one JSON quote, without the braces.
std::string jsonFields(int i) {
  return R"("underlying":"SPY","expiry":")" + std::string(i % 2 ? "2027-01-15" : "2027-02-19") +
         R"(","strike":)" + strikeText(i) + R"(,"type":")" + (i % 4 < 2 ? "call" : "put") +
         R"(","bid":1.2,"ask":1.3,"price":1.25,"T":0.25,"S":600)";
}

// One load under the heap count: the file's bytes are made inside it, as the reader's own copy is. A packed
// file also gives its peak against the text it unpacks to (`textBytes`), the size its table grows from.
void peakOf(benchmark::State& state, const char* name, const std::string& file, std::size_t textBytes = 0) {
  std::size_t quotes = 0;
  bool refused = false;
  double ratio = 0;
  for (auto _ : state) {
    bench::startHeapCount();
    try {
      quotes = desk_io::readQuotes(name, std::string(file), LoadOptions{}).size();
    } catch (const std::exception&) {
      refused = true;
    }
    ratio = static_cast<double>(bench::heapPeak()) / static_cast<double>(file.size());
    bench::stopHeapCount();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.counters["quotes"] = static_cast<double>(quotes);
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peak_ratio"] = ratio;
  if (textBytes != 0) state.counters["peak_over_text"] = ratio * static_cast<double>(file.size()) / textBytes;
}

void BM_PeakCsv(benchmark::State& state) {
  static const std::string csv = textOf(kCsvHeader, kFileBytes, csvRow);
  peakOf(state, "chain.csv", csv);
}
BENCHMARK(BM_PeakCsv)->Unit(benchmark::kMillisecond)->Iterations(1);

// Rows whose cells are all empty: each is skipped with its reason.
void BM_PeakCsvSkippedRows(benchmark::State& state) {
  static const std::string csv =
      textOf(kCsvHeader, kFileBytes, [](std::string& out, int) { out += ",,,,,,,,\n"; });
  peakOf(state, "skipped.csv", csv);
}
BENCHMARK(BM_PeakCsvSkippedRows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PeakGzipCsv(benchmark::State& state) {
  static const std::string text = textOf(kCsvHeader, kFileBytes, csvRow);
  static const std::string gz = gzipOf(text);
  peakOf(state, "chain.csv.gz", gz, text.size());
}
BENCHMARK(BM_PeakGzipCsv)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PeakJson(benchmark::State& state) {
  static const std::string json = textOf(
      "[", kFileBytes, [](std::string& out, int i) { out += (i ? ",\n{" : "\n{") + jsonFields(i) + "}"; },
      "]");
  peakOf(state, "chain.json", json);
}
BENCHMARK(BM_PeakJson)->Unit(benchmark::kMillisecond)->Iterations(1);

// One different key a row: every row starts a column of its own.
void BM_PeakJsonOneKeyARow(benchmark::State& state) {
  const std::string json = textOf(
      "[", static_cast<std::size_t>(state.range(0)),
      [](std::string& out, int i) { out += (i ? ",{\"k" : "{\"k") + std::to_string(i) + "\":1}"; }, "]");
  peakOf(state, "sparse.json", json);
}
BENCHMARK(BM_PeakJsonOneKeyARow)
    ->Arg(83'000)
    ->Arg(249'000)
    ->Arg(kFileBytes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The quote fields and one more key a row, taken in turn from `state.range(0)` keys: as wide as a table of
// that many columns with nearly every cell missing.
void BM_PeakJsonSpreadKeys(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string json = textOf(
      "[", kFileBytes,
      [keys](std::string& out, int i) {
        out += (i ? ",{" : "{") + jsonFields(i) + ",\"x" + std::to_string(i % keys) + "\":1}";
      },
      "]");
  peakOf(state, "spread.json", json);
}
BENCHMARK(BM_PeakJsonSpreadKeys)->Arg(100)->Arg(480)->Unit(benchmark::kMillisecond)->Iterations(1);

// Wide rows first, then rows that set only the last key: each later row reaches the last column.
void BM_PeakJsonLastKeyOnly(benchmark::State& state) {
  static const std::string json = [] {
    std::string first = "[{" + jsonFields(0);
    for (int k = 0; k < 480; ++k) first += ",\"x" + std::to_string(k) + "\":1";
    first += "}";
    return textOf(
        std::move(first), kFileBytes, [](std::string& out, int) { out += ",{\"x479\":1}"; }, "]");
  }();
  peakOf(state, "last.json", json);
}
BENCHMARK(BM_PeakJsonLastKeyOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

// One quote, then empty rows: each is skipped with its reason.
void BM_PeakJsonEmptyRows(benchmark::State& state) {
  static const std::string json = textOf(
      "[{" + jsonFields(0) + "}", kFileBytes, [](std::string& out, int) { out += ",{}"; }, "]");
  peakOf(state, "empty.json", json);
}
BENCHMARK(BM_PeakJsonEmptyRows)->Unit(benchmark::kMillisecond)->Iterations(1);

// A top-level map of short keys and no list.
void BM_PeakJsonTopKeys(benchmark::State& state) {
  static const std::string json = textOf(
      "{", kFileBytes,
      [](std::string& out, int i) { out += (i ? ",\"" : "\"") + std::to_string(i) + "\":1"; }, "}");
  peakOf(state, "keys.json", json);
}
BENCHMARK(BM_PeakJsonTopKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

// The shortest rows that make quotes: each quote costs far more than its row.
void BM_PeakCsvShortestQuotes(benchmark::State& state) {
  static const std::string csv =
      textOf("underlying,strike,type,price,T,S\n", kFileBytes, [](std::string& out, int i) {
        out += "A,";
        out += std::to_string(1 + i % 9);
        out += ",c,1,1,9\n";
      });
  peakOf(state, "short.csv", csv);
}
BENCHMARK(BM_PeakCsvShortestQuotes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PeakParquet(benchmark::State& state) {
  static const std::string pq = [] {
    std::vector<std::vector<PqIn>> rows;
    for (int i = 0; i < 250'000; ++i)
      rows.push_back({std::string("SPY"), std::string(i % 2 ? "2027-01-15" : "2027-02-19"),
                      300.0 + (i / 4) % 4000 + (i % 8 < 4 ? 0.5 : 0.0),
                      std::string(i % 4 < 2 ? "call" : "put"), 1.2, 1.3, 1.25, 0.25, 600.0});
    const std::vector<std::uint8_t> b = writeParquet(
        {"underlying", "expiry", "strike", "type", "bid", "ask", "price", "T", "S"},
        {"string", "string", "double", "string", "double", "double", "double", "double", "double"}, rows);
    return std::string(b.begin(), b.end());
  }();
  peakOf(state, "chain.parquet", pq);
}
BENCHMARK(BM_PeakParquet)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
