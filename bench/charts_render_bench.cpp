// Chart paint costs at 1440 × 900: the base frame of candles and of a line over 10^3 … 10^7 one-minute bars,
// pan/zoom steps, crosshair moves with the overlay, streaming updates, full scenes, the text cache, the
// snapshot, the dense-line trial, the rect flush and the studio mesh. 600 frames per case; p50/p95/p99 in µs.
#define TN_COUNT_ALLOCATIONS
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>
#include <map>
#include <memory>

#include "support/samples.h"
#include "tn_charts/markers.h"
#include "tn_charts/mesh.h"
#include "tn_charts/render.h"
#include "tn_charts/testing/alloc_counter.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_charts/testing/recording_device.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/tokens.h"

namespace {

// Paints charts into images in memory and takes a time sample for every frame, from which the
// percentiles are reported. A paint benchmark builds its chart from a data set shared by size,
// usually paints a few warm-up frames, then starts its counters and times single frames. The data
// sets live as long as the program, and Streaming writes to them, so charts of one size see the
// same bars. main brings up Qt, the fonts and a test clock before the first benchmark runs.
constexpr int kFrames = 600;
// A logical size; the device pixel ratio is passed separately to the image and to the renderer.
const QSizeF kSize(1440, 900);

// The columns are shared by pointer between this cache and the charts, so a change made through
// bars or sma reaches every chart of that size.
struct DataSet {
  std::shared_ptr<TnBars> bars;
  std::shared_ptr<TnValues> closes, bid, ask, sma, mom;
};

// Each data set is made once per program and shared.
DataSet& data(int64_t n) {
  static std::map<int64_t, std::unique_ptr<DataSet>> sets;
  auto& slot = sets[n];
  if (!slot) {
    tn::testing::ChartData d = tn::testing::minuteBars(n, 42, true);
    slot = std::make_unique<DataSet>();
    slot->closes = tn::testing::values(d.close);
    slot->bid = tn::testing::values(d.bid);
    slot->ask = tn::testing::values(d.ask);
    slot->sma = tn::testing::values(tn::testing::movingAverage(d.close, 20));
    slot->mom = tn::testing::values(tn::testing::momentum(d.close, 10));
    // Swapping with an empty vector gives the memory back, which clear() would not do. At 10^7
    // bars each of the two columns takes 80 MB, and they go before the bars are built.
    std::vector<double>().swap(d.bid);
    std::vector<double>().swap(d.ask);
    // Comes last, because the lines above still read d.close.
    slot->bars = tn::testing::loadBars(d);
  }
  return *slot;
}

// s1Wide and s1Full hold the same series as s1 and differ only in how many bars are visible at
// first.
enum class Scene { candles, line, s1, s2, s1Wide, s1Full };

std::unique_ptr<TnChartController> chart(int64_t n, Scene scene) {
  DataSet& d = data(n);
  auto c = std::make_unique<TnChartController>(d.bars);
  // Across a 1,440 pixel chart 1,380 bars come to about one pixel each and 170 bars to about
  // eight. The other scenes set no number.
  c->initialBars = scene == Scene::s1Wide ? std::optional<int>(1380) : scene == Scene::s1Full ? std::optional<int>(170)
                                                                                              : std::nullopt;
  auto& p = c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.2}), "XYZ", {.id = "price", .weight = 3});
  if (scene == Scene::line) {
    p.add(std::make_shared<TnLine>(d.closes, "Close", TnLine::Options{.width = 1.4}));
  } else {
    p.add(std::make_shared<TnCandles>(d.bars, "XYZ"));
  }
  if (scene == Scene::s1 || scene == Scene::s2 || scene == Scene::s1Wide || scene == Scene::s1Full)
    p.add(std::make_shared<TnVolume>(d.bars, "Vol", 0.2));
  if (scene == Scene::s2) {
    p.add(std::make_shared<TnBand>(d.ask, d.bid, "Bid / ask"));
    p.add(std::make_shared<TnLine>(d.sma, "SMA 20", TnLine::Options{.width = 1.4}));
    p.add(std::make_shared<TnLine>(d.closes, "Close", TnLine::Options{.width = 1.4}));
    // Momentum has its own pane and price scale, with weight 1 against 3 for the price pane.
    auto& s = c->addPane(TnPriceScale({.topMargin = 0.1, .bottomMargin = 0.1}), "MOM", {.id = "mom", .weight = 1});
    s.add(std::make_shared<TnHistogram>(d.mom, "MOM"));
  }
  // Runs once the panes are in place, as it gives them their rectangles. A caller that adds a pane
  // later has to lay out again.
  c->layout(kSize);
  return c;
}

