// tn_view_gallery --out DIR [--theme light|dark|both] [--only SHEET]: the interactive chart views rendered offscreen after
// scripted input (the chart view over a million bars, the live P&L chart and every XY plot kind), into
// SHEET-THEME@1x.png files.
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <functional>

#include "tn_charts/chart_view.h"
#include "tn_charts/render.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_charts/testing/gallery_run.h"
#include "tn_charts_finance/live_pnl.h"
#include "tn_charts_finance/options_charts.h"
#include "tn_charts_finance/options_formats.h"
#include "tn_core/closed_form.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/tokens.h"

namespace {

using tn::bsmDelta;
using tn::bsmGamma;
using tn::bsmPrice;

// A themed window root the sheets are laid out on.
class Board : public QWidget {
 public:
  // Keeps a reference to the tokens and hands their address to the override, so they must outlive
  // the board. WA_DontShowOnScreen lets show() run layout and polishing without a window
  // appearing.
  Board(const TnTokens& t, QSize size) : t_(t) {
    TnTokens::setOverride(this, &t);
    setAttribute(Qt::WA_DontShowOnScreen);
    resize(size);
  }
  // Takes ownership through the parent, so views die with the board. Qt hides a widget when its
  // parent changes, hence the explicit show(), placed after the geometry so that the view first
  // appears at its final size. Returning W* lets callers go on to the view's own methods.
  template <class W>
  W* put(W* w, QRect at) {
    w->setParent(this);
    w->setGeometry(at);
    w->show();
    return w;
  }

 protected:
  // Fills whatever the views leave free, such as the 8 pixel gap between the two charts of the
  // first sheet.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), t_.bg); }

 private:
  const TnTokens& t_;
};

// Alternates event passes with steps of the test clock, 80 in all, so layout, posted events and
// clock-driven changes can each react to the other. Sheets call it before sending input, and main
// calls it once more before rendering.
void settle() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::processEvents();
    TnTestClock::advance(20);
  }
}

// Like a half-open interval: range(8, 0, 1) gives 0 to 7. A caller that wants an exact end value
// must divide by n - 1, as the heat map does.
std::vector<double> range(int n, double from, double step) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(from + step * i);
  return v;
}

TnPlotView* plot(Board& b, TnPlotView::Props p, QRect at) { return b.put(new TnPlotView(std::move(p)), at); }

// Delivers the move straight to w and returns after it is handled; the real cursor is not
// involved. No child is looked up under the point, so callers pass the inner widget that takes the
// mouse, such as view() or chart(), with p in its coordinates. No button is set, so it reads as a
// hover and not a drag.
void hover(QWidget* w, QPoint p) {
  QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(w, &e);
}

using Build = std::function<void(Board&)>;
// The name is matched against the command line and becomes part of the file name, and size is used
// for both the board and the image. build runs once for each theme wanted, on a board that is
// already shown, so anything static inside it must stand a second run.
struct Sheet {
  QString name;
  QSize size;
  Build build;
};

// The million bars are made on the first call and shared by all later ones, while each call
// returns a new controller, so charts on one sheet can be in different states.
std::shared_ptr<TnChartController> millionChart() {
  static std::shared_ptr<TnBars> bars = [] {
    auto d = tn::testing::minuteBars(1'000'000, 11);
    return tn::testing::loadBars(d);
  }();
  auto c = std::make_shared<TnChartController>(bars);
  auto& price = c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.2}), "XYZ", {.id = "price", .weight = 3});
  price.add(std::make_shared<TnCandles>(bars, "XYZ"));
  price.add(std::make_shared<TnVolume>(bars, "Volume", 0.2));
  return c;
}

