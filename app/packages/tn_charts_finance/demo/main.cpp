// tn_chart_demo [--bars N]: one window with the chart view streaming ticks, the live P&L chart fed every 250 ms
// and every option plot, for trying the views by hand and for the screenshot under Xvfb. Ends cleanly on
// SIGTERM, SIGINT and when its window closes.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "tn_charts/chart_view.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_charts_finance/live_pnl.h"
#include "tn_charts_finance/options_charts.h"
#include "tn_core/closed_form.h"
#include "tn_design_system/page.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/zoom.h"

namespace {

// Self-pipe between onSignal and the event loop: the handler writes one byte to g_pipe[1], and a
// QSocketNotifier in main watches g_pipe[0] and quits the application from ordinary code. The ends
// stay -1 until pipe() succeeds, and main installs the handler after that.
int g_pipe[2] = {-1, -1};
// Runs in signal context, where Qt calls are not allowed but write() is. A signal that comes
// before exec() is not lost, as its byte waits in the pipe until the loop runs.
void onSignal(int) { [[maybe_unused]] auto n = ::write(g_pipe[1], "x", 1); }

// Multiplies the step by the index instead of adding it up, so rounding errors do not grow along
// the list. The end is exclusive: range(300, 85, 0.1) runs from 85 to 114.9. An n of zero gives an
// empty list.
std::vector<double> range(int n, double from, double step) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(from + step * i);
  return v;
}

