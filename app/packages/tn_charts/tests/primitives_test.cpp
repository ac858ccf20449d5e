// Frame, rect batch, triangle-list draw, text cache and theme, offscreen.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <cmath>

#include "tn_charts/frame.h"
#include "tn_charts/mesh.h"
#include "tn_charts/render.h"
#include "tn_charts/testing/recording_device.h"
#include "ui_testing.h"

namespace {

using tn::testing::RecordedOp;
using tn::testing::RecordingDevice;

class Primitives : public ::testing::Test {
 protected:
  // Runs before each test of this fixture, because themes, text styles and fonts are asked for in
  // the test bodies and need the design system prepared first.
  void SetUp() override { tnt::prepareDesignSystem(); }
};

TEST_F(Primitives, FrameSlotsSnapAndUnsetFields) {
  tn::TextCache cache;
  tn::TnFrame f(TnChartTheme::darkSet(), cache);
  EXPECT_THROW(f.canvas(), std::logic_error);
  try {
    f.time();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "TnFrame.time read before it was set");
  }
  // The price accessor follows the same rule as canvas and time: a field that was not set raises a
  // logic error instead of handing out a null or stale value.
  EXPECT_THROW(f.price(), std::logic_error);
  TnTimeScale ts;
  f.setTime(&ts);
  std::vector<std::pair<int64_t, int64_t>> got;
  auto collect = [&](int64_t a, int64_t b) { got.emplace_back(a, b); };
  f.eachSlot(collect);  // the initial range (0, −1)
  EXPECT_TRUE(got.empty());
  // A quarter of a pixel per bar puts 1 / 0.25 = 4 bars into one pixel column, which makes the
  // frame dense and the slot four bars wide.
  ts.spacing = 0.25;
  f.first = 5;
  f.last = 13;
  EXPECT_EQ(f.slotBars(), 4);
  EXPECT_TRUE(f.dense());
  f.eachSlot(collect);
  // Slots start on multiples of the slot width and not at the first visible bar: for the range 5
  // to 13 the first slot begins at 4. The end is cut at the last bar, so the final slot is 12 to
  // 13 and not 12 to 15. Both ends are inclusive.
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, int64_t>>{{4, 7}, {8, 11}, {12, 13}}));
  // One pixel per bar is the boundary case: it already counts as not dense, and a slot is a single
  // bar.
  ts.spacing = 1.0;
  EXPECT_FALSE(f.dense());
  EXPECT_EQ(f.slotBars(), 1);
  struct Snap {
    double dpr, v, want;
  };
  // A value is snapped to the nearest device pixel, round(v × dpr) / dpr. At dpr 2, 10.3 becomes
  // 20.6, then 21, then 10.5. Halves go away from zero, so 0.25 at dpr 2 gives 0.5 and −2.5 at dpr
  // 1 gives −3.
  for (const Snap& s : {Snap{2, 10.3, 10.5}, Snap{1, 10.3, 10.0}, Snap{2, 0.25, 0.5}, Snap{1, -2.5, -3}}) {
    f.dpr = s.dpr;
    EXPECT_DOUBLE_EQ(f.snap(s.v), s.want) << s.v;
  }
}

