// tn_chart_gallery --out DIR [--dpr 1|2] [--theme light|dark|both] [--only SHEET]: paints representative charts
// (controllers painted directly, base then overlay) into SHEET-THEME@Nx.png files.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <functional>

#include "tn_charts/markers.h"
#include "tn_charts/mesh.h"
#include "tn_charts/render.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_charts/testing/gallery_run.h"
#include "tn_design_system/tokens.h"

namespace {

using tn::testing::ChartData;

struct Chart {
  std::shared_ptr<TnBars> bars;
  std::unique_ptr<TnChartController> c;
};

// Paints a controller into a panel of the sheet.
void paintChart(QPainter& p, TnChartController& c, QRectF at, const TnChartTheme& theme, double dpr) {
  // The controller paints into an image of its own, so it works from (0, 0) whatever panel it
  // fills; only the last step places the image on the sheet.
  const QSizeF size = at.size();
  c.layout(size);
  QImage img = tnChartImage(size, dpr);
  {
    QPainter q(&img);
    c.renderer().paintBase(q, size, theme, dpr);
  }
  QCoreApplication::processEvents();  // a widened price axis lays out again
  if (c.size() != size || true) {
    QPainter q(&img);
    c.layout(size);
    // The base is painted again over the first pass with the settled layout, and the overlay goes
    // on once, above it.
    c.renderer().paintBase(q, size, theme, dpr);
    c.renderer().paintOverlay(q, size, theme);
  }
  p.drawImage(at.topLeft(), img);
}

// An empty initial leaves initialBars unset, so the controller picks the first view itself.
std::unique_ptr<TnChartController> priceChart(std::shared_ptr<TnBars> bars, std::optional<int> initial) {
  auto c = std::make_unique<TnChartController>(bars);
  c->initialBars = initial;
  return c;
}

// The 0.2 left free at the bottom matches the 0.2 given to TnVolume where volume shares the price
// pane.
TnPriceScale pricePane() { return TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.2}); }
TnPriceScale studyPane() { return TnPriceScale({.topMargin = 0.1, .bottomMargin = 0.1}); }

// The size is in logical pixels. The painter function gets the device pixel ratio as well, because
// the charts paint into images of their own.
struct Sheet {
  QString name;
  QSize size;
  std::function<void(QPainter&, const TnChartTheme&, double)> paint;
};

// Loads the generated data into the bars object that the charts share; the generator has the same
// name, hence the qualified call.
std::shared_ptr<TnBars> dailyBars(int n, uint64_t seed = 7) {
  ChartData d = tn::testing::dailyBars(n, seed);
  return tn::testing::loadBars(d);
}

void stylesSheet(QPainter& p, const TnChartTheme& th, double dpr) {
  // Daily bars with the slow trend taken out (each bar shifted as a whole), so the candles fill the panels.
  ChartData d = tn::testing::dailyBars(180, 8);
  // The average has no finite value until its window of 30 is full, so index 29 holds the first
  // one and the bars before it borrow that value. The data must have at least 30 bars.
  const auto trend = tn::testing::movingAverage(d.close, 30);
  for (size_t i = 0; i < d.close.size(); ++i) {
    // With a trend of 110 and a close of 112 the offset is 10 and the close becomes 102. All four
    // prices move by the same amount, so bodies and wicks keep their size and the series stays
    // around 100.
    const double off = (std::isfinite(trend[i]) ? trend[i] : trend[29]) - 100;
    d.open[i] -= off, d.high[i] -= off, d.low[i] -= off, d.close[i] -= off;
  }
  auto bars = tn::testing::loadBars(d);
  const TnCandleStyle styles[] = {TnCandleStyle::candles, TnCandleStyle::hollow, TnCandleStyle::heikinAshi,
                                  TnCandleStyle::bars, TnCandleStyle::line, TnCandleStyle::area};
  // Heikin-Ashi bars kept in step with the plain bars.
  auto ha = std::make_shared<TnBars>();
  {
    const int64_t n = bars->count();
    std::vector<double> t(n), o(n), h(n), l(n), c(n);
    for (int64_t i = 0; i < n; ++i) {
      const auto k = static_cast<size_t>(i);
      t[k] = bars->time(i);
      // The close averages the plain bar, while the open is the middle of the previous Heikin-Ashi
      // body, so the bars must be built in order. A first bar with open 10, high 14, low 8 and
      // close 12 gives close 11 and open 11, and the next open is then 11.
      c[k] = (bars->open()[i] + bars->high()[i] + bars->low()[i] + bars->close()[i]) / 4;
      o[k] = i == 0 ? (bars->open()[i] + bars->close()[i]) / 2 : (o[k - 1] + c[k - 1]) / 2;
      // The averaged open can lie outside the plain bar's range, so high and low are widened to
      // contain it.
      h[k] = std::max({bars->high()[i], o[k], c[k]});
      l[k] = std::min({bars->low()[i], o[k], c[k]});
    }
    ha->load(t, o, h, l, c);
  }
  for (int i = 0; i < 6; ++i) {
    auto c = priceChart(bars, std::nullopt);
    auto& pane = c->addPane(pricePane(), toString(styles[i]).mid(14));
    auto candles = pane.add(std::make_shared<TnCandles>(bars, "XYZ", styles[i]));
    // Only this style needs the second series; it has the same count and times as the plain bars,
    // so an index means the same bar in both.
    if (styles[i] == TnCandleStyle::heikinAshi) candles->setHeikinAshi(ha);
    // Three columns by two rows: panel 4 lands at x 640, y 360.
    paintChart(p, *c, QRectF((i % 3) * 640, (i / 3) * 360, 640, 360), th, dpr);
  }
}