// The starting counts are taken on construction, so an object has to be made after the warm-up and
// right before the timed loop. Made earlier, it would charge set-up allocations to the frames.
struct Counters {
  int64_t allocs0 = tn::testing::allocations(), growths0 = tn::bufferGrowths();
  void report(benchmark::State& state, int frames, int64_t n, TnChartController* c) {
    // max(1, frames) keeps the division defined when no frame was painted.
    state.counters["allocs_per_frame"] =
        static_cast<double>(tn::testing::allocations() - allocs0) / std::max(1, frames);
    state.counters["growths"] = static_cast<double>(tn::bufferGrowths() - growths0);
    if (c) {
      state.counters["bytes_per_bar"] = static_cast<double>(c->bars()->storageBytes()) / static_cast<double>(n);
      state.counters["stats_p95_us"] = c->stats().percentile(0.95);
    }
  }
};

// Warm-up frames: the text cache, the price-axis width and the buffers settle before timing.
void warm(TnChartController& c, QImage& img, double dpr) {
  for (int i = 0; i < 3; ++i) {
    QPainter p(&img);
    c.renderer().paintBase(p, kSize, TnChartTheme::darkSet(), dpr);
    p.end();
    // Delivers what the paint may have posted to the event loop, so a deferred change lands in the
    // warm-up and not in a timed frame.
    QCoreApplication::processEvents();
  }
}

// Common body of the whole-frame benchmarks. The wrappers below exist because a registered
// benchmark takes only the state, so scene and pixel ratio have to be fixed in a function of their
// own.
void basePaint(benchmark::State& state, Scene scene, double dpr) {
  const int64_t n = state.range(0);
  auto c = chart(n, scene);
  QImage img = tnChartImage(kSize, dpr);
  warm(*c, img, dpr);
  // Drops the warm-up frames from the chart's own statistics, so stats_p95_us covers the timed
  // frames only.
  c->stats().reset();
  Samples s;
  Counters k;
  int frames = 0;
  for (auto _ : state) {
    s.start();
    // The painter is created and ended inside the timed span, so its set-up and finish count as
    // part of the frame.
    QPainter p(&img);
    c->renderer().paintBase(p, kSize, TnChartTheme::darkSet(), dpr);
    p.end();
    s.stop();
    ++frames;
  }
  s.report(state);
  k.report(state, frames, n, c.get());
}

void T1_candles(benchmark::State& st) { basePaint(st, Scene::candles, 1); }
void T2_line(benchmark::State& st) { basePaint(st, Scene::line, 1); }
void T1_candles_dpr2(benchmark::State& st) { basePaint(st, Scene::candles, 2); }
void T2_line_dpr2(benchmark::State& st) { basePaint(st, Scene::line, 2); }
void S1_candles_volume(benchmark::State& st) { basePaint(st, Scene::s1, 1); }
void S2_full_scene(benchmark::State& st) { basePaint(st, Scene::s2, 1); }
void S1_one_px_per_bar(benchmark::State& st) { basePaint(st, Scene::s1Wide, 1); }
void S1_full_candles(benchmark::State& st) { basePaint(st, Scene::s1Full, 1); }

void PanZoom(benchmark::State& state, bool zoom) {
  const int64_t n = state.range(0);
  auto c = chart(n, Scene::candles);
  QImage img = tnChartImage(kSize, 1);
  warm(*c, img, 1);
  Samples s;
  Counters k;
  int frames = 0;
  for (auto _ : state) {
    s.start();
    // The steps come in pairs that cancel: 1.1 then 1 / 1.1, or +40 then -40. The view changes on
    // each frame but does not wander off over 600 of them.
    if (zoom)
      c->zoom(frames % 2 ? 1 / 1.1 : 1.1, c->timeScale().width / 2);
    else
      c->pan(frames % 2 ? -40 : 40);
    QPainter p(&img);
    c->renderer().paintBase(p, kSize, TnChartTheme::darkSet(), 1);
    p.end();
    s.stop();
    ++frames;
  }
  s.report(state);
  k.report(state, frames, n, c.get());
}
void Pan_step(benchmark::State& st) { PanZoom(st, false); }
void Zoom_step(benchmark::State& st) { PanZoom(st, true); }