TEST_F(Primitives, RectBatchQueuesTrianglesAndFlushesOnce) {
  tn::RectBatch b;
  // The corners are passed in reverse, right before left and bottom before top. The batch has to
  // put them in order, so the triangles below run from (4, 8) to (10, 20).
  b.rect(0xff112233u, 10, 20, 4, 8);
  // Two triangles of three x, y pairs: top left, top right, bottom right, then top left, bottom
  // right, bottom left. They share the diagonal, and the order matters to the corner lookup
  // further down.
  const float want[] = {4, 8, 10, 8, 10, 20, 4, 8, 10, 20, 4, 20};
  ASSERT_EQ(b.positions.length(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b.positions[i], want[i]);
  // Colours are stored per vertex, so one rectangle takes six equal entries beside its twelve
  // coordinates.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<uint32_t>(b.colors[i]), 0xff112233u);
  b.clear();
  b.outline(0xff000000u, 0, 0, 10, 10, 1);
  ASSERT_EQ(b.count(), 4);
  // The top and bottom strips take the full width and the side strips run from 1 to 9 between
  // them. No corner is covered twice, which would show as a darker spot with a translucent colour.
  const QRectF rects[] = {{0, 0, 10, 1}, {0, 9, 10, 1}, {0, 1, 1, 8}, {9, 1, 1, 8}};
  for (int r = 0; r < 4; ++r) {
    // A rectangle occupies 12 floats. Its first vertex is the top left corner at p[0], p[1] and
    // its third is the bottom right at p[4], p[5], so these two are enough to rebuild it.
    const float* p = b.positions.data() + 12 * r;
    EXPECT_EQ(QRectF(QPointF(p[0], p[1]), QPointF(p[4], p[5])), rects[r]) << r;
  }
  RecordingDevice dev({100, 100}, 1);
  QPainter p(&dev);
  b.flush(p);
  EXPECT_EQ(b.count(), 0);
  // Remembered after the first flush, which empties the batch. The second flush has nothing queued
  // and must leave the operation count where it is.
  const size_t ops = dev.ops.size();
  EXPECT_EQ(dev.of(RecordedOp::rect).size(), 4u);
  b.flush(p);
  EXPECT_EQ(dev.ops.size(), ops);
}

// Repeats the rectangle checks for the looks of the suite, whose device pixel ratio decides where
// edges land and how thick a hairline is.
class RectPixels : public ::testing::TestWithParam<tnt::Look> {
 protected:
  void SetUp() override { tnt::prepareDesignSystem(); }
};

TEST_P(RectPixels, HairlinesZeroWidthAndAlpha) {
  const double dpr = GetParam().dpr;
  QImage img = tnChartImage({40, 40}, dpr);
  img.fill(Qt::white);
  tn::RectBatch b;
  const double hair = 1 / dpr;
  // The same rounding as the frame's snap. At dpr 2, 10.3 goes to 10.5, so the hairline from 10.5
  // to 11 fills exactly device row 21.
  const double y = std::round(10.3 * dpr) / dpr;
  b.rect(0xff0000ffu, 5, y, 35, y + hair);  // a snapped hairline
  b.rect(0xffff0000u, 20, 20, 20, 30);      // zero width
  // The colour is not premultiplied: alpha 128 and green 128 are separate values, and the blend
  // over white expected below is computed from them that way.
  b.rect(0x80008000u, 5, 25, 15, 35);       // half-transparent green
  {
    QPainter p(&img);
    b.flush(p);
  }
  // The column at x = 10 crosses the hairline and, from y = 25 on, the green rectangle. The search
  // therefore ends at 20 logical pixels, so that the first and last differing rows describe the
  // hairline alone.
  const auto [first, last] = tnt::rowsUnlike(img, static_cast<int>(10 * dpr), Qt::white, 0, 0,
                                             static_cast<int>(20 * dpr));
  EXPECT_EQ(first, static_cast<int>(std::lround(y * dpr)));
  EXPECT_EQ(last, first);
  EXPECT_TRUE(tnt::exact(img.pixelColor(static_cast<int>(10 * dpr), first), QColor(0, 0, 255)));
  // Walks down the column where the zero-width rectangle stands. With equal left and right edges
  // no pixel centre lies between them, so the column has to stay white over the rectangle's full
  // height.
  for (int yy = 20 * static_cast<int>(dpr); yy < 30 * dpr; ++yy)
    ASSERT_TRUE(tnt::exact(img.pixelColor(static_cast<int>(20 * dpr), yy), Qt::white));
  EXPECT_TRUE(tnt::near(tnt::atDevice(img, static_cast<int>(8 * dpr), static_cast<int>(28 * dpr)),
                        tnt::over(QColor(0, 128, 0, 128), Qt::white), 1));
}

INSTANTIATE_TEST_SUITE_P(Looks, RectPixels, tnt::allLooks(), tnt::lookName);

// ---- triangle-list draw ----------------------------------------------------------------------------------

// The double-precision reference: barycentric premultiplied interpolation, then source-over.
QColor reference(QPointF a, QRgb ca, QPointF b, QRgb cb, QPointF c, QRgb cc, QPointF p, QColor under) {
  // Twice the signed area of the triangle u, v, q. The sign tells on which side of the edge from u
  // to v the point q lies.
  auto E = [](QPointF u, QPointF v, QPointF q) { return (v.x() - u.x()) * (q.y() - u.y()) - (v.y() - u.y()) * (q.x() - u.x()); };
  const double area = E(a, b, c);
  // Each weight is the area of the part opposite its corner divided by the whole, so the three add
  // up to 1. Dividing by the signed area cancels the winding, and corners may come in either
  // order.
  const double l0 = E(b, c, p) / area, l1 = E(c, a, p) / area, l2 = E(a, b, p) / area;
  double ch[4] = {0, 0, 0, 0};
  for (auto [l, col] : {std::pair{l0, ca}, std::pair{l1, cb}, std::pair{l2, cc}}) {
    // Red, green and blue are scaled by the corner's alpha before they are mixed. A nearly
    // transparent corner then adds little of its colour, which mixing plain channels would get
    // wrong.
    const double al = qAlpha(col);
    ch[0] += l * al, ch[1] += l * qRed(col) * al / 255, ch[2] += l * qGreen(col) * al / 255,
        ch[3] += l * qBlue(col) * al / 255;
  }
  // The share of the background that still shows. The mixed channels already carry their alpha, so
  // they are added as they are and only the background is scaled.
  const double k = 1 - ch[0] / 255;
  return QColor(static_cast<int>(std::lround(ch[1] + under.red() * k)),
                static_cast<int>(std::lround(ch[2] + under.green() * k)),
                static_cast<int>(std::lround(ch[3] + under.blue() * k)));
}

// Runs the triangle tests at the looks of the suite, since the pixel ratio changes which pixel
// centres fall inside a triangle.
class Mesh : public ::testing::TestWithParam<tnt::Look> {
 protected:
  void SetUp() override { tnt::prepareDesignSystem(); }
};

TEST_P(Mesh, InterpolatesLikeTheReferenceUnderATranslate) {
  const double dpr = GetParam().dpr;
  QImage img = tnChartImage({120, 100}, dpr);
  img.fill(Qt::white);
  const QPointF a(10, 10), b(100, 20), c(30, 80);
  // Three different alphas make the check cover the interpolation of alpha as well as of colour.
  const QRgb ca = qRgba(255, 0, 0, 255), cb = qRgba(0, 255, 0, 200), cc = qRgba(0, 0, 255, 90);
  TnVertexMesh m;
  m.triangle(a, ca, b, cb, c, cc);
  {
    QPainter p(&img);
    p.translate(7, 3);
    tnDrawVertexMesh(p, m);
  }
  int checked = 0;
  for (int y = 0; y < img.height(); y += 3)
    for (int x = 0; x < img.width(); x += 3) {
      // Takes the centre of a device pixel back into the mesh's coordinates by undoing the scale
      // and then the translation. At dpr 2, column 54 gives 54.5 / 2 − 7 = 20.25.
      const QPointF centre((x + 0.5) / dpr - 7, (y + 0.5) / dpr - 3);
      // Interior points only: a pixel away from every edge.
      auto E = [](QPointF u, QPointF v, QPointF q) {
        // Dividing the cross product by the edge's length turns it into a distance from the edge
        // in logical pixels, so one threshold fits edges of different lengths.
        return ((v.x() - u.x()) * (q.y() - u.y()) - (v.y() - u.y()) * (q.x() - u.x())) / QLineF(u, v).length();
      };
      // The three distances share a sign only inside the triangle, whatever its winding. Taking
      // the sign of the first and asking the other two to agree rejects points outside without
      // knowing the orientation.
      const double s = E(a, b, centre) > 0 ? 1 : -1;
      if (s * E(a, b, centre) < 1.5 || s * E(b, c, centre) < 1.5 || s * E(c, a, centre) < 1.5) continue;
      ASSERT_TRUE(tnt::near(img.pixelColor(x, y), reference(a, ca, b, cb, c, cc, centre, Qt::white), 1)) << x << "," << y;
      ++checked;
    }
  // Most sampled pixels may be skipped by the interior filter. Without a lower bound the test
  // would also pass if nothing had been compared.
  EXPECT_GT(checked, 50);
}

TEST_P(Mesh, SharedEdgesBlendOnceAliasedAndAntialiased) {
  const double dpr = GetParam().dpr;
  // A translucent colour is what makes the shared edge visible: a pixel on the diagonal drawn by
  // both triangles would be blended twice and come out darker, and one drawn by neither would stay
  // white.
  const QRgb half = qRgba(0, 0, 200, 128);
  for (bool aa : {false, true}) {
    QImage img = tnChartImage({60, 60}, dpr), flat = tnChartImage({60, 60}, dpr);
    img.fill(Qt::white);
    flat.fill(Qt::white);
    TnVertexMesh m;
    // A quad cut along an unsnapped diagonal.
    const QPointF p0(10.3, 10.7), p1(50.2, 12.1), p2(48.6, 49.4), p3(11.9, 47.3);
    m.triangle(p0, half, p1, half, p2, half);
    m.triangle(p0, half, p2, half, p3, half);
    {
      QPainter p(&img);
      tnDrawVertexMesh(p, m, aa);
    }
    {
      QPainter p(&flat);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(half));
      p.drawPolygon(QPolygonF({p0, p1, p2, p3}));
    }
    // Well inside the quad every pixel is exactly one blend.
    const QColor once = tnt::over(QColor::fromRgba(half), Qt::white);
    // The tested square from 16 to 42 or 44 contains a long stretch of the diagonal but keeps
    // clear of the outer edges, so each pixel in it must show one blend.
    for (int y = static_cast<int>(16 * dpr); y < 42 * dpr; ++y)
      for (int x = static_cast<int>(16 * dpr); x < 44 * dpr; ++x)
        ASSERT_TRUE(tnt::near(img.pixelColor(x, y), once, aa ? 2 : 1)) << aa << " " << x << "," << y;
    if (aa) {
      // Edge pixels lie between the quad's colour and the white around it.
      const QColor e = img.pixelColor(static_cast<int>(30 * dpr), static_cast<int>(std::floor(11.4 * dpr)));
      // The full blend of blue 200 at alpha 128 over white is about 227, and partial coverage can
      // only move that towards the white's 255.
      EXPECT_GE(e.blue(), once.blue());
      EXPECT_LE(e.red(), 255);
    }
  }
}

