// The drawing layer: pointer scripts, hits, the magnet, drags across gaps, saves and stale loads against a
// recording store; then its painting and its toolbar as shown in a window.
#include "tn_charts_finance/drawing_layer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <deque>
#include <nlohmann/json.hpp>

#include "input_testing.h"
#include "tn_charts/chart_view.h"
#include "tn_charts/render.h"
#include "tn_charts/scales_text.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_charts/theme.h"
#include "tn_charts_finance/drawing_toolbar.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/tokens.h"
#include "ui_testing.h"

namespace tn {
namespace {

using Phase = TnPointerPhase;

// Saves are recorded; loads wait until the test answers them.
class RecordingStore : public TnDrawingStore {
 public:
  std::vector<std::pair<std::string, std::string>> saves;
  std::deque<std::pair<std::string, std::function<void(std::optional<std::string>)>>> loads;
  void load(const std::string& id, std::function<void(std::optional<std::string>)> done) override {
    loads.emplace_back(id, std::move(done));
  }
  void save(const std::string& id, std::string json) override { saves.emplace_back(id, std::move(json)); }
  void answer(std::optional<std::string> text) {
    auto [id, done] = std::move(loads.front());
    loads.pop_front();
    done(std::move(text));
  }
};

struct Fixture {
  explicit Fixture(int n = 60) {
    testing::ChartData d = testing::dailyBars(n, 3);
    bars = testing::loadBars(d);
    c = std::make_shared<TnChartController>(bars);
    price = &c->addPane(TnPriceScale(), "XYZ", {.id = "price", .weight = 3});
    lower = &c->addPane(TnPriceScale(), "Study", {.id = "study"});
    c->layout(QSizeF(640, 400));
    c->timeScale().spacing = 8;
    c->timeScale().rightIndex = n - 1 + 10;
    price->priceScale.autoFit = false;
    price->priceScale.fitTo(lowest() - 1, highest() + 1);
    layer = std::make_shared<TnDrawingLayer>(
        bars, [this](std::function<void(std::optional<QString>)> done) { asks.push_back(std::move(done)); }, store);
    c->addLayer(layer);
  }
  double lowest() const {
    double v = INFINITY;
    for (int64_t i = 0; i < bars->count(); ++i) v = std::min(v, bars->low().data()[i]);
    return v;
  }
  double highest() const {
    double v = -INFINITY;
    for (int64_t i = 0; i < bars->count(); ++i) v = std::max(v, bars->high().data()[i]);
    return v;
  }
  // The pointer as the chart view builds it: the index under x, the price in the pane under y.
  TnChartPointer at(Phase phase, QPointF p) const {
    const TnTimeScale& ts = c->timeScale();
    TnChartPointer e{.phase = phase, .position = p, .index = ts.rightIndex - (ts.width - p.x()) / ts.spacing,
                     .price = NAN};
    for (const auto& pane : c->panes())
      if (pane->rect.top() <= p.y() && p.y() < pane->rect.bottom())
        e.price = pane->priceScale.valueAt(p.y() - pane->rect.top());
    return e;
  }
  bool send(Phase phase, QPointF p) { return layer->pointer(*c, at(phase, p)); }
  // The chart painted whole into a new image (keep: the renderer keeps it for later part paints).
  QImage paintWhole(QSizeF size, const TnChartTheme& theme, double dpr, bool keep) {
    QImage img = tnChartImage(size, dpr);
    QPainter p(&img);
    c->renderer().paintBase(p, size, theme, dpr, keep);
    p.end();
    return img;
  }
  // How many pixels of a kept chart image differ from a fresh whole paint, the layer's kept pictures
  // dropped first.
  int differingFromFresh(const QImage& kept, QSizeF size, const TnChartTheme& theme, double dpr);
  QPointF pxOf(const TnAnchor& a) const {
    return {c->timeScale().xOf(layer->indexOf(a.t)), price->rect.top() + price->priceScale.yOf(a.p)};
  }
  QPointF barPoint(int i, double p) const {
    return {c->timeScale().xOf(i), price->rect.top() + price->priceScale.yOf(p)};
  }
  // A drawing on the price pane from bar i0 at pixel row y0 (and to bar b->first at row b->second), coloured by
  // its place in the list.
  std::shared_ptr<TnDrawing> addAt(TnDrawKind k, int i0, double y0, std::optional<std::pair<int, double>> b,
                                   std::string text = {}) {
    auto d = std::make_shared<TnDrawing>();
    d->kind = k;
    d->a = {bars->time(i0), price->priceScale.valueAt(y0)};
    if (b) d->b = TnAnchor{bars->time(b->first), price->priceScale.valueAt(b->second)};
    d->text = std::move(text);
    d->color = static_cast<int>(layer->drawings.size());
    layer->drawings.push_back(d);
    return d;
  }
  std::shared_ptr<TnBars> bars;
  std::shared_ptr<TnChartController> c;
  TnChartPane* price;
  TnChartPane* lower;
  std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
  std::deque<std::function<void(std::optional<QString>)>> asks;
  std::shared_ptr<TnDrawingLayer> layer;
};

nlohmann::json lastSaved(const RecordingStore& s) { return nlohmann::json::parse(s.saves.back().second); }

// How many pixels of two images of one size differ (read as stored when both have one 32-bit format).
int differingPixels(const QImage& a, const QImage& b) {
  int differ = 0;
  const bool raw = a.format() == b.format() && a.depth() == 32;
  for (int y = 0; y < b.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < b.width(); ++x) differ += raw ? ra[x] != rb[x] : a.pixel(x, y) != b.pixel(x, y);
  }
  return differ;
}

// The largest difference of a colour channel between two images of one size (read as stored when both
// have one 32-bit format).
int largestChannelDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  const bool raw = a.format() == b.format() && a.depth() == 32;
  for (int y = 0; y < b.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < b.width(); ++x) {
      const QRgb u = raw ? ra[x] : a.pixel(x, y), v = raw ? rb[x] : b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                        std::abs(qBlue(u) - qBlue(v))});
    }
  }
  return worst;
}

int Fixture::differingFromFresh(const QImage& kept, QSizeF size, const TnChartTheme& theme, double dpr) {
  layer->detach();
  layer->attach(*c);
  return differingPixels(kept, paintWhole(size, theme, dpr, false));
}

