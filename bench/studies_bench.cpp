// Studies over the engine's technical-analysis catalogue: reading the catalogue, batch calls through the
// binding against a direct call on prepared records, stream pushes (time and heap allocations), a streamed
// bar with the charts screen's four studies, the Heikin-Ashi forming bar, the charts screen's million-bar
// load, the drawing layer with 500 drawings, and the indicator picker. p50/p95 as user counters.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "screens/charts/synthetic_feed.h"
#include "support/samples.h"
#include "tarnwick.h"
#include "tn_charts/render.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_charts_finance/drawing_layer.h"
#include "tn_charts_finance/picker.h"
#include "tn_charts_finance/studies.h"
#include "tn_charts_finance/ta_ffi.h"
#include "tn_data/memory_hint.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/tokens.h"
#include "tn_engine/engine.h"

// Counts heap allocations, so a push can be shown to allocate nothing.
static std::atomic<int64_t> gAllocations{0};
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tn::Engine;
using tn::TaBackend;

// Batch calls run as in the App's process, which keeps the memory a call frees for the next one: without it
// glibc hands every freed output buffer of a million bars back to the system, and the next call faults each
// page of it in again.
const bool kFreedMemoryKept = (tn::keepFreedMemory(), true);

Engine& engine() {
  static const std::unique_ptr<Engine> e = Engine::open(TN_BENCH_LIBRARY);
  return *e;
}
std::shared_ptr<TaBackend> backend() {
  static std::shared_ptr<TaBackend> b = tn::TaFfi::fromLibrary(engine().handle(), engine().version());
  return b;
}

std::shared_ptr<TnBars> minuteBars(int64_t n) {
  static std::map<int64_t, std::shared_ptr<TnBars>> sets;
  auto& b = sets[n];
  if (!b) {
    auto d = tn::testing::minuteBars(n, 7);
    b = tn::testing::loadBars(d);
  }
  return b;
}

tn::TaInputs inputsOf(const TnBars& bars) {
  tn::TaInputs in;
  in.count = bars.count();
  const auto ticks = [&](const tn::F64Buf& col) {
    return tn::ticksOf(std::span<const double>(col.data(), static_cast<size_t>(bars.count())), 100, bars.count());
  };
  in.columns["open"] = ticks(bars.open());
  in.columns["high"] = ticks(bars.high());
  in.columns["low"] = ticks(bars.low());
  in.columns["close"] = ticks(bars.close());
  in.columns["x0"] = in.columns["close"];
  in.columns["volume"] = std::vector<double>(bars.volume().data(), bars.volume().data() + bars.count());
  return in;
}

void Catalogue_read(benchmark::State& state) {
  Samples s;
  for (auto _ : state) {
    s.start();
    auto b = tn::TaFfi::fromLibrary(engine().handle(), engine().version());
    benchmark::DoNotOptimize(b->functions().size());
    s.stop();
  }
  s.report(state);
}

const char* const kBatch[] = {"EMA", "BBANDS", "RSI", "MACD", "HA"};

// Arg 0: the function (kBatch), arg 1: bars.
void ComputeSync(benchmark::State& state) {
  const char* name = kBatch[state.range(0)];
  const auto bars = minuteBars(state.range(1));
  const tn::TaInputs in = inputsOf(*bars);
  const tn::TaParams params = std::string(name) == "EMA" ? tn::TaParams{{"timeperiod", 20}} : tn::TaParams{};
  Samples s;
  for (auto _ : state) {
    s.start();
    auto out = backend()->computeSync(name, in, params);
    benchmark::DoNotOptimize(out.data());
    s.stop();
  }
  state.SetLabel(name);
  s.report(state);
}

