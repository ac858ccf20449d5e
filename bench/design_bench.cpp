// Design-system costs: the sortable table (sort and visible-area paint), the palette per keystroke, the small
// charts per frame, and the UI-scale/zoom trial (frame time of a 60 Hz page). Every benchmark times each
// iteration and reports the median and the 95th percentile as counters (µs).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "support/samples.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/palette.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/zoom.h"

namespace {

// A window root with the dark tokens and an overlay.
class Root : public QWidget {
 public:
  // The tokens are set on the root itself, where its paintEvent looks them up. With
  // WA_DontShowOnScreen, show() still lays out the children and marks them visible, which
  // rendering needs, but no window appears.
  explicit Root(QSize s) {
    TnTokens::setOverride(this, &TnTokens::darkSet());
    TnOverlay::install(this);
    setAttribute(Qt::WA_DontShowOnScreen);
    resize(s);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), TnTokens::of(this).bg);
  }
};

// Allocates physical pixels and tags the image with the ratio, so painters go on working in
// logical units: 800 by 220 at ratio 2 is a 1600 by 440 image. Fractions of a pixel are cut off.
QImage frameImage(QSize logical, double dpr) {
  QImage img(QSize(static_cast<int>(logical.width() * dpr), static_cast<int>(logical.height() * dpr)),
             QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  return img;
}

// ---- table
// -------------------------------------------------------------------------------------------------------

struct Row {
  QString sym, account, note;
  double qty, price, pnl, delta;
  QString when;
};

// All values follow from the row index, so runs are comparable. 7919 shares no factor with 5000,
// which scatters the symbols (rows 0, 1, 2 give SYM0, SYM2919, SYM838) and repeats none before row
// 5000. Accounts, notes and dates repeat early, so sorting by them meets many ties.
std::vector<Row> makeRows(int n) {
  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Swings within ±1000, which keeps the price between 0 and 200 and delta within ±1.
    const double x = std::sin(i * 0.37) * 1000;
    rows.push_back({QStringLiteral("SYM%1").arg((i * 7919) % 5000), QStringLiteral("ACC-%1").arg(i % 97),
                    QStringLiteral("note %1").arg(i % 13), std::round(x), 100 + x / 10, x * 3.3, x / 1000,
                    QStringLiteral("2026-03-%1").arg(1 + i % 28, 2, 10, QChar('0'))});
  }
  return rows;
}

std::vector<TnColumn<Row>> tableColumns() {
  // Builds a column from a pointer to one of Row's double members. The sort key carries the number
  // itself next to the shown text, so the order need not follow the text, where "10" comes before
  // "9".
  auto num = [](double Row::*f) {
    return TnColumn<Row>{.title = "n",
                         .text = [f](const Row& r) { return tnCompactText(r.*f); },
                         .sortKey = [f](const Row& r) { return TnSortKey(r.*f); },
                         .numeric = true};
  };
  std::vector<TnColumn<Row>> c = {
      {.title = "Symbol", .text = [](const Row& r) { return r.sym; }},
      {.title = "Account", .text = [](const Row& r) { return r.account; }, .mono = true},
      num(&Row::qty),
      num(&Row::price),
      num(&Row::pnl),
      num(&Row::delta),
      {.title = "When", .text = [](const Row& r) { return r.when; }, .mono = true},
      {.title = "Note", .text = [](const Row& r) { return r.note; }}};
  return c;
}