TEST(DrawingLayer, TwoAnchorToolsByClicksAndByDrags) {
  struct Case {
    const char* name;
    TnDrawKind tool;
    double releaseDx;  // where the first release lands, right of the press
    bool finishedOnRelease;
  };
  for (const Case& k : {Case{"trend by a click", TnDrawKind::trend, 0, false},
                        Case{"trend by a 5-px drag", TnDrawKind::trend, 5, false},
                        Case{"box by a drag", TnDrawKind::rect, 120, true},
                        Case{"fib by a click", TnDrawKind::fib, 3, false}}) {
    SCOPED_TRACE(k.name);
    Fixture f;
    f.layer->use("chart-a");
    f.store->answer(std::nullopt);
    f.layer->setTool(k.tool);
    const QPointF p0(200, 100), p1(200 + k.releaseDx, 100), p2(360, 180);
    EXPECT_TRUE(f.send(Phase::down, p0));
    EXPECT_TRUE(f.send(Phase::move, p1));
    EXPECT_TRUE(f.send(Phase::up, p1));
    if (k.finishedOnRelease) {
      ASSERT_EQ(f.layer->drawings.size(), 1u);
      EXPECT_NEAR(f.pxOf(*f.layer->drawings[0]->b).x(), p1.x(), 1e-6);
      EXPECT_FALSE(f.layer->tool());
      continue;
    }
    // Still pending: the end follows the pointer until the next press.
    EXPECT_TRUE(f.layer->drawings.empty());
    ASSERT_TRUE(f.layer->pending());
    EXPECT_TRUE(f.send(Phase::hover, p2));
    EXPECT_NEAR(f.pxOf(*f.layer->pending()->b).x(), p2.x(), 1e-6);
    EXPECT_TRUE(f.store->saves.empty());
    EXPECT_TRUE(f.send(Phase::down, p2));
    ASSERT_EQ(f.layer->drawings.size(), 1u);
    const auto& d = *f.layer->drawings[0];
    EXPECT_EQ(d.kind, k.tool);
    EXPECT_NEAR(f.pxOf(d.a).x(), p0.x(), 1e-6);
    EXPECT_NEAR(f.pxOf(d.a).y(), p0.y(), 1e-6);
    EXPECT_NEAR(f.pxOf(*d.b).x(), p2.x(), 1e-6);
    EXPECT_NEAR(f.pxOf(*d.b).y(), p2.y(), 1e-6);
    EXPECT_EQ(f.layer->selected(), f.layer->drawings[0]);
    EXPECT_FALSE(f.layer->tool());
    EXPECT_FALSE(f.layer->pending());
    ASSERT_EQ(f.store->saves.size(), 1u);
    EXPECT_EQ(f.store->saves[0].first, "chart-a");
  }
}

TEST(DrawingLayer, LevelsNotesAndKeys) {
  Fixture f;
  f.layer->use("chart-a");
  f.store->answer(std::nullopt);
  f.layer->setTool(TnDrawKind::hline);
  ASSERT_TRUE(f.send(Phase::down, {300, 150}));
  ASSERT_EQ(f.layer->drawings.size(), 1u);
  EXPECT_EQ(f.layer->drawings[0]->kind, TnDrawKind::hline);
  EXPECT_FALSE(f.layer->drawings[0]->b);
  EXPECT_DOUBLE_EQ(f.layer->drawings[0]->a.p, f.at(Phase::down, {300, 150}).price);
  EXPECT_EQ(f.store->saves.size(), 1u);

  // Notes: an answer is trimmed and added; a cancel or blanks add nothing.
  struct Answer {
    std::optional<QString> text;
    size_t count;
  };
  for (const Answer& a : {Answer{QStringLiteral("  Breakout "), 2}, Answer{std::nullopt, 2},
                          Answer{QStringLiteral("   "), 2}}) {
    f.layer->setTool(TnDrawKind::text);
    EXPECT_TRUE(f.send(Phase::down, {250, 120}));
    EXPECT_FALSE(f.layer->tool());
    ASSERT_EQ(f.asks.size(), 1u);
    auto done = std::move(f.asks.front());
    f.asks.pop_front();
    done(a.text);
    EXPECT_EQ(f.layer->drawings.size(), a.count);
  }
  EXPECT_EQ(f.layer->drawings[1]->text, "Breakout");
  EXPECT_EQ(f.store->saves.size(), 2u);

  // A double click on the note asks again; the new text replaces the old one.
  const QPointF noteAt = f.pxOf(f.layer->drawings[1]->a) + QPointF(20, -8);
  EXPECT_TRUE(f.send(Phase::doubleTap, noteAt));
  ASSERT_EQ(f.asks.size(), 1u);
  f.asks.front()(QStringLiteral("Retest"));
  f.asks.clear();
  EXPECT_EQ(f.layer->drawings[1]->text, "Retest");
  EXPECT_EQ(f.store->saves.size(), 3u);

  // Escape with nothing active is left to the chart; Backspace deletes the selection.
  f.layer->setTool(std::nullopt);
  EXPECT_FALSE(f.layer->key("Escape"));
  EXPECT_FALSE(f.layer->key("Backspace"));
  EXPECT_TRUE(f.send(Phase::down, {100, f.pxOf(f.layer->drawings[0]->a).y() + 3}));
  EXPECT_TRUE(f.send(Phase::up, {100, f.pxOf(f.layer->drawings[0]->a).y() + 3}));
  EXPECT_EQ(f.layer->selected(), f.layer->drawings[0]);
  EXPECT_TRUE(f.layer->key("Backspace"));
  EXPECT_EQ(f.layer->drawings.size(), 1u);
  EXPECT_EQ(lastSaved(*f.store).size(), 1u);
  f.layer->setTool(TnDrawKind::trend);
  EXPECT_TRUE(f.layer->key("Escape"));
  EXPECT_FALSE(f.layer->tool());
  EXPECT_FALSE(f.layer->key("Enter"));
}

TEST(DrawingLayer, DoubleTapOnAnExtendedTrendDropsTheExtension) {
  Fixture f;
  f.layer->use("chart-a");
  f.store->answer(std::nullopt);
  auto d = std::make_shared<TnDrawing>();
  d->kind = TnDrawKind::trend;
  d->a = {f.bars->time(20), 100};
  d->b = TnAnchor{f.bars->time(30), 101};
  d->extend = true;
  d->a.p = f.price->priceScale.valueAt(200);
  d->b->p = f.price->priceScale.valueAt(150);
  f.layer->drawings.push_back(d);
  const QPointF mid = (f.pxOf(d->a) + f.pxOf(*d->b)) / 2;
  EXPECT_TRUE(f.send(Phase::doubleTap, mid));
  EXPECT_FALSE(d->extend);
  ASSERT_EQ(f.store->saves.size(), 1u);
  EXPECT_FALSE(lastSaved(*f.store)[0].contains("e"));
  EXPECT_FALSE(f.send(Phase::doubleTap, {20, 300}));
}

