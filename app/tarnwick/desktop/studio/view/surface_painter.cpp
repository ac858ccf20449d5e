/*
 * Projects the grid as a shaded 3D surface and paints it back to front, since a QPainter has no
 * depth buffer. Nodes are projected and coloured first, then the floor with its axes goes down,
 * then the quads from far to near with their mesh and contour lines between them. Depending on
 * antialias and BandedDraw, these are either recorded and finished in one pass or drawn directly.
 * The selected expiry, its quotes and the hover mark come last and are never hidden by the
 * surface.
 */
#include "desktop/studio/view/surface_painter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "desktop/studio/view/banded_draw.h"
#include "desktop/studio/view/device_lines.h"
#include "tn_charts/mesh.h"
#include "tn_core/format.h"

namespace tn::studio {

// The limits apply to the whole result, so pitch and zoom are brought into range even when neither
// is passed. Yaw is left free to turn past a full circle.
Camera Camera::copyWith(std::optional<double> p, std::optional<double> y, std::optional<double> z) const {
  Camera c = *this;
  if (p) c.pitch = *p;
  if (y) c.yaw = *y;
  if (z) c.zoom = *z;
  c.pitch = std::clamp(c.pitch, 0.05, 1.45);
  c.zoom = std::clamp(c.zoom, 0.5, 3.0);
  return c;
}

// The tighter of width and height sets the scale: 370 × 275 gives 100 pixels a unit at zoom 1.
// Sines and cosines are computed once here because at runs for every node.
Projector::Projector(Camera cam, QSizeF size, bool compact)
    : camera(cam),
      centre(size.width() / 2, size.height() * (compact ? 0.52 : 0.5)),
      scale((compact ? std::min(size.width() / 3, size.height() / 2.15)
                     : std::min(size.width() / 3.7, size.height() / 2.75)) *
            cam.zoom),
      cy(std::cos(cam.yaw)),
      sy(std::sin(cam.yaw)),
      cp(std::cos(cam.pitch)),
      sp(std::sin(cam.pitch)) {}

// Turns by yaw, tilts by pitch, then shrinks with distance; the third value is the depth, larger
// being farther. The model spans -1..1 across and 0..1 up, so depth stays above -2 and the divisor
// well above zero. The point (0, 0, 0.45) lands on the centre.
std::array<double, 3> Projector::at(double x, double y, double z) const {
  const double zz = (z - 0.45) * 0.95;
  const double u = x * cy - y * sy;
  const double v = x * sy + y * cy;
  const double depth = v * cp - zz * sp;
  const double up = zz * cp + v * sp;
  const double persp = 5 / (depth + 5);
  return {centre.x() + u * persp * scale, centre.y() - up * persp * scale, depth};
}

// Lights the base colour by the surface's slopes and adds a small highlight. A flat spot has l =
// 0.82, so in the light palette a channel of 200 becomes 200 · 0.9244 + 0.2, or 185.
QRgb shadedColour(const QColor& base, double sx, double sy, bool dark) {
  double l = (0.35 * sx + 0.45 * sy + 0.82) / std::sqrt(sx * sx + sy * sy + 1);
  // Infinite slopes also end here, as infinity over infinity. Clamping does not remove NaN, and
  // converting it to int is undefined.
  if (std::isnan(l)) l = 0;
  l = std::clamp(l, 0.0, 1.0);
  const double s = std::pow(l, 24) * (dark ? 0.18 : 0.1);
  const auto ch = [&](int c) {
    return static_cast<int>(std::clamp(std::round((c / 255.0 * (0.58 + 0.42 * l) + s) * 255), 0.0, 255.0));
  };
  return qRgba(ch(base.red()), ch(base.green()), ch(base.blue()), 255);
}

namespace {

bool finitePoint(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// A label through drawText, as a call the bands can make: its box holds its line box and a line's height
// around it, where its glyphs may reach.
void label(BandedDraw& draw, QString text, QPointF at, const TnTextStyle& style) {
  const double w = tnTextWidth(style, text), h = style.size * style.height;
  const QRectF box(at.x() - w / 2 - h, at.y() - 1.5 * h, w + 2 * h + 1, 3 * h);
  // The text and style are captured by value because the call may run after the caller's locals
  // are gone.
  draw.painted(box, [text = std::move(text), at, style](QPainter& p) { drawText(p, text, at, style); });
}

}  // namespace

void SurfacePainter::floor(QPainter& p, const Projector& pr, BandedDraw& draw) const {
  const Field& f = *view.field;
  const Tn& tn = *view.palette;
  const bool dark = tn.dark;
  const QPointF corners[4] = {pr.off(-1, -1, 0), pr.off(1, -1, 0), pr.off(1, 1, 0), pr.off(-1, 1, 0)};
  // The shade as two triangles of the mesh draw (a translucent path fill costs the raster engine a
  // thread-pool round per span at this size); the outline drawn over its edges stands in for anti-aliasing.
  TnVertexMesh shade;
  QRgb tint = qRgba(0, 0, 0, dark ? 34 : 10);
  // The shade, the grid, the outline and the texts over them are recorded into `draw`.
  if (fillBackground) {
    draw.fill(qPremultiply(tn.bg.rgba()));
    // Over the background it has just filled the shade is one colour: the same draw over one background
    // pixel gives it, and an opaque run is stored without reading the pixels under it.
    if (draw.recording() && tn.bg.alpha() == 255) {
      QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
      one.fill(tn.bg);
      TnVertexMesh cover;
      // This triangle reaches (1, 1) with its long side, so it covers the single pixel completely.
      cover.triangle({-1, -1}, tint, {3, -1}, tint, {-1, 3}, tint);
      QPainter q(&one);
      tnDrawVertexMesh(q, cover, false);
      // The painter must be ended before its image is read.
      q.end();
      // Otherwise the translucent tint stays in use and is blended as usual.
      if (qAlpha(one.pixel(0, 0)) == 255) tint = one.pixel(0, 0);
    }
  }
  shade.triangle(corners[0], tint, corners[1], tint, corners[2], tint);
  shade.triangle(corners[0], tint, corners[2], tint, corners[3], tint);
  draw.triangles(shade);
  DeviceLines grid(p, QColor(dark ? "#1C262D" : "#E8ECF1"), 1, draw);
  // Tick positions run 0..1 and the model -1..1, hence pos · 2 - 1.
  for (const Tick& t : f.xTicks) grid.line(pr.off(t.pos * 2 - 1, -1, 0), pr.off(t.pos * 2 - 1, 1, 0));
  for (const Tick& t : f.yTicks) grid.line(pr.off(-1, t.pos * 2 - 1, 0), pr.off(1, t.pos * 2 - 1, 0));
  // The outline's sides run on half a pixel past the corners, so that they close there as a square cap would.
  DeviceLines outline(p, QColor(dark ? "#2A3640" : "#D0D7DF"), 1, draw);
  const auto side = [&](QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    const QPointF run = len > 0 ? d * (0.5 / len) : QPointF();
    outline.line(a - run, b + run);
  };
  for (int i = 0; i < 4; ++i) side(corners[i], corners[(i + 1) % 4]);
  // C is the y side nearer the viewer and F the x side further left on the screen, so the tick
  // labels stay in front and to the left as the camera turns.
  const double C = pr.at(0, -1, 0)[2] < pr.at(0, 1, 0)[2] ? -1 : 1;
  const double F = pr.off(-1, 0, 0).x() < pr.off(1, 0, 0).x() ? -1 : 1;
  const TnTextStyle tick = tn.text(10, tn.muted, true);
  for (const Tick& t : f.xTicks) label(draw, QString::fromStdString(t.label), pr.off(t.pos * 2 - 1, 1.1 * C, 0), tick);
  for (const Tick& t : f.yTicks) label(draw, QString::fromStdString(t.label), pr.off(1.13 * F, t.pos * 2 - 1, 0), tick);
  if (!view.narrow) {
    const TnTextStyle title = tn.text(10.5, tn.ink, false, 500);
    label(draw, QStringLiteral("Std devs from the forward"), pr.off(0, 1.42 * C, 0), title);
    label(draw, QString::fromStdString(f.yTitle), pr.off(1.45 * F, 0, 0), title);
  }
  // The height axis stands at the corner opposite those two sides, away from the tick labels.
  side(pr.off(-F, -C, 0), pr.off(-F, -C, 1));
  // Quarters of the same range zOf maps to 0..1, so the labels match the surface's heights: for
  // 0.12 to 0.42 the middle one reads 27%.
  for (int i = 0; i <= 4; ++i)
    label(draw, QString::fromStdString(tnFixed((f.ivLo + (f.ivHi - f.ivLo) * i / 4) * 100, 0) + "%"),
          pr.off(-1.08 * F, -1.08 * C, i / 4.0), tick);
}

void SurfacePainter::paint(QPainter& p, QSizeF size) const {
  const Field& f = *view.field;
  const Tn& tn = *view.palette;
  const Projector pr(view.camera, size, view.narrow);
  const std::size_t n = static_cast<std::size_t>(kRows * kCols);
  // projected holds x, y and depth for each node in row-major order, so node i starts at 3 · i.
  std::vector<double> mx(n), my(n), mz(n), projected(3 * n);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * kCols + c);
      mx[i] = c / 40.0 * 2 - 1;
      my[i] = f.ys[r] * 2 - 1;
      mz[i] = f.zOf(f.ivs[i]);
      const auto a = pr.at(mx[i], my[i], mz[i]);
      projected[3 * i] = a[0];
      projected[3 * i + 1] = a[1];
      projected[3 * i + 2] = a[2];
    }
  // Called before any drawing, with the same positions the quads use.
  if (onProjected) onProjected(projected);
  if (flushes != nullptr) *flushes = 0;

