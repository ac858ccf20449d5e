// Renderer, overlay and snapshot: recorded operations, recorded texts and pixel probes of real renders.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <cmath>

#include "tn_charts/markers.h"
#include "tn_charts/render.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_charts/testing/recording_device.h"
#include "ui_testing.h"

namespace {

using tn::testing::RecordedOp;
using tn::testing::RecordingDevice;

// One drawn text as the cache's recorder reports it. The tests recognise what a text is for by its
// style number and its position.
struct Text {
  QString text;
  uint64_t style;
  QPointF at;
  QSizeF size;
};

// Bundles bars, controller and recordings for one test. Build it first, then call price() if
// candles are wanted: until then the candles pointer is null.
struct Chart {
  explicit Chart(int n = 300, bool daily = true, std::optional<int> initial = 120) {
    tnt::prepareDesignSystem();
    tn::testing::ChartData d = daily ? tn::testing::dailyBars(n, 3) : tn::testing::minuteBars(n, 3);
    bars = tn::testing::loadBars(d);
    c = std::make_unique<TnChartController>(bars);
    c->initialBars = initial;
  }
  TnChartPane& price() {
    auto& p = c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.2}), "XYZ", {.id = "price"});
    candles = p.add(std::make_shared<TnCandles>(bars, "XYZ"));
    return p;
  }
  std::vector<Text> paint(QSizeF size, const TnChartTheme& th, double dpr, bool overlay = false) {
    c->layout(size);
    texts.clear();
    // The recorder writes into this object and stays installed after the call. The Chart must
    // therefore stay where it is in memory, and a later render() would append its texts to the
    // list as well.
    c->renderer().texts().setRecorder(
        [&](const QString& t, uint64_t s, QPointF at, QSizeF sz) { texts.push_back({t, s, at, sz}); });
    // A new device replaces the previous one, so the operations a test reads belong to the latest
    // paint alone. It is kept as a member because tests look at it after the painter is gone.
    dev = std::make_unique<RecordingDevice>(size.toSize(), dpr);
    QPainter p(dev.get());
    c->renderer().paintBase(p, size, th, dpr);
    // The overlay goes over the base in the same painter, so its texts follow the base's texts in
    // the list.
    if (overlay) c->renderer().paintOverlay(p, size, th);
    return texts;
  }
  // Paints base and overlay into a real image for tests that look at pixels, where paint() above
  // records operations instead.
  QImage render(QSizeF size, const TnChartTheme& th, double dpr) {
    c->layout(size);
    QImage img = tnChartImage(size, dpr);
    QPainter p(&img);
    c->renderer().paintBase(p, size, th, dpr);
    c->renderer().paintOverlay(p, size, th);
    return img;
  }
  std::shared_ptr<TnBars> bars;
  std::unique_ptr<TnChartController> c;
  std::shared_ptr<TnCandles> candles;
  std::vector<Text> texts;
  std::unique_ptr<RecordingDevice> dev;
};

const TnChartTheme& dark() { return TnChartTheme::darkSet(); }

TEST(Renderer, GridAndPriceLabelsKeepClearOfThePaneEdges) {
  Chart ch;
  TnChartPane& p = ch.price();
  ch.paint({858, 400}, dark(), 1);
  const QRectF P = p.plotRect;
  auto* st = ch.c->renderer().styles();
  int labels = 0;
  for (const Text& t : ch.texts) {
    // A price label is recognised by the axis text style together with its left edge 8 px right of
    // the plot, which keeps out other texts of the same style.
    if (t.style != st->axisText.number() || t.at.x() != P.right() + 8) continue;
    const double centre = t.at.y() + t.size.height() / 2;
    // The label's centre must stay 7 px inside the pane. The half pixel is slack for the rounding
    // of text positions.
    EXPECT_GE(centre, P.top() + 7 - 0.5);
    EXPECT_LE(centre, P.bottom() - 7 + 0.5);
    ++labels;
  }
  EXPECT_GE(labels, 3);
  for (const auto& op : ch.dev->of(RecordedOp::rect)) {
    // A height above 1.01 marks a vertical grid line, to which the limits at the pane's top and
    // bottom do not apply.
    if (op.color != dark().grid || op.bounds.height() > 1.01) continue;  // horizontal grid rows
    EXPECT_GE(op.bounds.top(), P.top() + 2 - 1);
    EXPECT_LE(op.bounds.top(), P.bottom() - 2);
  }
  // A stats sample per base paint.
  EXPECT_EQ(ch.c->stats().count, 1);
}

