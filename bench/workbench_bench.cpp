// Console workbench costs: the CSV reader and writer on a 100,000-row table, the request id of a 10 MB
// request, the scanner's render of 100,000 flags with its blocks drawn, the table view of 500 x 20, the chain
// grouping of 100,000 rows, and the results file of 10,000 rows as CSV and as Parquet. Every benchmark times
// each iteration and reports the median and the 95th percentile as counters (µs).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/console/model/bench_request.h"
#include "screens/console/model/chain.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/renderers.h"
#include "screens/console/workbench/result_view.h"
#include "support/samples.h"
#include "tn_core/src/rng.h"
#include "tn_data/src/parquet/parquet.h"
#include "tokens.h"
#include "views.h"

namespace {

class Root : public QWidget {
 public:
  explicit Root(QSize s) {
    TnTokens::setOverride(this, &TnTokens::darkSet());
    setAttribute(Qt::WA_DontShowOnScreen);
    resize(s);
  }
};

// 100,000 rows x 10 columns of quotes: texts, integers and doubles, about 7 MB.
std::string quotesCsv(std::size_t rows) {
  tn::SplitMix64 g(7);
  std::string s = "ts,snap,underlying,expiry,right,strike,bid,ask,contract,spot\n";
  for (std::size_t i = 0; i < rows; ++i) {
    const double k = 4000 + static_cast<double>(g.next() % 2000);
    const double bid = static_cast<double>(g.next() % 100000) / 100;
    s += std::to_string(1796137200000000000LL + static_cast<long long>(i)) + "," + std::to_string(i / 1000) +
         ",SPX,20261218," + (i % 2 ? "C" : "P") + "," + tn::console::jsonNumberText(k) + "," +
         tn::console::jsonNumberText(bid) + "," + tn::console::jsonNumberText(bid + 0.35) + ",SPX" +
         std::to_string(i) + "," + tn::console::jsonNumberText(5000.25) + "\n";
  }
  return s;
}

void BM_ParseCsv(benchmark::State& state) {
  const std::string text = quotesCsv(100000);
  Samples s;
  for (auto _ : state) {
    s.start();
    benchmark::DoNotOptimize(tn::console::parseCsvText(text));
    s.stop();
  }
  s.report(state);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ParseCsv)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteCsv(benchmark::State& state) {
  const tn::console::CsvText t = tn::console::parseCsvText(quotesCsv(100000));
  Samples s;
  for (auto _ : state) {
    s.start();
    benchmark::DoNotOptimize(tn::console::toCsvText(t.header, t.rows));
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_WriteCsv)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RequestId(benchmark::State& state) {
  tn::Json req = tn::Json::object();
  tn::Json list = tn::Json::array();
  for (int i = 0; i < 480000; ++i) list.push_back(123456.789);  // "123456.789," is 11 bytes: 5 MB per list
  req["a"] = list;
  req["b"] = list;
  Samples s;
  for (auto _ : state) {
    s.start();
    benchmark::DoNotOptimize(tn::console::requestId(req));
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_RequestId)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScannerRender(benchmark::State& state) {
  tn::Json flags = tn::Json::array();
  for (int i = 0; i < 100000; ++i)
    flags.push_back(tn::Json{{"snap", i / 1000}, {"k", (i % 200) / 1000.0 - 0.1}, {"iv", 0.2}, {"svi_iv", 0.2},
                             {"loo_iv", 0.2}, {"flag_loo", true}, {"flag_svi", false}, {"flag_nb", false}});
  const tn::Json answer{{"flags", flags}, {"n_fitted", 100000}};
  Samples s;
  for (auto _ : state) {
    Root root({1280, 900});
    auto* l = new QVBoxLayout(&root);
    s.start();
    const tn::console::Result r = tn::console::renderScan(answer, tn::Json::object());
    for (QWidget* w : tn::console::renderBlocks(&root, r.blocks)) l->addWidget(w);
    root.show();
    QImage img(root.size(), QImage::Format_ARGB32_Premultiplied);
    root.render(&img);
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_ScannerRender)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DataTable(benchmark::State& state) {
  tn::console::TableBlock t;
  for (int c = 0; c < 20; ++c) t.columns.push_back("c" + std::to_string(c));
  for (int r = 0; r < 500; ++r) {
    std::vector<tn::Json> row;
    for (int c = 0; c < 20; ++c) row.push_back(c % 3 ? tn::Json(r * 1.5 + c) : tn::Json("t" + std::to_string(r)));
    t.rows.push_back(std::move(row));
  }
  Samples s;
  for (auto _ : state) {
    Root root({1440, 900});
    auto* l = new QVBoxLayout(&root);
    s.start();
    l->addWidget(new tn::console::DataTable2(t));
    root.show();
    QImage img(root.size(), QImage::Format_ARGB32_Premultiplied);
    root.render(&img);
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_DataTable)->Unit(benchmark::kMillisecond)->Iterations(10);

tn::console::ResultsTable chainTable(std::size_t rows) {
  tn::console::ResultsTable t;
  t.columns = {"underlying", "expiry", "K", "is_call", "iv"};
  for (std::size_t i = 0; i < rows; ++i)
    t.rows.push_back({tn::Json(i % 3 ? "SPX" : "SPY"), tn::Json("2026-12-" + std::to_string(10 + i % 12) + "T21:00:00Z"),
                      tn::Json(4000.0 + static_cast<double>(i % 500)), tn::Json(static_cast<int>(i % 2)), tn::Json(0.2)});
  return t;
}

void BM_GroupChain(benchmark::State& state) {
  const tn::console::ResultsTable t = chainTable(100000);
  Samples s;
  for (auto _ : state) {
    s.start();
    benchmark::DoNotOptimize(tn::console::groupChain(t));
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_GroupChain)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ResultsFile(benchmark::State& state) {
  const tn::console::ResultsTable t = chainTable(10000);
  const bool parquet = state.range(0) == 1;
  std::string bytes;
  if (parquet) {
    std::vector<std::vector<tn::PqIn>> rows;
    for (const auto& r : t.rows)
      rows.push_back({r[0].get<std::string>(), r[1].get<std::string>(), r[2].get<double>(),
                      static_cast<double>(r[3].get<int>()), r[4].get<double>()});
    const auto v = tn::writeParquet(t.columns, {"string", "string", "double", "double", "double"}, rows);
    bytes.assign(v.begin(), v.end());
  } else {
    bytes = tn::console::toCsvText(t.columns, t.rows);
  }
  Samples s;
  for (auto _ : state) {
    s.start();
    benchmark::DoNotOptimize(parquet ? tn::console::resultsFromParquet(bytes) : tn::console::resultsFromCsv(bytes));
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_ResultsFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