// The million-bar data, held by shared pointers so that several controllers can use it without
// copies.
struct Million {
  std::shared_ptr<TnBars> bars;
  std::shared_ptr<TnValues> bid, ask;
};
Million& million() {
  // Built on first use and kept for the whole run, so both million sheets, in each theme and at
  // each pixel ratio, reuse it and a run that skips them never pays for it.
  static Million m = [] {
    ChartData d = tn::testing::minuteBars(1'000'000, 11, true);
    Million out;
    out.bid = tn::testing::values(d.bid);
    out.ask = tn::testing::values(d.ask);
    out.bars = tn::testing::loadBars(d);
    return out;
  }();
  return m;
}

std::unique_ptr<TnChartController> millionChart(std::optional<int> initial) {
  Million& m = million();
  auto c = priceChart(m.bars, initial);
  auto& pane = c->addPane(pricePane(), "XYZ  1m", {.id = "price"});
  pane.add(std::make_shared<TnCandles>(m.bars, "XYZ"));
  pane.add(std::make_shared<TnVolume>(m.bars, "Vol", 0.2));
  // The band goes under the candles (series paint in order), so its dense edges do not hide them.
  auto band = std::make_shared<TnBand>(m.ask, m.bid, "Bid / ask");
  pane.add(band);
  // Copies the last entry to the front, then drops the original from the end: candles, volume,
  // band becomes band, candles, volume.
  pane.series.insert(pane.series.begin(), pane.series.back());
  pane.series.pop_back();
  return c;
}

void millionSheet(QPainter& p, const TnChartTheme& th, double dpr) {
  auto c = millionChart(std::nullopt);
  paintChart(p, *c, QRectF(0, 0, 1440, 900), th, dpr);
}

// The same data at two zoom levels, 1380 bars above and 180 below, each in half of the sheet's 900
// px height.
void millionZoomSheet(QPainter& p, const TnChartTheme& th, double dpr) {
  auto a = millionChart(1380);
  paintChart(p, *a, QRectF(0, 0, 1440, 450), th, dpr);
  auto b = millionChart(180);
  paintChart(p, *b, QRectF(0, 450, 1440, 450), th, dpr);
}