TEST(Renderer, TimeLabelsAreSpacedAndGapLinesNeedRoom) {
  Chart ch(3900, false, std::nullopt);  // ten days of minute bars, all visible: no gap lines below 2 px
  ch.price();
  auto texts = ch.paint({1440, 500}, dark(), 1);
  double prevEnd = -1e9;
  const double plot = ch.c->timeScale().width;
  int labels = 0;
  for (const Text& t : texts) {
    // The time axis is the lowest 22 px of the chart, so a text starting higher belongs to
    // something else.
    if (t.at.y() < 500 - 22) continue;
    EXPECT_GE(t.at.x(), 2 - 0.5);
    // Neighbouring labels need a gap of 6 px, less 1 px for rounding. The check relies on the
    // labels being recorded from left to right, and the starting value of −1e9 lets the first one
    // pass.
    EXPECT_GE(t.at.x(), prevEnd + 6 - 1);
    EXPECT_LE(t.at.x() + t.size.width(), plot + 0.5);
    prevEnd = t.at.x() + t.size.width();
    ++labels;
  }
  EXPECT_GE(labels, 5);
  // Counts rectangles in the gap line's colour. It reads the device through the chart on each
  // call, so it describes the paint that came last.
  auto gaps = [&] {
    int n = 0;
    for (const auto& op : ch.dev->of(RecordedOp::rect)) n += op.color == dark().gapLine;
    return n;
  };
  EXPECT_EQ(gaps(), 0);
  // With a plot of about 1382 px, 3900 bars get about 0.35 px each, and eight times that is about
  // 2.8 px, past the 2 px limit.
  ch.c->zoom(8, plot);  // about 2.8 px per bar: a day boundary in view
  ch.paint({1440, 500}, dark(), 1);
  EXPECT_GT(gaps(), 0);
}

TEST(Renderer, TagsOnlyForCandlesAndBaselinesWithContrastingText) {
  Chart ch;
  TnChartPane& p = ch.price();
  auto v = std::make_shared<TnValues>();
  for (int i = 0; i < 300; ++i) v->set(i, ch.bars->close()[i]);
  // The line ends on the same close as the candles. If lines had a tag too, the count below would
  // be two.
  p.add(std::make_shared<TnLine>(v, "Close"));
  ch.candles->decimals = 3;
  ch.paint({858, 400}, dark(), 1);
  auto* st = ch.c->renderer().styles();
  int tags = 0;
  for (const Text& t : ch.texts) {
    // The tag's text comes in a dark and a light style, so both numbers have to be accepted.
    if (t.style != st->tagDark.number() && t.style != st->tagLight.number()) continue;
    ++tags;
    EXPECT_EQ(t.text, QString::fromStdString(tn::formatPrice(3, ch.bars->close()[299])));
  }
  EXPECT_EQ(tags, 1);
  // The dashed last-price line at 55 %.
  int dashes = 0;
  // The dashes are recognised by their alpha: 55 % of 255 is 140.
  for (const auto& op : ch.dev->of(RecordedOp::line)) dashes += op.color.alpha() == 140;
  EXPECT_GT(dashes, 50);
  EXPECT_GT(tn::detail::relativeLuminance(QColor(0xF2, 0xF4, 0xF7)), 0.45);
  EXPECT_LT(tn::detail::relativeLuminance(QColor(0x2A, 0x32, 0x40)), 0.45);
}