// The same call made directly on prepared records: the binding's overhead is the difference.
void DirectCall(benchmark::State& state) {
  const char* name = kBatch[state.range(0)];
  const auto bars = minuteBars(state.range(1));
  const tn::TaFunctionInfo& fn = *backend()->find(name);
  const int64_t n = bars->count();
  auto call = reinterpret_cast<decltype(&tn_ta_call)>(dlsym(engine().handle(), "tn_ta_call"));
  const tn::TaInputs in = inputsOf(*bars);
  std::map<std::string, std::vector<int64_t>> cols;
  for (const auto& [k, v] : in.columns) cols[k] = std::vector<int64_t>(v.begin(), v.end());
  TaInputColumns rec{};
  if (fn.reads("open")) rec.open = cols["open"].data();
  if (fn.reads("high")) rec.high = cols["high"].data();
  if (fn.reads("low")) rec.low = cols["low"].data();
  if (fn.reads("close")) rec.close = cols["close"].data();
  if (fn.reads("volume")) rec.volume = cols["volume"].data();
  if (fn.reads("x0")) rec.x0 = cols["x0"].data();
  IndShape shape{1, n, 100, 0};
  std::vector<double> params(std::max<size_t>(fn.params.size(), 1), std::nan(""));
  if (std::string(name) == "EMA") params[0] = 20;
  std::vector<std::vector<double>> outs(fn.outputs.size(), std::vector<double>(static_cast<size_t>(n)));
  std::vector<double*> ptrs;
  for (auto& o : outs) ptrs.push_back(o.data());
  Samples s;
  for (auto _ : state) {
    s.start();
    benchmark::DoNotOptimize(call(fn.index, &shape, &rec, params.data(), static_cast<int32_t>(fn.params.size()), ptrs.data()));
    s.stop();
  }
  state.SetLabel(name);
  s.report(state);
}