void studiesSheet(QPainter& p, const TnChartTheme& th, double dpr) {
  ChartData d = tn::testing::dailyBars(260, 5);
  const auto sma20 = tn::testing::movingAverage(d.close, 20), sma50 = tn::testing::movingAverage(d.close, 50);
  const auto mom = tn::testing::momentum(d.close, 10);
  // Everything but each fifth bar stays NaN, a gap, so the dots stand alone, 1 % above the bar's
  // high.
  std::vector<double> dots(d.close.size(), std::nan(""));
  for (size_t i = 0; i < d.close.size(); i += 5) dots[i] = d.high[i] * 1.01;
  auto bars = tn::testing::loadBars(d);
  auto c = priceChart(bars, 180);
  // Weights of 3, 1 and 1 give the price pane three fifths of the height shared by the panes.
  auto& price = c->addPane(pricePane(), "XYZ", {.id = "price", .weight = 3});
  price.add(std::make_shared<TnCandles>(bars, "XYZ"));
  price.add(std::make_shared<TnLine>(tn::testing::values(sma20), "SMA 20", TnLine::Options{.width = 1.4}));
  price.add(std::make_shared<TnLine>(tn::testing::values(sma50), "SMA 50", TnLine::Options{.width = 1.4}));
  price.add(std::make_shared<TnLine>(tn::testing::values(dots), "Pivots", TnLine::Options{.width = 1.5, .dots = true}));
  // A fixed range keeps the guide lines at 8, 0 and -8 in view whatever the momentum values are.
  auto& study = c->addPane(TnPriceScale({.topMargin = 0.1, .bottomMargin = 0.1, .fixedMin = -12.0, .fixedMax = 12.0}),
                           "MOM 10", {.id = "mom", .weight = 1});
  study.add(std::make_shared<TnHistogram>(tn::testing::values(mom), "MOM"));
  study.addLine({8, true});
  study.addLine({-8, true});
  study.addLine({0, false});
  std::vector<double> pnl(mom.size());
  double acc = 0;
  // A running total: a momentum of 2 adds 5 and one of 0.2 takes off 0.4. Values that are not
  // finite add nothing, so the line stays at 0 until momentum starts and no NaN spreads through
  // the sum.
  for (size_t i = 0; i < mom.size(); ++i) pnl[i] = acc += std::isfinite(mom[i]) ? mom[i] * 3 - 1 : 0;
  auto& base = c->addPane(studyPane(), "P&L", {.id = "pnl", .weight = 1});
  base.add(std::make_shared<TnBaseline>(tn::testing::values(pnl), "P&L", TnValueOptions{.decimals = 0}));
  paintChart(p, *c, QRectF(0, 0, 1280, 800), th, dpr);
}

void markersSheet(QPainter& p, const TnChartTheme& th, double dpr) {
  auto bars = dailyBars(120, 9);
  auto c = priceChart(bars, 60);
  auto& pane = c->addPane(pricePane(), "XYZ", {.id = "price"});
  pane.add(std::make_shared<TnCandles>(bars, "XYZ"));
  auto fills = pane.add(std::make_shared<TnMarkers>(bars, "Fills"));
  // Marker positions count back from the last bar and go no further than 50, so they fall within
  // the last 60 bars, the number the chart starts with.
  const int64_t n = bars->count();
  std::vector<TnMarker> list;
  auto at = [&](int64_t i) { return bars->time(i); };
  // The two fills carry a price of their own and sit at it. The other markers pass no price and
  // are placed above or below their bar.
  list.push_back({at(n - 50), bars->low()[n - 50], TnMarkerKind::buy, TnMarkerShape::arrowUp, TnMarkerPlace::atPrice,
                  "B 100", "Bought 100 @ " + QString::number(bars->low()[n - 50], 'f', 2), 1.0});
  list.push_back({at(n - 30), bars->high()[n - 30], TnMarkerKind::sell, TnMarkerShape::arrowDown,
                  TnMarkerPlace::atPrice, "S 100", "Sold 100 @ " + QString::number(bars->high()[n - 30], 'f', 2), 1.0});
  list.push_back({at(n - 20), std::nullopt, TnMarkerKind::signal, TnMarkerShape::diamond, TnMarkerPlace::aboveBar,
                  "Signal", "Breakout above the 20-bar high", 1.0});
  // Three equal markers on one bar, and two on another below, show how markers that share a place
  // are drawn.
  for (int k = 0; k < 3; ++k)
    list.push_back({at(n - 10), std::nullopt, TnMarkerKind::sell, TnMarkerShape::arrowDown, TnMarkerPlace::aboveBar,
                    "", "Engulfing (bearish)", 0.7});
  for (int k = 0; k < 2; ++k)
    list.push_back({at(n - 40), std::nullopt, TnMarkerKind::buy, TnMarkerShape::arrowUp, TnMarkerPlace::belowBar, "",
                    "Hammer (bullish)", 0.7});
  fills->addAll(list);
  paintChart(p, *c, QRectF(0, 0, 1100, 560), th, dpr);
}