void Crosshair_move(benchmark::State& state) {
  const int64_t n = state.range(0);
  DataSet& d = data(n);
  auto c = chart(n, Scene::candles);
  auto& vol = c->addPane(TnPriceScale({.topMargin = 0.1, .bottomMargin = 0}), "", {.id = "vol", .weight = 1});
  vol.add(std::make_shared<TnVolume>(d.bars, "Vol", 0.9));
  // chart() did its layout before the volume pane existed, so the rectangles have to be worked out
  // again.
  c->layout(kSize);
  QImage img = tnChartImage(kSize, 1);
  warm(*c, img, 1);
  Samples s;
  Counters k;
  int frames = 0;
  for (auto _ : state) {
    // 37 and 1,200 share no factor, so 600 frames visit 600 different positions between 100 and
    // 1,299.
    const double x = 100 + (frames * 37) % 1200;
    s.start();
    c->setCrosshair(QPointF(x, 300));
    QPainter p(&img);
    // Only the overlay is drawn, on top of what the image already holds. The base frame is not
    // painted again in this loop.
    c->renderer().paintOverlay(p, kSize, TnChartTheme::darkSet());
    p.end();
    s.stop();
    ++frames;
  }
  s.report(state);
  k.report(state, frames, n, c.get());
}

void Streaming(benchmark::State& state) {
  const int64_t n = state.range(0);
  DataSet& d = data(n);
  auto c = chart(n, Scene::s1);
  c->panes().front()->add(std::make_shared<TnLine>(d.sma, "SMA 20", TnLine::Options{.width = 1.4}));
  QImage img = tnChartImage(kSize, 1);
  warm(*c, img, 1);
  // Both values are read before the first tick. Ticking at the time of the last bar updates that
  // bar and adds none, so n - 1 stays the index to write.
  const double t = d.bars->time(n - 1);
  const double last = d.bars->close()[n - 1];
  // One frame before timing so that the changing strings have their buffers.
  d.bars->tick(t, last, 1);
  Samples s;
  Counters k;
  int frames = 0;
  for (auto _ : state) {
    s.start();
    // The factor goes through seven steps from 0.9997 to 1.0003 around the fixed close, so the
    // price moves between frames without drifting. A close of 100 runs from 99.97 to 100.03.
    d.bars->tick(t, last * (1 + 0.0001 * ((frames % 7) - 3)), 1);
    // The average gets a write as well, so the frame also carries the cost of a changed indicator
    // column.
    d.sma->set(n - 1, last);
    QPainter p(&img);
    c->renderer().paintBase(p, kSize, TnChartTheme::darkSet(), 1);
    p.end();
    s.stop();
    ++frames;
  }
  s.report(state);
  k.report(state, frames, n, c.get());
}

