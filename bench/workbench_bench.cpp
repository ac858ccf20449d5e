// Console workbench costs: the module grid of 100 modules built and painted, the CSV reader and writer on a
// 100,000-row table, "Columns from CSV" of that file into the scanner request, one keystroke in that request
// and its request view, the request id of a 10 MB request, the scanner's render of 100,000 flags with its
// blocks drawn, the table view of 500 x 20, the chain grouping of 100,000 rows, the results file of 10,000
// rows as CSV and as Parquet, the Greeks full set of a 200-row chain and its table's paint, the surface
// selection over 10,000 rows and the drawing of its 12-expiry fit, and the option history of 56,940 rows.
// Every benchmark times each iteration and reports the median and the 95th percentile as counters (µs).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/screen_context.h"
#include "screens/console/greeks/chain_table.h"
#include "screens/console/model/bench_request.h"
#include "screens/console/model/chain.h"
#include "screens/console/model/greeks_full.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/history_model.h"
#include "screens/console/model/renderers.h"
#include "screens/console/model/surface_math.h"
#include "screens/console/modules/modules_grid.h"
#include "screens/console/surface/surface_screen.h"
#include "screens/console/workbench/bench.h"
#include "screens/console/workbench/result_view.h"
#include "support/samples.h"
#include "tn_core/modules.h"
#include "tn_core/rng.h"
#include "tn_data/parquet/parquet.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/field.h"
#include "tn_design_system/tokens.h"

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