// Describes the sheets without building them: the work sits in the lambdas, so a run limited to
// another sheet does not pay for the million bars.
std::vector<Sheet> sheets() {
  std::vector<Sheet> out;
  out.push_back({"chart-view", {1440, 900}, [](Board& b) {
                   static std::vector<std::shared_ptr<TnChartController>> keep;
                   auto a = millionChart(), k = millionChart();
                   // Holds both controllers after the lambda returns, because rendering comes
                   // later. The next theme's run replaces them when the earlier board is already
                   // gone.
                   keep = {a, k};
                   auto* top = b.put(new TnChart(a, {.semanticLabel = "XYZ price chart"}), {0, 0, 1440, 446});
                   auto* bottom = b.put(new TnChart(k, {.semanticLabel = "XYZ price chart"}), {0, 454, 1440, 446});
                   // Layout must be done before the input, since the hover point and the keys act
                   // on charts at their final size.
                   settle();
                   hover(top, {900, 200});
                   // The top chart shows the pointer state and the bottom one the keyboard state,
                   // including a shifted key, in one picture.
                   bottom->setFocus();
                   QTest::keyClick(bottom, Qt::Key_Left);
                   QTest::keyClick(bottom, Qt::Key_Left, Qt::ShiftModifier);
                 }});
  out.push_back({"live-pnl", {1200, 190}, [](Board& b) {
                   static std::vector<TnPnlPoint> pts;
                   // The vector is static and the lambda runs again for the second theme; without
                   // the clear another 23400 points would follow, with times that jump back.
                   pts.clear();
                   const double t0 = 1.7e12;
                   double v;
                   for (int i = 0; i < 23400; ++i) {
                     // A slow wave with two faster ripples. It starts at -900 + 40 = -860, rises
                     // above zero and ends well below it, so the sheet shows both gains and
                     // losses.
                     v = 2600 * std::sin(i / 5200.0) - 900 + 140 * std::sin(i / 170.0) + 40 * std::cos(i / 23.0);
                     pts.push_back({t0 + 1000.0 * i, v});
                   }
                   // Set up once, on the first run, and still right on the second because the
                   // points come out the same. Points are 1000 apart, so t0 + 3.6e6 is index 3600
                   // and t0 + 1.5e7 is index 15000, which puts each marker on the line.
                   static std::vector<TnMarker> fills = {
                       {.time = t0 + 3.6e6, .price = pts[3600].value, .kind = TnMarkerKind::buy},
                       {.time = t0 + 1.5e7, .price = pts[15000].value, .kind = TnMarkerKind::sell,
                        .shape = TnMarkerShape::arrowDown}};
                   auto* c = b.put(new TnLivePnlChart({.points = pts, .fills = fills}), {10, 10, 1180, 170});
                   settle();
                   hover(c->view(), {700, 60});
                 }});
  out.push_back({"strike-plot", {1200, 500}, [](Board& b) {
                   tn::StrikePlotArgs a{.spot = 4512, .callWall = 4600, .putWall = 4400, .zeroGamma = 4470,
                                        .label = "GEX"};
                   for (int i = 0; i < 120; ++i) {
                     const double k = 4200 + 5 * i;
                     a.strikes.push_back(k);
                     const double g = bsmGamma(4512, k, 0.05, 0.04, 0.01, 0.18) * 4512 * 4512 * 1e4;
                     // The spot of 4512 lies between the strikes 4510 and 4515, so no strike gets
                     // the full weight on both sides. Puts are negative, which makes calls plus
                     // puts the net value.
                     a.calls.push_back(g * (k >= 4512 ? 1.0 : 0.4) * 3e3);
                     a.puts.push_back(-g * (k <= 4512 ? 1.0 : 0.35) * 2.6e3);
                   }
                   for (int d = 0; d < 3; ++d) {
                     std::vector<double> prev;
                     // Earlier days are the net curve scaled down to 0.8, 0.6 and 0.4 for Thu, Wed
                     // and Tue, with one value for each strike.
                     for (size_t i = 0; i < a.strikes.size(); ++i) prev.push_back((a.calls[i] + a.puts[i]) * (0.8 - 0.2 * d));
                     a.previous.push_back({QStringList{"Thu", "Wed", "Tue"}[d], prev});
                   }
                   // Copies for the callback, which is called after this lambda's locals are gone.
                   // They must be taken after the loop has filled both lists.
                   auto calls = a.calls, puts = a.puts;
                   a.rowsFor = [calls, puts](int i) {
                     return std::vector<TnPlotRow>{{"Net", QString::fromStdString(tn::money(calls[i] + puts[i])), {}}};
                   };
                   auto* v = plot(b, tn::strikePlot(&b, a), {0, 0, 1200, 500});
                   settle();
                   hover(v->chart(), {560, 230});
                 }});
  out.push_back({"payoff", {1200, 240}, [](Board& b) {
                   tn::PayoffArgs a{.breakEvens = {96.2, 111.8}, .spots = range(400, 80, 0.1), .strikes = {100, 105, 110},
                                    .spot = 103};
                   // A 100/105/110 call butterfly less a cost of 120. At expiry a spot of 105
                   // gives 100 * 5 - 120 = 380, and beyond either outer strike it stays at -120.
                   for (double T : {0.25, 0.12, 0.04, 0.0}) {
                     std::vector<double> v;
                     for (double s : a.spots) {
                       auto px = [&](bool call, double k) {
                         // At T = 0 the pricing formula would divide by zero, so expiry uses the
                         // plain payoff.
                         return T > 0 ? bsmPrice(call, s, k, T, 0.03, 0, 0.25) : std::max(0.0, call ? s - k : k - s);
                       };
                       v.push_back(100 * (px(true, 100) - 2 * px(true, 105) + px(true, 110)) - 120);
                     }
                     // Labels count days passed since T = 0.25, not days left: T = 0.12 gives 0.13
                     // * 365 = 47.45, so "T+47d".
                     a.curves.push_back({T > 0 ? QString("T+%1d").arg(std::lround((0.25 - T) * 365)) : "Expiry", v});
                   }
                   plot(b, tn::payoffChart(&b, a), {0, 10, 1200, 220});
                 }});
  out.push_back({"term", {900, 300}, [](Board& b) {
                   std::vector<double> days = {3, 7, 14, 30, 45, 60, 90, 120, 180, 270, 365}, vols;
                   // Falls from about 0.206 at 3 days towards 0.16 at the long end.
                   for (double d : days) vols.push_back(0.16 + 0.05 * std::exp(-d / 40));
                   auto* v = plot(b, tn::termChart(&b, days, vols), {0, 0, 900, 300});
                   settle();
                   // Shows the state reached by keyboard: focus first, then one step right, after
                   // the layout has settled.
                   v->chart()->setFocus();
                   QTest::keyClick(v->chart(), Qt::Key_Right);
                 }});
  out.push_back({"smile", {900, 340}, [](Board& b) {
                   std::vector<tn::SmileCurve> curves;
                   int j = 0;
                   for (const char* label : {"Feb", "Apr", "Mar"}) {
                     // label is a plain char pointer, so the string_view makes == compare the text
                     // and not the addresses.
                     tn::SmileCurve c{.label = label, .current = std::string_view(label) == "Mar"};
                     for (int i = 0; i < 40; ++i) {
                       const double k = 80 + i, m = (k - 100) / 100;
                       // j lifts each curve by 0.02 to keep them apart, and the linear term makes
                       // low strikes dearer: for the first curve strike 80 gives 0.2 + 0.036 +
                       // 0.024 = 0.26, and strike 119 about 0.21.
                       const double vol = 0.2 + 0.02 * j + 0.9 * m * m - 0.12 * m;
                       (k < 100 ? c.itmStrikes : c.strikes).push_back(k);
                       (k < 100 ? c.itmVols : c.vols).push_back(vol);
                     }
                     // The two parts are separate lists, ending at 99 and starting at 100.
                     // Repeating the 99 point at the head of the second makes them meet without a
                     // gap. Strikes and vols must both get it to stay the same length.
                     c.strikes.insert(c.strikes.begin(), c.itmStrikes.back());
                     c.vols.insert(c.vols.begin(), c.itmVols.back());
                     curves.push_back(c);
                     ++j;
                   }
                   plot(b, tn::smileChart(&b, curves, 100), {0, 0, 900, 340});
                 }});
  out.push_back({"greek-profile", {900, 480}, [](Board& b) {
                   auto* col = new QWidget;
                   b.put(col, {0, 0, 900, 480});
                   auto* lay = new QVBoxLayout(col);
                   lay->setContentsMargins(0, 0, 0, 0);
                   lay->setSpacing(8);
                   const auto spots = range(200, 80, 0.2);
                   int gi = 0;
                   // The order of the names is tied to gi, which picks the formula here and is
                   // passed to greekProfileChart, so a new entry has to fit in all three places.
                   for (const char* greek : {"Delta", "Gamma", "Vega", "Theta"}) {
                     std::vector<double> now, later;
                     for (double s : spots) {
                       // Stands in for the curves of Vega and Theta: 1 at a spot of 100 and about
                       // 0.19 ten points away, then scaled to 0.2 and -0.05.
                       const double bell = std::exp(-(s - 100) * (s - 100) / 60);
                       const double g = gi == 0 ? bsmDelta(true, s, 100, 0.1, 0.03, 0, 0.22)
                                        : gi == 1 ? bsmGamma(s, 100, 0.1, 0.03, 0, 0.22)
                                        : gi == 2 ? bell * 0.2
                                                  : -bell * 0.05;
                       now.push_back(g);
                       later.push_back(g * 0.7);
                     }
                     // The column is already visible, so Qt shows and places these plots through
                     // posted events, which the settle() in main runs before the render.
                     lay->addWidget(new TnPlotView(
                         tn::greekProfileChart(&b, gi, {{QString(greek), now}, {QString(greek) + " in 30d", later}}, spots, 100)));
                     ++gi;
                   }
                 }});
  out.push_back({"heat-map", {1200, 620}, [](Board& b) {
                   auto heat = [&](int nx, int ny, QRect at) {
                     tn::HeatChartArgs a{.valueFormat = [](double v) { return QString::number(v, 'f', 0); },
                                         .valueLabel = "P&L",
                                         .yFormat = [](double v) { return QString::number(v, 'f', 0) + "d"; },
                                         .yTitle = "Days",
                                         .spot = 100};
                     // Dividing by nx - 1 makes the last column land on 115, so both maps cover 85
                     // to 115 whatever their density. nx and ny must be at least 2.
                     a.xs = range(nx, 85, 30.0 / (nx - 1));
                     // Runs from 61 days down to 1, and the grid rows follow the same order. Since
                     // it stops at 1, the price is not asked for at zero time.
                     for (int i = ny - 1; i >= 0; --i) a.ys.push_back(1 + i * (60.0 / (ny - 1)));
                     for (double y : a.ys) {
                       std::vector<double> row;
                       for (double s : a.xs) row.push_back(100 * (bsmPrice(true, s, 100, y / 365, 0.03, 0, 0.25) - 3.2));
                       a.grid.push_back(row);
                     }
                     plot(b, tn::heatChart(&b, a), at);
                   };
                   // The same surface as 600 large cells and as 10,000 small ones in about half
                   // the height, to show how the view copes with dense grids.
                   heat(30, 20, {0, 0, 1200, 400});
                   heat(100, 100, {0, 410, 1200, 210});
                 }});
  out.push_back({"xy-mixed", {1000, 360}, [](Board& b) {
                   const auto xs = range(8, 0, 1);
                   std::vector<double> a, c, d, e;
                   for (double x : xs) {
                     a.push_back(3 + std::sin(x));
                     c.push_back(2 + std::cos(x) * 1.5);
                     d.push_back(1 + 0.5 * x);
                     e.push_back(4 - 0.3 * x);
                   }
                   const QStringList cats = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug"};
                   TnPlotView::Props p{
                       .series = {std::make_shared<TnPlotBars>(xs, a, "Desk A", 0.39, TnPlotBars::Options{.offset = -0.5}),
                                  std::make_shared<TnPlotBars>(xs, c, "Desk B", 0.39, TnPlotBars::Options{.offset = 0.5}),
                                  std::make_shared<TnPlotLine>(range(15, 0, 0.5), range(15, 1, 0.2), "Fills",
                                                               TnPlotLine::Options{.dotsOnly = true}),
                                  std::make_shared<TnPlotLine>(xs, d, "Target", TnPlotLine::Options{.dashed = true}),
                                  std::make_shared<TnPlotLine>(xs, e, "Budget", TnPlotLine::Options{.area = true})},
                       .marks = {},
                       .xFormat = [cats](double v) {
                         // Names whole positions inside the list and leaves the rest blank: 2.5
                         // rounds to 3, differs by 0.5 and gets no text. The bounds test guards
                         // the index, as an axis can reach past the first or last bar. cats is
                         // captured by value because the formatter outlives this lambda.
                         const long i = std::lround(v);
                         return std::fabs(v - i) < 1e-9 && i >= 0 && i < cats.size() ? cats[i] : QString();
                       },
                       .xTicks = xs,
                       .semanticLabel = "Research"};
                   plot(b, p, {0, 0, 1000, 360});
                 }});
  out.push_back({"xy-marks", {1000, 360}, [](Board& b) {
                   // The three vertical marks are 0.3 apart on an axis of about 49, some 6 pixels
                   // at this width, so their labels compete for room. LIMIT has no vertical flag
                   // and is a value on the y axis, inside the line's range of 1e6 to 13.25e6.
                   TnPlotView::Props p{
                       .series = {std::make_shared<TnPlotLine>(range(50, 0, 1), range(50, 1e6, 2.5e5), "Notional")},
                       .marks = {{.value = 24.6, .label = "OPEN", .color = QColor(0x4C, 0x9A, 0xFF), .vertical = true},
                                 {.value = 24.9, .label = "VWAP", .color = QColor(0xE0, 0xA0, 0x30), .vertical = true},
                                 {.value = 25.2, .label = "CLOSE", .color = QColor(0xD0, 0x50, 0x50), .vertical = true},
                                 {.value = 8e6, .label = "LIMIT", .color = QColor(0xD0, 0x50, 0x50), .dashed = true}},
                       .yFormat = [](double v) { return QString::fromStdString(tn::money(v)) + " notional"; },
                       .semanticLabel = "Marks"};
                   plot(b, p, {0, 0, 1000, 360});
                 }});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, whose constructor loads the platform plugin. A value set by
  // the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::optional<TnGalleryArgs> args = tnGalleryArgs("tn_view_gallery", false);
  if (!args) return 2;
  const QString& out = args->out;
  tnGalleryPrepare("tn_view_gallery", *args);
  int written = 0;
  // sheets() is called afresh for each theme, but statics inside the builders carry over from
  // light to dark.
  for (const QString& th : {QStringLiteral("light"), QStringLiteral("dark")}) {
    const TnTokens& tokens = th == "light" ? TnTokens::lightSet() : TnTokens::darkSet();
    for (const Sheet& s : sheets()) {
      if (!args->wants(s.name, th)) continue;
      // A new board for each image, destroyed with its views at the end of the pass, so no hover,
      // focus or theme carries over to the next sheet.
      Board board(tokens, s.size);
      board.show();
      s.build(board);
      // Lets the last input of the builder take effect; some sheets, such as the payoff, have no
      // settle() of their own.
      settle();
      QImage img(s.size, QImage::Format_ARGB32_Premultiplied);
      img.fill(tokens.bg);
      board.render(&img);
      const QString file = QStringLiteral("%1/%2-%3@1x.png").arg(out, s.name, th);
      // Stops at the first file that cannot be written, leaving the earlier ones in place.
      if (!img.save(file)) {
        std::fprintf(stderr, "tn_view_gallery: cannot write %s\n", qPrintable(file));
        return 1;
      }
      ++written;
    }
  }
  // A failure here is reported but does not change the exit code.
  if (!tnGalleryWriteColors(out)) std::fprintf(stderr, "tn_view_gallery: cannot write %s/colors.cmake\n", qPrintable(out));
  std::printf("tn_view_gallery: %d sheets written to %s\n", written, qPrintable(out));
  // No sheet written counts as a failure, so an --only name that matches nothing returns 1.
  // Missing or bad arguments returned 2 above.
  return written > 0 ? 0 : 1;
}