TEST_P(Mesh, OrderClipNonFiniteAndHugeTriangles) {
  const double dpr = GetParam().dpr;
  QImage img = tnChartImage({60, 60}, dpr);
  img.fill(Qt::white);
  TnVertexMesh m;
  m.triangle({0, 0}, 0xffff0000u, {60, 0}, 0xffff0000u, {0, 60}, 0xffff0000u);
  m.triangle({0, 0}, 0xff0000ffu, {60, 0}, 0xff0000ffu, {0, 60}, 0xff0000ffu);  // later covers earlier
  // This triangle comes after the blue one, so if the NaN corner were accepted in some form its
  // green could cover the probe at (10, 10).
  m.triangle({0, 0}, 0xff00ff00u, {NAN, 0}, 0xff00ff00u, {0, 60}, 0xff00ff00u);  // skipped
  // The flat side lies at y = 59 and the third corner far below, so within the image the triangle
  // is simply the last logical row. Corners at 1e9 check that edge arithmetic and clipping cope
  // with coordinates far beyond the image.
  m.triangle({-1e9, 59}, 0xff000000u, {1e9, 59}, 0xff000000u, {0, 1e9}, 0xff000000u);  // clipped
  {
    QPainter p(&img);
    p.setClipRect(QRectF(0, 0, 50, 60));
    tnDrawVertexMesh(p, m);
  }
  EXPECT_TRUE(tnt::exact(tnt::at(img, 10, 10), QColor(0, 0, 255)));
  // The point (55, 2) lies inside the red and blue triangles, because 55 + 2 is less than 60.
  // White there can come only from the clip that ends at x = 50.
  EXPECT_TRUE(tnt::exact(tnt::at(img, 55, 2), Qt::white));  // outside the clip
  EXPECT_TRUE(tnt::exact(tnt::at(img, 20, 59.5), Qt::black));
  EXPECT_TRUE(tnt::exact(tnt::at(img, 55, 59.5), Qt::white));
}