TEST(DrawingLayer, HitsAndCursors) {
  Fixture f;
  const double W = f.c->timeScale().width;
  auto add = [&](TnDrawKind k, QPointF A, std::optional<QPointF> B, bool extend = false) {
    auto d = std::make_shared<TnDrawing>();
    d->kind = k;
    d->a = {f.bars->time(0) + 0, 0};
    const auto anchor = [&](QPointF p) {
      return TnAnchor{f.layer->timeOf(f.at(Phase::hover, p).index), f.at(Phase::hover, p).price};
    };
    d->a = anchor(A);
    if (B) d->b = anchor(*B);
    d->extend = extend;
    f.layer->drawings.push_back(d);
    return d;
  };
  const auto box = add(TnDrawKind::rect, {100, 60}, QPointF{220, 160});
  const auto fib = add(TnDrawKind::fib, {400, 200}, QPointF{450, 240});
  // Drawn from right to left and extended: it reaches the plot's left edge.
  const auto back = add(TnDrawKind::trend, {360, 250}, QPointF{300, 250}, true);
  // Overlaps the box's right edge; drawn later, it is hit first.
  const auto over = add(TnDrawKind::trend, {180, 100}, QPointF{260, 100});
  struct Case {
    const char* name;
    QPointF at;
    std::shared_ptr<TnDrawing> drawing;
    int part;
  };
  const Case cases[] = {
      {"box anchor a within 8 px", {105, 65}, box, 0},
      {"box anchor b within 8 px", {214, 164}, box, 1},
      {"box border", {160, 62}, box, 2},
      {"box middle", {160, 120}, nullptr, -1},
      {"fib box right of its anchors", {W - 10, 220}, fib, 2},
      {"fib box below it", {420, 250}, nullptr, -1},
      {"extension at the left edge", {2, 250}, back, 2},
      {"the later drawing first", {220, 100}, over, 2},
      {"nowhere", {600, 20}, nullptr, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto hit = f.layer->hitAt(*f.c, k.at);
    ASSERT_EQ(hit.has_value(), k.drawing != nullptr);
    if (!hit) {
      EXPECT_FALSE(f.layer->cursorAt(*f.c, k.at));
      continue;
    }
    EXPECT_EQ(hit->drawing, k.drawing);
    EXPECT_EQ(hit->part, k.part);
    EXPECT_EQ(f.layer->cursorAt(*f.c, k.at), k.part == 2 ? Qt::SizeAllCursor : Qt::OpenHandCursor);
  }
  // A drawing on another pane stays in the list but is never hit.
  over->pane = "study";
  const auto under = f.layer->hitAt(*f.c, {218, 100});
  ASSERT_TRUE(under);
  EXPECT_EQ(under->drawing, box);
  f.layer->setTool(TnDrawKind::fib);
  EXPECT_EQ(f.layer->cursorAt(*f.c, {600, 20}), Qt::CrossCursor);
}

TEST(DrawingLayer, MagnetSnapsWithin14Pixels) {
  Fixture f;
  f.layer->setMagnet(true);
  const int k = 30;
  const double high = f.bars->high().data()[k];
  const QPointF atHigh = f.barPoint(k, high);
  struct Case {
    double dy;
    bool snaps;
  };
  for (const Case& cse : {Case{-10, true}, Case{-20, false}}) {
    SCOPED_TRACE(cse.dy);
    f.layer->drawings.clear();
    f.layer->setTool(TnDrawKind::hline);
    const QPointF p = atHigh + QPointF(2, cse.dy);
    ASSERT_TRUE(f.send(Phase::down, p));
    const TnAnchor a = f.layer->drawings.back()->a;
    if (cse.snaps) {
      EXPECT_EQ(a.t, f.bars->time(k));
      EXPECT_EQ(a.p, high);
    } else {
      const TnChartPointer e = f.at(Phase::down, p);
      EXPECT_DOUBLE_EQ(a.t, f.layer->timeOf(e.index));
      EXPECT_EQ(a.p, e.price);
    }
  }
}

TEST(DrawingLayer, MovingATrendAcrossAWeekendKeepsItsLengthInBars) {
  Fixture f;
  // Friday to Monday spans one bar but three days.
  int fri = -1;
  for (int i = 1; i < 40; ++i)
    if (f.bars->time(i + 1) - f.bars->time(i) > 2 * 86400000.0) {
      fri = i;
      break;
    }
  ASSERT_GT(fri, 3);
  auto d = std::make_shared<TnDrawing>();
  d->kind = TnDrawKind::trend;
  d->a = {f.bars->time(fri - 3), f.price->priceScale.valueAt(120)};
  d->b = TnAnchor{f.bars->time(fri), f.price->priceScale.valueAt(120)};
  f.layer->drawings.push_back(d);
  const QPointF mid = (f.pxOf(d->a) + f.pxOf(*d->b)) / 2;
  ASSERT_TRUE(f.send(Phase::down, mid));
  EXPECT_TRUE(f.store->saves.empty());
  ASSERT_TRUE(f.send(Phase::move, mid + QPointF(2 * 8, 30)));
  ASSERT_TRUE(f.send(Phase::up, mid + QPointF(2 * 8, 30)));
  EXPECT_NEAR(f.layer->indexOf(d->a.t), fri - 1, 1e-9);
  EXPECT_NEAR(f.layer->indexOf(d->b->t), fri + 2, 1e-9);
  EXPECT_EQ(d->b->t - d->a.t, f.bars->time(fri + 2) - f.bars->time(fri - 1));
  EXPECT_NEAR(f.pxOf(d->a).y(), 150, 1e-6);
  // Not bound to a chart: nothing is written.
  EXPECT_TRUE(f.store->saves.empty());

  // With one bar, indices step by 60,000 ms.
  std::vector<double> t{1.7e12}, p{10};
  auto one = std::make_shared<TnBars>();
  one->load(t, p, p, p, p);
  TnDrawingLayer solo(one, nullptr, nullptr);
  EXPECT_EQ(solo.timeOf(2.5), 1.7e12 + 150000);
  EXPECT_EQ(solo.indexOf(1.7e12 - 60000), -1);
}

TEST(DrawingLayer, ADragOverNoPaneKeepsTheLastFinitePrice) {
  Fixture f;
  f.layer->setTool(TnDrawKind::trend);
  ASSERT_TRUE(f.send(Phase::down, {200, 100}));
  ASSERT_TRUE(f.send(Phase::move, {260, 140}));
  const double last = f.layer->pending()->b->p;
  // Below every pane (the time axis): the time follows, the price stays.
  ASSERT_TRUE(std::isnan(f.at(Phase::move, {300, 395}).price));
  ASSERT_TRUE(f.send(Phase::move, {300, 395}));
  EXPECT_EQ(f.layer->pending()->b->p, last);
  EXPECT_DOUBLE_EQ(f.layer->indexOf(f.layer->pending()->b->t), f.at(Phase::move, {300, 395}).index);
  ASSERT_TRUE(f.send(Phase::up, {300, 395}));
  ASSERT_EQ(f.layer->drawings.size(), 1u);
  EXPECT_TRUE(std::isfinite(f.layer->drawings[0]->b->p));
  // A press over the price axis or below the pane is not the layer's.
  f.layer->setTool(TnDrawKind::hline);
  EXPECT_FALSE(f.send(Phase::down, {630, 100}));
  EXPECT_FALSE(f.send(Phase::down, {300, 395}));
}

TEST(DrawingLayer, SavesOncePerSavingChangeAndDropsStaleLoads) {
  Fixture f;
  const std::string stored =
      R"([{"k":"hline","a":{"t":1.7e12,"p":100},"c":1,"pn":"price"},{"k":"trend","a":{"t":1.7e12,"p":100},"c":0,"pn":"price"}])";
  f.layer->use("one");
  f.layer->use("two");
  ASSERT_EQ(f.store->loads.size(), 2u);
  f.store->answer(stored);  // for "one": too late
  EXPECT_TRUE(f.layer->drawings.empty());
  f.store->answer(stored);  // the trend without "b" is dropped by the reader
  ASSERT_EQ(f.layer->drawings.size(), 1u);
  EXPECT_EQ(f.layer->chartId(), "two");

  f.layer->setTool(TnDrawKind::rect);
  f.layer->setColor(3);  // no selection: only the next drawing's colour
  EXPECT_TRUE(f.store->saves.empty());
  f.send(Phase::down, {100, 100});
  f.send(Phase::up, {200, 160});
  ASSERT_EQ(f.store->saves.size(), 1u);
  EXPECT_EQ(f.layer->drawings.back()->color, 3);
  f.layer->setColor(4);  // with the box selected
  EXPECT_EQ(f.store->saves.size(), 2u);
  f.layer->setTool(std::nullopt);
  f.send(Phase::down, {400, 300});  // deselects, no save
  f.layer->setMagnet(true);
  EXPECT_EQ(f.store->saves.size(), 2u);
  f.layer->clearAll();
  ASSERT_EQ(f.store->saves.size(), 3u);
  EXPECT_EQ(f.store->saves.back().second, "[]");

  // The empty id shows nothing and writes nothing.
  f.layer->use("");
  EXPECT_TRUE(f.store->loads.empty());
  f.layer->setTool(TnDrawKind::hline);
  f.send(Phase::down, {100, 100});
  EXPECT_EQ(f.store->saves.size(), 3u);

  // A note prompt answered after the layer moved to another chart adds nothing there.
  f.layer->setTool(TnDrawKind::text);
  f.send(Phase::down, {100, 100});
  f.layer->use("three");
  ASSERT_EQ(f.asks.size(), 1u);
  f.asks.front()(QStringLiteral("late"));
  f.store->answer(std::nullopt);
  EXPECT_TRUE(f.layer->drawings.empty());
}

// The layer keeps its picture between frames: every change of what it shows paints anew, and the kept
// picture matches a direct paint (a clipped canvas is always painted directly).
TEST(DrawingLayer, KeptPictureFollowsEveryChangeOfWhatItShows) {
  Fixture f(120);
  f.c->setTheme(&TnChartTheme::forTokens(TnTokens::darkSet()));
  auto add = [&](TnDrawKind k, int i0, double y0, std::optional<std::pair<int, double>> b, std::string text = {}) {
    auto d = std::make_shared<TnDrawing>();
    d->kind = k;
    d->a = {f.bars->time(i0), f.price->priceScale.valueAt(y0)};
    if (b) d->b = TnAnchor{f.bars->time(b->first), f.price->priceScale.valueAt(b->second)};
    d->text = std::move(text);
    f.layer->drawings.push_back(d);
    return d;
  };
  const auto trend = add(TnDrawKind::trend, 100, 60, std::pair{115, 150});
  add(TnDrawKind::fib, 90, 200, std::pair{110, 100});
  add(TnDrawKind::rect, 95, 120, std::pair{105, 180});
  add(TnDrawKind::hline, 100, 90, {});
  const auto note = add(TnDrawKind::text, 102, 230, {}, "Break");
  QSizeF size(640, 400);
  double dpr = 1;
  // Direct: onto a pixmap, which the kept picture does not stand for (a clip no longer tells it apart).
  auto shot = [&](bool direct) {
    QImage img = tnChartImage(size, dpr);
    img.fill(QColor(20, 24, 30));
    QPixmap pix = QPixmap::fromImage(img);
    QPainter p;
    if (direct)
      p.begin(&pix);
    else
      p.begin(&img);
    f.layer->paint(*f.c, p, size);
    p.end();
    return direct ? pix.toImage().convertToFormat(img.format()) : img;
  };
  // Both images are opaque (filled first), so their stored pixels are their colours.
  const auto diff = largestChannelDifference;
  QImage last = shot(false);
  EXPECT_LE(diff(last, shot(true)), 2);
  EXPECT_EQ(diff(last, shot(false)), 0);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a drawing moved in place", [&] { trend->a.p += 1.5; }},
      {"a note's text", [&] { note->text = "Breakout"; }},
      {"pan", [&] { f.c->timeScale().rightIndex -= 4; }},
      {"zoom", [&] { f.c->timeScale().spacing = 10; }},
      {"price scale", [&] { f.price->priceScale.fitTo(f.lowest() - 3, f.highest() + 3); }},
      {"resize", [&] { size = QSizeF(600, 380); f.c->layout(size); }},
      {"device pixel ratio", [&] { dpr = 2; }},
      {"theme", [&] { f.c->setTheme(&TnChartTheme::forTokens(TnTokens::lightSet())); }},
      {"drawing removed", [&] { f.layer->drawings.erase(f.layer->drawings.begin()); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    const QImage kept = shot(false);
    EXPECT_TRUE(kept.size() != last.size() || diff(kept, last) > 0);
    EXPECT_LE(diff(kept, shot(true)), 2);
    last = kept;
  }
}

// A pan by whole device pixels moves the kept picture and paints only its edges again; the frame must match
// a whole paint of the same view, drawings crossing either plot edge included. Qt cuts a slanted line at the
// clip's edge before smoothing it, so where such a line leaves the plot a few pixels differ by a few levels
// (a wrong shift or a missed edge differs by far more, and over whole lines). A pan by a fraction of a device
// pixel paints whole.
TEST(DrawingLayer, PannedPictureMatchesAWholePaint) {
  Fixture f(120);
  f.c->setTheme(&TnChartTheme::forTokens(TnTokens::darkSet()));
  auto add = [&](TnDrawKind k, int i0, double y0, std::optional<std::pair<int, double>> b, bool extend = false) {
    auto d = std::make_shared<TnDrawing>();
    d->kind = k;
    d->a = {f.bars->time(i0), f.price->priceScale.valueAt(y0)};
    if (b) d->b = TnAnchor{f.bars->time(b->first), f.price->priceScale.valueAt(b->second)};
    d->extend = extend;
    d->color = static_cast<int>(f.layer->drawings.size());
    f.layer->drawings.push_back(d);
    return d;
  };
  // Level and extended to the right edge, across the left edge, full width, and one selected.
  add(TnDrawKind::trend, 100, 60, std::pair{112, 60}, true);
  const auto slanted = add(TnDrawKind::trend, 70, 250, std::pair{60, 120});
  add(TnDrawKind::fib, 55, 200, std::pair{110, 90});
  add(TnDrawKind::rect, 52, 120, std::pair{75, 180});
  add(TnDrawKind::hline, 100, 95, {});
  const auto picked = add(TnDrawKind::trend, 104, 240, std::pair{116, 200});
  f.send(Phase::down, f.pxOf(picked->a));
  f.send(Phase::up, f.pxOf(picked->a));
  ASSERT_EQ(f.layer->selected(), picked);
  const QSizeF size(640, 400);
  auto shot = [&](double dpr) {
    QImage img = tnChartImage(size, dpr);
    img.fill(QColor(20, 24, 30));
    QPainter p(&img);
    f.layer->paint(*f.c, p, size);
    return img;
  };
  // The largest difference of a channel, and how many pixels differ by more than 1.
  auto compare = [](const QImage& a, const QImage& b) {
    int worst = 0, off = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
        const int d = std::max({std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                                std::abs(qBlue(u) - qBlue(v))});
        worst = std::max(worst, d);
        off += d > 1 ? 1 : 0;
      }
    return std::pair{worst, off};
  };
  using Use = TnDrawingLayer::PictureUse;
  // (device pixel ratio, bars panned, how the picture is made)
  const struct {
    double dpr, bars;
    Use use;
  } pans[] = {{1, 1, Use::shifted},   {1, -3, Use::shifted},     {1, 6, Use::shifted},
              {1, 0.3, Use::painted}, {2, -1, Use::shifted},     {2, 1.0 / 16, Use::shifted},
              {2, 2.5, Use::shifted}, {2, 1.0 / 32, Use::painted}, {1, 0, Use::kept},
              // The plot's right edge inside a device pixel: the lines cut there leave a partly covered column.
              {1.25, 0.8, Use::shifted}, {1.25, -1.6, Use::shifted}};
  for (const auto& pan : pans) {
    SCOPED_TRACE(::testing::Message() << "dpr " << pan.dpr << ", " << pan.bars << " bars");
    shot(pan.dpr);
    f.c->timeScale().rightIndex += pan.bars;
    const QImage moved = shot(pan.dpr);
    EXPECT_EQ(f.layer->lastPictureUse(), pan.use);
    f.layer->detach();
    f.layer->attach(*f.c);
    const QImage whole = shot(pan.dpr);
    EXPECT_EQ(f.layer->lastPictureUse(), Use::painted);
    const auto [worst, off] = compare(moved, whole);
    EXPECT_LE(worst, 4);
    EXPECT_LE(off, 12);
  }
  // A slanted trend extended to the plot's edge is another segment after a pan: the picture paints whole.
  slanted->extend = true;
  shot(2);
  f.c->timeScale().rightIndex += 1;
  shot(2);
  EXPECT_EQ(f.layer->lastPictureUse(), Use::painted);
}

// A streamed tick brings the chart's kept image up to date in the strip it reaches; the drawings there (a
// note on the last bar, Fibonacci labels and fills, lines running to the plot's edge, level labels on the price
// axis) must come out as a whole paint makes them, and those outside the strip must not be drawn a second time.
TEST(DrawingLayer, ATickRepaintsOnlyTheStripOfAKeptChartImageWithDrawings) {
  for (const double dpr : {1.0, 2.0, 1.25, 1.5}) {
    SCOPED_TRACE(dpr);
    Fixture f(120);
    f.price->add(std::make_shared<TnCandles>(f.bars, "XYZ"));
    const TnChartTheme& theme = TnChartTheme::forTokens(TnTokens::darkSet());
    f.addAt(TnDrawKind::rect, 60, 120, std::pair{75, 180});
    f.addAt(TnDrawKind::trend, 80, 60, std::pair{90, 70})->extend = true;
    f.addAt(TnDrawKind::trend, 100, 230, std::pair{119, 100});
    f.addAt(TnDrawKind::fib, 117, 200, std::pair{110, 80});
    f.addAt(TnDrawKind::hline, 100, 140, {});
    f.addAt(TnDrawKind::text, 119, 90, {}, "Last");
    const QSizeF size(640, 400);
    f.c->layout(size);
    QImage kept;
    const auto part = [&] {
      QPainter p(&kept);
      return f.c->renderer().paintBasePart(p, size, theme, dpr);
    };
    kept = f.paintWhole(size, theme, dpr, true);
    f.c->layout(size);  // the price axis may widen after the first paint
    kept = f.paintWhole(size, theme, dpr, true);
    const int64_t n = f.bars->count();
    const double t = f.bars->time(n - 1), last = f.bars->close()[n - 1];
    for (const double move : {0.05, -0.4, 0.7}) {
      SCOPED_TRACE(move);
      f.bars->tick(t, last + move, 3);
      ASSERT_TRUE(part());
      EXPECT_EQ(differingPixels(kept, f.paintWhole(size, theme, dpr, false)), 0);
    }
    // A change of the drawings asks for a whole paint.
    f.layer->clearAll();
    EXPECT_FALSE(part());
  }
}

// An edit of the drawings (a body or an anchor dragged, a level, a note, a drawing added, recoloured, deleted,
// selected, a tick while dragging) brings a kept chart image up to date in the old and new places of the
// drawings it changed: each frame must equal a fresh whole paint pixel for pixel, repaint a small part of the
// image, and draw only the texts there.
TEST(DrawingLayer, AnEditRepaintsOnlyItsRegionOfAKeptChartImage) {
  for (const double dpr : {1.0, 2.0, 1.25, 1.5}) {
    SCOPED_TRACE(dpr);
    Fixture f(120);
    f.price->add(std::make_shared<TnCandles>(f.bars, "XYZ"));
    const TnChartTheme& theme = TnChartTheme::forTokens(TnTokens::darkSet());
    const auto box = f.addAt(TnDrawKind::rect, 62, 120, std::pair{72, 180});
    f.addAt(TnDrawKind::rect, 66, 150, std::pair{80, 200});  // over the first: the order must hold
    f.addAt(TnDrawKind::trend, 80, 60, std::pair{90, 70})->extend = true;
    const auto fib = f.addAt(TnDrawKind::fib, 95, 200, std::pair{104, 110});
    const auto level = f.addAt(TnDrawKind::hline, 100, 140, {});
    const auto note = f.addAt(TnDrawKind::text, 84, 230, {}, "Break");
    f.addAt(TnDrawKind::trend, 70, 260, std::pair{118, 40});
    const QSizeF size(640, 400);
    f.c->layout(size);
    QImage kept;
    std::vector<QString> texts;
    f.layer->textCache().setRecorder([&](const QString& t, uint64_t, QPointF, QSizeF) { texts.push_back(t); });
    kept = f.paintWhole(size, theme, dpr, true);
    f.c->layout(size);  // the price axis may widen after the first paint
    kept = f.paintWhole(size, theme, dpr, true);
    const size_t allTexts = texts.size();
    // The pointer as the chart view hands it on: a move is followed by a layer repaint.
    const auto move = [&](QPointF from, QPointF to) {
      f.send(Phase::down, from);
      f.send(Phase::move, to);
      f.c->layerRepaint();
    };
    const auto up = [&](QPointF at) {
      f.send(Phase::up, at);
      f.c->layerRepaint();
    };
    const auto mid = [](const TnDrawing& d) { return TnAnchor{d.a.t, (d.a.p + d.b->p) / 2}; };
    const int64_t n = f.bars->count();
    // (what, the edit, whether it changes what is shown)
    const struct {
      const char* name;
      std::function<void()> edit;
      bool shows;
    } edits[] = {
        {"a box's body dragged by 8 px",
         [&] { move(f.pxOf(box->a) + QPointF(0, 30), f.pxOf(box->a) + QPointF(8, 30)); }, true},
        {"released", [&] { up(f.pxOf(box->a) + QPointF(8, 30)); }, false},
        {"a Fibonacci anchor dragged", [&] { move(f.pxOf(*fib->b), f.pxOf(*fib->b) + QPointF(-8, 13)); }, true},
        {"a Fibonacci body dragged", [&] { move(f.pxOf(mid(*fib)), f.pxOf(mid(*fib)) + QPointF(0.5, -7.25)); }, true},
        {"a level dragged, with its price on the axis",
         [&] { move(f.pxOf(level->a), f.pxOf(level->a) + QPointF(0, 9)); }, true},
        {"a note dragged", [&] { move(f.pxOf(note->a), f.pxOf(note->a) + QPointF(11, -5)); }, true},
        {"recoloured", [&] { f.layer->setColor(3); }, true},
        {"a tick while a note is dragged",
         [&] {
           f.bars->tick(f.bars->time(n - 1), f.bars->close()[n - 1] + 0.3, 2);
           f.send(Phase::move, f.pxOf(note->a) + QPointF(-6, 4));
           f.c->layerRepaint();
         },
         true},
        {"deleted", [&] { f.layer->key(QStringLiteral("Delete")); }, true},
        {"a trend being drawn",
         [&] {
           f.layer->setTool(TnDrawKind::trend);
           f.send(Phase::down, f.barPoint(75, f.price->priceScale.valueAt(90)));
           f.send(Phase::move, f.barPoint(88, f.price->priceScale.valueAt(120)));
           f.c->layerRepaint();
         },
         true},
        {"added", [&] { up(f.barPoint(88, f.price->priceScale.valueAt(120))); }, true},
        {"deselected", [&] { move(f.barPoint(58, f.price->priceScale.valueAt(10)), QPointF(0, 0)); }, true},
    };
    for (const auto& e : edits) {
      SCOPED_TRACE(e.name);
      e.edit();
      texts.clear();
      {
        QPainter p(&kept);
        ASSERT_TRUE(f.c->renderer().paintBasePart(p, size, theme, dpr));
      }
      const size_t partTexts = texts.size();
      EXPECT_EQ(f.c->renderer().lastLayerArea() > 0, e.shows);
      EXPECT_LT(f.c->renderer().lastLayerArea(), size.width() * size.height() / 3);
      EXPECT_LT(partTexts, allTexts);
      EXPECT_EQ(f.differingFromFresh(kept, size, theme, dpr), 0);
    }
  }
}

// While a drawing is dragged its frames repaint it alone, over the drawings below it and under those above
// it, each kept apart: every frame (the press, later moves, a release, a cancel, a drag of another drawing,
// an edit after the drag) must equal a fresh whole paint pixel for pixel and repaint a small part of the
// image, and the drawings blended apart must look as painted in one stretch.
TEST(DrawingLayer, ADraggedDrawingBetweenOthersRepaintsOnlyItsRegion) {
  for (const double dpr : {2.0, 1.25}) {
    SCOPED_TRACE(dpr);
    Fixture f(120);
    f.price->add(std::make_shared<TnCandles>(f.bars, "XYZ"));
    const TnChartTheme& theme = TnChartTheme::forTokens(TnTokens::darkSet());
    f.c->setTheme(&theme);
    const auto fib = f.addAt(TnDrawKind::fib, 60, 190, std::pair{75, 130});
    const auto box = f.addAt(TnDrawKind::rect, 64, 120, std::pair{74, 190});
    f.addAt(TnDrawKind::trend, 62, 100, std::pair{80, 210});
    const auto over = f.addAt(TnDrawKind::rect, 70, 150, std::pair{85, 230});
    f.addAt(TnDrawKind::fib, 78, 240, std::pair{90, 200});
    f.addAt(TnDrawKind::hline, 100, 165, {});
    f.addAt(TnDrawKind::text, 84, 130, {}, "Break");
    const QSizeF size(640, 400);
    f.c->layout(size);
    QImage kept;
    kept = f.paintWhole(size, theme, dpr, true);
    f.c->layout(size);  // the price axis may widen after the first paint
    kept = f.paintWhole(size, theme, dpr, true);
    const auto send = [&](Phase phase, QPointF at) {
      f.send(phase, at);
      f.c->layerRepaint();
    };
    const QPointF grip = f.pxOf(box->a) + QPointF(0, 20);
    const QPointF fibGrip = f.pxOf(fib->a);
    // (what, the edit, whether it changes what is shown, whether the dragged drawing alone was painted again)
    const struct {
      const char* name;
      std::function<void()> edit;
      bool shows, alone;
    } edits[] = {
        {"pressed and dragged, drawings above and below",
         [&] {
           send(Phase::down, grip);
           send(Phase::move, grip + QPointF(8, 0));
         },
         true, false},
        {"dragged on", [&] { send(Phase::move, grip + QPointF(16, 5)); }, true, true},
        {"dragged back", [&] { send(Phase::move, grip + QPointF(3, -9)); }, true, true},
        {"released", [&] { send(Phase::up, grip + QPointF(3, -9)); }, false, false},
        {"dragged again",
         [&] {
           send(Phase::down, grip + QPointF(3, -9));
           send(Phase::move, grip + QPointF(-5, 2));
         },
         true, true},
        {"cancelled", [&] { send(Phase::cancel, grip + QPointF(-5, 2)); }, false, false},
        {"the lowest drawing dragged, all others above",
         [&] {
           send(Phase::down, fibGrip);
           send(Phase::move, fibGrip + QPointF(8, -6));
         },
         true, false},
        {"and on", [&] { send(Phase::move, fibGrip + QPointF(16, -2)); }, true, true},
        {"released again", [&] { send(Phase::up, fibGrip + QPointF(16, -2)); }, false, false},
        {"an edit after the drag",
         [&] {
           over->color = 5;
           f.c->layerRepaint();
         },
         true, false},
    };
    for (const auto& e : edits) {
      SCOPED_TRACE(e.name);
      e.edit();
      {
        QPainter p(&kept);
        ASSERT_TRUE(f.c->renderer().paintBasePart(p, size, theme, dpr));
      }
      EXPECT_EQ(f.c->renderer().lastLayerArea() > 0, e.shows);
      EXPECT_LT(f.c->renderer().lastLayerArea(), size.width() * size.height() / 3);
      if (e.alone) {
        EXPECT_EQ(f.layer->lastPictureUse(), TnDrawingLayer::PictureUse::patched);
      }
      // Blended apart, the drawings look as painted straight onto a canvas in list order.
      QImage direct = tnChartImage(size, dpr), blended = tnChartImage(size, dpr);
      direct.fill(QColor(20, 24, 30));
      blended.fill(QColor(20, 24, 30));
      QPixmap pix = QPixmap::fromImage(direct);
      for (QPaintDevice* d : std::initializer_list<QPaintDevice*>{&pix, &blended}) {
        QPainter p(d);
        f.layer->paint(*f.c, p, size);
      }
      direct = pix.toImage().convertToFormat(blended.format());
      // Both opaque: their stored pixels are their colours.
      EXPECT_LE(largestChannelDifference(direct, blended), 3);
      EXPECT_EQ(f.differingFromFresh(kept, size, theme, dpr), 0);
    }
  }
}

// Notes and level labels blend their boxes from kept small images on a plain image canvas; they must look as
// the boxes painted straight (a canvas moved by a whole pixel paints them so), for boxes at different places
// within a pixel, a selected note among them, and again once the kept images are reused.
TEST(DrawingLayer, KeptLabelBoxesLookAsPaintedOnes) {
  Fixture f(120);
  f.c->setTheme(&TnChartTheme::forTokens(TnTokens::darkSet()));
  auto add = [&](TnDrawKind k, double index, double y, std::string text = {}) {
    auto d = std::make_shared<TnDrawing>();
    d->kind = k;
    d->a = {f.layer->timeOf(index), f.price->priceScale.valueAt(y)};
    d->text = std::move(text);
    d->color = static_cast<int>(f.layer->drawings.size());
    f.layer->drawings.push_back(d);
    return d;
  };
  // One look at two places within a pixel: each place keeps its own image.
  add(TnDrawKind::text, 80.3, 60.25, "Break")->color = 4;
  add(TnDrawKind::text, 90.71, 120.6, "Break")->color = 4;
  const auto picked = add(TnDrawKind::text, 100, 180.5);
  add(TnDrawKind::hline, 0, 40.4)->color = 4;
  add(TnDrawKind::hline, 0, 200.75)->color = 4;
  add(TnDrawKind::hline, 0, 1);  // held inside the pane at its top
  f.send(Phase::down, f.pxOf(picked->a));
  f.send(Phase::up, f.pxOf(picked->a));
  ASSERT_EQ(f.layer->selected(), picked);
  const QSizeF size(640, 400);
  for (const double dpr : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "dpr " << dpr);
    auto shot = [&](double dx) {
      QImage img = tnChartImage(size, dpr);
      img.fill(QColor(20, 24, 30));
      QPainter p(&img);
      p.translate(dx, 0);
      f.layer->paint(*f.c, p, size);
      return img;
    };
    shot(0);
    const QImage kept = shot(0), painted = shot(1);
    const int step = static_cast<int>(dpr);
    int worst = 0;
    for (int y = 0; y < kept.height(); ++y)
      for (int x = 0; x + step < kept.width(); ++x) {
        const QRgb u = kept.pixel(x, y), v = painted.pixel(x + step, y);
        worst = std::max({worst, std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                          std::abs(qBlue(u) - qBlue(v))});
      }
    EXPECT_LE(worst, 2);
  }
}