TEST(Renderer, PriceAxisWidensOnceAfterThePaintAndNeverNarrows) {
  Chart ch;
  // Prices around 1e9 need labels of ten digits and two decimals, which do not fit the initial
  // axis width of 58 px.
  auto& p = ch.c->addPane(TnPriceScale({.fixedMin = 1e9, .fixedMax = 1e9 + 5000}), "");
  auto v = std::make_shared<TnValues>();
  for (int i = 0; i < 300; ++i) v->set(i, 1e9 + i);
  p.add(std::make_shared<TnLine>(v, "Big", TnLine::Options{.decimals = 2}));
  ch.paint({858, 400}, dark(), 1);
  const double widened = ch.c->priceAxisWidth;
  EXPECT_GT(widened, 58);
  // The plot is still 858 − 58 = 800 px wide although the wider axis is already recorded. The new
  // width reaches the layout through the event loop, so the frame being painted keeps one
  // consistent geometry.
  EXPECT_DOUBLE_EQ(ch.c->timeScale().width, 800);  // not during the paint
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(ch.c->timeScale().width, 858 - widened);
  // The labels are now as short as a price between 1 and 2. The axis must keep its width all the
  // same, or the plot would jump back and forth while scrolling.
  p.priceScale.fixedMin = 1;
  p.priceScale.fixedMax = 2;
  ch.paint({858, 400}, dark(), 1);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(ch.c->priceAxisWidth, widened);
}

TEST(Renderer, ThemeSwitchClearsTheTextCache) {
  Chart ch;
  ch.price();
  ch.paint({858, 400}, dark(), 1);
  const int64_t misses = ch.c->renderer().texts().misses();
  ch.paint({858, 400}, dark(), 1);
  EXPECT_EQ(ch.c->renderer().texts().misses(), misses);  // a steady frame lays out nothing
  // The other theme brings other text styles, so the texts have to be laid out again and the miss
  // count rises.
  ch.paint({858, 400}, TnChartTheme::forTokens(TnTokens::lightSet()), 1);
  EXPECT_GT(ch.c->renderer().texts().misses(), misses);
  EXPECT_EQ(ch.c->theme(), &TnChartTheme::forTokens(TnTokens::lightSet()));
}

// Throws from paint, range and legend, so that a single series tries the different places where
// the renderer calls into a series.
class Broken : public TnChartSeries {
 public:
  Broken() : TnChartSeries("broken") {}
  TnSeriesKind kind() const override { return TnSeriesKind::other; }
  void paint(tn::TnFrame&) override { throw std::runtime_error("no paint"); }
  TnRange range(int64_t, int64_t) const override { throw std::runtime_error("no range"); }
  void legend(int64_t, tn::TnFrame&, TnLegendSink&) override { throw std::runtime_error("no legend"); }
  std::vector<std::shared_ptr<TnData>> sources() const override { return {}; }
};
// Throws a logic error where the series throws runtime errors, so the renderer has to catch more
// than one exception type.
class BrokenLayer : public TnChartLayer {
 public:
  void paint(TnChartController&, QPainter&, QSizeF) override { throw std::logic_error("layer"); }
};

TEST(Renderer, AFailingSeriesOrLayerLeavesTheRestOfTheFrame) {
  Chart ch;
  TnChartPane& p = ch.price();
  p.add(std::make_shared<Broken>());
  ch.c->addLayer(std::make_shared<BrokenLayer>());
  ch.c->setCrosshair(QPointF(400, 100));
  ch.paint({858, 400}, dark(), 1, true);
  // The second paint shows that the renderer still works after a frame with failures. The
  // operations and texts checked below come from this one, while the failure count covers both.
  ch.paint({858, 400}, dark(), 1, true);
  EXPECT_GT(ch.c->renderer().failures(), 3);
  int bodies = 0;
  // The candles share the pane with the failing series, so finding their bodies proves that the
  // exception stopped one series and not the pane.
  for (const auto& op : ch.dev->of(RecordedOp::rect)) bodies += op.color == dark().up || op.color == dark().down;
  EXPECT_GT(bodies, 50);
  int legend = 0;
  for (const Text& t : ch.texts) legend += t.text == "O";
  EXPECT_GE(legend, 1);
}

