// CSV loading speed and memory, and the cost of the number formatters. Inputs are generated at start
// (synthetic chain → CSV text); nothing is read from disk. One thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include "support/chain_files.h"
#include "support/heap_count.h"
#include "tn_core/format.h"
#include "tn_core/osi.h"
#include "tn_data/csv.h"
#include "tn_data/memory_hint.h"
#include "tn_data/quotes_from_table.h"

namespace tn {
namespace {

// The per-row rates divide by this count and loadBoth compares every load with it, so the
// generated chain must hold exactly this many quotes.
constexpr int kRows = static_cast<int>(bench::kChainRows);

// Loads run as in the App's process, which keeps the memory a load frees for the next one.
const bool kFreedMemoryKept = (keepFreedMemory(), true);

const std::vector<Quote>& chain() {
  return bench::benchChain();
}

using bench::csvText;

const std::string& canonicalText() {
  return bench::canonicalCsvText();
}

// Built on the first call and kept for the process. The callers fetch it before their loops begin,
// so generating it never enters a timed iteration.
const std::string& databentoText() {
  static const std::string text =
      csvText({"ts_recv", "ts_event", "rtype", "publisher_id", "instrument_id", "bid_px_00", "ask_px_00",
               "bid_sz_00", "ask_sz_00", "symbol"},
              [](const Quote& q) {
                // The symbol has a root padded with blanks to six characters, followed by the
                // contract's text after the underlying: "SPY" becomes "SPY" plus three blanks,
                // then the contract from its fourth character on. This relies on the contract
                // starting with the underlying.
                std::string sym = q.underlying;
                sym.resize(6, ' ');
                sym += q.contract->substr(q.underlying.size());
                // The cells must follow the order of the header list above. Prices are whole
                // numbers of billionths: a bid of 1.25 is rounded to 125 cents, then times
                // 10,000,000 gives 1,250,000,000. Rounding at the cent first keeps binary
                // fractions out of the text. Bid and ask must be present, as they are dereferenced
                // unchecked.
                return std::vector<CellValue>{std::string("2026-12-01T20:45:00.000000000Z"),
                                              std::string("2026-12-01T20:44:59.997000000Z"),
                                              int64_t{177},
                                              int64_t{30},
                                              int64_t{1000},
                                              std::llround(*q.bid * 100) * 10'000'000LL,
                                              std::llround(*q.ask * 100) * 10'000'000LL,
                                              int64_t{10},
                                              int64_t{12},
                                              sym};
              });
  return text;
}

// The Databento text has no column for the underlying's price, so one is supplied here for each of
// the four symbols, the same 100 for all.
LoadOptions databentoOptions() {
  LoadOptions o;
  for (const char* s : {"SPY", "QQQ", "IWM", "SPX"}) o.underlyingPrices[s] = 100;
  return o;
}

void BM_ParseCsv(benchmark::State& state) {
  const std::string& text = canonicalText();
  for (auto _ : state) {
    // parseCsv takes its text by move, so every iteration needs a fresh copy, made while the timer
    // stands still.
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    // The table is destroyed at the end of the loop body, before the timer is next paused, so the
    // figure covers freeing it as well as parsing.
    TextTable t = parseCsv(std::move(copy));
    benchmark::DoNotOptimize(t.rowCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_QuotesFromTable(benchmark::State& state) {
  // Parsed once ahead of the loop, which leaves the conversion to quotes, and freeing them, as the
  // timed work.
  const TextTable t = parseCsv(canonicalText());
  for (auto _ : state) {
    auto q = quotesFromTable(t);
    benchmark::DoNotOptimize(q.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Text to quotes as the chain loader reads it (in blocks), or with the whole table parsed first.
void loadBoth(benchmark::State& state, const std::string& text, const LoadOptions& o, bool wholeTable) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    LoadReport rep;
    std::vector<Quote> q;
    if (wholeTable) {
      // The table lives in this branch alone, so it is freed before the row check, still inside
      // the timed part.
      const TextTable t = parseCsv(std::move(copy));
      q = quotesFromTable(t, o, &rep);
    } else {
      q = quotesFromCsv(std::move(copy), o, &rep);
    }
    // Dropped rows would make a load look faster than it is. SkipWithError does not leave the
    // body: the rest of this iteration runs and the loop ends at its next check.
    if (q.size() != static_cast<size_t>(kRows)) state.SkipWithError("rows lost");
    benchmark::DoNotOptimize(q.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LoadCanonical(benchmark::State& state) {
  loadBoth(state, canonicalText(), {}, false);
}
void BM_LoadCanonicalWholeTable(benchmark::State& state) {
  loadBoth(state, canonicalText(), {}, true);
}
void BM_LoadDatabento(benchmark::State& state) {
  loadBoth(state, databentoText(), databentoOptions(), false);
}

// The chain loader and the whole-table read, alternated load by load in one process, so that both see the
// same share of the machine's slow and fast memory periods: the median and best of each (ms), and the
// median time the loader's quotes take to free (inside its figure, as in the other load benchmarks).
void BM_LoadCanonicalAlternated(benchmark::State& state) {
  const std::string& text = canonicalText();
  std::vector<double> blocks, whole, freed;
  for (auto _ : state) {
    // Both kinds run in every iteration, blocks first. The benchmark's own time therefore adds up
    // two loads and two text copies; the counters set at the end are the figures to compare.
    for (const bool wholeTable : {false, true}) {
      std::string copy = text;
      const auto start = std::chrono::steady_clock::now();
      std::chrono::steady_clock::time_point built;
      {
        // This inner scope ends the quotes' life before the closing clock reading, so the total
        // includes freeing them. The whole table is a temporary that dies with this statement, so
        // its release falls before the built mark and counts as loading.
        std::vector<Quote> q =
            wholeTable ? quotesFromTable(parseCsv(std::move(copy))) : quotesFromCsv(std::move(copy));
        benchmark::DoNotOptimize(q.data());
        built = std::chrono::steady_clock::now();
      }
      const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
      const std::chrono::duration<double, std::milli> fr = std::chrono::steady_clock::now() - built;
      (wholeTable ? whole : blocks).push_back(ms.count());
      if (!wholeTable) freed.push_back(fr.count());
    }
  }
  // Takes the vector by value, so sorting leaves the caller's samples alone. An even count gives
  // the upper of the two middle values: with 20 samples, index 10, the eleventh smallest. No
  // samples give 0.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["blocks_ms"] = median(blocks);
  state.counters["free_ms"] = median(freed);
  state.counters["whole_table_ms"] = median(whole);
  state.counters["blocks_best_ms"] = blocks.empty() ? 0.0 : *std::min_element(blocks.begin(), blocks.end());
  state.counters["whole_table_best_ms"] = whole.empty() ? 0.0 : *std::min_element(whole.begin(), whole.end());
}

// Counts the vector's whole capacity, unused slots included, plus the text that lies outside the
// Quote objects.
size_t quoteBytes(const std::vector<Quote>& quotes) {
  size_t b = quotes.capacity() * sizeof(Quote);
  auto str = [&](const std::string& s) {
    // Capacities up to 15 are taken as stored inside the string object, as libstdc++ does. A
    // longer one has its own block with a byte for the terminator: capacity 30 adds 31.
    if (s.capacity() > 15) b += s.capacity() + 1;
  };
  for (const Quote& q : quotes) {
    str(q.underlying);
    str(q.expiry);
    if (q.contract && q.contract->size() > ShortText::kInlineBytes) b += q.contract->size();
    if (q.id && q.id->size() > ShortText::kInlineBytes) b += q.id->size();
  }
  return b;
}

// Peak heap of a load beyond the input text, as a ratio to the final quotes' bytes: parseCsv +
// quotesFromTable (and the table's bytes), or the chain loader, which reads the text in blocks.
void memory(benchmark::State& state, const std::string& source, const LoadOptions& o, bool wholeTable) {
  for (auto _ : state) {
    bench::startHeapCount();
    std::string copy = source;
    // Read after the copy is made, so the input text belongs to the base and not to the load. The
    // peak is then reset, so that nothing before the load can set it.
    const int64_t base = bench::heapLive();
    bench::resetHeapPeak();
    std::vector<Quote> q;
    if (wholeTable) {
      const TextTable t = parseCsv(std::move(copy));
      q = quotesFromTable(t, o);
      state.counters["table_bytes_per_row"] =
          static_cast<double>(t.storageBytes() - source.capacity()) / kRows;
    } else {
      q = quotesFromCsv(std::move(copy), o);
    }
    // The peak is read as soon as the load is done. If the quotes take 100 MB and the heap rose
    // 150 MB above the base, peak_ratio is 1.5.
    const double extra = static_cast<double>(bench::heapPeak() - base);
    const double qb = static_cast<double>(quoteBytes(q));
    state.counters["bytes_per_quote"] = qb / static_cast<double>(q.size());
    state.counters["peak_ratio"] = extra / qb;
    bench::stopHeapCount();
  }
}

void BM_MemoryCanonical(benchmark::State& state) {
  memory(state, canonicalText(), {}, true);
}
void BM_MemoryCanonicalInBlocks(benchmark::State& state) {
  memory(state, canonicalText(), {}, false);
}
void BM_MemoryDatabento(benchmark::State& state) {
  memory(state, databentoText(), databentoOptions(), true);
}
void BM_MemoryDatabentoInBlocks(benchmark::State& state) {
  memory(state, databentoText(), databentoOptions(), false);
}

// The fixed seed gives the same values in every run. The lognormal spread covers many magnitudes
// around a median of e^3, about 20, and a random bit picks the sign, so the formatters meet short
// and long numbers of both signs.
std::vector<double> sampleValues() {
  std::mt19937_64 g(5);
  std::lognormal_distribution<double> d(3, 3);
  std::vector<double> v(4096);
  for (double& x : v) x = (g() & 1 ? 1 : -1) * d(g);
  return v;
}

void BM_TnFixed(benchmark::State& state) {
  const auto v = sampleValues();
  size_t i = 0;
  // The mask wraps the index without a division: 4096 & 4095 is 0 again. It works because the
  // sample count is a power of two, so the two must change together.
  for (auto _ : state) benchmark::DoNotOptimize(tnFixed(v[i++ & 4095], 2));
  state.SetItemsProcessed(state.iterations());
}

void BM_TnNum(benchmark::State& state) {
  const auto v = sampleValues();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tnNum(v[i++ & 4095], 4));
  state.SetItemsProcessed(state.iterations());
}

// A table column of a million open-interest figures.
void BM_TnIntColumn(benchmark::State& state) {
  const auto& quotes = chain();
  for (auto _ : state) {
    size_t chars = 0;
    // Adding up the lengths ties every formatted string to a value the compiler must keep. The
    // factor makes the figures longer: 1000 is formatted as 37000.
    for (const Quote& q : quotes) chars += tnInt(*q.oi * 37).size();
    benchmark::DoNotOptimize(chars);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(quotes.size()));
}

BENCHMARK(BM_ParseCsv)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_QuotesFromTable)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadCanonical)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadCanonicalWholeTable)->Unit(benchmark::kMillisecond)->MinTime(2);
// A fixed count gives 20 samples of each kind for the medians and bests.
BENCHMARK(BM_LoadCanonicalAlternated)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LoadDatabento)->Unit(benchmark::kMillisecond)->MinTime(2);
// One pass is enough for the memory runs: their results are counters, which a further iteration
// would just overwrite.
BENCHMARK(BM_MemoryCanonical)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryCanonicalInBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryDatabento)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryDatabentoInBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TnFixed);
BENCHMARK(BM_TnNum);
BENCHMARK(BM_TnIntColumn)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tn

BENCHMARK_MAIN();
