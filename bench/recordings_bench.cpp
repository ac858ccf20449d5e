// Quote recordings on disk: one frame of a 10,000-row chain with 22 series written by the recorder, a
// 100-frame recording joined, the two earlier days of a symbol, and the recorded volatilities of many
// recordings; and the quote files a user opens (a 10 MB JSON chain, a gzip CSV of 100 MB). The files live in
// a temporary folder made once per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/quote_texts.h"
#include "tn_core/models.h"
#include "tn_core/osi.h"
#include "tn_desk_io/quote_files.h"
#include "tn_desk_io/recording.h"

namespace {

namespace fs = std::filesystem;
using namespace tn;
using bench::chainText;
using bench::gzipOf;
using bench::strikeText;

const Time kNow = *parseIso("2027-01-04T15:00:00Z");

// A 10,000-row chain with 22 computed series, as a live refresh leaves it.
const Dataset& chain() {
  static const Dataset ds = [] {
    std::vector<Quote> quotes;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.5, 1.5);
    for (int i = 0; i < 10'000; ++i) {
      Quote q;
      q.underlying = "SPY";
      q.expiry = i % 2 ? "2027-01-15" : "2027-02-19";
      q.strike = 400 + (i / 4) * 0.5;
      q.call = i % 4 < 2;
      q.bid = u(rng);
      q.ask = *q.bid + 0.05;
      q.price = *q.bid + 0.025;
      q.spot = 600;
      q.T = 0.05;
      q.oi = 100 + i;
      q.contract = formatOsi("SPY", q.expiry, q.call, q.strike);
      quotes.push_back(std::move(q));
    }
    Dataset d("SPY live", std::move(quotes), "alpaca", "Alpaca indicative, about 15 min delayed", false, kNow);
    Dataset::Series series;
    for (int s = 0; s < 22; ++s) {
      std::vector<double> v(10'000);
      for (double& x : v) x = u(rng);
      series[s == 0 ? "iv" : "series_" + std::to_string(s)] = std::move(v);
    }
    d.setSeries(std::move(series), 10);
    return d;
  }();
  return ds;
}

const fs::path& root() {
  static const fs::path r = [] {
    fs::path p = fs::temp_directory_path() / ("tn_recordings_bench_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return r;
}

// One recording of n frames, written once per run.
fs::path recordingOf(const std::string& name, int frames, Time start) {
  recording::Recorder r(root(), name, start);
  for (int i = 0; i < frames; ++i) r.add(chain(), start + std::chrono::seconds(30 * (i + 1)));
  return r.folder();
}

void BM_RecorderAdd(benchmark::State& state) {
  recording::Recorder r(root() / "add", "alpaca_SPY", kNow);
  Time at = kNow;
  for (auto _ : state) {
    at += std::chrono::seconds(1);
    r.add(chain(), at);
  }
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::directory_iterator(r.folder())) bytes = e.file_size();
  state.counters["file_bytes"] = static_cast<double>(bytes);
  fs::remove_all(root() / "add");
}
BENCHMARK(BM_RecorderAdd)->Unit(benchmark::kMillisecond);

void BM_ReadRecording100Frames(benchmark::State& state) {
  static const fs::path folder = recordingOf("alpaca_SPY", 100, kNow - std::chrono::hours(1));
  std::size_t rows = 0;
  for (auto _ : state) rows = recording::readRecording(folder).rowCount();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReadRecording100Frames)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreviousDays(benchmark::State& state) {
  static const fs::path days = [] {
    const fs::path r = root() / "days";
    for (int back : {1, 2}) {
      recording::Recorder rec(r, "alpaca_QQQ", kNow - std::chrono::hours(24 * back));
      rec.add(chain(), kNow - std::chrono::hours(24 * back) + std::chrono::minutes(1));
    }
    return r;
  }();
  std::size_t n = 0;
  for (auto _ : state) n = recording::previousDays(days, "QQQ", kNow).size();
  state.counters["days"] = static_cast<double>(n);
}
BENCHMARK(BM_PreviousDays)->Unit(benchmark::kMillisecond);

// Ten recordings of 100 frames each: one written by the recorder (each frame at its own time, since frames
// out of time order are left out), its files copied into nine more folders.
void BM_IvHistory(benchmark::State& state) {
  static const fs::path many = [] {
    const fs::path r = root() / "many";
    recording::Recorder rec(r, "alpaca_IWM", kNow - std::chrono::hours(2));
    for (int f = 0; f < 100; ++f)
      rec.add(chain(), kNow - std::chrono::hours(2) + std::chrono::seconds(f + 1));
    const fs::path first = rec.folder();
    for (int i = 1; i < 10; ++i) {
      const fs::path folder = recording::Recorder(r, "alpaca_IWM", kNow - std::chrono::hours(i + 2)).folder();
      for (const auto& e : fs::directory_iterator(first)) fs::copy_file(e.path(), folder / e.path().filename());
    }
    return r;
  }();
  std::size_t contracts = 0;
  std::size_t values = 0;
  for (auto _ : state) {
    const recording::IvHistory h = recording::ivHistory(many, "IWM");
    contracts = h.contracts().size();
    values = h.find(h.contracts().front())->size();
  }
  state.counters["contracts"] = static_cast<double>(contracts);
  state.counters["values_per_contract"] = static_cast<double>(values);
}
BENCHMARK(BM_IvHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 10 MB JSON list of quotes as a vendor export writes it.
void BM_ReadQuotesJson10MB(benchmark::State& state) {
  static const std::string json = [] {
    std::string t = chainText("[", 10'000'000, [](std::string& out, int i) {
      out += i ? ",\n" : "\n";
      out += R"({"underlying":"SPY","expiry":")" + std::string(i % 2 ? "2027-01-15" : "2027-02-19") +
             R"(","strike":)" + strikeText(i) + R"(,"type":")" + (i % 4 < 2 ? "call" : "put") +
             R"(","bid":1.2,"ask":1.3,"price":1.25,"T":0.25,"S":600,"open_interest":)" + std::to_string(i % 977) +
             "}";
    });
    return t + "]";
  }();
  std::size_t n = 0;
  for (auto _ : state) n = desk_io::readQuotes("chain.json", json, LoadOptions{}).size();
  state.counters["quotes"] = static_cast<double>(n);
  state.counters["bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_ReadQuotesJson10MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A CSV chain of 100 MB, gzip-compressed.
void BM_ReadQuotesGzipCsv100MB(benchmark::State& state) {
  static std::size_t textBytes = 0;
  static const std::string gz = [] {
    const std::string csv = chainText("underlying,expiry,strike,type,bid,ask,price,T,S\n", 100'000'000,
                                      [](std::string& out, int i) {
                                        out += "SPY,";
                                        out += i % 2 ? "2027-01-15," : "2027-02-19,";
                                        out += strikeText(i);
                                        out += i % 4 < 2 ? ",call," : ",put,";
                                        out += "1.2,1.3,1.25,0.25,600\n";
                                      });
    textBytes = csv.size();
    return gzipOf(csv);
  }();
  std::size_t n = 0;
  for (auto _ : state) n = desk_io::readQuotes("chain.csv.gz", gz, LoadOptions{}).size();
  state.counters["quotes"] = static_cast<double>(n);
  state.counters["gzip_bytes"] = static_cast<double>(gz.size());
  state.counters["csv_bytes"] = static_cast<double>(textBytes);
}
BENCHMARK(BM_ReadQuotesGzipCsv100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(root(), ec);
  return 0;
}