// ---- as shown ----

struct Shown {
  explicit Shown(const TnTokens& t) : stage(t, {700, 420}) {
    testing::ChartData d = testing::dailyBars(120, 5);
    bars = testing::loadBars(d);
    c = std::make_shared<TnChartController>(bars);
    price = &c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.08}), "XYZ", {.id = "price", .weight = 3});
    price->add(std::make_shared<TnCandles>(bars, "XYZ"));
    layer = std::make_shared<TnDrawingLayer>(bars, nullptr, nullptr);
    c->addLayer(layer);
    chart = stage.put(new TnChart(c, {.semanticLabel = "XYZ price chart"}), {0, 0}, {700, 420});
    stage.open();
  }
  // Anchors at fractional bar indices and at pixel rows of the price pane.
  std::shared_ptr<TnDrawing> add(TnDrawKind k, double i0, double y0, std::optional<std::pair<double, double>> b = {},
                                 std::string text = {}, int color = 0) {
    auto d = std::make_shared<TnDrawing>();
    d->kind = k;
    d->a = {layer->timeOf(i0), price->priceScale.valueAt(y0)};
    if (b) d->b = TnAnchor{layer->timeOf(b->first), price->priceScale.valueAt(b->second)};
    d->text = std::move(text);
    d->color = color;
    layer->drawings.push_back(d);
    c->repaint();
    return d;
  }
  QPointF pxOf(const TnAnchor& a) const {
    return {c->timeScale().xOf(layer->indexOf(a.t)), price->rect.top() + price->priceScale.yOf(a.p)};
  }
  tnt::Stage stage;
  std::shared_ptr<TnBars> bars;
  std::shared_ptr<TnChartController> c;
  TnChartPane* price;
  std::shared_ptr<TnDrawingLayer> layer;
  TnChart* chart;
};