void TextCache_steady_and_cold(benchmark::State& state) {
  auto c = chart(100'000, Scene::s2);
  QImage img = tnChartImage(kSize, 1);
  Samples cold;
  for (auto _ : state) {
    // Cleared before the clock starts, so the sample holds the cost of rebuilding the texts but
    // not of emptying the cache.
    c->renderer().texts().clear();
    cold.start();
    QPainter p(&img);
    c->renderer().paintBase(p, kSize, TnChartTheme::darkSet(), 1);
    p.end();
    cold.stop();
  }
  cold.report(state);
  // The last cold frame has filled the cache again. The 20 untimed frames that follow paint an
  // unchanged chart, and a result of 0 means that each text was found.
  const int64_t before = c->renderer().texts().misses();
  for (int i = 0; i < 20; ++i) {
    QPainter p(&img);
    c->renderer().paintBase(p, kSize, TnChartTheme::darkSet(), 1);
  }
  state.counters["steady_misses_per_frame"] = static_cast<double>(c->renderer().texts().misses() - before) / 20;
}

void Snapshot_858x400(benchmark::State& state) {
  auto c = chart(100'000, Scene::s1);
  // Replaces the layout that chart() made at kSize.
  c->layout({858, 400});
  Samples s;
  qsizetype bytes = 0;
  for (auto _ : state) {
    s.start();
    // Asking for the result inside the timed span makes the sample cover the snapshot up to its
    // finished PNG bytes.
    bytes = c->snapshotPng(TnChartTheme::darkSet()).result().size();
    s.stop();
  }
  s.report(state);
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

// The dense line of T2 at 10^7 drawn three ways, plus the merged path; the pixel difference is to drawPath.
void DenseLine_trial(benchmark::State& state) {
  // Picks the branch in draw. Method 3 has no test of its own there and ends in the last else.
  const int method = static_cast<int>(state.range(0));
  const int64_t n = state.range(1);
  auto c = chart(n, Scene::line);
  QImage img = tnChartImage(kSize, 1), ref = tnChartImage(kSize, 1);
  warm(*c, img, 1);
  // The frame belongs to the renderer, and the warm-up paints have prepared it. It is pointed at
  // the first pane's rectangle and scale by hand, because draw calls buildLinePath directly and
  // not through paintBase.
  tn::TnFrame& f = *c->renderer().frame();
  TnChartPane& pane = *c->panes().front();
  f.rect = pane.plotRect;
  f.setPrice(&pane.priceScale);
  const auto& col = data(n).closes;
  std::vector<QLineF> segs;
  const QPen pen(QColor(0x4d, 0xa3, 0xff), 1.4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
  auto draw = [&](QImage& target, int m) {
    // Both images start from black, so the comparison after the loop sees only differences in the
    // line. Filling and rebuilding the path are timed for every method and add the same work to
    // each.
    target.fill(Qt::black);
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, true);
    f.setCanvas(&p);
    tn::buildLinePath(f, col->data(), &col->mm());
    if (m == 0) {
      p.setPen(pen);
      p.drawPath(f.linePath);
    } else if (m == 1) {
      QPainterPathStroker st(pen);
      p.fillPath(st.createStroke(f.linePath), pen.color());
    } else if (m == 2) {
      QPolygonF poly;
      poly.reserve(f.linePath.elementCount());
      // Holds for a path that is one unbroken run, as the element types are not looked at and a
      // polyline connects all its points.
      for (int i = 0; i < f.linePath.elementCount(); ++i) poly.append(f.linePath.elementAt(i));
      p.setPen(pen);
      p.drawPolyline(poly);
    } else if (m == 4) {
      QPen b = pen;
      b.setJoinStyle(Qt::BevelJoin);
      p.setPen(b);
      p.drawPath(f.linePath);
    } else if (m == 5) {
      // The same path stroked in runs of 64 points (each run overlaps the next by one segment).
      p.setPen(pen);
      QPolygonF run;
      const int nEl = f.linePath.elementCount();
      for (int i = 0; i < nEl;) {
        run.clear();
        int j = i;
        run.append(f.linePath.elementAt(j));
        for (++j; j < nEl && run.size() < 64 && f.linePath.elementAt(j).isLineTo(); ++j) run.append(f.linePath.elementAt(j));
        p.drawPolyline(run);
        // A run stopped by the 64-point limit hands its last point to the next one, so the line
        // has no hole; a run stopped by a move-to lets the next begin there. For 100 joined points
        // the runs are 0 to 63 and 63 to 99. Either way i advances, so the loop ends.
        i = (j < nEl && f.linePath.elementAt(j).isLineTo()) ? j - 1 : j;
      }
    } else if (m == 6 || m == 7) {
      // Segments with round caps: the union of segments and discs is the round-joined stroke. Method 7 merges
      // each dense slot into one vertical span plus the connector from the previous slot.
      segs.clear();
      const int nEl = f.linePath.elementCount();
      for (int i = 1; i < nEl; ++i) {
        const auto e = f.linePath.elementAt(i);
        // A move-to begins a new piece, so no segment may lead into it.
        if (!e.isLineTo()) continue;
        const QPointF a = f.linePath.elementAt(i - 1), b = e;
        if (m == 7 && a.x() == b.x() && !segs.empty() && segs.back().x1() == a.x() && segs.back().x2() == a.x()) {
          QLineF& v = segs.back();
          v.setP1(QPointF(a.x(), std::min({v.y1(), v.y2(), b.y()})));
          v.setP2(QPointF(a.x(), std::max({v.y1(), v.y2(), b.y()})));
          continue;
        }
        segs.emplace_back(a, b);
      }
      QPen r = pen;
      r.setCapStyle(Qt::RoundCap);
      p.setPen(r);
      p.drawLines(segs.data(), static_cast<int>(segs.size()));
    } else {
      // Separate segments with flat caps: no joins to build.
      segs.clear();
      for (int i = 1; i < f.linePath.elementCount(); ++i) {
        const auto e = f.linePath.elementAt(i);
        if (e.isLineTo()) segs.emplace_back(f.linePath.elementAt(i - 1), e);
      }
      p.setPen(pen);
      p.drawLines(segs.data(), static_cast<int>(segs.size()));
    }
  };
  // The reference is drawn by method 0 before the timing, so the method 0 run compares drawPath
  // with itself.
  draw(ref, 0);
  Samples s;
  for (auto _ : state) {
    s.start();
    draw(img, method);
    s.stop();
  }
  s.report(state);
  // Largest difference in a single colour channel over all pixels, between the last timed image
  // and the reference. Alpha is left out, and 0 means equal colours everywhere.
  int worst = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb a = img.pixel(x, y), b = ref.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
  state.counters["max_channel_diff"] = worst;
  state.counters["points"] = f.linePath.elementCount();
  state.SetLabel(method == 0 ? "drawPath" : method == 1 ? "stroker fill" : method == 2 ? "drawPolyline" : method == 4 ? "bevel joins" : method == 5 ? "runs of 64" : method == 6 ? "round-cap segments" : method == 7 ? "merged round-cap segments" : "drawLines");
  // Stays 0 for methods 0, 1, 2, 4 and 5, which never fill segs.
  state.counters["segments"] = static_cast<double>(segs.size());
}

// Rects of S1/S2 through the direct rasteriser against one fillRect per rect through QPainter.
void RectFlush(benchmark::State& state) {
  const bool s2 = state.range(0) == 2;
  const double dpr = static_cast<double>(state.range(1));
  const bool perRect = state.range(2) == 1;
  auto c = chart(1'000'000, s2 ? Scene::s2 : Scene::s1);
  QImage img = tnChartImage(kSize, dpr);
  warm(*c, img, dpr);
  // One frame's queued rects: the frame painted on the recording device, whose fallback turns every queued
  // rect into one fill (the strip and background fills are left out).
  tn::RectBatch batch;
  {
    tn::testing::RecordingDevice dev(kSize.toSize(), dpr);
    QPainter p(&dev);
    c->renderer().paintBase(p, kSize, TnChartTheme::darkSet(), dpr);
    p.end();
    for (const auto& op : dev.of(tn::testing::RecordedOp::rect)) {
      // The recorded bounds are in device pixels, so the limits grow with dpr: at 2 a rect has to
      // reach 200 by 40 to be left out. The division below brings the rest back to the logical
      // units that the painter expects.
      if (op.bounds.width() >= 100 * dpr && op.bounds.height() >= 20 * dpr) continue;
      const QRectF r(op.bounds.topLeft() / dpr, op.bounds.size() / dpr);
      batch.rect(op.color.rgba(), r.left(), r.top(), r.right(), r.bottom());
    }
  }
  Samples s;
  for (auto _ : state) {
    // The painter is made before the clock starts, unlike in basePaint, so the sample holds the
    // fill work without the painter's set-up.
    QPainter p(&img);
    s.start();
    if (perRect) {
      p.setRenderHint(QPainter::Antialiasing, false);
      // Twelve floats per rect are two triangles of three x, y vertices, and the six colours are
      // one per vertex. Offsets 0 and 1 hold one corner and offsets 4 and 5 the opposite one,
      // which is enough to rebuild the rect.
      const float* v = batch.positions.data();
      for (int64_t r = 0; r < batch.count(); ++r)
        p.fillRect(QRectF(QPointF(v[12 * r], v[12 * r + 1]), QPointF(v[12 * r + 4], v[12 * r + 5])),
                   QColor::fromRgba(static_cast<QRgb>(batch.colors.data()[6 * r])));
    } else {
      tn::detail::drawTriangles(p, batch.positions.view(), batch.colors.view(), false);
    }
    s.stop();
  }
  s.report(state);
  state.counters["rects"] = static_cast<double>(batch.count());
  state.SetLabel(perRect ? "fillRect per rect" : "direct");
}

// 41 by 33 nodes make 40 * 32 = 1,280 cells of two triangles, 2,560 in all. Neighbouring cells
// compute the same position and colour for a shared node, so their edges coincide.
TnVertexMesh heatMesh(QRectF r) {
  TnVertexMesh m;
  const int nx = 41, ny = 33;
  const TnChartTheme& th = TnChartTheme::darkSet();
  auto colorAt = [&](int i, int j) {
    // The sum lies between -1.3 and 1.3, so (v + 1.3) / 2.6 covers 0 to 1 and the clamp only
    // catches rounding. At node (0, 0) v is 0, an even mix of the two colours.
    const double v = std::sin(i * 0.23) * std::cos(j * 0.31) + 0.3 * std::sin((i + j) * 0.11);
    return tnMix(th.cool, th.warm, std::clamp((v + 1.3) / 2.6, 0.0, 1.0)).rgba();
  };
  auto pos = [&](int i, int j) {
    // Dividing by the node count less one puts the last node on the far edge: i = 40 gives the
    // full width.
    return QPointF(r.left() + r.width() * i / (nx - 1), r.top() + r.height() * j / (ny - 1));
  };
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      m.triangle(pos(i, j), colorAt(i, j), pos(i + 1, j), colorAt(i + 1, j), pos(i + 1, j + 1), colorAt(i + 1, j + 1));
      m.triangle(pos(i, j), colorAt(i, j), pos(i + 1, j + 1), colorAt(i + 1, j + 1), pos(i, j + 1), colorAt(i, j + 1));
    }
  return m;
}

// The studio heat map: aliased, anti-aliased at s = 2 and s = 4, and in 32 ordered flushes.
void Mesh_heatmap(benchmark::State& state) {
  const double dpr = static_cast<double>(state.range(0));
  const int mode = static_cast<int>(state.range(1));  // 0 aliased, 2 or 4 supersampled, 32 flushes
  const TnVertexMesh m = heatMesh(QRectF(0, 0, 800, 500));
  QImage img = tnChartImage({800, 500}, dpr);
  // This setting outlives the benchmark, so it is put at 2 again after the loop. Modes 0 and 32
  // leave it alone.
  if (mode == 2 || mode == 4) tn::detail::setMeshSupersampling(mode);
  Samples s;
  for (auto _ : state) {
    img.fill(Qt::black);
    QPainter p(&img);
    s.start();
    if (mode == 32) {
      // The extra 1 keeps the number of flushes from passing 32: 2,560 / 32 + 1 = 81, which makes
      // 31 batches of 81 triangles and one of 49.
      const int64_t per = m.count() / 32 + 1;
      for (int64_t k = 0; k < m.count(); k += per) {
        const int64_t e = std::min(m.count(), k + per);
        // A triangle takes 6 floats and 3 colours, hence the two offsets. The spans point into the
        // mesh without copying, and the batches keep the order of the triangles.
        tn::detail::drawTriangles(p, {m.positions.data() + 6 * k, static_cast<size_t>(6 * (e - k))},
                                  {m.colors.data() + 3 * k, static_cast<size_t>(3 * (e - k))}, false);
      }
    } else {
      tnDrawVertexMesh(p, m, mode != 0);
    }
    s.stop();
  }
  tn::detail::setMeshSupersampling(2);
  s.report(state);
  state.counters["triangles"] = static_cast<double>(m.count());
}

// With a fixed iteration count the framework does not rerun the function to find one, so each size
// builds its chart once and the percentiles rest on exactly 600 frames.
void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1'000, 100'000, 1'000'000, 10'000'000}) b->Arg(n);
  b->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(T1_candles)->Apply(sizes);