TEST_P(Mesh, EveryPixelWhoseCentreIsInsideAndNoOtherOnSliversAndFans) {
  // Seeded triangles of every shape (slivers, steep and flat edges, corners off the image): a pixel is drawn
  // exactly when its centre lies inside by the long-double edge test; centres within 1e-9 of an edge may go
  // either way.
  const double dpr = GetParam().dpr;
  const QSize size(90, 70);
  uint64_t seed = 0x9e3779b97f4a7c15u;
  const auto next = [&] {
    // An xorshift generator: its state must not be zero, or it would stay zero. With a fixed
    // starting value the same triangles come up in each run, so a failing triangle number can be
    // reproduced.
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return static_cast<double>(seed % 1'000'000) / 1'000'000.0;
  };
  int checked = 0, drawnPixels = 0;
  for (int t = 0; t < 60; ++t) {
    QPointF v[3];
    // Corners fall in −20 to 110 across and −15 to 85 down, a little beyond the 90 × 70 image on
    // each side, so some triangles are cut by its border.
    for (QPointF& q : v) q = QPointF(-20 + next() * 130, -15 + next() * 100);
    // The third corner is put on the line between the first two and then moved by 0.3 down and at
    // most 0.02 across, which leaves a triangle thinner than a pixel over much of its length.
    if (t % 3 == 0) v[2] = v[0] + (v[1] - v[0]) * next() + QPointF(0.02 * next(), 0.3);  // a sliver
    // When t is a multiple of 15 both changes apply: the second corner moves here, after the third
    // was placed from its old position.
    if (t % 5 == 0) v[1].setY(v[0].y());                                                  // a flat edge
    QImage img = tnChartImage(size, dpr);
    img.fill(Qt::white);
    TnVertexMesh m;
    m.triangle(v[0], 0xff000000u, v[1], 0xff000000u, v[2], 0xff000000u);
    {
      QPainter p(&img);
      tnDrawVertexMesh(p, m);
    }
    using L = long double;
    const auto E = [](QPointF a, QPointF b, L x, L y) {
      // Coordinates are converted before they are subtracted, so the differences are not first
      // rounded to double.
      return (L(b.x()) - L(a.x())) * (y - L(a.y())) - (L(b.y()) - L(a.y())) * (x - L(a.x()));
    };
    const L area = E(v[0], v[1], v[2].x(), v[2].y());
    // A triangle without area has no inside, and the divisions below would have a zero divisor.
    if (area == 0) continue;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const L cx = (x + 0.5L) / dpr, cy = (y + 0.5L) / dpr;
        // Dividing by the signed area makes the three values positive inside for either winding.
        // They are weights and not distances, and the margin of 1e-9 applies to them in that form.
        const L e[3] = {E(v[1], v[2], cx, cy) / area, E(v[2], v[0], cx, cy) / area, E(v[0], v[1], cx, cy) / area};
        if (std::fabs(e[0]) < 1e-9L || std::fabs(e[1]) < 1e-9L || std::fabs(e[2]) < 1e-9L) continue;
        const bool inside = e[0] > 0 && e[1] > 0 && e[2] > 0;
        // Opaque black on opaque white: a pixel that was touched at all differs from the fill, so
        // comparing with white is enough.
        const bool drawn = img.pixel(x, y) != 0xffffffffu;
        ASSERT_EQ(drawn, inside) << "triangle " << t << " pixel " << x << "," << y;
        ++checked;
        drawnPixels += drawn;
      }
  }
  // At dpr 1 the 60 images hold 60 × 6300 = 378,000 pixels. The two lower bounds make sure that
  // neither the skipping nor a run of off-image triangles leaves the test without substance.
  EXPECT_GT(checked, 100000);
  EXPECT_GT(drawnPixels, 10000);
}