// Dragging a drawing with the mouse in the chart view repaints only its region of the view's kept image, which
// must then be the image a whole paint makes.
TEST(DrawingLayer, ADragInTheViewRepaintsItsRegionOfTheKeptImage) {
  tnt::Live stage({700, 420});
  testing::ChartData d = testing::dailyBars(120, 5);
  auto bars = testing::loadBars(d);
  auto c = std::make_shared<TnChartController>(bars);
  auto& price = c->addPane(TnPriceScale(), "XYZ", {.id = "price"});
  price.add(std::make_shared<TnCandles>(bars, "XYZ"));
  auto layer = std::make_shared<TnDrawingLayer>(bars, nullptr, nullptr);
  c->addLayer(layer);
  auto* chart = stage.put(new TnChart(c, {}), {0, 0}, {700, 420});
  stage.start();
  const auto pxOf = [&](const TnAnchor& a) {
    return QPoint(static_cast<int>(std::lround(c->timeScale().xOf(layer->indexOf(a.t)))),
                  static_cast<int>(std::lround(price.rect.top() + price.priceScale.yOf(a.p))));
  };
  auto box = std::make_shared<TnDrawing>();
  box->kind = TnDrawKind::rect;
  const double last = static_cast<double>(bars->count() - 1);
  box->a = {layer->timeOf(last - 30), price.priceScale.valueAt(120)};
  box->b = TnAnchor{layer->timeOf(last - 20), price.priceScale.valueAt(200)};
  layer->drawings.push_back(box);
  c->repaint();
  tnt::settle(20);
  const auto expectWhole = [&] {
    tnt::settle(20);
    const QImage& kept = chart->buffer();
    QImage fresh = tnChartImage(QSizeF(chart->size()), chart->bufferDpr());
    QPainter p(&fresh);
    c->renderer().paintBase(p, QSizeF(chart->size()), TnChartTheme::of(chart), chart->bufferDpr());
    p.end();
    ASSERT_EQ(kept.size(), fresh.size());
    EXPECT_EQ(differingPixels(kept, fresh), 0);
  };
  const QPoint grip = pxOf(box->a) + QPoint(0, 40);
  tnt::press(chart, grip);
  ASSERT_EQ(layer->selected(), box);
  tnt::settle(20);
  for (const int dx : {8, 16, 13}) {
    SCOPED_TRACE(dx);
    tnt::move(chart, grip + QPoint(dx, 3));
    tnt::settle(20);
    EXPECT_GT(c->renderer().lastLayerArea(), 0);
    EXPECT_LT(c->renderer().lastLayerArea(), 700 * 420 / 4);
    expectWhole();
  }
  tnt::release(chart, grip + QPoint(13, 3));
  expectWhole();
  EXPECT_EQ(pxOf(box->a).x(), grip.x() + 13);
}