TEST(Overlay, CompactAndTallLegends) {
  // Heights on both sides of the switch at 260 px. The time axis takes 22 px of the layout, hence
  // the h + 22 below.
  for (double h : {259.0, 260.0}) {
    Chart ch;
    TnChartPane& p = ch.price();
    p.add(std::make_shared<TnVolume>(ch.bars, "Vol", 0.2));
    ch.paint({858, h + 22}, dark(), 1, true);
    double oY = -1, volY = -1;
    for (const Text& t : ch.texts) {
      if (t.text == "O") oY = t.at.y();
      if (t.text == "Vol") volY = t.at.y();
    }
    ASSERT_GE(oY, 0);
    ASSERT_GE(volY, 0);
    if (h < 260) {
      // In a low pane the volume's legend stands on the same row as the candles' legend; from 260
      // px on it gets a row of its own, 16 px lower.
      EXPECT_EQ(oY, volY);
    } else {
      EXPECT_EQ(volY, oY + 16);
    }
  }
}

TEST(Overlay, KeyboardCrosshairDrawsNoPriceTagOrTooltip) {
  Chart ch;
  ch.price();
  ch.c->layout({858, 400});
  ch.c->stepCrosshair(-3);
  // The lambda is called on the spot and paints before it asks for the styles, so the pointer
  // belongs to the theme that was just painted.
  auto* st = [&] {
    ch.paint({858, 400}, dark(), 1, true);
    return ch.c->renderer().styles();
  }();
  int timeTags = 0, priceTags = 0, tooltip = 0;
  for (const Text& t : ch.texts) {
    timeTags += t.style == st->timeTag.number();
    // The last price has a tag of its own on the axis, in what may be the same style. It is left
    // out by its text, so the count covers a tag made by the crosshair.
    priceTags += t.style == st->tagLight.number() && t.at.y() < 300 && t.text.size() > 0 &&
                 t.text != QString::fromStdString(tn::formatPrice(2, ch.bars->close()[299]));
    tooltip += t.style == st->tipTitle.number();
  }
  EXPECT_EQ(timeTags, 1);
  EXPECT_EQ(priceTags, 0);
  EXPECT_EQ(tooltip, 0);
  // A crosshair set from a point, unlike one moved by steps, brings the tooltip back. This proves
  // that the zero above was not due to a tooltip that cannot appear.
  ch.c->setCrosshair(QPointF(100, 100));
  ch.paint({858, 400}, dark(), 1, true);
  tooltip = 0;
  for (const Text& t : ch.texts) tooltip += t.style == st->tipTitle.number();
  EXPECT_EQ(tooltip, 1);
}

TEST(Overlay, TooltipFlipsNearTheEdges) {
  Chart ch;
  ch.price();
  // Returns where the tooltip's title was drawn for a crosshair at the given point, or (−1, −1) if
  // there was none.
  auto header = [&](QPointF at) {
    ch.c->layout({858, 400});
    ch.c->setCrosshair(at);
    ch.paint({858, 400}, dark(), 1, true);
    for (const Text& t : ch.texts)
      if (t.style == ch.c->renderer().styles()->tipTitle.number()) return t.at;
    return QPointF(-1, -1);
  };
  const QPointF normal = header({100, 100});
  // With room on both sides the title starts 24 px right of and below the pointer: 100 + 16 + 8 =
  // 124.
  EXPECT_EQ(normal, QPointF(100 + 16 + 8, 100 + 16 + 8));
  const QPointF right = header({790, 100});
  EXPECT_LT(right.x(), 790);
  const QPointF bottom = header({100, 370});
  EXPECT_LT(bottom.y(), 370);
  // Flipping upwards must not push the tooltip out at the top, so the title keeps at least 12 px
  // from the edge.
  EXPECT_GE(bottom.y(), 4 + 8);
  // The time tag stays inside the plot at the left edge.
  ch.c->setCrosshair({0.2, 100});
  ch.paint({858, 400}, dark(), 1, true);
  for (const Text& t : ch.texts)
    if (t.style == ch.c->renderer().styles()->timeTag.number()) {
      EXPECT_GE(t.at.x(), 7 - 0.5);
    }
}

