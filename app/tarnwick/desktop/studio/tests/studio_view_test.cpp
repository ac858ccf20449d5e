// The studio's painters and widget offscreen: palette ramps, the camera and projection, the chart's y
// range, the 3-D paint band by band, layout by width, picks and gestures, and PNGs of the views for a look.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <array>
#include <cmath>

#include "desktop/studio/studio.h"
#include "desktop/studio/view/banded_draw.h"
#include "desktop/studio/view/device_lines.h"
#include "desktop/studio/view/flat_painters.h"
#include "desktop/studio/view/palette.h"
#include "desktop/studio/view/surface_painter.h"
#include "tn_design_system/clock.h"
#include "ui_testing.h"

namespace tn::studio {
namespace {

Market sampleMarket() {
  Market m;
  m.name = "book.csv";
  m.symbol = "SPY";
  const double days[] = {7, 21, 35, 63, 126, 252, 504};
  for (double d : days) {
    Slice s;
    s.t = d / 365;
    s.label = "T" + std::to_string(static_cast<int>(d));
    const double sd = 0.2 * std::sqrt(s.t);
    for (int j = 0; j < 15; ++j) {
      const double k = (-2.5 + 4.0 * j / 14) * sd;
      s.ks.push_back(k);
      s.ivs.push_back(std::sqrt(ssviW(k, 0.04 * s.t * (1 + 0.3 * s.t), -0.5, 1.2, 0.35) / s.t));
    }
    m.slices.push_back(std::move(s));
  }
  return m;
}

TEST(StudioPalette, Ramps) {
  const Tn& t = Tn::light();
  EXPECT_EQ(t.seq(-0.5), t.seqLo);
  EXPECT_EQ(t.seq(1.7), t.seqHi);
  EXPECT_EQ(t.div(0), QColor("#8A949C"));
  EXPECT_EQ(t.div(-2), t.seqHi);
  const QColor half = t.div(0.5), grey("#8A949C");
  EXPECT_EQ(half.red(), static_cast<int>(std::round((grey.red() + t.highlight.red()) / 2.0)));
  EXPECT_EQ(contourLabel(Greek::iv, 0.25), "25%");
  EXPECT_EQ(contourLabel(Greek::gamma, 0.05), "0.050");
  EXPECT_EQ(contourLabel(Greek::gamma, 0.1234), "0.12");
}

TEST(StudioCamera, ClampsAndTheProjectorExample) {
  const Camera c;
  EXPECT_EQ(c.copyWith(2.0).pitch, 1.45);
  EXPECT_EQ(c.copyWith(0.0).pitch, 0.05);
  EXPECT_EQ(c.copyWith({}, {}, 10.0).zoom, 3.0);
  EXPECT_EQ(c.copyWith({}, {}, 0.1).zoom, 0.5);
  EXPECT_EQ(c.copyWith({}, 10.0).yaw, 10.0);
  const Projector p(Camera{0, 0.55, 1}, QSizeF(1000, 600), false);
  EXPECT_EQ(p.centre, QPointF(500, 300));
  EXPECT_NEAR(p.scale, 218.18, 0.01);
  const Projector narrow(Camera{0, 0.55, 1}, QSizeF(1000, 600), true);
  EXPECT_EQ(narrow.centre, QPointF(500, 312));
  EXPECT_NEAR(narrow.scale, 279.07, 0.01);
  // Yaw 0: x is horizontal; one unit spans scale pixels at depth 0 and 5/6 of it at depth 1.
  const Projector flat(Camera{0, 0.05, 1}, QSizeF(1000, 600), false);
  const double z0 = 0.45;  // z' = 0
  const auto a = flat.at(0, 0, z0), b = flat.at(1, 0, z0);
  EXPECT_NEAR(b[0] - a[0], flat.scale, 1e-9);
}

TEST(StudioChartPainter, YRange) {
  ChartPainter c{&Tn::light(), "t", "s", {0, 0.5, 1}, {0.2, 0.2, 0.2}, [](double) { return 0.2; }, 0, 1, {}, {}};
  const auto r = c.yRange();
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->first, 0.196, 1e-12);
  EXPECT_NEAR(r->second, 0.204, 1e-12);
  ChartPainter none{&Tn::light(), "t", "s", {0.5}, {NAN}, [](double) { return NAN; }, 0, 1, {}, {}};
  EXPECT_FALSE(none.yRange());
  QImage img(400, 200, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    none.paint(p, img.size());
  }
  for (int y = 0; y < 200; y += 3)
    for (int x = 0; x < 400; x += 3) ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255)) << "nothing drawn, not even the title";
  // Three points that band-filter an outlying curve sample.
  ChartPainter band{&Tn::light(), "t", "", {0.1, 0.5, 0.9}, {0.2, 0.21, 0.22}, [](double x) { return x > 0.99 ? 5.0 : 0.21; },
                    0, 1, {}, {}};
  EXPECT_LT(band.yRange()->second, 1);
}