// "Columns from CSV" of the 100,000-row file into the scanner request: decode, read, pour, write the text into
// the request area and paint it.
void BM_CsvColumns(benchmark::State& state) {
  const QByteArray bytes = QByteArray::fromStdString(quotesCsv(100000));
  const std::string request = tn::sampleRequest("v1/scanner/scan").dump(1);
  Samples s;
  for (auto _ : state) {
    Root root({1280, 900});
    auto* area = new TnTextArea({.minLines = 12, .maxLines = 22, .shownLimit = tn::console::kRequestShownChars}, &root);
    area->setGeometry(0, 0, 420, 500);
    root.show();
    s.start();
    const tn::console::CsvText csv = tn::console::parseCsvText(QString::fromUtf8(bytes).toStdString());
    std::size_t rows = 0;
    area->setText(QString::fromStdString(tn::console::pourCsvColumns(request, csv, "quotes", rows)));
    QImage img(root.size(), QImage::Format_ARGB32_Premultiplied);
    root.render(&img);
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_CsvColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke in the request area holding that poured request, until the area is painted again. With the
// request view open (Arg 1) the view also takes its new text and is painted: the interface thread's share,
// since a request this large gets its view text from a worker (timed apart as BM_RequestView).
void BM_Keystroke(benchmark::State& state) {
  const tn::console::CsvText csv = tn::console::parseCsvText(quotesCsv(100000));
  std::size_t rows = 0;
  const QString text = QString::fromStdString(
      tn::console::pourCsvColumns(tn::sampleRequest("v1/scanner/scan").dump(1), csv, "quotes", rows));
  const bool open = state.range(0) == 1;
  Root root({1280, 900});
  auto* area = new TnTextArea({.minLines = 12, .maxLines = 22, .shownLimit = tn::console::kRequestShownChars}, &root);
  area->setGeometry(0, 0, 420, 500);
  auto* code = new TnCode({.text = {}, .maxHeight = 260, .shownLimit = 64 * 1024}, &root);
  code->setGeometry(440, 0, 600, 260);
  area->setText(text);
  root.show();
  area->editor()->setFocus();
  area->editor()->moveCursor(QTextCursor::Start);
  area->editor()->moveCursor(QTextCursor::Down);
  QImage img(root.size(), QImage::Format_ARGB32_Premultiplied);
  root.render(&img);
  // The view's text alternates between the request and the request with one value edited, as typing a digit
  // into a value changes one line of it.
  QString edited = text;
  edited.replace(edited.indexOf(QStringLiteral("1796137200000000000,")), 20, QStringLiteral("1796137200000000001,"));
  const QString views[2] = {QString::fromStdString(tn::console::jsonView(text.toStdString())),
                            QString::fromStdString(tn::console::jsonView(edited.toStdString()))};
  if (open) {  // the open view already shows the request
    code->setText(views[0]);
    root.render(&img);
  }
  Samples s;
  int i = 1;
  for (auto _ : state) {
    s.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(area->editor(), &press);
    if (open) code->setText(views[i++ % 2]);
    root.render(&img);
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// The request view's text of that request: its shown beginning and whole length, as the worker computes it
// (Arg 0), and the whole view, as Copy writes it (Arg 1).
void BM_RequestView(benchmark::State& state) {
  const tn::console::CsvText csv = tn::console::parseCsvText(quotesCsv(100000));
  std::size_t rows = 0;
  const std::string text = tn::console::pourCsvColumns(tn::sampleRequest("v1/scanner/scan").dump(1), csv, "quotes", rows);
  const bool whole = state.range(0) == 1;
  Samples s;
  for (auto _ : state) {
    s.start();
    if (whole)
      benchmark::DoNotOptimize(tn::console::jsonView(text));
    else
      benchmark::DoNotOptimize(tn::console::jsonViewHead(text, 64 * 1024));
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_RequestView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 200-row chain (100 strikes, both sides) with its full-set answer at hand: the columns and values, written
// into the page's copy, and the chain table's first paint. Arg 1: one paint of the visible area alone.
tn::console::ResultsTable greeksChain() {
  tn::console::ResultsTable t;
  t.columns = {"underlying", "expiry", "S", "K", "T", "r", "q", "iv", "is_call", "style", "price", "delta"};
  for (int i = 0; i < 200; ++i)
    t.rows.push_back({"SPX", "2026-12-18", 5000.0, 4500.0 + 10 * (i / 2), 0.25, 0.04, 0.01, 0.2, i % 2, "european", 10.0, 0.5});
  return t;
}
tn::Json fullAnswer(std::size_t n) {
  tn::Json monomials = tn::Json::array();
  for (int d = 0; d <= 3; ++d)
    for (int a = d; a >= 0; --a)
      for (int b = d - a; b >= 0; --b)
        for (int c = d - a - b; c >= 0; --c)
          for (int e = d - a - b - c; e >= 0; --e) monomials.push_back({a, b, c, e, d - a - b - c - e});
  tn::Json derivatives = tn::Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    tn::Json row = tn::Json::array();
    for (int c = 0; c < 56; ++c) row.push_back(c + static_cast<double>(i) / 1000);
    derivatives.push_back(row);
  }
  return tn::Json{{"monomials", monomials}, {"derivatives", derivatives}};
}

void BM_GreeksFullSet(benchmark::State& state) {
  const tn::console::ResultsTable chain = greeksChain();
  std::vector<std::size_t> all(chain.rows.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const tn::Json answer = fullAnswer(all.size());
  const bool paintOnly = state.range(0) == 1;
  Samples s;
  for (auto _ : state) {
    Root root({1440, 900});
    if (!paintOnly) s.start();
    const std::vector<std::size_t> used = tn::console::fullSetRows(chain, all);
    const tn::console::FullSet f = tn::console::fullSetFrom(answer, used.size());
    tn::console::ResultsTable copy = chain;
    for (const auto& c : f.columns) copy.columns.push_back(c.key);
    for (auto& row : copy.rows) row.resize(copy.columns.size());
    const std::size_t base = copy.columns.size() - f.columns.size();
    for (std::size_t i = 0; i < used.size(); ++i)
      for (std::size_t j = 0; j < f.columns.size(); ++j) copy.rows[used[i]][base + j] = f.values[i][j];
    auto* table = new tn::console::ChainTable(copy, f.columns, "both", &root);
    table->setGeometry(0, 0, 1400, 640);
    root.show();
    QImage img(root.size(), QImage::Format_ARGB32_Premultiplied);
    if (paintOnly) {
      root.render(&img);
      s.start();
    }
    root.render(&img);
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_GreeksFullSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// 10,000 rows of one underlying over 12 expiries, as a surface job's results read.
tn::console::ResultsTable surfaceTable() {
  tn::console::ResultsTable t;
  t.columns = {"underlying", "expiry", "S", "K", "T", "r", "q", "iv", "is_call"};
  for (int i = 0; i < 10000; ++i) {
    const int e = i % 12;
    t.rows.push_back({"SPX", "2027-" + std::string(e < 9 ? "0" : "") + std::to_string(e + 1) + "-15", 5000.0,
                      4000.0 + (i / 12) % 400 * 5.0, 0.05 + 0.08 * e, 0.04, 0.01, 0.2 + 0.0001 * (i % 50), i % 2});
  }
  return t;
}

// The surface builder's selection of out-of-the-money quotes over 10,000 rows of 12 expiries.
void BM_SurfaceSelection(benchmark::State& state) {
  const tn::console::ResultsTable t = surfaceTable();
  Samples s;
  for (auto _ : state) {
    s.start();
    benchmark::DoNotOptimize(tn::console::surfaceExpiries(t, "SPX"));
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_SurfaceSelection)->Unit(benchmark::kMillisecond)->Iterations(10);

// The surface page's drawing of a fit of those 12 expiries beside the 3-D view (a plain widget in its place):
// figures, parameter tables, the smile of one expiry and the term structure, built and first painted.
void BM_SurfaceDraw(benchmark::State& state) {
  const std::vector<tn::console::SurfaceExpiry> exps = tn::console::surfaceExpiries(surfaceTable(), "SPX");
  tn::Json fits = tn::Json::array(), theta = tn::Json::array();
  for (std::size_t j = 0; j < exps.size(); ++j) {
    const double w = 0.04 * exps[j].meanT;
    fits.push_back({{"a", w * 0.8}, {"b", 0.1}, {"rho", -0.4}, {"m", 0.0}, {"s", 0.2}, {"rmse", 0.001}});
    theta.push_back(w);
  }
  const tn::console::SurfaceFit fit = tn::console::surfaceFit(
      exps, tn::Json{{"fits", fits}, {"compute_ms", 3.0}},
      tn::Json{{"fit", {{"rho", -0.4}, {"eta", 1.2}, {"gamma", 0.5}, {"rmse", 0.002}}}, {"theta", theta}, {"compute_ms", 2.0}});
  Samples s;
  for (auto _ : state) {
    Root root({1440, 900});
    auto* l = new QVBoxLayout(&root);
    s.start();
    l->addWidget(tn::console::drawFit(fit, true, 11, new QWidget, [](int) {}, [] {}));
    root.show();
    QImage img(root.size(), QImage::Format_ARGB32_Premultiplied);
    root.render(&img);
    s.stop();
  }
  s.report(state);
  state.counters["expiries"] = static_cast<double>(exps.size());
}
BENCHMARK(BM_SurfaceDraw)->Unit(benchmark::kMillisecond)->Iterations(10);

// A ten-strike chain over 73 days at 78 samples a day, as the option history reads it: 56,940 rows of 8 columns
// from the answer, the shift to the close, the groups and the four charts of the middle contracts painted.
void BM_History(benchmark::State& state) {
  const std::size_t n = 56940;
  std::vector<std::string> names = {"ts", "contract", "strike", "spot", "T", "mid", "iv", "delta"};
  tn::Json data = tn::Json::object();
  for (const std::string& c : names) data[c] = tn::Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t sample = i / 10, k = i % 10;
    data["ts"].push_back(tn::isoUtc(*tn::parseIso("2025-01-01T14:30:00Z") + std::chrono::minutes(5 * static_cast<int>(sample))));
    data["contract"].push_back("XYZ " + std::to_string(100 + 5 * k) + "C");
    data["strike"].push_back(100.0 + 5.0 * static_cast<double>(k));
    data["spot"].push_back(140.0);
    data["T"].push_back(0.5);
    data["mid"].push_back(5.0 + static_cast<double>(k) / 10);
    data["iv"].push_back(0.2);
    data["delta"].push_back(0.5);
  }
  const tn::Json answer{{"columns", names}, {"rows", n}, {"data", data}};
  Samples s;
  for (auto _ : state) {
    Root root({1440, 900});
    auto* l = new QVBoxLayout(&root);
    s.start();
    tn::console::HistoryRows rows = tn::console::historyRows(answer);
    tn::console::shiftToClose(rows, "2026-12-31");
    const tn::console::HistoryGroups groups = tn::console::queryGroups(rows);
    const auto [first, last] = tn::console::chartedGroups(groups.keys.size(), true);
    for (const char* field : {"mid", "iv", "spot", "delta"}) {
      std::vector<TnXYSeries> series;
      for (const auto& x : tn::console::historySeries(rows, groups, field, first, last, false, false)) {
        TnXYSeries t{QString::fromStdString(x.name), {}, false, true};
        for (const auto& p : x.points) t.points.emplace_back(p.x, p.y);
        series.push_back(std::move(t));
      }
      l->addWidget(new TnXYChart({.series = std::move(series), .height = 200, .percent = std::string(field) == "iv", .time = true}));
    }
    root.show();
    QImage img(root.size(), QImage::Format_ARGB32_Premultiplied);
    root.render(&img);
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_History)->Unit(benchmark::kMillisecond)->Iterations(3);

// The Modules page with 100 modules in the catalogue: built and first painted, offline.
class NoPrefs : public tn::Preferences {
 public:
  std::optional<tn::PrefValue> get(const QString&) const override { return std::nullopt; }
  void set(const QString&, const tn::PrefValue&) override {}
  void remove(const QString&) override {}
  QStringList keys(const QString&) const override { return {}; }
};

void BM_ModuleGrid(benchmark::State& state) {
  setenv("TN_OFFLINE", "1", 1);
  static NoPrefs prefs;
  static tn::PlatformServices services{nullptr, nullptr, &prefs, nullptr};
  tn::app::AppController app(services, tn::app::AppConfig::builtIn());
  const std::vector<tn::TnModule> builtin = tn::builtinModules();
  std::vector<tn::TnModule> modules;
  for (int i = 0; i < 100; ++i) {
    tn::TnModule m = builtin[static_cast<std::size_t>(i) % builtin.size()];
    m.slug += "-" + std::to_string(i);
    m.id = m.slug;
    modules.push_back(std::move(m));
  }
  tn::setTnModules(modules);
  Samples s;
  for (auto _ : state) {
    Root root({1440, 900});
    auto* l = new QVBoxLayout(&root);
    tn::app::ScreenContext ctx{app, app.desk(), services, app.config(), "modules", {}};
    s.start();
    l->addWidget(new tn::console::ModulesScreen(ctx));
    root.show();
    QImage img(root.size(), QImage::Format_ARGB32_Premultiplied);
    root.render(&img);
    s.stop();
  }
  s.report(state);
  tn::setTnModules(builtin);
}
BENCHMARK(BM_ModuleGrid)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