class DrawingLayerLook : public ::testing::TestWithParam<tnt::Look> {};

TEST_P(DrawingLayerLook, LevelLabelBoxFillAndFibLabels) {
  const tnt::Look look = GetParam();
  Shown s(look.tokens());
  const TnChartTheme& theme = TnChartTheme::of(s.chart);
  const auto& ts = s.c->timeScale();
  const double last = static_cast<double>(s.bars->count() - 1);
  const double first = std::ceil(ts.rightIndex - ts.width / ts.spacing);
  const double H = s.price->rect.height();
  // A level 2 px below the top of the pane: its label box is held inside the band.
  s.add(TnDrawKind::hline, last - 40, 2, {}, {}, 2);
  s.add(TnDrawKind::fib, last - 30, H * 0.85, std::pair{last - 12, H * 0.55}, {}, 1);
  s.add(TnDrawKind::text, first + 6, H * 0.62, {}, "Range before the break", 4);
  // Beyond the last bar, where no candle stands under it.
  const QImage before = s.stage.shot(look.dpr);
  const auto box = s.add(TnDrawKind::rect, last + 0.8, H * 0.25, std::pair{last + 3.2, H * 0.45});
  std::vector<QString> texts;
  s.layer->textCache().setRecorder([&](const QString& t, uint64_t, QPointF, QSizeF) { texts.push_back(t); });
  const QImage img = s.stage.shot(look.dpr);
  img.save(QDir::temp().filePath(QStringLiteral("drawing-layer-%1-%2.png")
                                     .arg(look.dark ? "dark" : "light")
                                     .arg(look.dpr)));

  // The level's label: the drawing's colour on the price axis, from the pane's top.
  const QRectF plot = s.price->plotRect;
  const double top = s.price->rect.top();
  for (double dy : {1.0, 6.0}) EXPECT_TRUE(tnt::near(tnt::at(img, plot.right() + 4, top + dy), theme.palette[2], 2));
  EXPECT_FALSE(tnt::near(tnt::at(img, plot.right() + 4, top + 30), theme.palette[2], 40));
  // The box's middle: the colour at 0.10 (dark) or 0.08 (light) over what was there.
  const QPointF A = s.pxOf(box->a), B = s.pxOf(*box->b);
  QColor fill = theme.palette[0];
  fill.setAlphaF(look.dark ? 0.10f : 0.08f);
  const QPointF mid = (A + B) / 2;
  EXPECT_TRUE(tnt::near(tnt::at(img, mid.x(), mid.y()), tnt::over(fill, tnt::at(before, mid.x(), mid.y())), 2));
  // The Fibonacci labels in order of the levels, each with its price.
  std::vector<QString> fib;
  for (const QString& t : texts)
    if (t.contains(QStringLiteral("%  "))) fib.push_back(t.section(QStringLiteral("%  "), 0, 0) + "%");
  ASSERT_GE(fib.size(), 7u);
  EXPECT_EQ(std::vector<QString>(fib.begin(), fib.begin() + 7),
            (std::vector<QString>{"0%", "23.6%", "38.2%", "50%", "61.8%", "78.6%", "100%"}));
  EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("Range before the break")), texts.end());
}