TEST_P(Mesh, DirectAndFallbackPathsGiveTheSamePixels) {
  const double dpr = GetParam().dpr;
  TnVertexMesh m;
  m.triangle({3.3, 4.1}, qRgba(200, 10, 10, 255), {40.7, 8.2}, qRgba(10, 200, 10, 180), {20.5, 50.9},
             qRgba(10, 10, 200, 60));
  tn::RectBatch b;
  b.rect(0xff336699u, 5, 5, 30.25, 12.5);
  b.rect(0x80993366u, 10.5, 8, 50, 40.75);
  // Draws the same rectangles and triangle with the direct path switched on or off. The switch
  // outlives the call, so it has to be set before drawing and put back to true at the end, or
  // later tests would run on the fallback.
  auto draw = [&](QImage& img, bool direct, bool aa) {
    img.fill(QColor(240, 240, 230));
    tn::detail::setMeshDirectAllowed(direct);
    QPainter p(&img);
    tn::detail::drawTriangles(p, b.positions.view(), b.colors.view(), false);
    tnDrawVertexMesh(p, m, aa);
    tn::detail::setMeshDirectAllowed(true);
  };
  for (bool aa : {false, true}) {
    QImage a = tnChartImage({60, 60}, dpr), f = tnChartImage({60, 60}, dpr);
    draw(a, true, aa);
    draw(f, false, aa);
    int diff = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) diff += a.pixel(x, y) != f.pixel(x, y);
    // No tolerance here: the two paths must agree to the bit, so that which one is taken cannot be
    // seen in a chart.
    EXPECT_EQ(diff, 0) << "antialias " << aa;
  }
}

TEST_P(Mesh, AShadedRectanglePairMatchesItsTwoTrianglesDrawnApart) {
  // The heat map's cells: an axis-aligned rectangle cut along a diagonal with per-corner colours, drawn in one
  // pass over its rows on the direct path. The fallback draws the same two triangles one by one.
  const double dpr = GetParam().dpr;
  // The colours are named after their place in the list of six vertices: 0 is the corner (l, t), 1
  // is (r, t), 2 is (r, b) and 5 is (l, b). Vertices 3 and 4 repeat corners 0 and 2.
  struct Cell {
    double l, t, r, b;
    QRgb c0, c1, c2, c5;
  };
  const Cell cells[] = {{4.3, 5.6, 51.7, 40.2, qRgba(250, 10, 10, 255), qRgba(10, 240, 10, 255),
                         qRgba(10, 10, 230, 255), qRgba(200, 200, 20, 255)},
                        // right to left and bottom to top, as the heat map's rows run, and translucent
                        {55.1, 52.8, 6.6, 9.4, qRgba(250, 10, 10, 90), qRgba(10, 240, 10, 255),
                         qRgba(10, 10, 230, 160), qRgba(200, 200, 20, 30)},
                        // a column a few pixels wide from black to white: runs of one to four pixels, steep steps
                        {20.2, 3.1, 22.1, 50.7, qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 255, 0), qRgb(255, 0, 255)},
                        // a corner far off the image, where the runs keep their range checks
                        {-3e6, 20, 30.5, 44.3, qRgb(250, 10, 10), qRgb(10, 240, 10), qRgb(10, 10, 230), qRgb(200, 200, 20)}};
  for (const Cell& c : cells) {
    TnVertexMesh m;
    m.triangle({c.l, c.t}, c.c0, {c.r, c.t}, c.c1, {c.r, c.b}, c.c2);
    m.triangle({c.l, c.t}, c.c0, {c.r, c.b}, c.c2, {c.l, c.b}, c.c5);
    QImage direct = tnChartImage({60, 60}, dpr), apart = tnChartImage({60, 60}, dpr);
    for (auto [img, allowed] : {std::pair{&direct, true}, std::pair{&apart, false}}) {
      img->fill(QColor(240, 240, 230));
      tn::detail::setMeshDirectAllowed(allowed);
      QPainter p(img);
      tnDrawVertexMesh(p, m);
    }
    tn::detail::setMeshDirectAllowed(true);
    int drawn = 0;
    for (int y = 0; y < direct.height(); ++y)
      for (int x = 0; x < direct.width(); ++x) {
        // One step per channel is allowed, because a single pass over the rows and two separate
        // triangles may round an interpolated colour differently.
        ASSERT_TRUE(tnt::near(direct.pixelColor(x, y), apart.pixelColor(x, y), 1)) << c.l << " " << x << "," << y;
        drawn += direct.pixel(x, y) != qRgb(240, 240, 230);
      }
    // Most of the cell's part on the 60 × 60 image is drawn.
    const double w = std::min(60.0, std::max(c.l, c.r)) - std::max(0.0, std::min(c.l, c.r)),
                 h = std::min(60.0, std::max(c.t, c.b)) - std::max(0.0, std::min(c.t, c.b));
    EXPECT_GT(drawn, 0.8 * w * h * dpr * dpr) << c.l;
  }
}