BENCHMARK(T2_line)->Apply(sizes);
BENCHMARK(Pan_step)->Apply(sizes);
BENCHMARK(Zoom_step)->Apply(sizes);
BENCHMARK(Crosshair_move)->Apply(sizes);
BENCHMARK(T1_candles_dpr2)->Apply(sizes);
BENCHMARK(T2_line_dpr2)->Apply(sizes);
BENCHMARK(S1_candles_volume)->Apply(sizes);
BENCHMARK(S2_full_scene)->Apply(sizes);
BENCHMARK(S1_one_px_per_bar)->Arg(1'000'000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(S1_full_candles)->Arg(1'000'000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(Streaming)->Arg(1'000)->Arg(1'000'000)->Arg(10'000'000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextCache_steady_and_cold)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(Snapshot_858x400)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(DenseLine_trial)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1'000, 10'000'000}})->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(RectFlush)->ArgsProduct({{1, 2}, {1, 2}, {0, 1}})->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(Mesh_heatmap)->ArgsProduct({{1, 2}, {0, 2, 4, 32}})->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so the variable has to be set
  // before that. A value already present in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Has to exist before fonts are registered and anything is painted. It takes argc by reference
  // and removes the Qt options it knows, which leaves the others for benchmark::Initialize.
  QApplication app(argc, argv);
  TnFonts::registerAll();
  TnTestClock::install(1'000'000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