void BM_TableSort(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Root root({1440, 900});
  auto* table = new TnTable<Row>({.columns = tableColumns(), .rows = makeRows(n)}, &root);
  table->setFixedWidth(1440);
  root.show();
  // Handles the events that show() leaves pending, so the first timed iteration doesn't pay for
  // them.
  QCoreApplication::processEvents();
  Samples s;
  int col = 0;
  for (auto _ : state) {
    s.start();
    // A header click: sort by another column and rebuild the body.
    QWidget* head = table->headerCell(col);
    // sendEvent delivers the key press directly and returns once it has been handled, so the work
    // done in the handler lies between start and stop. The event can live on the stack, as
    // sendEvent does not take ownership.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(head, &key);
    s.stop();
    // Moving on each time avoids pressing the same header twice in a row. The 8 must equal the
    // number of columns in tableColumns, or headerCell is asked for a missing one or some are left
    // out.
    col = (col + 1) % 8;
  }
  s.report(state);
}
BENCHMARK(BM_TableSort)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_TablePaintVisible(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Root root({1440, 900});
  // Column 4, counted from 0, is pnl. The order is fixed at construction, so the loop times
  // painting without any sorting.
  auto* table =
      new TnTable<Row>({.columns = tableColumns(), .rows = makeRows(n), .sortCol = 4, .desc = true}, &root);
  table->setFixedWidth(1440);
  root.show();
  QCoreApplication::processEvents();
  QImage img = frameImage({1440, 900}, 1);
  Samples s;
  for (auto _ : state) {
    s.start();
    img.fill(Qt::black);
    // One frame of the visible area, about 37 rows.
    table->render(&img, QPoint(), QRegion(0, 0, 1440, 900));
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_TablePaintVisible)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- palette
// -----------------------------------------------------------------------------------------------------

void BM_PaletteKeystroke(benchmark::State& state) {
  Root root({1440, 900});
  root.show();
  std::vector<TnCommand> cmds;
  const char* groups[] = {"Desk", "Console", "Charts", "Symbol"};
  // Cycling through the groups gives each 250 of the 1000 commands; number 5 reads "Go to screen 5
  // of Console".
  for (int i = 0; i < 1000; ++i)
    cmds.push_back({QStringLiteral("Go to screen %1 of %2").arg(i).arg(groups[i % 4]), std::nullopt,
                    TnIcons::data, groups[i % 4]});
  QWidget* barrier = showTnPalette(&root, cmds);
  auto* q = barrier->findChild<QLineEdit*>("tnPaletteQuery");
  QCoreApplication::processEvents();
  // Each pair is a query and the same query one letter shorter. Alternating them makes every
  // setText a real change; QLineEdit emits no textChanged when the text stays the same, and the
  // matching would not run.
  const QStringList queries[] = {{"go", "g"}, {"go desk", "go des"}, {"go screen desk", "go screen des"}};
  // The benchmark argument runs from 1 to 3 and is the number of words in the first query of the
  // pair, hence the minus one.
  const QStringList& pair = queries[state.range(0) - 1];
  QImage img = frameImage({1440, 900}, 1);
  Samples s;
  int k = 0;
  for (auto _ : state) {
    s.start();
    q->setText(pair[k++ % 2]);  // matching and the list's relayout
    // Painting the whole root is part of the sample, so the figure runs from the changed text to a
    // finished frame.
    root.render(&img, QPoint(), QRegion(0, 0, 1440, 900));
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_PaletteKeystroke)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

// The matching alone (a linear pass over the search texts of all commands).
void BM_PaletteMatch(benchmark::State& state) {
  std::vector<TnCommand> cmds;
  const char* groups[] = {"Desk", "Console", "Charts", "Symbol"};
  for (int i = 0; i < 1000; ++i)
    cmds.push_back({QStringLiteral("Go to screen %1 of %2").arg(i).arg(groups[i % 4]), std::nullopt,
                    TnIcons::data, groups[i % 4]});
  const QString queries[] = {"go", "go desk", "go screen desk"};
  // Uses the full queries of the keystroke benchmark, again one to three words, so the two can be
  // compared to see how much of a keystroke is matching.
  const QString& q = queries[state.range(0) - 1];
  const QStringList texts = tn::detail::paletteSearchTexts(cmds);  // prepared once per opening
  Samples s;
  for (auto _ : state) {
    s.start();
    benchmark::DoNotOptimize(tn::detail::paletteHits(texts, q));
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_PaletteMatch)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

// ---- small charts
// ------------------------------------------------------------------------------------------------

void paintFrames(benchmark::State& state, QWidget* w, QSize size, double dpr) {
  QImage img = frameImage(size, dpr);
  Samples s;
  for (auto _ : state) {
    s.start();
    img.fill(Qt::black);
    w->render(&img);
    s.stop();
  }
  s.report(state);
}

void BM_LineChart(benchmark::State& state) {
  Root root({800, 220});
  QStringList labels;
  std::vector<TnSeries> series(3);
  for (int i = 0; i < 365; ++i) {
    labels << QStringLiteral("D%1").arg(i);
    // The series differ slightly in period and sit 20 apart, so the lines cross and overlap: the
    // first runs from 60 to 140, the second from 80 to 160.
    for (int k = 0; k < 3; ++k) series[k].values.push_back(100 + 40 * std::sin(i / (10.0 + k)) + k * 20);
  }
  for (int k = 0; k < 3; ++k) series[k].name = QStringLiteral("S%1").arg(k);
  auto* chart =
      new TnLineChart({.series = series, .labels = labels, .height = 220, .area = true, .dots = true}, &root);
  chart->setFixedSize(800, 220);
  chart->setHoverForGallery(300);
  root.show();
  QCoreApplication::processEvents();
  paintFrames(state, chart, {800, 220}, static_cast<double>(state.range(0)));
}
// The argument is the device pixel ratio. At 2 the same chart covers four times the pixels, which
// shows how much of the cost grows with area.
BENCHMARK(BM_LineChart)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_BarChart(benchmark::State& state) {
  Root root({800, 150});
  QStringList labels;
  std::vector<double> v;
  for (int i = 0; i < 365; ++i) {
    labels << QStringLiteral("D%1").arg(i);
    // Values run between -50 and 50, so bars are drawn on both sides of zero.
    v.push_back(50 * std::sin(i / 9.0));
  }
  auto* chart = new TnBarChart({.values = v, .labels = labels, .height = 150, .highlight = 200}, &root);
  chart->setFixedSize(800, 150);
  root.show();
  QCoreApplication::processEvents();
  paintFrames(state, chart, {800, 150}, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_BarChart)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_XYChart(benchmark::State& state) {
  Root root({800, 260});
  std::vector<TnXYSeries> series(4);
  for (int k = 0; k < 4; ++k) {
    series[k].name = QStringLiteral("S%1").arg(k);
    // Three series have the line flag set and the last does not, so one frame covers both kinds.
    series[k].line = k != 3;
    for (int i = 0; i < 400; ++i)
      series[k].points.emplace_back(i * 0.01 - 2, 0.2 + 0.05 * std::sin(i / (20.0 + k)) + k * 0.01);
  }
  auto* chart = new TnXYChart({.series = series, .height = 230, .percent = true}, &root);
  // The chart is asked for the height that goes with a width of 800, which need not be the 230
  // passed above. For that reason paintFrames is given chart->size() and not a fixed size.
  chart->setFixedSize(800, chart->heightForWidth(800));
  chart->setHoverForGallery(QPointF(500, 100));
  root.show();
  QCoreApplication::processEvents();
  paintFrames(state, chart, chart->size(), static_cast<double>(state.range(0)));
}
BENCHMARK(BM_XYChart)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// ---- the UI-scale / zoom trial
// -----------------------------------------------------------------------------------

// A chart-like view: a QImage back buffer redrawn per frame (at the device scale it is shown at) plus an
// overlay of hairlines and text, as the chart engine will paint.
class LiveView : public QWidget {
 public:
  // Phase of the wave. The benchmark raises it before each render, so no two successive frames
  // draw the same path.
  int frame = 0;

 protected:
  void paintEvent(QPaintEvent* e) override {
    // The back buffer covers the exposed part only, at the device scale it is shown at (zoomed in, that is a
    // small part of the view).
    const double scale = tnDeviceScale(this);
    const QRect part = e->rect();
    // Rounded up so the buffer never falls short of the exposed part: 101 logical pixels at scale
    // 1.3 are 131.3, so 132 are allocated.
    const QSize px(static_cast<int>(std::ceil(part.width() * scale)),
                   static_cast<int>(std::ceil(part.height() * scale)));
    // Reallocated on a change of size alone; a steady view reuses its pixels from frame to frame.
    // The old picture is then still there, which is why the background is filled before the path
    // is drawn.
    if (buffer_.size() != px) buffer_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter opens on the buffer. It lets the path below use logical
    // coordinates and makes drawImage place the buffer at its logical size.
    buffer_.setDevicePixelRatio(scale);
    {
      // The braces around this painter end it before the buffer is drawn to the view.
      QPainter b(&buffer_);
      b.setRenderHint(QPainter::Antialiasing);
      // Puts the exposed part's corner at the buffer's origin, so the drawing below can use the
      // view's own coordinates.
      b.translate(-part.topLeft());
      b.fillRect(QRectF(part), QColor(0x0D, 0x10, 0x15));
      QPainterPath path;
      for (int i = 0; i < 600; ++i) {
        // The path is built over the full width even if a small part is exposed; what lies outside
        // the buffer is clipped away.
        const QPointF pt(i * width() / 600.0, height() / 2 + std::sin((i + frame) / 25.0) * height() / 3);
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
      }
      b.setPen(QPen(QColor(0x4C, 0x9A, 0xFF), 1.6));
      b.drawPath(path);
    }
    QPainter p(this);
    p.drawImage(QPointF(part.topLeft()), buffer_);
    const TnTokens& t = TnTokens::of(this);
    for (int y = 20; y < height(); y += 40) p.fillRect(QRectF(0, y, width(), 1 / scale), t.grid);
    tnDrawText(p, t.mono(11, t.ink), QRectF(8, 8, 300, 16), QStringLiteral("frame %1").arg(frame));
  }

 private:
  QImage buffer_;
};

// A page as the application lays it out: a header and the live view filling the rest of the page.
QWidget* trialPage(LiveView** live) {
  auto* page = new QWidget;
  auto* l = new QVBoxLayout(page);
  l->setContentsMargins(16, 14, 16, 16);
  l->addWidget(new TnPageHeader(
      {.title = "Charts", .eyebrow = QString("Desk"), .description = QString("Trial page")}));
  *live = new LiveView;
  l->addWidget(*live, 1);
  return page;
}

// mode 0: the page unwrapped; 1: through TnZoom around TnUiScale (the chosen approach).
void BM_ZoomTrial(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  // The UI scale arrives as a percentage because benchmark arguments are integers: 130 becomes
  // 1.3. The zoom is a plain factor. Mode 0 uses neither.
  const double ui = state.range(1) / 100.0, zoom = static_cast<double>(state.range(2));
  Root root({1440, 900});
  LiveView* live = nullptr;
  QWidget* page = trialPage(&live);
  TnZoom* z = nullptr;
  if (mode == 0) {
    page->setParent(&root);
    page->setGeometry(root.rect());
  } else {
    z = new TnZoom(
        {.child = new TnUiScale({.scale = ui, .child = page, .onScale = [](double) {}}), .maxScale = 4.0},
        &root);
    z->setGeometry(root.rect());
    z->setZoomForGallery(zoom, QPointF(200, 100));
  }
  // Shown after the page is attached in both modes: a child given to a parent that is already
  // visible stays hidden until it is shown itself.
  root.show();
  QCoreApplication::processEvents();
  // The window at its own device pixel ratio (QT_SCALE_FACTOR shows the cost of scaling by the screen
  // factor).
  const double dpr = root.devicePixelRatioF();
  QImage img = frameImage({1440, 900}, dpr);
  Samples s;
  for (auto _ : state) {
    s.start();
    ++live->frame;
    root.render(&img);
    s.stop();
  }
  s.report(state);
  state.counters["dpr"] = dpr;
}
// The first two rows differ in the wrapping alone, so their gap is the cost of the two wrappers at
// scale 1. The others raise the UI scale, then the zoom, then both, up to the maxScale of 4.
BENCHMARK(BM_ZoomTrial)
    ->ArgNames({"wrapped", "ui", "zoom"})
    ->Args({0, 100, 1})
    ->Args({1, 100, 1})
    ->Args({1, 130, 1})
    ->Args({1, 200, 1})
    ->Args({1, 100, 2})
    ->Args({1, 100, 4})
    ->Args({1, 130, 2})
    ->Args({1, 200, 4})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable while QApplication is constructed, so it has to be set first. A
  // platform already chosen in the environment is kept; otherwise the run needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Takes Qt's own options out of argc and argv, so the benchmark library parses what is left. The
  // application object must also exist before fonts are registered or any widget is made.
  QApplication app(argc, argv);
  TnFonts::registerAll();
  TnTestClock::install(0);  // no spinners or transitions running behind the frames
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