// Arg 0: EMA (0) or MACD (1).
void Stream_update(benchmark::State& state) {
  const char* name = state.range(0) == 0 ? "EMA" : "MACD";
  auto stream = backend()->stream(name, 100);
  tn::TaBar bar;
  double out[4];
  double p = 10000;
  int64_t pushes = 0;
  const int64_t before = gAllocations.load();
  for (auto _ : state) {
    p += (pushes % 7) - 3;
    bar.close = p;
    bar.x0 = p;
    stream->update(bar, out);
    benchmark::DoNotOptimize(out[0]);
    ++pushes;
  }
  state.counters["allocs_per_push"] = static_cast<double>(gAllocations.load() - before) / static_cast<double>(pushes);
  state.counters["ns_per_push"] = benchmark::Counter(static_cast<double>(pushes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(name);
}

struct StudyRig {
  explicit StudyRig(int64_t n) {
    auto d = tn::testing::minuteBars(n, 7);
    bars = tn::testing::loadBars(d);
    c = std::make_unique<TnChartController>(bars);
    price = &c->addPane(TnPriceScale(), "XYZ", {.id = "price", .weight = 3});
    for (const char* name : {"EMA", "BBANDS", "RSI", "MACD"})
      studies.push_back(tn::TnStudy::add(backend(), *c, bars, name, {}, *price));
  }
  std::shared_ptr<TnBars> bars;
  std::unique_ptr<TnChartController> c;
  TnChartPane* price = nullptr;
  std::vector<std::unique_ptr<tn::TnStudy>> studies;
};

// One new bar and one forming tick with the four default studies at 5·10^4 bars (ms per study). The rig
// starts below the forming bar's 50,000-bar limit, so that each of the 200 bars also runs the forming batch.
void Study_streamed_bar(benchmark::State& state) {
  StudyRig rig(49'700);
  double t = rig.bars->time(rig.bars->count() - 1);
  rig.bars->tick(t + 60000, 100, 1);  // opens the streams
  t += 60000;
  Samples s;
  for (auto _ : state) {
    t += 60000;
    TnTestClock::advance(60);  // past the 50-ms throttle: the forming batch runs too
    s.start();
    rig.bars->tick(t, 100 + std::fmod(t / 60000, 7), 1);
    s.stop();
  }
  s.report(state);
  state.counters["p50_ms_per_study"] = s.at(0.5) / 1000 / 4;
}

// The first growth after a batch at 10^6 bars: every earlier bar is pushed into the new streams.
void Study_first_growth(benchmark::State& state) {
  Samples s;
  for (auto _ : state) {
    state.PauseTiming();
    StudyRig rig(1'000'000);
    const double t = rig.bars->time(rig.bars->count() - 1) + 60000;
    state.ResumeTiming();
    s.start();
    rig.bars->tick(t, 100, 1);
    s.stop();
  }
  s.report(state);
  state.counters["us_per_bar_and_study"] = s.at(0.5) / 1e6 / 4;
}

// The Heikin-Ashi bars' forming batch at 10^6 bars.
void HeikinAshi_forming(benchmark::State& state) {
  auto d = tn::testing::minuteBars(1'000'000, 7);
  auto bars = tn::testing::loadBars(d);
  tn::EngineHeikinAshi ha(backend(), bars);
  const double t = bars->time(bars->count() - 1);
  Samples s;
  double p = 100;
  for (auto _ : state) {
    p += 0.01;
    TnTestClock::advance(60);  // past the 50-ms throttle: every tick runs the batch
    s.start();
    bars->tick(t, p, 1);
    s.stop();
  }
  s.report(state);
}

// The charts screen's million-bar load: the feed's fill, TnBars::load and the four studies' batches.
void Charts_load_million(benchmark::State& state) {
  Samples fill, all;
  for (auto _ : state) {
    tn::SyntheticFeed feed(11);
    all.start();
    fill.start();
    tn::FeedColumns c = feed.fill(tn::DemoSet::million);
    fill.stop();
    auto bars = std::make_shared<TnBars>();
    bars->load(c.time, c.open, c.high, c.low, c.close, std::span<const double>(c.volume));
    TnChartController chart(bars);
    auto& price = chart.addPane(TnPriceScale(), "XYZ", {.id = "price"});
    std::vector<std::unique_ptr<tn::TnStudy>> studies;
    for (const char* name : {"EMA", "BBANDS", "RSI", "MACD"})
      studies.push_back(tn::TnStudy::add(backend(), chart, bars, name, {}, price));
    all.stop();
  }
  state.counters["fill_p50_ms"] = fill.at(0.5) / 1000;
  state.counters["load_p50_ms"] = all.at(0.5) / 1000;
}

// The charts screen's million-bar chart with candles, and one default study (arg: EMA 20, BBANDS 20 2 2, RSI
// 14, MACD 12 26 9) added as the screen adds it until it is shown: TnStudy::add (its batch through the
// binding, its series in the pane), the chart's layout and one frame painted at 1440 x 900, dpr 2. The goal
// is a study shown within 100 ms of adding it (met_100ms counts the p95).
void Study_add_million(benchmark::State& state) {
  struct Default {
    const char* name;
    tn::TaParams params;
  };
  static const Default defaults[] = {{"EMA", {{"timeperiod", 20}}},
                                     {"BBANDS", {{"timeperiod", 20}, {"nbdevup", 2}, {"nbdevdn", 2}}},
                                     {"RSI", {{"timeperiod", 14}}},
                                     {"MACD", {{"fastperiod", 12}, {"slowperiod", 26}, {"signalperiod", 9}}}};
  const Default& d = defaults[state.range(0)];
  tn::SyntheticFeed feed(11);
  const tn::FeedColumns c = feed.fill(tn::DemoSet::million);
  auto bars = std::make_shared<TnBars>();
  bars->load(c.time, c.open, c.high, c.low, c.close, std::span<const double>(c.volume));
  TnChartController chart(bars);
  auto& price = chart.addPane(TnPriceScale(), "XYZ", {.id = "price"});
  price.add(std::make_shared<TnCandles>(bars, "XYZ"));
  const QSizeF size(1440, 900);
  const TnChartTheme& theme = TnChartTheme::darkSet();
  QImage img = tnChartImage(size, 2);
  chart.layout(size);
  {
    QPainter p(&img);
    chart.renderer().paintBase(p, size, theme, 2, true);
  }
  Samples s;
  for (auto _ : state) {
    s.start();
    auto study = tn::TnStudy::add(backend(), chart, bars, d.name, d.params, price);
    chart.layout(size);
    chart.repaint();
    {
      QPainter p(&img);
      chart.renderer().paintBase(p, size, theme, 2, true);
    }
    s.stop();
    if (study->error()) state.SkipWithError(study->error()->c_str());
    study.reset();
    chart.layout(size);
  }
  state.SetLabel(d.name);
  state.counters["p50_ms"] = s.at(0.5) / 1000;
  state.counters["p95_ms"] = s.at(0.95) / 1000;
  state.counters["met_100ms"] = s.at(0.95) <= 100000 ? 1.0 : 0.0;
}

// 500 drawings at 1440 × 900, dpr 2: arg 0 selects the hit test (0), the paint of an unchanged frame (1, the
// layer composites its kept lines and fills), JSON write + read (2), the paint of a panned frame (3, the view
// moves by a bar every frame, 8.43 px here, so everything paints anew), or the paint of a dragged frame (4,
// the view follows the pointer by 8 px every frame, as a drag pans it: the kept picture moves along). Args 5
// to 9 time the chart's own frame with candles under the drawings, as the running chart paints it (its kept
// image brought up to date where it can be, else painted whole): a streamed tick (5), a trend line dragged by
// 8 px (6), a drawing added and deleted in turn (7), the view panned by 8 px (8) and by a bar (9), a
// Fibonacci drawing, whose bands run to the plot's edge over most others, dragged by 8 px (10), and a trend
// line from the middle of the list on, the first with a point hit before any later drawing, left in its
// place, dragged by 8 px (11).
void Drawings_500(benchmark::State& state) {
  auto d = tn::testing::minuteBars(5000, 3);
  auto bars = tn::testing::loadBars(d);
  auto c = std::make_shared<TnChartController>(bars);
  auto& price = c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.2}), "XYZ", {.id = "price"});
  c->layout({1440, 900});
  c->setTheme(&TnChartTheme::darkSet());
  price.priceScale.fitTo(90, 110);
  auto layer = std::make_shared<tn::TnDrawingLayer>(bars, nullptr, nullptr);
  c->addLayer(layer);
  const tn::TnDrawKind kinds[] = {tn::TnDrawKind::trend, tn::TnDrawKind::hline, tn::TnDrawKind::rect,
                                  tn::TnDrawKind::fib, tn::TnDrawKind::text};
  for (int i = 0; i < 500; ++i) {
    auto x = std::make_shared<tn::TnDrawing>();
    x->kind = kinds[i % 5];
    x->a = {bars->time(4800 + (i % 150)), 95.0 + (i % 10)};
    if (tn::needsB(x->kind)) x->b = tn::TnAnchor{bars->time(4810 + (i % 150)), 96.0 + (i % 9)};
    x->text = x->kind == tn::TnDrawKind::text ? "Note " + std::to_string(i % 20) : "";
    x->color = i;
    layer->drawings.push_back(x);
  }
  QImage img = tnChartImage({1440, 900}, 2);
  Samples s;
  int k = 0, shifted = 0, kept = 0;
  double area = 0;
  const TnChartTheme& theme = TnChartTheme::darkSet();
  const bool chartFrame = state.range(0) >= 5;
  // The pointer as the chart view hands it on.
  const auto pointer = [&](TnPointerPhase phase, QPointF at) {
    const TnTimeScale& ts = c->timeScale();
    return TnChartPointer{.phase = phase, .position = at, .index = ts.rightIndex - (ts.width - at.x()) / ts.spacing,
                          .price = price.priceScale.valueAt(at.y() - price.rect.top())};
  };
  if (chartFrame) {
    // The chart's own frame: candles under the drawings, the kept image brought up to date.
    price.add(std::make_shared<TnCandles>(bars, "XYZ"));
    price.priceScale.autoFit = false;
    QPainter p(&img);
    c->renderer().paintBase(p, {1440, 900}, theme, 2, true);
    c->layout({1440, 900});  // the price axis may widen after the first paint
    c->renderer().paintBase(p, {1440, 900}, theme, 2, true);
  }
  const double lastTime = bars->time(bars->count() - 1), lastClose = bars->close()[bars->count() - 1];
  // A point on the body of a trend line (6) or of a Fibonacci drawing (10), pressed once: the drag then moves
  // that drawing.
  QPointF grip(0, 0);
  double above = 0;  // drawings above the dragged one in the list
  const bool dragged = state.range(0) == 6 || state.range(0) == 10 || state.range(0) == 11;
  if (dragged) {
    // The 250th drawing of that kind, brought to the top of the list (the later drawing is hit first), or
    // left in place (11).
    const tn::TnDrawKind kind = state.range(0) == 10 ? tn::TnDrawKind::fib : tn::TnDrawKind::trend;
    auto& list = layer->drawings;
    const TnTimeScale& ts = c->timeScale();
    const auto px = [&](const tn::TnAnchor& a) {
      return QPointF(ts.xOf(layer->indexOf(a.t)), price.rect.top() + price.priceScale.yOf(a.p));
    };
    std::shared_ptr<tn::TnDrawing> d;
    for (auto it = list.begin() + 250; it != list.end() && !d; ++it) {
      if ((*it)->kind != kind) continue;
      const std::shared_ptr<tn::TnDrawing> x = *it;
      if (state.range(0) != 11) std::rotate(it, it + 1, list.end());
      // A point of its body where no later drawing is hit.
      const QPointF A = px(x->a), B = px(*x->b);
      for (int i = 10; i > 0 && !d; --i)
        for (const double t : {0.05 * i, 1 - 0.05 * i}) {
          const auto hit = layer->hitAt(*c, A + (B - A) * t);
          if (hit && hit->drawing == x && hit->part == 2) {
            grip = A + (B - A) * t;
            d = x;
            break;
          }
        }
      if (!d && state.range(0) != 11) break;
    }
    if (d) layer->pointer(*c, pointer(TnPointerPhase::down, grip));
    if (!d || layer->selected() != d) {
      state.SkipWithError("no point of the drawing is hit first");
      return;
    }
    above = static_cast<double>(list.end() - std::find(list.begin(), list.end(), d) - 1);
    QPainter p(&img);
    c->renderer().paintBase(p, {1440, 900}, theme, 2, true);
  }
  for (auto _ : state) {
    if (chartFrame) {
      const int64_t at = k++;
      if (state.range(0) == 5) {
        bars->tick(lastTime, lastClose + 0.01 * (at % 7), 1);
      } else if (dragged) {
        layer->pointer(*c, pointer(TnPointerPhase::move, grip + QPointF(at % 2 == 0 ? 8 : 0, 0)));
        c->layerRepaint();
      } else if (state.range(0) == 7) {
        if (at % 2 == 0) {
          layer->setTool(tn::TnDrawKind::trend);
          layer->pointer(*c, pointer(TnPointerPhase::down, QPointF(1000, 400)));
          layer->pointer(*c, pointer(TnPointerPhase::up, QPointF(1060, 440)));
        } else {
          layer->deleteSelected();
        }
      } else if (state.range(0) == 8) {
        c->pan(at % 2 == 0 ? 8 : -8);
      } else {
        c->timeScale().rightIndex += at % 2 == 0 ? 1 : -1;
        c->repaint();
      }
      QPainter p(&img);
      s.start();
      const bool part = c->renderer().paintBasePart(p, {1440, 900}, theme, 2);
      if (!part) c->renderer().paintBase(p, {1440, 900}, theme, 2, true);
      s.stop();
      kept += part ? 1 : 0;
      area += c->renderer().lastLayerArea();
    } else if (state.range(0) == 0) {
      s.start();
      // A row no drawing reaches: every drawing is tested.
      benchmark::DoNotOptimize(layer->hitAt(*c, QPointF(100 + (k++ % 1200), 3)));
      s.stop();
    } else if (state.range(0) == 1 || state.range(0) == 3 || state.range(0) == 4) {
      if (state.range(0) == 3) c->timeScale().rightIndex += (k++ % 2 == 0) ? 1 : -1;
      if (state.range(0) == 4) c->pan((k++ % 2 == 0) ? 8 : -8);
      QPainter p(&img);
      s.start();
      layer->paint(*c, p, {1440, 900});
      s.stop();
      shifted += layer->lastPictureUse() == tn::TnDrawingLayer::PictureUse::shifted ? 1 : 0;
    } else {
      s.start();
      const std::string json = tn::writeDrawings(layer->drawings);
      benchmark::DoNotOptimize(tn::readDrawings(json).size());
      s.stop();
    }
  }
  s.report(state);
  // The share of frames whose kept picture moved with the view instead of painting whole.
  if (state.range(0) == 3 || state.range(0) == 4)
    state.counters["shifted"] = static_cast<double>(shifted) / static_cast<double>(k);
  // The share of frames that repainted only the part of the kept image a tick or an edit reaches.
  // The mean logical area an edit painted again, in thousands of px.
  if (dragged || state.range(0) == 7) state.counters["area_kpx"] = area / k / 1000;
  if (dragged) state.counters["above"] = above;
  if (chartFrame) state.counters["kept"] = static_cast<double>(kept) / static_cast<double>(k);
  state.SetLabel(state.range(0) == 0    ? "hit"
                 : state.range(0) == 1  ? "paint"
                 : state.range(0) == 3  ? "paint, panned"
                 : state.range(0) == 4  ? "paint, dragged"
                 : state.range(0) == 5  ? "chart frame, streamed tick"
                 : state.range(0) == 6  ? "chart frame, a trend line dragged 8 px"
                 : state.range(0) == 10 ? "chart frame, a Fibonacci drawing dragged 8 px"
                 : state.range(0) == 11 ? "chart frame, a trend line under others dragged 8 px"
                 : state.range(0) == 7  ? "chart frame, a drawing added or deleted"
                 : state.range(0) == 8  ? "chart frame, panned 8 px"
                 : state.range(0) == 9  ? "chart frame, panned a bar"
                                        : "json");
}