// Tests of this suite that are defined further down are covered as well: GoogleTest applies an
// instantiation to the whole suite, whether a test stands before or after it.
INSTANTIATE_TEST_SUITE_P(Looks, Mesh, tnt::allLooks(), tnt::lookName);

// The chart's lines are drawn straight into the image: every kind of segment it makes (dense verticals,
// connectors, steep and shallow diagonals, sub-pixel ones, lines leaving the clip, translucent colour over
// overlaps) must look as QPainter strokes the same list with a flat-capped pen.
TEST_P(Mesh, DirectSegmentsMatchThePaintersStroke) {
  const double dpr = GetParam().dpr;
  std::vector<QLineF> lines = {{10.5, 5, 10.5, 70},      {10.5, 70, 11.5, 20},   {11.5, 20, 11.5, 60.25},
                               {3.2, 3.7, 75.9, 41.3},   {5, 77.5, 79, 74.25},   {40.1, 2, 41.3, 79},
                               {20, 30, 20.3, 30.2},     {-30, 50, 130, 55},     {60, 60, 60, 60},
                               {30.25, 10, 30.25, 10.5}, {70.7, 5.3, 50.2, 66.6}};
  for (QRgb color : {qRgba(77, 163, 255, 255), qRgba(240, 90, 40, 150)})
    for (double width : {1.2, 1.4, 1.6, 2.5})
      for (bool clipped : {false, true}) {
        QImage a = tnChartImage({80, 80}, dpr), q = tnChartImage({80, 80}, dpr);
        a.fill(QColor(20, 24, 30));
        q.fill(QColor(20, 24, 30));
        {
          QPainter p(&a);
          if (clipped) p.setClipRect(QRectF(6, 8, 60, 55));
          // The return value says whether the segments were drawn. False would leave the image
          // untouched and the comparison below meaningless, hence the assertion.
          ASSERT_TRUE(tn::detail::drawSegments(p, lines, color, width));
        }
        {
          QPainter p(&q);
          if (clipped) p.setClipRect(QRectF(6, 8, 60, 55));
          p.setRenderHint(QPainter::Antialiasing, true);
          p.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
          p.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
          for (int x = 0; x < a.width(); ++x) {
            const QRgb u = a.pixel(x, y), v = q.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                              std::abs(qBlue(u) - qBlue(v))});
          }
        // Two different rasterisers compute the coverage, so edge pixels may differ slightly. The
        // bound applies to the worst channel of the worst pixel and not to an average.
        EXPECT_LE(worst, 8) << "width " << width << " alpha " << qAlpha(color) << " clipped " << clipped;
      }
  // Fills of the chart's areas and bands: a dense outline (several points on one vertical), a crossing of the
  // base, points far outside the clip, a solid translucent colour and a vertical gradient.
  QPainterPath area;
  area.moveTo(-40, 60);
  for (int i = 0; i <= 70; ++i) {
    // The wave swings between 15 and 65 and so passes the base at y = 50 in both directions, which
    // makes the fill change sides along the path.
    const double x = 4 + i, y = 40 + 25 * std::sin(i * 0.37);
    area.lineTo(x, y);
    // Three points share each x, so the outline runs up and down the same vertical before it moves
    // on. The i % 5 term varies the height of these spikes from 6 to 10.
    area.lineTo(x, y - 6 - (i % 5));
    area.lineTo(x, y + 3.5);
  }
  area.lineTo(200, 45.5);
  area.lineTo(200, 50);
  area.lineTo(-40, 50);
  area.closeSubpath();
  QLinearGradient grad(QPointF(0, 12), QPointF(0, 70));
  grad.setColorAt(0, QColor(38, 166, 154, 70));
  grad.setColorAt(1, QColor(38, 166, 154, 5));
  for (const QBrush& brush : {QBrush(QColor(77, 163, 255, 23)), QBrush(grad), QBrush(QColor(240, 90, 40))})
    for (bool clipped : {false, true}) {
      QImage a = tnChartImage({80, 80}, dpr), q = tnChartImage({80, 80}, dpr);
      a.fill(QColor(240, 240, 230));
      q.fill(QColor(240, 240, 230));
      {
        QPainter p(&a);
        if (clipped) p.setClipRect(QRectF(6, 8, 60, 40));
        ASSERT_TRUE(tn::detail::fillLinePath(p, area, brush));
      }
      {
        QPainter p(&q);
        if (clipped) p.setClipRect(QRectF(6, 8, 60, 40));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        p.drawPath(area);
      }
      int worst = 0;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
          const QRgb u = a.pixel(x, y), v = q.pixel(x, y);
          worst = std::max({worst, std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                            std::abs(qBlue(u) - qBlue(v))});
        }
      EXPECT_LE(worst, 3) << "brush " << brush.style() << " clipped " << clipped;
    }
  QPainterPath curved;
  curved.addEllipse(QRectF(10, 10, 30, 20));
  QImage img = tnChartImage({40, 40}, dpr);
  QPainter ip(&img);
  // An ellipse is built from curve elements, while this function takes paths made of straight
  // lines. It reports false, and the caller has to fill the path some other way.
  EXPECT_FALSE(tn::detail::fillLinePath(ip, curved, QBrush(Qt::red)));
  ip.end();
  // Not an image: the caller strokes through QPainter.
  QPicture pic;
  QPainter pp(&pic);
  EXPECT_FALSE(tn::detail::drawSegments(pp, lines, 0xff000000u, 1.4));
}

