// Series kinds and markers painted into a recording device (rects, paths, points, labels).
#include "tn_charts/series.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>

#include "tn_charts/markers.h"
#include "tn_charts/mesh.h"
#include "tn_charts/testing/recording_device.h"
#include "ui_testing.h"

namespace {

using tn::testing::RecordedOp;
using tn::testing::RecordingDevice;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A frame over a 400 × 200 plot with its scales and a recording canvas.
struct Scene {
  // The frame gets pointers to the scene's own scales and painter, so it is usable only while the
  // scene lives. A test may still change ts or ps after construction.
  explicit Scene(double spacing, double dpr = 1, bool dark = true)
      : theme(TnChartTheme::forTokens(dark ? TnTokens::darkSet() : TnTokens::lightSet())),
        frame(theme, cache),
        dev({400, 200}, dpr),
        painter(&dev) {
    tnt::prepareDesignSystem();
    ts.width = 400;
    ts.spacing = spacing;
    ps.height = 200;
    // A range of 200 over 200 px makes one unit of price one pixel: price 130 lies at y = 70.
    // Tests can read pixel distances as prices and back.
    ps.low = 0;
    ps.high = 200;
    frame.setCanvas(&painter);
    frame.setTime(&ts);
    frame.setPrice(&ps);
    frame.rect = QRectF(0, 0, 400, 200);
    frame.dpr = dpr;
  }
  // Has to run before painting, because the constructor does not set first and last. The room on
  // the right is at least two bars and at least 2 px: 20 px at a spacing of 10, but 20 bars (2 px)
  // at a spacing of 0.1.
  void view(int64_t n) {
    ts.rightIndex = static_cast<double>(n) - 1 + std::max(2.0, 2 / ts.spacing);  // room right of the last bar
    const tn::TnVisible v = ts.visible(n);
    frame.first = v.first;
    frame.last = v.last;
  }
  std::vector<RecordedOp> rects() { return dev.of(RecordedOp::rect); }