INSTANTIATE_TEST_SUITE_P(Looks, DrawingLayerLook, tnt::allLooks(), tnt::lookName);

TEST(DrawingToolbar, FollowsTheLayer) {
  tnt::Live stage({700, 80});
  auto bars = std::make_shared<TnBars>();
  auto layer = std::make_shared<TnDrawingLayer>(bars, nullptr, nullptr);
  auto* bar = stage.put(new TnDrawingToolbar(layer), {8, 8}, {680, 60});
  stage.start();
  auto named = [&](const QString& name) {
    for (auto* w : bar->findChildren<QWidget*>())
      if (w->accessibleName() == name) return w;
    return static_cast<QWidget*>(nullptr);
  };
  auto* trend = named("Trend");
  ASSERT_NE(trend, nullptr);
  tnt::click(trend);
  tnt::settle();
  EXPECT_EQ(layer->tool(), TnDrawKind::trend);
  tnt::click(trend);  // a second click returns to select mode
  tnt::settle();
  EXPECT_FALSE(layer->tool());
  tnt::click(named("Fib"));
  tnt::click(named("Colour 4"));
  tnt::settle();
  EXPECT_EQ(layer->color(), 3);
  EXPECT_EQ(layer->tool(), TnDrawKind::fib);
  auto buttons = bar->findChildren<TnButton*>();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_FALSE(buttons[0]->enabled());  // Delete: nothing selected
  EXPECT_FALSE(buttons[1]->enabled());  // Clear all: no drawings
  auto d = std::make_shared<TnDrawing>();
  d->kind = TnDrawKind::hline;
  layer->drawings.push_back(d);
  layer->setTool(std::nullopt);
  EXPECT_TRUE(buttons[1]->enabled());
  auto* magnet = bar->findChildren<TnCheck*>().front();
  tnt::click(magnet);
  tnt::settle();
  EXPECT_TRUE(layer->magnet());
  tnt::click(buttons[1]);
  tnt::settle();
  EXPECT_TRUE(layer->drawings.empty());
  layer->setTool(TnDrawKind::rect);
  tnt::settle();
  stage.shot(2).save(QDir::temp().filePath(QStringLiteral("drawing-toolbar.png")));
}

}  // namespace
}  // namespace tn