// Two QImage objects may share one pixel buffer until one of them is written to. Writing straight
// into the buffer would turn the copy black too, so the test checks that the drawing reaches one
// image and not the other.
TEST_F(Primitives, ASharedImageTakesTheFallbackAndKeepsItsCopy) {
  QImage img = tnChartImage({20, 20}, 1);
  img.fill(Qt::white);
  const QImage copy = img;  // shares the pixels
  tn::RectBatch b;
  b.rect(0xff000000u, 2, 2, 10, 10);
  {
    QPainter p(&img);
    b.flush(p);
  }
  EXPECT_TRUE(tnt::exact(img.pixelColor(5, 5), Qt::black));
  EXPECT_TRUE(tnt::exact(copy.pixelColor(5, 5), Qt::white));
}

// ---- text cache ------------------------------------------------------------------------------------------

TEST_F(Primitives, TextCacheEvictsTheLeastRecentlyUsed) {
  const TnChartTheme& th = TnChartTheme::darkSet();
  const TnChartTextStyle st = th.mono(10.5);
  tn::TextCache cache(64);
  // Weak pointers watch the two entries without keeping them alive. A strong pointer would hold
  // the text after its eviction, and expired could not tell whether the cache had let go.
  std::weak_ptr<const tn::TnLaidText> first = cache.get("k0", st);
  std::weak_ptr<const tn::TnLaidText> second = cache.get("k1", st);
  // Adds k2 to k63, which together with k0 and k1 fills the cache to exactly 64 without evicting
  // anything yet.
  for (int i = 2; i < 64; ++i) cache.get(QString("k%1").arg(i), st);
  cache.get("k0", st);  // touched: the second key goes instead
  // The 65th key forces one entry out. Since k0 was just read again, k1 is now the one unused for
  // longest.
  cache.get("k64", st);
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_FALSE(first.expired());
  EXPECT_TRUE(second.expired());
  // Equal values, distinct styles: two entries.
  tn::TextCache two;
  two.get("x", th.mono(10.5));
  two.get("x", th.mono(10.5));
  EXPECT_EQ(two.size(), 2u);
  // A capacity of zero is raised to one, so the cache can keep at least the text it has just laid
  // out.
  tn::TextCache one(0);
  EXPECT_EQ(one.capacity(), 1);
  // The caller shares ownership of the laid text. Ten further keys push it out of the one-entry
  // cache, yet it can still be measured and drawn through this pointer.
  auto held = one.get("held", st);
  for (int i = 0; i < 10; ++i) one.get(QString::number(i), st);
  EXPECT_EQ(one.size(), 1u);
  EXPECT_GT(held->width(), 0);  // still valid while held
  QImage img = tnChartImage({80, 30}, 1);
  img.fill(Qt::black);
  {
    QPainter p(&img);
    held->draw(p, {2, 2});
  }
  EXPECT_NE(tnt::strongest(img, QRectF(0, 0, 80, 30), Qt::black), QColor(Qt::black));
}