void overlaySheet(QPainter& p, const TnChartTheme& th, double dpr) {
  auto bars = dailyBars(300, 13);
  // Makes a fresh controller on each call, since the crosshair is state of the controller; the
  // bars behind them are shared.
  auto build = [&](double height) {
    auto c = priceChart(bars, 120);
    auto& price = c->addPane(pricePane(), "XYZ", {.id = "price", .weight = 3});
    price.add(std::make_shared<TnCandles>(bars, "XYZ"));
    std::vector<double> close(static_cast<size_t>(bars->count()));
    for (int64_t i = 0; i < bars->count(); ++i) close[static_cast<size_t>(i)] = bars->close()[i];
    price.add(std::make_shared<TnLine>(tn::testing::values(tn::testing::movingAverage(close, 20)), "SMA 20"));
    auto& vol = c->addPane(studyPane(), "", {.id = "vol", .weight = 1});
    vol.add(std::make_shared<TnVolume>(bars, "Vol", 0.9));
    auto& mom = c->addPane(studyPane(), "MOM 10", {.id = "mom", .weight = 1});
    mom.add(std::make_shared<TnHistogram>(tn::testing::values(tn::testing::momentum(close, 10)), "MOM"));
    (void)height;
    return c;
  };
  auto a = build(600);
  // The crosshair point is in chart coordinates, so the chart is given its size first, the same
  // one that paintChart uses.
  a->layout(QSizeF(900, 600));
  a->setCrosshair(QPointF(520, 200));
  paintChart(p, *a, QRectF(0, 0, 900, 600), th, dpr);
  auto b = build(600);
  b->layout(QSizeF(900, 600));
  // The second panel moves the crosshair by steps instead of by a point, so both ways of setting
  // it are drawn.
  b->stepCrosshair(-1);
  b->stepCrosshair(-5);
  paintChart(p, *b, QRectF(900, 0, 900, 600), th, dpr);
  // Compact (259 px) and tall (260 px) legends.
  for (int k = 0; k < 2; ++k) {
    auto c = priceChart(bars, 120);
    auto& price = c->addPane(pricePane(), "XYZ", {.id = "price"});
    price.add(std::make_shared<TnCandles>(bars, "XYZ"));
    price.add(std::make_shared<TnVolume>(bars, "Vol", 0.2));
    // The heights are 281 and 282, so the taller one ends at 882, the height of the sheet.
    paintChart(p, *c, QRectF(900 * k, 600, 900, 259 + k + 22), th, dpr);
  }
}

void scalesSheet(QPainter& p, const TnChartTheme& th, double dpr) {
  ChartData d = tn::testing::dailyBars(800, 21);
  // A walk from about 10 to 1000 for the log scale.
  for (size_t i = 0; i < d.close.size(); ++i) {
    // Rises by equal factors from 10: bar 400 of 800 gives 10 * 100^0.5 = 100, and the last bar
    // stays just under 1000. On a log scale such growth is a straight line.
    const double f = 10 * std::pow(100.0, static_cast<double>(i) / static_cast<double>(d.close.size()));
    const double r = d.close[i] / 100;
    d.open[i] *= f / 100 / r * r, d.high[i] *= f / 100, d.low[i] *= f / 100, d.close[i] *= f / 100;
  }
  auto bars = tn::testing::loadBars(d);
  auto a = priceChart(bars, std::nullopt);
  a->addPane(TnPriceScale({.mode = TnScaleMode::log, .topMargin = 0.05, .bottomMargin = 0.05}), "Log")
      .add(std::make_shared<TnCandles>(bars, "XYZ", TnCandleStyle::line));
  paintChart(p, *a, QRectF(0, 0, 800, 500), th, dpr);
  // The percent panel starts with 200 bars, while the log panel beside it leaves the view to the
  // controller.
  auto b = priceChart(bars, 200);
  b->addPane(TnPriceScale({.mode = TnScaleMode::percent, .topMargin = 0.08, .bottomMargin = 0.08}), "Percent")
      .add(std::make_shared<TnCandles>(bars, "XYZ"));
  paintChart(p, *b, QRectF(800, 0, 800, 500), th, dpr);
}