// Made in main after the application and gone before it: a widget outliving the application breaks the heap
// at exit.
QWidget* contextWidget = nullptr;
QWidget& context() { return *contextWidget; }

// Opening the picker over the whole catalogue (arg 0) and one search keystroke (arg 1).
void Picker(benchmark::State& state) {
  Samples s;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      s.start();
      auto* p = new tn::IndicatorPicker(backend(), std::nullopt, false, nullptr, &context());
      s.stop();
      delete p;
    } else {
      auto* p = new tn::IndicatorPicker(backend(), std::nullopt, false, nullptr, &context());
      s.start();
      p->setSearch(QStringLiteral("m"));
      s.stop();
      delete p;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  s.report(state);
  state.SetLabel(state.range(0) == 0 ? "open" : "keystroke");
}

}  // namespace

BENCHMARK(Catalogue_read)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(ComputeSync)->ArgsProduct({{0, 1, 2, 3, 4}, {10'000, 1'000'000}})->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectCall)->ArgsProduct({{0, 1, 2, 3, 4}, {10'000, 1'000'000}})->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(Stream_update)->Arg(0)->Arg(1)->Iterations(200'000);
BENCHMARK(Study_streamed_bar)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(Study_first_growth)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HeikinAshi_forming)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(Charts_load_million)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Study_add_million)->DenseRange(0, 3)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(Drawings_500)->DenseRange(0, 11)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(Picker)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TnFonts::registerAll();
  TnTestClock::install(1'000'000);
  QWidget widget;
  contextWidget = &widget;
  TnTokens::setOverride(&context(), &TnTokens::darkSet());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