TEST(Snapshot, PngAtTwiceTheSizeAndItsErrors) {
  Chart ch;
  ch.price();
  // Without a layout there is no size to render. The error arrives inside a future that is already
  // finished and is thrown again by result(), not by the call itself.
  QFuture<QByteArray> early = ch.c->snapshotPng(dark());
  ASSERT_TRUE(early.isFinished());
  try {
    early.result();
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "the chart has not been laid out");
  }
  ch.c->layout({858, 400});
  ch.render({858, 400}, dark(), 1);
  QFuture<QByteArray> f = ch.c->snapshotPng(dark());
  QImage img;
  ASSERT_TRUE(img.loadFromData(f.result(), "PNG"));
  EXPECT_EQ(img.size(), QSize(1716, 800));
  // The snapshot renders through the same frame at a ratio of 2. Leaving that value behind would
  // make the next screen paint snap to the wrong pixels.
  EXPECT_EQ(ch.c->renderer().frame()->dpr, 1.0);  // restored
  // Twice 1e6 is 2,000,000 pixels a side, or 4 × 10^12 in all, which no image can hold. The
  // failure has to come back as an error that names the size.
  ch.c->layout({1e6, 1e6});
  try {
    ch.c->snapshotPng(dark()).result();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no memory for a 2000000 × 2000000 image"), std::string::npos);
  }
}

class Pixels : public ::testing::TestWithParam<tnt::Look> {};