void intradaySheet(QPainter& p, const TnChartTheme& th, double dpr) {
  ChartData d = tn::testing::minuteBars(3900, 3);
  auto bars = tn::testing::loadBars(d);
  auto c = priceChart(bars, std::nullopt);
  c->addPane(pricePane(), "XYZ  1m").add(std::make_shared<TnCandles>(bars, "XYZ"));
  // The chart has just this one pane, so front() is the pane added above, and the volume is
  // painted after the candles.
  c->panes().front()->add(std::make_shared<TnVolume>(bars, "Vol", 0.2));
  paintChart(p, *c, QRectF(0, 0, 1440, 500), th, dpr);
  // The same bars again, starting with 800 of them, so the time axis is shown at a second density;
  // the two heights, 500 and 400, fill the sheet.
  auto z = priceChart(bars, 800);
  z->addPane(pricePane(), "XYZ  1m").add(std::make_shared<TnCandles>(bars, "XYZ"));
  paintChart(p, *z, QRectF(0, 500, 1440, 400), th, dpr);
}

void snapshotSheet(QPainter& p, const TnChartTheme& th, double) {
  auto bars = dailyBars(200, 17);
  auto c = priceChart(bars, 120);
  c->addPane(pricePane(), "XYZ").add(std::make_shared<TnCandles>(bars, "XYZ"));
  // Half the sheet's 1716 by 800 in each direction, so a snapshot taken at twice the size fills
  // the sheet exactly.
  c->layout(QSizeF(858, 400));
  c->renderer();
  QFuture<QByteArray> f = c->snapshotPng(th);
  QImage img;
  // result() waits until the PNG is finished, so the image is complete before it is decoded.
  img.loadFromData(f.result(), "PNG");
  p.save();
  // With the transform cleared the snapshot is drawn from the device's own corner; save and
  // restore keep the caller's painter as it was.
  p.resetTransform();
  p.drawImage(QPointF(0, 0), img);
  p.restore();
}

// The studio heat-map mesh: a 41 × 33 grid of interpolated colours (2,560 triangles).
TnVertexMesh heatMesh(QRectF r, const TnChartTheme& th, bool projected) {
  TnVertexMesh m;
  // These are counts of grid points, so there are 40 by 32 cells with two triangles each.
  const int nx = 41, ny = 33;
  auto colorAt = [&](int i, int j) {
    const double v = std::sin(i * 0.23) * std::cos(j * 0.31) + 0.3 * std::sin((i + j) * 0.11);
    // The sum of the waves lies within -1.3 to 1.3 and is mapped to 0 to 1: a value of 0 gives
    // 0.5, midway between the cool and the warm colour.
    const double t = std::clamp((v + 1.3) / 2.6, 0.0, 1.0);
    QColor a = th.cool, b = th.warm;
    return tnMix(a, b, t).rgba();
  };
  auto pos = [&](int i, int j) {
    const double u = static_cast<double>(i) / (nx - 1), v = static_cast<double>(j) / (ny - 1);
    if (!projected) return QPointF(r.left() + u * r.width(), r.top() + v * r.height());
    // A tilted, folded projection that overlaps itself.
    const double z = std::sin(u * 6.0) * 0.25;
    return QPointF(r.left() + r.width() * (0.1 + 0.8 * u + 0.15 * v), r.top() + r.height() * (0.15 + 0.55 * v - z));
  };
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      // Both triangles use the diagonal from (i, j) to (i + 1, j + 1) with the same points and
      // colours, so they meet without a seam in the colours. They are added row by row, and that
      // order matters where the projected mesh overlaps itself.
      m.triangle(pos(i, j), colorAt(i, j), pos(i + 1, j), colorAt(i + 1, j), pos(i + 1, j + 1), colorAt(i + 1, j + 1));
      m.triangle(pos(i, j), colorAt(i, j), pos(i + 1, j + 1), colorAt(i + 1, j + 1), pos(i, j + 1), colorAt(i, j + 1));
    }
  return m;
}