TEST_F(Primitives, TextCacheDrawAnchorsAndMeasures) {
  const TnChartTheme& th = TnChartTheme::forTokens(TnTokens::lightSet());
  const TnChartTextStyle st = th.label(th.text, 11);
  tn::TextCache cache;
  QPointF at;
  QSizeF size;
  // The recorder is told the style's number, the top left corner and the size of the drawn text,
  // so the position can be checked without reading pixels.
  cache.setRecorder([&](const QString&, uint64_t n, QPointF tl, QSizeF s) {
    EXPECT_EQ(n, st.number());
    at = tl;
    size = s;
  });
  QImage img = tnChartImage({200, 100}, 1);
  QPainter p(&img);
  const QSizeF s = cache.draw(p, "Tue 5 Mar '24", st, 100, 50, 0.5, 0.5);
  EXPECT_DOUBLE_EQ(s.width(), tnTextWidth(st.style(), "Tue 5 Mar '24"));
  EXPECT_DOUBLE_EQ(s.height(), tnLineBox(st.style()).height);
  EXPECT_DOUBLE_EQ(s.height(), 11 * 1.1);
  // An anchor of 0.5, 0.5 puts the text's centre on the point, and the top left corner is then
  // rounded to whole pixels. With a height of 12.1 the top is 50 − 6.05 = 43.95, drawn at 44.
  EXPECT_EQ(at, QPointF(std::round(100 - s.width() / 2), std::round(50 - s.height() / 2)));
}

// ---- theme -----------------------------------------------------------------------------------------------

TEST_F(Primitives, ThemesFromBothTokenSets) {
  for (bool dark : {false, true}) {
    const TnTokens& t = dark ? TnTokens::darkSet() : TnTokens::lightSet();
    const TnChartTheme& th = TnChartTheme::forTokens(t);
    // Compares addresses: asking twice for the same token set must return the same theme object,
    // so code may tell themes apart by pointer.
    EXPECT_EQ(&th, &TnChartTheme::forTokens(t));
    EXPECT_EQ(&th.tokens(), &t);
    EXPECT_EQ(th.dark, dark);
    EXPECT_EQ(th.bg, t.surface);
    EXPECT_EQ(th.grid, t.grid);
    EXPECT_EQ(th.muted, t.ink3);
    EXPECT_EQ(th.axisLine, t.line);
    EXPECT_EQ(th.text, t.ink);
    EXPECT_EQ(th.secondary, t.ink2);
    EXPECT_EQ(th.up, t.ok);
    EXPECT_EQ(th.down, t.bad);
    EXPECT_EQ(th.upWick.alpha(), dark ? 230 : 255);
    EXPECT_EQ(th.downWick.alpha(), dark ? 230 : 255);
    EXPECT_EQ(th.upVolume.alpha(), dark ? 71 : 77);
    // QColor::rgb leaves the alpha out, so this compares the base colour while the wick's own
    // alpha is checked separately above.
    EXPECT_EQ(th.upWick.rgb(), t.ok.rgb());
    EXPECT_EQ(th.crosshair, dark ? QColor(0x6B, 0x76, 0x87) : QColor(0x7A, 0x85, 0x94));
    EXPECT_EQ(th.tagBg, dark ? QColor(0x2A, 0x32, 0x40) : QColor(0x1B, 0x22, 0x2C));
    EXPECT_EQ(th.tagText, QColor(0xF2, 0xF4, 0xF7));
    EXPECT_EQ(th.gapLine, dark ? QColor(0x1E, 0x25, 0x30) : QColor(0xDC, 0xE1, 0xE8));
    EXPECT_EQ(th.tooltipBg.rgba(), dark ? 0xF00F131Au : 0xF5FFFFFFu);
    EXPECT_EQ(th.tooltipBorder, t.line2);
    EXPECT_EQ(th.accent, t.accent);
    EXPECT_EQ(th.cool, t.chartCool);
    EXPECT_EQ(th.warm, t.chartWarm);
    EXPECT_EQ(th.warn, t.warn);
    ASSERT_EQ(th.palette.size(), 7u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(th.palette[static_cast<size_t>(i)], t.series[static_cast<size_t>(i)]);
    // After the four series colours the palette takes link colours 5, 4 and 3, in falling order. A
    // change of this order would recolour existing series.
    EXPECT_EQ(th.palette[4], t.linkColors[5]);
    EXPECT_EQ(th.palette[5], t.linkColors[4]);
    EXPECT_EQ(th.palette[6], t.linkColors[3]);
    const TnChartTextStyle m = th.mono(10.5);
    EXPECT_EQ(m.style().color, th.muted);
    EXPECT_EQ(m.style().height, 1.1);
    EXPECT_EQ(th.label(th.text, 11).style().weight, 500);
  }
  EXPECT_NE(&TnChartTheme::forTokens(TnTokens::lightSet()), &TnChartTheme::darkSet());
}

}  // namespace