TEST_P(Pixels, GridCandlesWicksAndAxisStrip) {
  const tnt::Look look = GetParam();
  const TnChartTheme& th = TnChartTheme::forTokens(look.tokens());
  for (int spacingCase = 0; spacingCase < 2; ++spacingCase) {
    Chart ch(300, true, spacingCase == 0 ? 80 : 40);  // about 10 px and 19 px per bar
    TnChartPane& p = ch.price();
    const QImage img = ch.render({858, 400}, th, look.dpr);
    const double dpr = look.dpr;
    const QRectF P = p.plotRect;
    // The price-axis strip is the background.
    EXPECT_TRUE(tnt::exact(tnt::at(img, P.right() + 3, P.top() + 3), th.bg));
    // A horizontal grid row in `grid`, found in a column between bars.
    const tn::TnFrame& f = *ch.c->renderer().frame();
    (void)f;
    int gridRows = 0;
    // The column lies 2 px inside the plot's right edge, where no candle covers the grid rows.
    const int gx = static_cast<int>((P.right() - 2) * dpr);
    for (int y = 0; y < img.height(); ++y) gridRows += img.pixelColor(gx, y) == th.grid;
    EXPECT_GT(gridRows, 2);
    // The last candle body in up or down; its wick 1 device pixel wide below 12 px, 1 logical px from 12 px.
    const int64_t i = ch.bars->count() - 1;
    const TnTimeScale& ts = ch.c->timeScale();
    // Repeats the renderer's rounding to device pixels, so the probes hit the candle's centre
    // column and not its neighbour.
    const double x = std::round(ts.xOf(static_cast<double>(i)) * dpr) / dpr;
    const double o = ch.bars->open()[i], c = ch.bars->close()[i], hi = ch.bars->high()[i];
    const QColor body = c >= o ? th.up : th.down;
    const double mid = P.top() + p.priceScale.yOf((o + c) / 2);
    // A body of 4 px or less is not probed, since its middle could fall on an edge pixel.
    if (std::fabs(p.priceScale.yOf(o) - p.priceScale.yOf(c)) > 4) {
      EXPECT_TRUE(tnt::exact(tnt::at(img, x + 0.5 / dpr, mid), body));
    }
    const double wickY = P.top() + (p.priceScale.yOf(hi) + p.priceScale.yOf(std::max(o, c))) / 2;
    if (p.priceScale.yOf(std::max(o, c)) - p.priceScale.yOf(hi) > 3) {
      int wide = 0;
      // Looks at nine device pixels around the wick and counts those that differ clearly from the
      // background. At dpr 2 the count is 1 below 12 px per bar and 2 from there on.
      for (int dx = -4; dx <= 4; ++dx) {
        const QColor px = img.pixelColor(static_cast<int>(std::floor(x * dpr)) + dx, static_cast<int>(wickY * dpr));
        wide += tnt::channelDistance(px, th.bg) > 10;
      }
      EXPECT_EQ(wide, ts.spacing >= 12 ? static_cast<int>(dpr) : 1) << ts.spacing;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, Pixels, tnt::allLooks(), tnt::lookName);

}  // namespace

// A kept image brought up to date after the last bar changed must be the image a whole paint makes; any other
// change makes the part paint decline.
class KeptImage : public ::testing::TestWithParam<double> {};

// A translucent wash over the price plot, drawn above the last-price line: rows copied from under the line
// must get it again, once.
class Wash : public TnChartLayer {
 public:
  explicit Wash(TnChartPane& pane) : pane_(pane) {}
  void paint(TnChartController&, QPainter& p, QSizeF) override {
    p.fillRect(pane_.plotRect.adjusted(0, 8, 0, -8), QColor(90, 160, 255, 40));
  }
  // True fits this layer, because its fill depends on the pane's rectangle and not on any bar.
  bool tailSafe() const override { return true; }

 private:
  // Held by reference and not owned, so the pane has to outlive the layer.
  TnChartPane& pane_;
};

TEST_P(KeptImage, ALastBarChangeRepaintsOnlyWhatItReaches) {
  const double dpr = GetParam();
  const QSizeF size(700, 420);
  // On a plot of about 640 px, 40 bars get some 16 px each, while 6000 bars put about nine into
  // one pixel.
  for (const int bars : {40, 6000}) {  // wide bars, and dense slots of several bars a pixel column
    SCOPED_TRACE(bars);
    Chart ch(bars, false, bars);
    TnChartPane& price = ch.price();
    // A copy of the closes from before the ticks. The averages and the momentum are computed from
    // it, and its last value is the price that the loop returns to.
    std::vector<double> close(ch.bars->close().data(), ch.bars->close().data() + ch.bars->count());
    auto mid = tn::testing::values(tn::testing::movingAverage(close, 5));
    std::vector<double> up = tn::testing::movingAverage(close, 5), down = up;
    for (double& v : up) v += 0.8;
    for (double& v : down) v -= 0.8;
    auto upper = tn::testing::values(up), lower = tn::testing::values(down);
    auto mom = tn::testing::values(tn::testing::momentum(close, 3));
    price.add(std::make_shared<TnVolume>(ch.bars, "Vol", 0.2));
    price.add(std::make_shared<TnBand>(upper, lower, "Band"));
    price.add(std::make_shared<TnLine>(mid, "Mid"));
    TnChartPane& lower2 = ch.c->addPane(TnPriceScale(), "Momentum", {.id = "mom"});
    lower2.add(std::make_shared<TnBaseline>(mom, "Mom"));
    lower2.add(std::make_shared<TnHistogram>(mom, "Hist"));
    ch.c->addLayer(std::make_shared<Wash>(price));
    ch.c->layout(size);
    ch.c->repaint();  // the panes were added after the first layout
    ch.c->layout(size);

    QImage kept = tnChartImage(size, dpr);
    // Paints everything into a new image. With keep set, the renderer remembers this paint as the
    // state that the next part paint starts from; the comparison image passes false so that it
    // does not disturb that state.
    const auto whole = [&](QImage& img, bool keep) {
      img = tnChartImage(size, dpr);
      QPainter p(&img);
      ch.c->renderer().paintBase(p, size, dark(), dpr, keep);
    };
    // Paints over the kept image itself and returns false if the renderer declines, in which case
    // a whole paint is needed.
    const auto part = [&] {
      QPainter p(&kept);
      return ch.c->renderer().paintBasePart(p, size, dark(), dpr);
    };
    mom->set(ch.bars->count() - 1, 0);  // inside the momentum's range, which then stays while it moves
    whole(kept, true);
    // The priceAxisWidth may widen after the first paint: settle it.
    ch.c->layout(size);
    whole(kept, true);

    const int64_t n = ch.bars->count();
    const double t = ch.bars->time(n - 1), last = close.back();
    const double lo = *std::min_element(close.end() - std::min<int64_t>(n, 40), close.end());
    const double hi = *std::max_element(close.end() - std::min<int64_t>(n, 40), close.end());
    // Prices inside the visible range, so no scale moves: small steps, and jumps that move the last-price line.
    const double momLow = mom->mm().range(0, n - 2).min, momHigh = mom->mm().range(0, n - 2).max;
    int step = 0, copied = 0;
    // A small step, a jump to 30 % of the recent range, one to 75 %, and the way back. In this
    // loop the name price means the number and hides the pane.
    for (const double price : {last + 0.01, lo + 0.3 * (hi - lo), hi - 0.25 * (hi - lo), last}) {
      SCOPED_TRACE(price);
      // The same time as the last bar updates that bar in place. The series derived from it have
      // to be given their last value by hand.
      ch.bars->tick(t, price, 5);
      mid->set(n - 1, price);
      upper->set(n - 1, price + 0.05 * (hi - lo));
      lower->set(n - 1, price - 0.05 * (hi - lo));
      mom->set(n - 1, (step++ % 2 == 0 ? momLow : momHigh) * 0.5);
      // Only accepted while nothing but the last bar changed (the scales stay).
      if (!part()) {
        ADD_FAILURE() << "the part paint declined a last-bar change";
        // Starts again from a whole paint, so that one refusal does not spoil the remaining
        // prices.
        whole(kept, true);
        continue;
      }
      // A moved line's rows left of the repainted columns are copied, never painted again.
      EXPECT_NE(ch.c->renderer().lastLines(), TnRenderer::LastLines::painted);
      copied += ch.c->renderer().lastLines() == TnRenderer::LastLines::copied;
      QImage fresh;
      whole(fresh, false);
      int differ = 0, worst = 0;
      for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x) {
          const QRgb a = kept.pixel(x, y), b = fresh.pixel(x, y);
          if (a == b) continue;
          ++differ;
          // Goes through the four 8-bit channels, alpha included. The worst difference is there to
          // explain a failure; the check itself demands that no pixel differs.
          for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
        }
      EXPECT_EQ(differ, 0) << "worst channel difference " << worst;
    }
    EXPECT_GE(copied, 2);  // the jumps moved the line

    // Declined: a bar before the last changed, any other change, a new bar.
    mom->set(n - 6, 0.5);
    EXPECT_FALSE(part());
    whole(kept, true);
    EXPECT_TRUE(part());  // nothing changed since: the image stands
    ch.c->repaint();
    EXPECT_FALSE(part());
    whole(kept, true);
    // One minute later than the last bar, so this tick adds a bar instead of updating one.
    ch.bars->tick(t + 60'000, last, 1);
    EXPECT_FALSE(part());
  }
}

// At 1.25 and 1.5 a logical pixel does not end on a device pixel, so the borders of the repainted
// columns and copied rows have to be rounded correctly.
INSTANTIATE_TEST_SUITE_P(Scales, KeptImage, ::testing::Values(1.0, 2.0, 1.25, 1.5));