// The area of the pixel [x, x + 1] × [y, y + 1] inside a segment's band (points within w / 2 of the line
// through a and b, between the ends' cuts square to the major axis), by clipping the square against the
// band's four half-planes in long double.
long double bandArea(int x, int y, QPointF a, QPointF b, double w) {
  using L = long double;
  using P = std::array<L, 2>;
  std::vector<P> poly = {{L(x), L(y)}, {L(x + 1), L(y)}, {L(x + 1), L(y + 1)}, {L(x), L(y + 1)}};
  // Keeps the part where n·p ≤ c.
  const auto clip = [&](L nx, L ny, L c) {
    std::vector<P> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const P p = poly[i], q = poly[(i + 1) % poly.size()];
      const L fp = nx * p[0] + ny * p[1] - c, fq = nx * q[0] + ny * q[1] - c;
      if (fp <= 0) out.push_back(p);
      if ((fp < 0 && fq > 0) || (fp > 0 && fq < 0)) {
        const L t = fp / (fp - fq);
        out.push_back({p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])});
      }
    }
    poly = out;
  };
  const L dx = L(b.x()) - a.x(), dy = L(b.y()) - a.y(), len = std::sqrt(dx * dx + dy * dy);
  const L nx = -dy / len, ny = dx / len, c = nx * a.x() + ny * a.y();
  clip(nx, ny, c + w / 2);
  clip(-nx, -ny, -(c - w / 2));
  if (std::fabs(dx) >= std::fabs(dy)) {
    clip(1, 0, std::max(a.x(), b.x()));
    clip(-1, 0, -std::min(a.x(), b.x()));
  } else {
    clip(0, 1, std::max(a.y(), b.y()));
    clip(0, -1, -std::min(a.y(), b.y()));
  }
  L area = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const P p = poly[i], q = poly[(i + 1) % poly.size()];
    area += p[0] * q[1] - q[0] * p[1];
  }
  return std::fabs(area) / 2;
}

TEST(StudioDeviceLines, EveryPixelTakesTheExactAreaOfTheBand) {
  struct Case {
    QPointF a, b;  // logical
    double width;  // logical
    int dpr;
  };
  const Case cases[] = {
      {{3.2, 10.3}, {30.7, 10.3}, 1.2, 1},   // horizontal, between pixel rows
      {{2.5, 3.5}, {25.5, 26.5}, 2, 1},      // 45°
      {{38.9, 8.1}, {1.3, 20.2}, 1.2, 1},    // shallow, drawn right to left
      {{12.2, 2.1}, {17.9, 27.3}, 2, 1},     // steep: walks the rows
      {{1.1, 2.3}, {15.6, 9.9}, 0.6, 2},     // the mesh pen at device scale 2: 1.2 device pixels
      {{-10, 5}, {50, 25.4}, 1, 1},          // leaves the image on both sides
  };
  for (const Case& c : cases) {
    QImage img(40 * c.dpr, 30 * c.dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(c.dpr);
    img.fill(0);
    {
      QPainter p(&img);
      DeviceLines(p, Qt::white, c.width).line(c.a, c.b);
    }
    const QPointF a = c.a * c.dpr, b = c.b * c.dpr;
    long double total = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const long double area = bandArea(x, y, a, b, c.width * c.dpr);
        total += area;
        const int want = static_cast<int>(std::lround(area * 255));
        ASSERT_LE(std::abs(qAlpha(img.pixel(x, y)) - want), 1) << c.a.x() << " " << x << "," << y;
      }
    EXPECT_GT(total, 10) << c.a.x();
  }
  // Nothing for a point; through the painter where the image cannot be written directly (a rotation).
  QImage img(40, 30, QImage::Format_ARGB32_Premultiplied);
  img.fill(0);
  {
    QPainter p(&img);
    DeviceLines(p, Qt::white, 1).line({5, 5}, {5, 5});
  }
  EXPECT_EQ(img, [] {
    QImage e(40, 30, QImage::Format_ARGB32_Premultiplied);
    e.fill(0);
    return e;
  }());
  {
    QPainter p(&img);
    p.translate(20, 15);
    p.rotate(90);
    DeviceLines(p, Qt::white, 2).line({-10, 0}, {10, 0});
  }
  EXPECT_GT(qAlpha(img.pixel(20, 10)), 200);
  EXPECT_EQ(qAlpha(img.pixel(10, 15)), 0);
}