  // The declaration order matters. Members are built from top to bottom, so theme and cache exist
  // before the frame that takes them, and the device before its painter. They are destroyed in
  // reverse, which ends the painter before its device goes away, as Qt requires.
  const TnChartTheme& theme;
  tn::TextCache cache;
  tn::TnFrame frame;
  TnTimeScale ts;
  TnPriceScale ps;
  RecordingDevice dev;
  QPainter painter;
};

// Rows are open, high, low, close. The time is advanced before use, so the first bar is at 60 000
// ms, not 0, and the volume is 100 throughout.
std::shared_ptr<TnBars> bars(const std::vector<std::array<double, 4>>& ohlc) {
  auto b = std::make_shared<TnBars>();
  double t = 0;
  for (const auto& r : ohlc) b->put(t += 60'000, r[0], r[1], r[2], r[3], 100);
  return b;
}

TEST(Candles, HighLowBarsBelowTwoAndAHalfPixelsBodiesFrom) {
  auto b = bars({{100, 120, 80, 110}, {110, 130, 90, 100}, {100, 110, 95, 100}});
  // The two spacings sit on either side of the switch from plain high-low bars to candles.
  for (double s : {2.49, 2.5}) {
    Scene sc(s);
    sc.view(3);
    TnCandles c(b, "XYZ");
    c.paint(sc.frame);
    const auto r = sc.rects();
    if (s < 2.5) {
      ASSERT_EQ(r.size(), 3u);  // one bar per slot, no body
      EXPECT_DOUBLE_EQ(r[0].bounds.width(), 2);
      EXPECT_EQ(r[0].color, sc.theme.up);
      EXPECT_EQ(r[1].color, sc.theme.down);
    } else {
      // Bodies 1 px wide (max(1, floor(1.8))), wicks one device pixel.
      bool body = false;
      for (const auto& op : r) body |= op.bounds.width() == 1 && op.color == sc.theme.up;
      EXPECT_TRUE(body);
      for (const auto& op : r) EXPECT_EQ(op.bounds.width(), 1);
    }
  }
}

TEST(Candles, WickWidthsDojiAndHollowColours) {
  auto b = bars({{100, 120, 80, 110}, {105, 125, 85, 108}, {100, 120, 80, 100}});
  for (double dpr : {1.0, 2.0})
    for (double s : {11.0, 12.0}) {
      Scene sc(s, dpr);
      sc.view(3);
      TnCandles c(b, "XYZ");
      c.paint(sc.frame);
      double narrowest = 1e9;
      // The recorder does not say which part of a candle a rect belongs to; the wick is found as
      // the narrowest one. Widths are in device pixels, so a wick one logical pixel wide measures
      // 2 at dpr 2, and below 12 px of spacing it stays at 1.
      for (const auto& op : sc.rects()) narrowest = std::min(narrowest, op.bounds.width());
      EXPECT_DOUBLE_EQ(narrowest, s >= 12 ? dpr : 1) << s << " " << dpr;
      // The doji (open = close) has a body one device pixel tall.
      bool doji = false;
      // The width test keeps out wicks, which are at most 2 device pixels wide here.
      for (const auto& op : sc.rects()) doji |= std::fabs(op.bounds.height() - 1) < 1e-9 && op.bounds.width() > 3;
      EXPECT_TRUE(doji) << s << " " << dpr;
    }
  // Hollow: the second bar closes above its open but below the previous close: an outline in `down`.
  Scene sc(12);
  sc.view(3);
  // Hollow candles show two things at once. Fill follows close against open, 108 over 105, so the
  // body is an outline; colour follows close against the previous close, 108 under 110, so it is
  // `down`.
  TnCandles h(b, "XYZ", TnCandleStyle::hollow);
  h.paint(sc.frame);
  int downFrames = 0;
  for (const auto& op : sc.rects()) downFrames += op.color == sc.theme.down;
  EXPECT_GE(downFrames, 4);  // four outline rects (plus its wicks)
}

TEST(Candles, BarsStyleTicksAndStems) {
  auto b = bars({{100, 120, 80, 110}, {110, 130, 90, 100}});
  struct Case {
    double s;
    size_t rects;
    double stem;
  };
  // At dpr 2 (device pixels): a one-device-pixel stem, or 1.5 px = 3 device pixels.
  for (const Case& k : {Case{2.9, 2, 1}, Case{3, 6, 1}, Case{10, 6, 3}}) {
    Scene sc(k.s, 2);
    sc.view(2);
    TnCandles c(b, "XYZ", TnCandleStyle::bars);
    c.paint(sc.frame);
    const auto r = sc.rects();
    // Two bars give two rects when only the stems are drawn, and six once each bar also has its
    // open and close ticks.
    ASSERT_EQ(r.size(), k.rects) << k.s;
    // Relies on the stem of the first bar being painted before its ticks.
    EXPECT_NEAR(r[0].bounds.width(), k.stem, 1e-6) << k.s;
  }
}

TEST(Candles, HeikinAshiFallbackLegendAndChangeRow) {
  auto b = bars({{100, 120, 80, 110}, {0, 0, 0, 0}, {100, 101, 99, 100}});
  auto shortHa = bars({{1, 1, 1, 1}, {2, 2, 2, 2}});
  TnCandles c(b, "XYZ", TnCandleStyle::heikinAshi);
  c.setHeikinAshi(shortHa);
  Scene sc(10);
  std::vector<TnLegendItem> items;
  // The sink writes into items and counts what it wrote. Setting count back to 0 lets the next
  // legend start again from the first item, so only the first count entries belong to the latest
  // call.
  TnLegendSink sink{items};
  c.legend(0, sc.frame, sink);
  ASSERT_EQ(sink.count, 4);  // bar 0: no change row; plain values with a short Heikin-Ashi set
  EXPECT_EQ(items[0].label, "O");
  EXPECT_EQ(items[0].value, "100.00");
  EXPECT_EQ(items[3].value, "110.00");
  sink.count = 0;
  c.legend(2, sc.frame, sink);
  ASSERT_EQ(sink.count, 5);
  // Bar 1 closes at 0, so the change is 100 − 0, but a percentage of zero does not exist; the row
  // shows 0.00 instead of an infinity.
  EXPECT_EQ(items[4].value, "+100.00 (+0.00%)");  // previous close 0
  EXPECT_EQ(items[4].label, "");
  auto nan = bars({{1, 1, 1, kNaN}, {1, 1, 1, 2}});
  TnCandles n(nan, "");
  sink.count = 0;
  n.legend(1, sc.frame, sink);
  // With a NaN previous close neither number can be worked out, and both turn into dashes while
  // the row itself stays.
  EXPECT_EQ(items[4].value, QString::fromUtf8("\xE2\x80\x94 (\xE2\x80\x94)"));
  EXPECT_EQ(toString(TnCandleStyle::heikinAshi), "TnCandleStyle.heikinAshi");
}

TEST(Candles, DenseSlotsOfAMillionBarsMatchBruteForce) {
  const int n = std::getenv("TN_SANITIZED") ? 100'000 : 1'000'000;
  std::vector<double> t(n), o(n), h(n), l(n), c(n);
  for (int i = 0; i < n; ++i) {
    t[i] = i * 60'000.0;
    // The waves keep prices between 46 and 154, inside the 0 … 200 scale, so no bar is cut off at
    // the plot's edge. Their periods differ, which moves the extremes to different places within
    // the slots.
    o[i] = 100 + std::sin(i * 0.001) * 50;
    c[i] = o[i] + std::sin(i * 0.37);
    h[i] = std::max(o[i], c[i]) + std::fabs(std::sin(i * 1.7)) * 3;
    l[i] = std::min(o[i], c[i]) - std::fabs(std::cos(i * 1.3)) * 3;
  }
  auto b = std::make_shared<TnBars>();
  b->load(t, o, h, l, c);
  // All bars share 400 px: with a million of them, about 2500 fall on one pixel column.
  Scene sc(400.0 / n);
  sc.view(n);
  TnCandles candles(b, "XYZ");
  candles.paint(sc.frame);
  const auto r = sc.rects();
  int64_t slotCount = 0;
  std::vector<std::pair<double, double>> want;
  // Uses the frame's own division into slots, with both ends included, so this test checks the
  // extremes and positions drawn, not how bars are grouped.
  sc.frame.eachSlot([&](int64_t a, int64_t z) {
    const double x = sc.frame.snap(sc.frame.x((a + z) / 2));
    if (x - 0.5 < 0 || x + 0.5 > 400) return;  // outside the device
    ++slotCount;
    double hi = -INFINITY, lo = INFINITY;
    // A plain scan over the slot's bars is the reference that the painted high and low must agree
    // with.
    for (int64_t i = a; i <= z; ++i) hi = std::max(hi, h[i]), lo = std::min(lo, l[i]);
    want.emplace_back(sc.frame.y(hi), sc.frame.y(lo));
  });
  // The counts must match first, because the loop below pairs rects and slots by position.
  ASSERT_EQ(static_cast<int64_t>(r.size()), slotCount);
  for (size_t i = 0; i < r.size(); ++i) {
    // Recorded fills are whole device pixels (pixel centres inside the rect).
    ASSERT_NEAR(r[i].bounds.top(), want[i].first, 0.5 + 1e-9) << i;
    // A slot with almost no range is still drawn at least 1 px tall, hence the max. The half pixel
    // of tolerance covers the rounding to whole device pixels.
    ASSERT_NEAR(r[i].bounds.bottom(), std::max(want[i].second, want[i].first + 1), 0.5 + 1e-9) << i;
  }
}

TEST(Lines, GapsSparseAndDenseAndPaletteSlots) {
  auto v = std::make_shared<TnValues>();
  v->load(std::vector<double>{10, 20, kNaN, 40, 50});
  Scene sc(50);
  sc.view(5);
  EXPECT_TRUE(tn::buildLinePath(sc.frame, v->data(), &v->mm()));
  int moves = 0;
  for (int i = 0; i < sc.frame.linePath.elementCount(); ++i) moves += sc.frame.linePath.elementAt(i).isMoveTo();
  // One move starts each unbroken run: 10, 20 before the NaN and 40, 50 after it.
  EXPECT_EQ(moves, 2);
  // Dense: a slot of only NaN breaks the line too.
  std::vector<double> d(4000, 5.0);
  // A hundred bars at 0.1 px cover 10 px, so whole slots hold nothing but NaN.
  for (int i = 1600; i < 1700; ++i) d[static_cast<size_t>(i)] = kNaN;
  v->load(d);
  Scene dense(0.1);
  dense.view(4000);
  ASSERT_TRUE(tn::buildLinePath(dense.frame, v->data(), &v->mm()));
  moves = 0;
  for (int i = 0; i < dense.frame.linePath.elementCount(); ++i) moves += dense.frame.linePath.elementAt(i).isMoveTo();
  EXPECT_EQ(moves, 2);
  // Bounds the path by the plot's width instead of the 4000 values: at most four elements for each
  // of 401 columns.
  EXPECT_LE(dense.frame.linePath.elementCount(), 4 * 401);
  TnLine line(v, "SMA");
  // Slots wrap round the seven palette colours in both directions: 9 becomes 2 and −1 becomes 6.
  line.colorSlot = 9;
  EXPECT_EQ(line.colorOf(dense.frame), dense.theme.palette[2]);
  line.colorSlot = -1;
  EXPECT_EQ(line.colorOf(dense.frame), dense.theme.palette[6]);
}

// A dense line painted into an image, over a flat stretch, a shallow ramp, a noisy stretch and a jump: every
// column holds at least three quarters of a pixel of line (alpha summed down it) and not much more than Qt's
// own stroke of the same path; every row of the jump is covered; a line that is not dense keeps every segment
// of its path, pixel for pixel.
TEST(Lines, DenseLinesKeepTheirShapeAgainstTheStroke) {
  // Set up like Scene, but painting goes into a real image because this test measures pixels. The
  // canvas is left unset here; it is supplied later by a painter that lives for one block.
  struct Canvas {
    explicit Canvas(double spacing) : theme(TnChartTheme::forTokens(TnTokens::darkSet())), frame(theme, cache) {
      tnt::prepareDesignSystem();
      // A new QImage holds undefined pixels, and the column sums below count whatever alpha is
      // there.
      image.fill(Qt::transparent);
      ts.width = 400;
      ts.spacing = spacing;
      ps.height = 200;
      ps.low = 0;
      ps.high = 200;
      frame.setTime(&ts);
      frame.setPrice(&ps);
      frame.rect = QRectF(0, 0, 400, 200);
    }
    void view(int64_t n) {
      ts.rightIndex = static_cast<double>(n) - 1 + std::max(2.0, 2 / ts.spacing);
      const tn::TnVisible v = ts.visible(n);
      frame.first = v.first;
      frame.last = v.last;
    }
    double column(int x) const {
      double sum = 0;
      for (int y = 0; y < image.height(); ++y) sum += qAlpha(image.pixel(x, y)) / 255.0;
      return sum;
    }
    const TnChartTheme& theme;
    tn::TextCache cache;
    tn::TnFrame frame;
    TnTimeScale ts;
    TnPriceScale ps;
    QImage image{400, 200, QImage::Format_ARGB32_Premultiplied};
  };
  const QColor color(40, 200, 140);
  std::vector<double> d(4000);
  for (size_t i = 0; i < d.size(); ++i) {
    const double k = static_cast<double>(i);
    // Each thousand bars fill 100 px: flat at 100.25, a climb of about 10, noise between 82 and
    // 118, then a jump to 160.5. The quarter keeps the flat part off whole pixel rows.
    d[i] = i < 1000 ? 100.25 : i < 2000 ? 100.25 + (k - 1000) / 100 : i < 3000 ? 100 + (i % 7) * 6.0 - 18 : 160.5;
  }
  auto v = std::make_shared<TnValues>();
  v->load(d);
  Canvas ours(0.1), qt(0.1);
  for (Canvas* c : {&ours, &qt}) c->view(4000);
  // Makes sure this spacing really takes the dense route; otherwise the comparison below would
  // prove nothing about it.
  ASSERT_TRUE(ours.frame.dense());
  {
    // The block ends the painter before the image is read.
    QPainter p(&ours.image);
    ours.frame.setCanvas(&p);
    tn::paintLine(ours.frame, v->data(), color, 1.4, false, &v->mm());
  }
  ASSERT_TRUE(tn::buildLinePath(qt.frame, v->data(), &v->mm()));
  {
    QPainter p(&qt.image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(qt.frame.linePath);
  }
  // Leaves out 20 bars, or 2 px, at both ends, where the line starts and stops inside a column.
  const int x0 = static_cast<int>(std::ceil(ours.frame.x(20))), x1 = static_cast<int>(ours.frame.x(3980));
  const int jump = static_cast<int>(std::round(ours.frame.x(3000)));
  for (int x = x0; x < x1; ++x) {
    if (std::abs(x - jump) <= 1) continue;
    // The jump's own columns: every row between the noise's top and the new level holds the line.
    const double o = ours.column(x), q = qt.column(x);
    ASSERT_GE(o, 0.75) << "column " << x << " (the stroke covers " << q << ")";
    ASSERT_LE(o, q + 0.3) << "column " << x;
  }
  // The new level lies at y = 39.5 and the top of the noise, 118, at y = 82, so rows 41 to 81 are
  // crossed by the jump alone.
  const int top = static_cast<int>(std::ceil(200 - 160.5)), bottom = static_cast<int>(200 - 100 - 18);
  for (int y = top + 1; y < bottom; ++y) {
    int most = 0;
    // The jump may land on any of five columns; a row counts as covered when one of them is at
    // least half opaque.
    for (int x = jump - 2; x <= jump + 2; ++x) most = std::max(most, qAlpha(ours.image.pixel(x, y)));
    EXPECT_GE(most, 128) << "row " << y;
  }

  // Not dense (1.2 px a bar, narrower than the line): the path's own segments, pixel for pixel.
  std::vector<double> z(300);
  for (size_t i = 0; i < z.size(); ++i) z[i] = 100 + ((i % 2) ? 9.0 : -9.0) + static_cast<double>(i % 5);
  v->load(z);
  Canvas sparse(1.2), direct(1.2);
  for (Canvas* c : {&sparse, &direct}) c->view(300);
  ASSERT_FALSE(sparse.frame.dense());
  {
    QPainter p(&sparse.image);
    sparse.frame.setCanvas(&p);
    tn::paintLine(sparse.frame, v->data(), color, 1.4, false, &v->mm());
  }
  ASSERT_TRUE(tn::buildLinePath(direct.frame, v->data(), &v->mm()));
  std::vector<QLineF> segs;
  // A segment joins a line element to the element before it. Move elements are skipped, so two
  // runs separated by a gap are not joined.
  for (int i = 1; i < direct.frame.linePath.elementCount(); ++i)
    if (direct.frame.linePath.elementAt(i).isLineTo())
      segs.emplace_back(direct.frame.linePath.elementAt(i - 1), direct.frame.linePath.elementAt(i));
  {
    QPainter p(&direct.image);
    ASSERT_TRUE(tn::detail::drawSegments(p, segs, color.rgba(), 1.4));
  }
  EXPECT_EQ(sparse.image, direct.image);
}

TEST(ValueKinds, RangesLegendsAndLastValues) {
  Scene sc(10);
  auto vals = std::make_shared<TnValues>();
  vals->load(std::vector<double>{5, 7, 9});
  TnBaseline base(vals, "P&L");
  // A baseline's range takes in zero even though the values run from 5 to 9.
  EXPECT_EQ(base.range(0, 2).min, 0);
  EXPECT_EQ(base.range(0, 2).max, 9);
  auto neg = std::make_shared<TnValues>();
  neg->load(std::vector<double>{kNaN, kNaN});
  EXPECT_EQ(TnBaseline(neg, "x").range(0, 1).max, 0);
  EXPECT_TRUE(std::isnan(TnLine(neg, "x").lastValue()));
  auto last = std::make_shared<TnValues>();
  last->load(std::vector<double>{1, 2, kNaN});
  // A line looks back past trailing NaNs to the last real number, while a baseline, two lines
  // down, reports the NaN itself.
  EXPECT_EQ(TnLine(last, "x").lastValue(), 2);
  EXPECT_TRUE(std::isnan(TnBaseline(last, "x").lastValue()));

  // Histogram colours for 1, 2, 1.5, −1, −3.
  auto h = std::make_shared<TnValues>();
  h->load(std::vector<double>{1, 2, 1.5, -1, -3});
  TnHistogram hist(h, "MOM");
  const QColor up = sc.theme.up, down = sc.theme.down;
  // 1.5 is positive but lower than the 2 before it, so its colour is faded. −3 lies further below
  // zero than −1 and keeps the full colour.
  const QColor want[] = {up, up, TnTokens::alpha(up, 0.45), down, down};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hist.columnColor(sc.frame, i, h->at(i)), want[i]) << i;
  // Dense slots −5/3 and −3/3.
  auto d = std::make_shared<TnValues>();
  d->load(std::vector<double>{-5, 3, -3, 3});
  TnHistogram dh(d, "d");
  Scene ds(0.5);
  ds.view(4);
  // Twenty units over 200 px make 10 px a unit, which puts −5 at y = 150 and 3 at y = 70.
  ds.ps.low = -10;
  ds.ps.high = 10;
  dh.paint(ds.frame);
  const auto r = ds.rects();
  // At half a pixel per bar the four values share two slots, with one rect for each.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NEAR(r[0].bounds.bottom(), ds.frame.y(-5), 1e-3);
  EXPECT_NEAR(r[1].bounds.top(), ds.frame.y(3), 1e-3);

  // Volume widths.
  auto b = bars({{1, 2, 0.5, 1.5}, {1.5, 2, 1, 1}});
  for (auto [s, w] : {std::pair{0.5, 1.0}, std::pair{10.0, 7.0}}) {
    Scene vs(s);
    vs.view(2);
    TnVolume vol(b, "Vol", 0.2);
    vol.paint(vs.frame);
    ASSERT_FALSE(vs.rects().empty());
    EXPECT_DOUBLE_EQ(vs.rects()[0].bounds.width(), w) << s;
    // Volume gives no price range; its figures of 100 must not be mistaken for prices.
    EXPECT_TRUE(std::isnan(vol.range(0, 1).min));
  }

  // Band colours and legend.
  auto ask = std::make_shared<TnValues>(), bid = std::make_shared<TnValues>();
  ask->load(std::vector<double>{10.5, 11});
  bid->load(std::vector<double>{10, 10.25});
  TnBand q(ask, bid, "Bid / ask");
  EXPECT_EQ(q.upperEdge(sc.frame), sc.theme.warm);
  EXPECT_EQ(q.lowerEdge(sc.frame), sc.theme.cool);
  std::vector<TnLegendItem> items;
  TnLegendSink sink{items};
  q.legend(1, sc.frame, sink);
  ASSERT_EQ(sink.count, 3);
  EXPECT_EQ(items[0].label, "Bid");
  EXPECT_EQ(items[1].value, "11.00");
  EXPECT_EQ(items[2].label, "Spread");
  // The spread is upper minus lower at that bar: 11 − 10.25 = 0.75.
  EXPECT_EQ(items[2].value, "0.75");
  // With quotes off the spread row goes away. Fully transparent edges are not stroked, and their
  // legend rows take the band's own colour instead.
  TnBand study(ask, bid, "Env", {.upperLabel = "Up", .lowerLabel = "Low", .upperColor = QColor(0, 0, 0, 0),
                                 .lowerColor = QColor(0, 0, 0, 0), .quotes = false});
  sink.count = 0;
  study.legend(1, sc.frame, sink);
  ASSERT_EQ(sink.count, 2);
  EXPECT_EQ(items[0].color, study.colorOf(sc.frame));
  Scene bs(10);
  bs.view(2);
  study.paint(bs.frame);
  EXPECT_EQ(bs.dev.of(RecordedOp::path).size(), 1u);  // only the fill

  // Dots: diameters 2, 3.5, 4.
  for (auto [s, dia] : {std::pair{5.0, 2.0}, std::pair{10.0, 3.5}, std::pair{12.0, 4.0}}) {
    Scene dsc(s);
    dsc.view(3);
    TnLine dots(vals, "Dots", {.width = 1.5, .dots = true});
    dots.paint(dsc.frame);
    const auto pts = dsc.dev.of(RecordedOp::point);
    ASSERT_EQ(pts.size(), 3u);
    // The expected diameters fit 0.35 of the spacing, held between 2 and 4: a spacing of 5 gives
    // 1.75, raised to 2, and 12 gives 4.2, cut to 4.
    EXPECT_DOUBLE_EQ(pts[0].penWidth, dia) << s;
  }
}

TEST(Markers, StackingLabelsLegendAndOrder) {
  auto b = bars({{100, 120, 80, 110}, {110, 130, 90, 100}, {100, 110, 95, 100}});
  TnMarkers m(b, "Fills");
  const double t1 = b->time(1);
  // The three circles are 1 ms apart and none but the first is exactly on a bar's time, yet all
  // belong to bar 1 and so have to stack.
  m.addAll({{t1, {}, TnMarkerKind::signal, TnMarkerShape::circle, TnMarkerPlace::aboveBar, "", "", 1.0},
            {t1 + 1, {}, TnMarkerKind::signal, TnMarkerShape::circle, TnMarkerPlace::aboveBar, "", "second", 1.0},
            {t1 + 2, {}, TnMarkerKind::signal, TnMarkerShape::circle, TnMarkerPlace::aboveBar, "lbl", "", 1.0},
            {b->time(0) - 5, 90.0, TnMarkerKind::buy, TnMarkerShape::arrowUp, TnMarkerPlace::atPrice, "B 100",
             "Bought 100 @ 90.00", 1.0},
            {NAN, 1.0, TnMarkerKind::sell, TnMarkerShape::arrowDown, TnMarkerPlace::atPrice, "", "", 1.0}});
  Scene sc(10);
  sc.view(3);
  m.paint(sc.frame);
  // Circles of radius 0.8 r = 4 centred 11, 24 and 37 px above the bar's high.
  std::vector<double> centres;
  // Picks the circles by their width of 8, twice the radius, since other shapes are recorded as
  // paths too. The distance is measured upwards from bar 1's high of 130.
  for (const auto& op : sc.dev.of(RecordedOp::path))
    if (std::fabs(op.bounds.width() - 8) < 1e-6) centres.push_back(sc.frame.y(130) - op.bounds.center().y());
  ASSERT_EQ(centres.size(), 3u);
  // Neighbouring centres are 13 px apart, which leaves 5 px between circles 8 px wide.
  EXPECT_NEAR(centres[0], 11, 1e-6);
  EXPECT_NEAR(centres[1], 24, 1e-6);
  EXPECT_NEAR(centres[2], 37, 1e-6);
  // The marker before the first bar is on bar 0; the NaN one is on no bar and last in the list.
  ASSERT_EQ(m.at(0).size(), 1u);
  EXPECT_EQ(m.markers().back().bar, -1);
  EXPECT_EQ(m.at(1).size(), 3u);
  std::vector<TnLegendItem> items;
  TnLegendSink sink{items};
  m.legend(1, sc.frame, sink);
  ASSERT_EQ(sink.count, 3);
  EXPECT_EQ(items[0].label, "Signal");
  EXPECT_EQ(items[1].value, "second");
  EXPECT_EQ(items[2].value, "lbl");  // an empty tooltip shows the label
  // Markers add nothing to the price range, not even the one placed at 90.
  EXPECT_TRUE(std::isnan(m.range(0, 2).max));
  EXPECT_EQ(toString(TnMarkerKind::buy), "TnMarkerKind.buy");
  // Labels only from 4 px per bar.
  for (double s : {3.9, 4.0}) {
    Scene ls(s);
    ls.view(3);
    int labels = 0;
    // The recorder hears of text drawn through the cache. Only "B 100" is counted, because another
    // marker carries a label as well.
    ls.cache.setRecorder([&](const QString& text, uint64_t, QPointF, QSizeF) { labels += text == "B 100"; });
    m.paint(ls.frame);
    EXPECT_EQ(labels, s >= 4 ? 1 : 0) << s;
  }
}

TEST(Markers, BaseSizes) {
  struct Case {
    double spacing, size, r;
  };
  // The radii fit half the spacing held between 4 and 7, and the marker's size is applied after
  // that: 0.7 × 4 = 2.8 may fall below the lower limit.
  for (const Case& c : {Case{4, 1, 4}, Case{20, 1, 7}, Case{4, 0.7, 2.8}, Case{20, 0.7, 4.9}}) {
    auto b = bars({{100, 120, 80, 110}});
    TnMarkers m(b, "m");
    m.addAll({{b->time(0), {}, TnMarkerKind::buy, TnMarkerShape::diamond, TnMarkerPlace::belowBar, "", "", c.size}});
    Scene sc(c.spacing);
    sc.view(1);
    m.paint(sc.frame);
    const auto paths = sc.dev.of(RecordedOp::path);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NEAR(paths[0].bounds.width(), 2 * c.r, 1e-6) << c.spacing << " " << c.size;
  }
}

}  // namespace