void meshSheet(QPainter& p, const TnChartTheme& th, double) {
  p.fillRect(QRectF(0, 0, 2400, 500), th.bg);
  // The same mesh twice, side by side, with only the last argument changed, so the two ways of
  // drawing can be compared.
  tnDrawVertexMesh(p, heatMesh(QRectF(0, 0, 800, 500), th, false), false);
  tnDrawVertexMesh(p, heatMesh(QRectF(800, 0, 800, 500), th, false), true);
  // The projected copy in 32 ordered flushes.
  const TnVertexMesh m = heatMesh(QRectF(1600, 0, 800, 500), th, true);
  // 2,560 / 32 + 1 is 81 triangles a flush: 31 full flushes and a last one of 49. The added 1
  // keeps the number of flushes from going above 32.
  const int64_t per = m.count() / 32 + 1;
  for (int64_t k = 0; k < m.count(); k += per) {
    const int64_t e = std::min(m.count(), k + per);
    // A triangle has three corners, so it takes six coordinates and three colours; the offsets
    // keep both arrays in step.
    tn::detail::drawTriangles(p, {m.positions.data() + 6 * k, static_cast<size_t>(6 * (e - k))},
                              {m.colors.data() + 3 * k, static_cast<size_t>(3 * (e - k))}, false);
  }
}

// Each size must hold the rectangles that its painter function uses. The names are matched by the
// command line, go into the file names, and "million" and "snapshot" are also tested for by name
// in main.
const std::vector<Sheet>& sheets() {
  static const std::vector<Sheet> s = {
      {"styles", {1920, 720}, stylesSheet},
      {"million", {1440, 900}, millionSheet},
      {"million-zoom", {1440, 900}, millionZoomSheet},
      {"studies", {1280, 800}, studiesSheet},
      {"markers", {1100, 560}, markersSheet},
      {"overlay", {1800, 882}, overlaySheet},
      {"scales", {1600, 500}, scalesSheet},
      {"intraday-axis", {1440, 900}, intradaySheet},
      {"snapshot", {1716, 800}, snapshotSheet},
      {"mesh", {2400, 500}, meshSheet},
  };
  return s;
}

}  // namespace

// Walks themes, sheets and pixel ratios in turn and writes one PNG for each combination asked for.
// It returns 2 when there are no usable arguments, 1 when a sheet cannot be saved or none was
// written, and 0 otherwise.
int main(int argc, char** argv) {
  // Has to come before QApplication, which chooses its platform plugin when constructed. A value
  // already set is respected, so the sheets can still be painted on another platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::optional<TnGalleryArgs> args = tnGalleryArgs("tn_chart_gallery", true);
  if (!args) return 2;
  const QString& out = args->out;
  tnGalleryPrepare("tn_chart_gallery", *args);
  int written = 0;
  for (const QString& th : {QStringLiteral("light"), QStringLiteral("dark")}) {
    const TnChartTheme& ct = TnChartTheme::forTokens(th == "light" ? TnTokens::lightSet() : TnTokens::darkSet());
    for (const Sheet& s : sheets()) {
      if (!args->wants(s.name, th)) continue;
      std::vector<double> dprs;
      // A ratio of 0 means none was asked for; then the million sheet is written at both 1 and 2,
      // and the others at 1.
      if (args->dpr != 0)
        dprs = {args->dpr};
      else if (s.name == "million")
        dprs = {1, 2};
      else
        dprs = {1};
      for (double d : dprs) {
        // The snapshot brings its own pixels, so its sheet is not enlarged; the file name still
        // carries the ratio asked for.
        const bool native = s.name == "snapshot";
        const double scale = native ? 1 : d;
        QImage img(QSize(static_cast<int>(s.size.width() * scale), static_cast<int>(s.size.height() * scale)),
                   QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so sheets draw in logical units: at ratio 2 the
        // million sheet has 2880 by 1800 pixels but is still painted as 1440 by 900.
        img.setDevicePixelRatio(scale);
        img.fill(ct.bg);
        {
          // The painter lives in its own scope, so it has finished with the image before the image
          // is saved.
          QPainter p(&img);
          s.paint(p, ct, d);
        }
        const QString file = QStringLiteral("%1/%2-%3@%4x.png").arg(out, s.name, th).arg(static_cast<int>(d));
        if (!img.save(file)) {
          std::fprintf(stderr, "tn_chart_gallery: cannot write %s\n", qPrintable(file));
          return 1;
        }
        ++written;
      }
    }
  }
  // A failure here is reported but leaves the exit code alone, unlike a sheet that cannot be
  // written.
  if (!tnGalleryWriteColors(out)) std::fprintf(stderr, "tn_chart_gallery: cannot write %s/colors.cmake\n", qPrintable(out));
  std::printf("tn_chart_gallery: %d sheets written to %s\n", written, qPrintable(out));
  // A filter that matches no sheet counts as a failure, so a mistyped name does not pass as
  // success.
  return written > 0 ? 0 : 1;
}