  // Vertex colours.
  const std::vector<double>& values = f.values(view.greek);
  const auto scale = f.scale(view.greek);
  const bool diverging = view.greek == Greek::delta || isSigned(view.greek);
  std::vector<QRgb> colours(n);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * kCols + c);
      const std::size_t L = static_cast<std::size_t>(r * kCols + std::max(c - 1, 0));
      const std::size_t R = static_cast<std::size_t>(r * kCols + std::min(c + 1, kCols - 1));
      const std::size_t B = static_cast<std::size_t>(std::max(r - 1, 0) * kCols + c);
      const std::size_t A = static_cast<std::size_t>(std::min(r + 1, kRows - 1) * kCols + c);
      // Central differences, one-sided at the borders where the neighbour index is clamped. L and
      // R always differ, so the divisor is not zero. The factor 0.95 matches the Projector's
      // vertical scale, so the light fits the drawn shape.
      const double sx = (mz[R] - mz[L]) * 0.95 / (mx[R] - mx[L]);
      const double dy = my[A] - my[B];
      // Rows at the same position would divide by zero; they count as flat in that direction.
      const double syl = dy != 0 ? (mz[A] - mz[B]) * 0.95 / dy : 0;
      const double v = scale(values[i]);
      colours[i] = shadedColour(diverging ? tn.div(v) : tn.seq(v), sx, syl, tn.dark);
    }

  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // Without supersampling the floor, the mesh and its lines are drawn band by band in one pass (see
  // BandedDraw); with it the floor goes down before the mesh.
  BandedDraw draw(p);
  const bool banded = !antialias && draw.recording();
  floor(p, pr, draw);
  // In the direct mode the mesh goes straight to the painter, so the floor must already be there.
  if (!banded) draw.finish();

  // Quads far to near; equal depths keep row-major order.
  std::vector<int> quads(static_cast<std::size_t>((kRows - 1) * (kCols - 1)));
  std::iota(quads.begin(), quads.end(), 0);
  std::vector<double> depth(quads.size());
  for (int q = 0; q < static_cast<int>(quads.size()); ++q) {
    // There are 40 quads to a row but 41 nodes: quad 85 is row 2, column 5, and its first corner
    // is node 2 · 41 + 5 = 87.
    const int r = q / (kCols - 1), c = q % (kCols - 1);
    const auto d = [&](int rr, int cc) { return projected[3 * static_cast<std::size_t>(rr * kCols + cc) + 2]; };
    // The mean of the four corner depths stands for the quad. Nearer quads are drawn later and
    // cover those behind them.
    depth[static_cast<std::size_t>(q)] = (d(r, c) + d(r, c + 1) + d(r + 1, c + 1) + d(r + 1, c)) / 4;
  }
  std::stable_sort(quads.begin(), quads.end(),
                   [&](int a, int b) { return depth[static_cast<std::size_t>(a)] > depth[static_cast<std::size_t>(b)]; });

  const int ink = tn.dark ? 255 : 0;
  const QColor meshColour(ink, ink, ink, static_cast<int>(0.07 * 255));
  DeviceLines meshLines = banded ? DeviceLines(p, meshColour, 0.6, draw) : DeviceLines(p, meshColour, 0.6);
  QColor contourColour(tn.dark ? "#FFFFFF" : "#12161A");
  contourColour.setAlphaF(0.42);
  DeviceLines contourLines = banded ? DeviceLines(p, contourColour, 1, draw) : DeviceLines(p, contourColour, 1);
  std::vector<std::pair<QPointF, QPointF>> contour;
  const std::vector<double> levels = view.contours ? f.levels(view.greek) : std::vector<double>{};
  TnVertexMesh mesh;
  const bool antialiasMesh = antialias;
  // Triangles gather here until a line has to go over them. Empty flushes return early and are not
  // counted.
  const auto flush = [&] {
    if (mesh.count() == 0) return;
    if (banded)
      draw.triangles(mesh);
    else
      tnDrawVertexMesh(p, mesh, antialiasMesh);
    mesh.clear();
    if (flushes != nullptr) ++*flushes;
  };
  const auto pt = [&](std::size_t i) { return QPointF(projected[3 * i], projected[3 * i + 1]); };
  for (int q : quads) {
    const int r = q / (kCols - 1), c = q % (kCols - 1);
    const std::size_t p00 = static_cast<std::size_t>(r * kCols + c), p01 = p00 + 1,
                      p10 = static_cast<std::size_t>((r + 1) * kCols + c), p11 = p10 + 1;
    // A quad with a corner that is not finite is left out whole, leaving a hole rather than a
    // stray triangle.
    if (finitePoint(pt(p00)) && finitePoint(pt(p01)) && finitePoint(pt(p11)) && finitePoint(pt(p10))) {
      mesh.triangle(pt(p00), colours[p00], pt(p01), colours[p01], pt(p11), colours[p11]);
      mesh.triangle(pt(p00), colours[p00], pt(p11), colours[p11], pt(p10), colours[p10]);
    }
    contour.clear();
    for (double level : levels) {
      const std::vector<double> seg = cellContour(values[p00], values[p01], values[p11], values[p10], level);
      for (std::size_t s = 0; s + 3 < seg.size(); s += 4) {
        const auto model = [&](double u, double v) {
          const double x = mx[p00] + u * (mx[p01] - mx[p00]);
          const double y = my[p00] + v * (my[p10] - my[p00]);
          // Bilinear height within the quad. On a shared edge it depends on that edge's two
          // corners alone, so contours of neighbouring quads meet. The offset lifts the line
          // slightly above the surface.
          const double z = (1 - u) * (1 - v) * mz[p00] + u * (1 - v) * mz[p01] + u * v * mz[p11] + (1 - u) * v * mz[p10];
          return pr.off(x, y, z + 0.004);
        };
        const QPointF a = model(seg[s], seg[s + 1]), b = model(seg[s + 2], seg[s + 3]);
        if (!finitePoint(a) || !finitePoint(b)) continue;
        contour.emplace_back(a, b);
      }
    }
    const bool onMesh = r % 4 == 0 || c % 4 == 0;
    // A quad without lines can wait in the batch. With no contours this holds for 720 of the 1280
    // quads, which saves as many flushes.
    if (!onMesh && contour.empty()) continue;
    // The quad must be down before its lines, and its lines before the nearer quads, so that the
    // surface hides lines behind it.
    flush();
    // Lines run along the quad's first row and first column. The last row and column start no
    // quad, so they get no mesh line.
    if (r % 4 == 0) meshLines.line(pt(p00), pt(p01));
    if (c % 4 == 0) meshLines.line(pt(p00), pt(p10));
    for (const auto& [a, b] : contour) contourLines.line(a, b);
  }
  // Draws the quads after the last one that had lines.
  flush();
  // What follows is painted directly, so everything recorded must be down by now.
  draw.finish();

  // The selected expiry and its quotes.
  const int row = std::clamp(view.selectedRow, 0, kRows - 1);
  const double y = f.ys[static_cast<std::size_t>(row)] * 2 - 1;
  QPainterPath line;
  bool started = false;
  for (int j = 0; j <= 120; ++j) {
    // The smile is evaluated at 121 points rather than taken from the 41 columns, so the line is
    // smoother than the mesh.
    const double k = (f.xs[0] + j / 120.0 * (f.xs[40] - f.xs[0])) * f.atmSd[static_cast<std::size_t>(row)];
    const QPointF s = pr.off(j / 120.0 * 2 - 1, y, f.zOf(f.smile(row, k)) + 0.006);
    if (!finitePoint(s)) continue;
    if (!started) line.moveTo(s);
    else line.lineTo(s);
    started = true;
  }
  QPen hl(tn.highlight, 2);
  hl.setCapStyle(Qt::RoundCap);
  p.setPen(hl);
  p.setBrush(Qt::NoBrush);
  p.drawPath(line);
  // Rows that no quoted expiry was placed on have no slice, so they show the line without dots.
  if (const auto& s = f.slices[static_cast<std::size_t>(row)]) {
    p.setPen(Qt::NoPen);
    p.setBrush(tn.highlight);
    for (std::size_t i = 0; i < s->ks.size(); ++i) {
      const double pos = f.xOfK(row, s->ks[i]);
      // Written as a negation so that a NaN position is skipped along with quotes beyond the
      // grid's columns.
      if (!(pos >= 0 && pos <= 1)) continue;
      const QPointF d = pr.off(pos * 2 - 1, y, f.zOf(s->ivs[i]) + 0.006);
      if (finitePoint(d)) p.drawEllipse(d, 1.8, 1.8);
    }
  }
  if (view.hover) {
    const auto [hr, hc] = *view.hover;
    const std::size_t i = static_cast<std::size_t>(std::clamp(hr, 0, kRows - 1) * kCols + std::clamp(hc, 0, kCols - 1));
    // The stem drops from the node to the floor, showing where it lies on the two axes.
    const QPointF top = pt(i), bottom = pr.off(mx[i], my[i], 0);
    QColor faint = tn.highlight;
    faint.setAlphaF(0.6);
    p.setPen(QPen(faint, 1));
    p.drawLine(top, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(tn.highlight);
    p.drawEllipse(top, 5, 5);
    p.setPen(QPen(tn.bg, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(top, 5, 5);
  }
  p.restore();
}

}  // namespace tn::studio