// Computes every input from closed formulas, so the page needs no market data. ctx is passed to
// each chart builder, and the finished views go to one TnPage in the order they are pushed.
QWidget* plotsPage(QWidget* ctx) {
  std::vector<QWidget*> views;
  tn::StrikePlotArgs s{.spot = 101, .callWall = 110, .putWall = 92, .zeroGamma = 98, .label = "GEX"};
  for (int i = 0; i < 60; ++i) {
    const double k = 80 + i * 0.75, g = tn::bsmGamma(101, k, 0.05, 0.03, 0, 0.2) * 1e9;
    s.strikes.push_back(k);
    // Calls get full weight from the spot up and puts from the spot down, with puts negative so
    // that they plot on the other side of zero. The strike at i = 28 is exactly 101 and passes
    // both tests, giving 1 and -0.9.
    s.calls.push_back(g * (k >= 101 ? 1 : 0.4));
    s.puts.push_back(-g * (k <= 101 ? 0.9 : 0.3));
  }
  auto strike = tn::strikePlot(ctx, s);
  strike.height = 320;
  views.push_back(new TnPlotView(strike));
  tn::PayoffArgs p{.breakEvens = {97, 108}, .spots = range(300, 85, 0.1), .strikes = {100, 105}, .spot = 102};
  // One curve of a 100/105 call spread per time to expiry, less a cost of 250. T = 0 takes the
  // plain payoff, since the pricing formula divides by the root of T. At expiry a spot of 108
  // gives 100 * (8 - 3) - 250 = 250.
  for (double T : {0.2, 0.1, 0.0}) {
    std::vector<double> v;
    for (double x : p.spots)
      v.push_back(100 * ((T > 0 ? tn::bsmPrice(true, x, 100, T, 0.03, 0, 0.25) : std::max(0.0, x - 100)) -
                         (T > 0 ? tn::bsmPrice(true, x, 105, T, 0.03, 0, 0.25) : std::max(0.0, x - 105))) - 250);
    // Days are rounded to whole numbers: T = 0.2 is labelled 73 days, and 0.1 gives 36.5, which
    // rounds to 37.
    p.curves.push_back({T > 0 ? QString("T−%1d").arg(std::lround(T * 365)) : "Expiry", v});
  }
  views.push_back(new TnPlotView(tn::payoffChart(ctx, p)));
  std::vector<double> days = {7, 14, 30, 60, 90, 180, 365}, vols;
  for (double d : days) vols.push_back(0.17 + 0.04 * std::exp(-d / 45));
  auto term = tn::termChart(ctx, days, vols);
  term.height = 240;
  views.push_back(new TnPlotView(term));
  tn::SmileCurve cur{.label = "Mar", .current = true};
  for (double k : range(40, 80, 1)) {
    cur.strikes.push_back(k);
    // A parabola with its low of 0.2 at strike 100; strike 80 gives 0.2 + 0.6 * 0.04 = 0.224.
    cur.vols.push_back(0.2 + 0.6 * std::pow((k - 100) / 100, 2));
  }
  auto smile = tn::smileChart(ctx, {cur}, 100);
  smile.height = 260;
  views.push_back(new TnPlotView(smile));
  // The values and the spots are separate lists matched by index, so both range(100, 80, 0.4)
  // calls must change together.
  views.push_back(new TnPlotView(tn::greekProfileChart(ctx, 0, {{"Delta", [&] {
                                                                   std::vector<double> v;
                                                                   for (double x : range(100, 80, 0.4))
                                                                     v.push_back(tn::bsmDelta(true, x, 100, 0.1, 0.03, 0, 0.2));
                                                                   return v;
                                                                 }()}},
                                                         range(100, 80, 0.4), 100)));
  tn::HeatChartArgs h{.valueFormat = [](double v) { return QString::number(v, 'f', 0); }, .valueLabel = "P&L",
                      .yFormat = [](double v) { return QString::number(v, 'f', 0) + "d"; }, .yTitle = "Days",
                      .spot = 100, .height = 320};
  h.xs = range(20, 90, 1);
  // Rows run from 50 days down to 5. The grid is filled by walking ys, so grid[0] belongs to 50
  // days, and no row reaches zero days, where the price formula would divide by zero.
  for (int i = 9; i >= 0; --i) h.ys.push_back(5 + 5 * i);
  for (double y : h.ys) {
    std::vector<double> row;
    for (double x : h.xs) row.push_back(100 * (tn::bsmPrice(true, x, 100, y / 365, 0.03, 0, 0.25) - 2.5));
    h.grid.push_back(row);
  }
  views.push_back(new TnPlotView(tn::heatChart(ctx, h)));
  return new TnPage(views);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  int64_t n = 1'000'000;
  const QStringList args = app.arguments();
  // Stops one short of the end, so a trailing --bars without a value is ignored. Text that is not
  // a number reads as 0 and is raised to 2, which also ensures that the tick timer has a last bar
  // to work on.
  for (int i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "--bars") n = std::max<int64_t>(2, args[++i].toLongLong());
  // If no pipe can be made, the handlers are not installed and both signals keep the default
  // action of ending the process.
  if (::pipe(g_pipe) == 0) {
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
      char c;
      [[maybe_unused]] auto r = ::read(g_pipe[0], &c, 1);
      QCoreApplication::quit();
    });
  }
  TnFonts::registerAll();
  TnTheme::setActive(TnTokens::darkSet());

  QWidget window;
  window.setWindowTitle("Tarnwick charts");
  window.resize(1440, 900);
  auto* lay = new QVBoxLayout(&window);
  lay->setContentsMargins(12, 8, 12, 0);
  auto* stack = new QStackedWidget;

  auto data = tn::testing::minuteBars(n, 5, true);
  auto bars = tn::testing::loadBars(data);
  auto bid = tn::testing::values(data.bid), ask = tn::testing::values(data.ask);
  auto study = tn::testing::values(tn::testing::momentum(data.close, 10));
  // Controller, candles, volume and the tick timer share this one bars object, which is how a tick
  // reaches the chart. Bid, ask and momentum are computed once from the starting data and are not
  // fed by the timer.
  auto c = std::make_shared<TnChartController>(bars);
  auto& price = c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.2}), "XYZ", {.id = "price", .weight = 3});
  price.add(std::make_shared<TnCandles>(bars, "XYZ"));
  price.add(std::make_shared<TnBand>(ask, bid, "Bid/ask"));
  price.add(std::make_shared<TnVolume>(bars, "Volume", 0.2));
  c->addPane(TnPriceScale({.topMargin = 0.1, .bottomMargin = 0.1}), "Momentum", {.id = "study"})
      .add(std::make_shared<TnLine>(study, "Momentum 10"));
  auto* chart = new TnChart(c, {.autofocus = true, .semanticLabel = "XYZ price chart"});
  chart->setMinimumHeight(760);
  auto* page = new TnPage({chart});
  auto* scale = new TnUiScale({.scale = 1.0, .child = page});
  stack->addWidget(new TnZoom({.child = scale}));

  static std::vector<TnPnlPoint> pnl;
  const double t0 = 1.7e12;
  // Samples lie 1000 apart in time. The timer below uses the same formula with the vector's size
  // as i, so its first sample is number 600 and the curve goes on without a jump.
  for (int i = 0; i < 600; ++i) pnl.push_back({t0 + 1000.0 * i, 800 * std::sin(i / 90.0) + 40 * std::sin(i / 7.0)});
  auto* live = new TnLivePnlChart({.points = pnl, .title = "Day P&L", .height = 170, .decimals = 0});
  auto* liveHost = new QWidget;
  auto* ll = new QVBoxLayout(liveHost);
  ll->addWidget(live);
  ll->addStretch();
  // The order of the addWidget calls sets the page index, which must match the tab values 0, 1 and
  // 2.
  stack->addWidget(liveHost);
  stack->addWidget(plotsPage(&window));

  // --plots opens on the "Plots" tab (for its screenshot).
  const int first = args.contains("--plots") ? 2 : 0;
  stack->setCurrentIndex(first);
  // Built with an empty handler because choose needs the tabs pointer first; setProps puts the
  // real one in afterwards.
  auto* tabs = new TnTabs<int>({.tabs = {{0, "Chart"}, {1, "Live P&L"}, {2, "Plots"}}, .value = first,
                                .onChanged = [](const int&) {}});
  // Each choice shows its page and marks its tab, for every later choice too.
  std::function<void(const int&)> choose = [stack, tabs, &choose](const int& v) {
    stack->setCurrentIndex(v);
    // The props are given whole, handler included, so choose passes itself on again. It is
    // captured by reference, which holds because it is a local of main and outlives the event
    // loop.
    tabs->setProps({.tabs = {{0, "Chart"}, {1, "Live P&L"}, {2, "Plots"}}, .value = v, .onChanged = choose});
  };
  tabs->setProps({.tabs = {{0, "Chart"}, {1, "Live P&L"}, {2, "Plots"}}, .value = first, .onChanged = choose});
  lay->addWidget(tabs, 0, Qt::AlignLeft);
  lay->addWidget(stack, 1);

  // A tick on the last bar every 16 ms, and a P&L sample every 250 ms.
  QTimer ticks;
  double phase = 0;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const int64_t last = bars->count() - 1;
    phase += 0.05;
    // Each step starts from the current close, so the sine steps add up: about 0.4 up over some 63
    // ticks, or one second, then back down.
    bars->tick(bars->time(last), bars->close()[last] + 0.01 * std::sin(phase), 1);
  });
  ticks.start(16);
  QTimer samples;
  QObject::connect(&samples, &QTimer::timeout, [&] {
    const double t = pnl.back().time + 1000;
    // The size is read before the push, so it is the index of the new point.
    pnl.push_back({t, 800 * std::sin(pnl.size() / 90.0) + 40 * std::sin(pnl.size() / 7.0)});
    // Hands the vector over again at once, since push_back may have moved its storage.
    live->setProps({.points = pnl, .title = "Day P&L", .height = 170, .decimals = 0});
  });
  samples.start(250);

  window.show();
  // Where the chart sits on the screen, for scripted checks.
  QTimer::singleShot(500, chart, [chart] {
    // Runs half a second after show(), when the layout has its real sizes. With chart as the
    // context object, the call is dropped if the chart is gone by then.
    const QPoint g = chart->mapToGlobal(QPoint(0, 0));
    std::printf("chart: %d %d %d %d\n", g.x(), g.y(), chart->width(), chart->height());
    // Output to a pipe is block buffered, so without the flush a waiting script would see nothing
    // until exit.
    std::fflush(stdout);
  });
  const int rc = QApplication::exec();
  // The loop has ended, so no timer can tick any more, while the window and its chart still exist
  // until main returns.
  c->dispose();
  return rc;
}