// The 3-D paint and the heat map drawn band by band must give every pixel what drawing each call at once, in
// paint order, gives it: bands of one row and of seven split every cell, triangle, line and floor label across
// band edges (most of the 3-D floor's labels here lie under the mesh, the others wait until after the bands),
// a clip moves the bands' origin, and the 3-D painter's own background fill must equal the image's.
TEST(StudioBandedDraw, EveryBandHeightPaintsThePixelsOfThePlainOrder) {
  tnt::prepareDesignSystem();  // the app's fonts, before any text resolves a family
  const Market m = sampleMarket();
  const Ssvi fit = fitSsvi(m.slices);
  const Field f = surfaceField(m, fit);
  struct Case {
    bool heatmap;
    int dpr;
    bool contours, dark;
    Greek greek;
    QRect clip;  // logical; empty for none
    Camera camera;
    QSize size = {300, 200};
  };
  const Case cases[] = {
      {false, 2, true, true, Greek::gamma, {}, Camera{}},
      {false, 1, true, false, Greek::iv, {}, Camera{}.copyWith(1.2, 2.4, 1.6)},
      {false, 2, false, false, Greek::delta, QRect(13, 17, 190, 110), Camera{}.copyWith(0.3, -1.9, 0.8)},
      {true, 2, true, false, Greek::iv, {}, {}},
      {true, 1, true, true, Greek::gamma, {}, {}},
      {true, 2, true, true, Greek::delta, QRect(30, 20, 150, 100), {}},
      {true, 1, true, false, Greek::iv, {}, {}, {110, 90}},  // labels under the next levels' lines
      {true, 2, true, true, Greek::gamma, {}, {}, {120, 80}},
  };
  const int kept = BandedDraw::bandRows();
  const qint64 keptFrom = BandedDraw::recordFrom();
  BandedDraw::setRecordFrom(0);  // these small images are recorded too
  const auto paint = [&](const Case& c, int bandRows, bool fillBackground) {
    BandedDraw::setBandRows(bandRows);
    QImage img(c.size * c.dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(c.dpr);
    if (fillBackground)
      img.fill(0xff00ff00u);  // left as it is only outside the clip
    else
      img.fill(Tn::of(c.dark).bg);
    QPainter p(&img);
    if (!c.clip.isEmpty()) p.setClipRect(c.clip);
    if (c.heatmap) {
      HeatmapPainter{&f, c.greek, &Tn::of(c.dark), 4, c.contours, Node{6, 9}}.paint(p, QSizeF(c.size));
    } else {
      SurfacePainter sp{{&f, c.greek, c.camera, &Tn::of(c.dark), 3, c.contours, false, Node{10, 12}}};
      sp.fillBackground = fillBackground;
      sp.paint(p, QSizeF(c.size));
    }
    return img;
  };
  for (const Case& c : cases) {
    const bool fill = !c.heatmap && !c.clip.isEmpty();
    const QImage plain = paint(c, 0, fill);
    int painted = 0;
    for (int y = 0; y < plain.height(); ++y)
      for (int x = 0; x < plain.width(); ++x) painted += plain.pixel(x, y) != Tn::of(c.dark).bg.rgba();
    EXPECT_GT(painted, plain.width() * plain.height() / 10) << c.heatmap << c.dpr;
    for (int rows : {64, 7, 1}) {
      EXPECT_EQ(paint(c, rows, fill), plain) << c.heatmap << c.dpr << " " << rows;
      if (!c.heatmap && c.clip.isEmpty()) {
        EXPECT_EQ(paint(c, rows, true), plain) << c.dpr << " " << rows;
      }
    }
  }
  BandedDraw::setBandRows(kept);
  BandedDraw::setRecordFrom(keptFrom);
}

class StudioWidget : public ::testing::Test {
 protected:
  void SetUp() override { tnt::prepareDesignSystem(); }
};

TEST_F(StudioWidget, LayoutByWidthAndPills) {
  const std::pair<int, std::pair<bool, bool>> widths[] = {
      {759, {true, false}}, {760, {false, false}}, {979, {false, false}}, {980, {false, true}}};
  for (auto [w, want] : widths) {
    Studio s(sampleMarket(), Embed::analytics, true);
    s.resize(w, 600);
    s.show();
    tnt::settle();
    EXPECT_EQ(s.compact(), want.first) << w;
    EXPECT_EQ(s.chartsBeside(), want.second) << w;
    const auto pills = s.pills();
    EXPECT_EQ(std::count(pills.begin(), pills.end(), QStringLiteral("Reset view")), want.first ? 0 : 1) << w;
    EXPECT_EQ(s.readoutLines().size(), want.first ? 6u : 7u) << "Theta hidden when compact";
  }
}

TEST_F(StudioWidget, FirstRowPicksAndGestures) {
  Studio s(sampleMarket(), Embed::analytics, true);
  s.setAttribute(Qt::WA_DontShowOnScreen);
  s.resize(1100, 700);
  s.show();
  tnt::settle();
  EXPECT_NEAR(s.field().ts[static_cast<std::size_t>(s.expiryRow())], 21.0 / 365, 1e-12) << "the row nearest 21 days";
  EXPECT_EQ(s.readoutLines()[0].first, "T21");
  s.canvas()->repaint();
  ASSERT_TRUE(s.projected().has_value());
  EXPECT_EQ(s.projected()->size(), 4059u);
  // A made projected array: node 7 at (100, 100) depth 0, node 8 at (105, 100) depth -1 (nearer).
  std::vector<double> made(4059, 1e9);
  made[3 * 7] = 100, made[3 * 7 + 1] = 100, made[3 * 7 + 2] = 0;
  made[3 * 8] = 105, made[3 * 8 + 1] = 100, made[3 * 8 + 2] = -1;
  s.setProjected(made);
  s.hover3d(QPointF(100, 100));
  ASSERT_TRUE(s.hover());
  EXPECT_EQ(*s.hover(), (Node{0, 8})) << "25 + 40·(−1) beats 0 + 0";
  s.hover3d(QPointF(100, 130));
  EXPECT_FALSE(s.hover()) << "22 px or farther clears";
  s.hover3d(QPointF(100, 100));
  s.select();
  EXPECT_EQ(s.expiryRow(), 0);
  // Drag and wheel.
  const Camera before = s.camera();
  s.orbit(QPointF(100, 0));
  EXPECT_NEAR(s.camera().yaw, before.yaw - 0.8, 1e-12);
  s.wheelZoom(-600);
  EXPECT_NEAR(s.camera().zoom, before.zoom * std::exp(1.0), 1e-12);
  s.wheelZoom(600);
  EXPECT_NEAR(s.camera().zoom, before.zoom, 1e-12);
  s.wheelZoom(600);
  EXPECT_EQ(s.camera().zoom, 0.5) << "1/e is below the limit";
  s.wheelZoom(-100000);
  EXPECT_EQ(s.camera().zoom, 3.0);
  // Heat map picks.
  s.press("Heatmap");
  const QSizeF size(800, 500);
  const QRectF pl = HeatmapPainter::plot(size);
  s.hoverFlat(QPointF(pl.left(), pl.bottom()), size);
  ASSERT_TRUE(s.hover());
  EXPECT_EQ(*s.hover(), (Node{0, 0}));
  s.hoverFlat(QPointF(pl.right(), pl.top()), size);
  EXPECT_EQ(*s.hover(), (Node{32, 40}));
  s.hoverFlat(QPointF(5, 5), size);
  EXPECT_FALSE(s.hover());
  // "Dark" toggles only the studio.
  EXPECT_TRUE(s.dark());
  s.press("Light");
  EXPECT_FALSE(s.dark());
  const auto pills = s.pills();
  EXPECT_NE(std::find(pills.begin(), pills.end(), QStringLiteral("Dark")), pills.end());
}

// The 0DTE mode needs intraday frames, which only the test constructor supplies: its pills, the start
// options, the replay ticker on the design system's clock and the wrap past the last frame.
TEST_F(StudioWidget, ZeroDteReplayThroughTheTestConstructor) {
  auto has = [](const Studio& s, const char* label) {
    const auto p = s.pills();
    return std::find(p.begin(), p.end(), QString::fromUtf8(label)) != p.end();
  };
  const Market m = sampleMarket();
  const Ssvi fit = fitSsvi(m.slices);
  {
    Studio plain(m, Embed::analytics, true, {{"data", "0dte"}, {"play", "1"}});
    EXPECT_FALSE(plain.zeroDte()) << "without frames the start options change nothing";
    EXPECT_FALSE(plain.playing());
    EXPECT_FALSE(has(plain, "0DTE replay"));
  }
  auto s = Studio::forTests(m, surfaceField(m, fit), {fit});
  s->resize(1000, 600);
  s->show();
  tnt::settle();
  EXPECT_TRUE(has(*s, "0DTE replay"));
  EXPECT_FALSE(has(*s, "Play")) << "Play shows only in the 0DTE mode";
  s->press("0DTE replay");
  EXPECT_TRUE(s->zeroDte());
  EXPECT_TRUE(has(*s, "Play"));
  EXPECT_EQ(s->selectedRow(), 0);
  s->press("Play");
  EXPECT_TRUE(s->playing());
  EXPECT_TRUE(has(*s, "Pause"));
  // Seven frames a second from the second tick on; past the last frame (32) the position returns to 0.
  s->tick(1000);
  EXPECT_EQ(s->replayPos(), 0);
  s->tick(5000);
  EXPECT_DOUBLE_EQ(s->replayPos(), 28);
  s->tick(5500);
  EXPECT_DOUBLE_EQ(s->replayPos(), 31.5);
  EXPECT_EQ(s->selectedRow(), 32) << "halves away from zero";
  s->tick(5570);
  EXPECT_NEAR(s->replayPos(), 31.99, 1e-9) << "not yet past the last frame";
  s->tick(5572);
  EXPECT_EQ(s->replayPos(), 0) << "past the last frame";
  s->press("Pause");
  EXPECT_FALSE(s->playing());
  s->tick(9000);
  EXPECT_EQ(s->replayPos(), 0) << "a paused replay stays";
  s->press("Expiries");
  EXPECT_FALSE(s->zeroDte());
  EXPECT_FALSE(has(*s, "Play"));

  // "play" = "1" opens playing; the ticker runs on the design system's clock.
  TnTestClock::install(0);
  {
    auto p = Studio::forTests(m, surfaceField(m, fit), {fit}, {{"play", "1"}});
    EXPECT_TRUE(p->zeroDte());
    EXPECT_TRUE(p->playing());
    p->show();
    for (int i = 0; i < 30; ++i) TnTestClock::advance(16);
    EXPECT_GT(p->replayPos(), 0);
    EXPECT_LT(p->replayPos(), 7 * 0.5);
    auto d = Studio::forTests(m, surfaceField(m, fit), {fit}, {{"data", "0dte"}});
    EXPECT_TRUE(d->zeroDte());
    EXPECT_FALSE(d->playing());
  }
  TnTestClock::uninstall();
}

TEST_F(StudioWidget, ARefusedMarketShowsItsReason) {
  Market m = sampleMarket();
  m.slices.resize(1);
  Studio s(m, Embed::analytics, true);
  EXPECT_TRUE(s.failed());
  EXPECT_EQ(s.problem(), "a surface needs at least two expiries");
}

TEST_F(StudioWidget, ViewsAsPictures) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<QString> presses;
    bool dark;
  };
  const Case cases[] = {{"studio-3d-dark", 1100, 680, {}, true},
                        {"studio-3d-light", 1100, 680, {}, false},
                        {"studio-3d-gamma-dark", 1100, 680, {"Gamma"}, true},
                        {"studio-heatmap-dark", 1100, 680, {"Heatmap"}, true},
                        {"studio-heatmap-light", 1100, 680, {"Heatmap"}, false},
                        {"studio-compact-dark", 700, 600, {}, true}};
  for (const Case& c : cases) {
    Studio s(sampleMarket(), Embed::analytics, c.dark);
    s.setAttribute(Qt::WA_DontShowOnScreen);
    s.resize(c.w, c.h);
    s.show();
    tnt::settle();
    for (const QString& p : c.presses) s.press(p);
    tnt::settle();
    const QImage img = s.grab().toImage();
    img.save(QDir::tempPath() + "/tn_" + c.name + ".png");
    // The corners of the canvas are the palette's background.
    const QPoint corner = s.canvas()->mapTo(&s, QPoint(2, s.canvas()->height() - 3));
    EXPECT_TRUE(tnt::near(img.pixelColor(corner), Tn::of(c.dark).bg, 2)) << c.name;
    if (std::string(c.name).starts_with("studio-3d")) {
      EXPECT_GT(s.lastFlushes(), 1);
    }
  }
}

}  // namespace
}  // namespace tn::studio
