#include "tn_charts/src/mesh.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QBrush>
#include <QLinearGradient>
#include <QLineF>
#include <QPainterPath>
#include <QRgba64>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <vector>

void TnVertexMesh::triangle(QPointF a, QRgb ca, QPointF b, QRgb cb, QPointF c, QRgb cc) {
  positions.ensure(positions.length() + 6);
  colors.ensure(colors.length() + 3);
  positions.add2(static_cast<float>(a.x()), static_cast<float>(a.y()));
  positions.add2(static_cast<float>(b.x()), static_cast<float>(b.y()));
  positions.add2(static_cast<float>(c.x()), static_cast<float>(c.y()));
  for (QRgb v : {ca, cb, cc}) {
    colors.ensure(colors.length() + 1);
    colors.data()[colors.length()] = static_cast<int32_t>(v);
    colors.setLength(colors.length() + 1);
  }
}

void TnVertexMesh::clear() {
  positions.clear();
  colors.clear();
}

void tnDrawVertexMesh(QPainter& p, const TnVertexMesh& mesh, bool antialias) {
  const int64_t n = std::min(mesh.positions.length() / 6, mesh.colors.length() / 3) * 3;
  tn::detail::drawTriangles(p, {mesh.positions.data(), static_cast<size_t>(n * 2)},
                            {mesh.colors.data(), static_cast<size_t>(n)}, antialias);
}

namespace tn::detail {

namespace {

bool gDirectAllowed = true;
int gSupersampling = 2;  // s = 4 costs about 3.5 × as much for no visible gain at chart sizes

// x × a / 255 per channel of a packed pixel, rounded as the raster engine rounds.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ffu) * a;
  t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
  t &= 0xff00ffu;
  uint32_t u = ((x >> 8) & 0xff00ffu) * a;
  u = u + ((u >> 8) & 0xff00ffu) + 0x800080u;
  u &= 0xff00ff00u;
  return u | t;
}

inline void blend(uint32_t& d, uint32_t s) {
  const uint32_t a = s >> 24;
  if (a == 255)
    d = s;
  else if (a != 0)
    d = s + byteMul(d, 255 - a);
}

// The premultiplied form of a colour, as the raster engine makes it for a solid fill.
inline uint32_t premul(uint32_t argb) { return QRgba64::fromArgb32(argb).premultiplied().toArgb32(); }

struct Target {
  uint32_t* bits;
  qsizetype stride;  // in pixels
  int x0, y0, x1, y1;  // writable device pixels, end exclusive
  int ox = 0, oy = 0;  // device pixel of bits[0]
  uint32_t& at(int x, int y) { return bits[(y - oy) * stride + (x - ox)]; }
};

struct Xf {
  double sx, sy, tx, ty;
};

// Device pixels whose centres lie in [a, b): ceil(a − 0.5) … ceil(b − 0.5) − 1, clamped to lo … hi.
inline void centreSpan(double a, double b, int lo, int hi, int& from, int& to) {
  const double f = std::ceil(a - 0.5), t = std::ceil(b - 0.5);
  from = f < lo ? lo : f > hi ? hi : static_cast<int>(f);
  to = t < lo ? lo : t > hi ? hi : static_cast<int>(t);
}

void fillSpanRect(Target& tg, int x0, int x1, int y0, int y1, uint32_t pm) {
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = &tg.at(x0, y);
    if ((pm >> 24) == 255) {
      std::fill(row, row + (x1 - x0), pm);
    } else {
      for (int x = 0; x < x1 - x0; ++x) blend(row[x], pm);
    }
  }
}

struct V {
  double x, y;
};

inline bool topLeft(V a, V b) {
  const double dy = b.y - a.y, dx = b.x - a.x;
  return dy < 0 || (dy == 0 && dx > 0);
}

// One triangle in device coordinates into the target.
void rasterTriangle(Target& tg, V a, V b, V c, uint32_t ca, uint32_t cb, uint32_t cc) {
  double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (!(area != 0) || !std::isfinite(area)) return;
  if (area < 0) {
    std::swap(b, c);
    std::swap(cb, cc);
    area = -area;
  }
  int px0, px1, py0, py1;
  centreSpan(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}) + 1, tg.x0, tg.x1, px0, px1);
  centreSpan(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}) + 1, tg.y0, tg.y1, py0, py1);
  if (px0 >= px1 || py0 >= py1) return;
  const bool uniform = ca == cb && cb == cc;
  const uint32_t pm = premul(ca);
  if (uniform && (pm >> 24) == 0) return;
  // Premultiplied vertex colours for interpolation.
  double col[3][4];
  const uint32_t cs[3] = {ca, cb, cc};
  for (int k = 0; k < 3; ++k) {
    const double al = qAlpha(cs[k]);
    col[k][0] = al;
    col[k][1] = qRed(cs[k]) * al / 255.0;
    col[k][2] = qGreen(cs[k]) * al / 255.0;
    col[k][3] = qBlue(cs[k]) * al / 255.0;
  }
  const bool tl0 = topLeft(b, c), tl1 = topLeft(c, a), tl2 = topLeft(a, b);
  // Edge functions: e0 opposite a (edge b→c), e1 opposite b (c→a), e2 opposite c (a→b); each steps by a
  // constant per pixel, and so does every interpolated channel (a plane over the triangle).
  const double e0dx = -(c.y - b.y), e1dx = -(a.y - c.y), e2dx = -(b.y - a.y);
  double grad[4];
  for (int k = 0; k < 4; ++k) grad[k] = (e0dx * col[0][k] + e1dx * col[1][k] + e2dx * col[2][k]) / area;
  const int span = px1 - px0;
  const double dxs[3] = {e0dx, e1dx, e2dx};
  const bool tls[3] = {tl0, tl1, tl2};
  for (int y = py0; y < py1; ++y) {
    const double cy = y + 0.5, cx = px0 + 0.5;
    const double es[3] = {(c.x - b.x) * (cy - b.y) - (c.y - b.y) * (cx - b.x),
                          (a.x - c.x) * (cy - c.y) - (a.y - c.y) * (cx - c.x),
                          (b.x - a.x) * (cy - a.y) - (b.y - a.y) * (cx - a.x)};
    // A pixel k of the row is inside when every edge function, evaluated at its centre, is above 0 (or 0 on
    // a top or left edge). The inside pixels of a row are one run: its ends come from the three edge lines,
    // then are checked pixel by pixel, so no pixel outside is visited.
    const auto inside = [&](int k) {
      for (int i = 0; i < 3; ++i) {
        const double e = es[i] + dxs[i] * k;
        if (!(e > 0 || (e == 0 && tls[i]))) return false;
      }
      return true;
    };
    double lo = 0, hi = span;
    for (int i = 0; i < 3; ++i) {
      if (dxs[i] > 0) {
        lo = std::max(lo, -es[i] / dxs[i]);
      } else if (dxs[i] < 0) {
        hi = std::min(hi, -es[i] / dxs[i] + 1);
      } else if (!(es[i] > 0 || (es[i] == 0 && tls[i]))) {
        hi = -1;
      }
    }
    if (!(lo < hi + 1)) continue;  // also NaN
    int from = static_cast<int>(std::clamp(std::floor(lo), 0.0, static_cast<double>(span)));
    int to = static_cast<int>(std::clamp(std::ceil(hi), 0.0, static_cast<double>(span)));
    while (from < to && !inside(from)) ++from;
    while (from > 0 && inside(from - 1)) --from;
    while (to > from && !inside(to - 1)) --to;
    while (to < span && to > from && inside(to)) ++to;
    if (from >= to) continue;
    uint32_t* row = &tg.at(px0, y);
    if (uniform) {
      if ((pm >> 24) == 255) {
        std::fill(row + from, row + to, pm);
      } else {
        for (int x = from; x < to; ++x) blend(row[x], pm);
      }
      continue;
    }
    double ch[4];
    for (int k = 0; k < 4; ++k)
      ch[k] = (es[0] * col[0][k] + es[1] * col[1][k] + es[2] * col[2][k]) / area + 0.5 + grad[k] * from;
    for (int x = from; x < to; ++x) {
      uint32_t v[4];
      for (int k = 0; k < 4; ++k) {
        v[k] = ch[k] <= 0 ? 0 : ch[k] >= 255 ? 255 : static_cast<uint32_t>(static_cast<int>(ch[k]));
        ch[k] += grad[k];
      }
      for (int k = 1; k < 4; ++k) v[k] = std::min(v[k], v[0]);
      blend(row[x], (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3]);
    }
  }
}

inline bool isRectGroup(const float* v, const int32_t* c) {
  if (!(c[0] == c[1] && c[0] == c[2] && c[0] == c[3] && c[0] == c[4] && c[0] == c[5])) return false;
  // (l,t) (r,t) (r,b) (l,t) (r,b) (l,b)
  return v[1] == v[3] && v[2] == v[4] && v[0] == v[6] && v[1] == v[7] && v[4] == v[8] && v[5] == v[9] &&
         v[0] == v[10] && v[5] == v[11];
}

// Draws triangle i (or the rect group starting at it) into a target; returns the vertices consumed.
size_t drawInto(Target& tg, const Xf& m, std::span<const float> xy, std::span<const int32_t> argb, size_t i,
                bool rectFast) {
  const float* v = xy.data() + 2 * i;
  const int32_t* c = argb.data() + i;
  if (rectFast && i + 6 <= argb.size() && isRectGroup(v, c)) {
    const double X0 = m.sx * v[0] + m.tx, X1 = m.sx * v[2] + m.tx;
    const double Y0 = m.sy * v[1] + m.ty, Y1 = m.sy * v[5] + m.ty;
    if (std::isfinite(X0) && std::isfinite(X1) && std::isfinite(Y0) && std::isfinite(Y1)) {
      const uint32_t pm = premul(static_cast<uint32_t>(c[0]));
      int x0, x1, y0, y1;
      centreSpan(std::min(X0, X1), std::max(X0, X1), tg.x0, tg.x1, x0, x1);
      centreSpan(std::min(Y0, Y1), std::max(Y0, Y1), tg.y0, tg.y1, y0, y1);
      if (x0 < x1 && y0 < y1 && (pm >> 24) != 0) fillSpanRect(tg, x0, x1, y0, y1, pm);
    }
    return 6;
  }
  V p[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = {m.sx * v[2 * k] + m.tx, m.sy * v[2 * k + 1] + m.ty};
    if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y)) return 3;
  }
  rasterTriangle(tg, p[0], p[1], p[2], static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]),
                 static_cast<uint32_t>(c[2]));
  return 3;
}

// The device bounding box (pixels) of the triangles, clipped to `limit`.
QRect deviceBounds(const Xf& m, std::span<const float> xy, const QRect& limit) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    const double X = m.sx * xy[i] + m.tx, Y = m.sy * xy[i + 1] + m.ty;
    if (!std::isfinite(X) || !std::isfinite(Y)) continue;
    x0 = std::min(x0, X), x1 = std::max(x1, X), y0 = std::min(y0, Y), y1 = std::max(y1, Y);
  }
  if (!(x0 <= x1)) return {};
  const double L = std::max<double>(limit.left(), std::floor(x0)), T = std::max<double>(limit.top(), std::floor(y0));
  const double R = std::min<double>(limit.right() + 1, std::ceil(x1) + 1),
               B = std::min<double>(limit.bottom() + 1, std::ceil(y1) + 1);
  if (!(L < R && T < B)) return {};
  return QRect(static_cast<int>(L), static_cast<int>(T), static_cast<int>(R - L), static_cast<int>(B - T));
}

// The anti-aliased mesh: rasterised at s × s samples per pixel over `box`, averaged down into a 1× image.
QImage supersampled(const Xf& m, std::span<const float> xy, std::span<const int32_t> argb, const QRect& box) {
  const int s = gSupersampling;
  QImage big(box.width() * s, box.height() * s, QImage::Format_ARGB32_Premultiplied);
  QImage out(box.size(), QImage::Format_ARGB32_Premultiplied);
  if (big.isNull() || out.isNull()) throw std::bad_alloc();
  big.fill(0);
  Target tg{reinterpret_cast<uint32_t*>(big.bits()), big.bytesPerLine() / 4, 0, 0, big.width(), big.height()};
  const Xf ms{m.sx * s, m.sy * s, (m.tx - box.left()) * s, (m.ty - box.top()) * s};
  for (size_t i = 0; i < argb.size();) i += drawInto(tg, ms, xy, argb, i, false);
  const uint32_t n = static_cast<uint32_t>(s * s);
  for (int y = 0; y < box.height(); ++y) {
    auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < box.width(); ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < s; ++j) {
        const auto* src = reinterpret_cast<const uint32_t*>(big.constScanLine(y * s + j)) + x * s;
        for (int k = 0; k < s; ++k) {
          sum[0] += src[k] >> 24, sum[1] += (src[k] >> 16) & 255, sum[2] += (src[k] >> 8) & 255,
              sum[3] += src[k] & 255;
        }
      }
      dst[x] = (((sum[0] + n / 2) / n) << 24) | (((sum[1] + n / 2) / n) << 16) | (((sum[2] + n / 2) / n) << 8) |
               ((sum[3] + n / 2) / n);
    }
  }
  return out;
}

// Fallback drawing at device pixels: the painter is put into device coordinates for each call.
class DevicePainter {
 public:
  DevicePainter(QPainter& p, double dpr) : p_(p) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p_.setPen(Qt::NoPen);
  }
  ~DevicePainter() { p_.restore(); }
  QPainter& p() { return p_; }

 private:
  QPainter& p_;
};

void drawFallback(QPainter& p, const QTransform& dev, std::span<const float> xy, std::span<const int32_t> argb,
                  bool antialias) {
  QPaintDevice* d = p.device();
  const double dpr = d->devicePixelRatio();
  if (!scaleTranslate(dev)) {
    // Rotated or sheared: each triangle as an aliased polygon in its mean colour.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setPen(Qt::NoPen);
    for (size_t i = 0; i + 3 <= argb.size(); i += 3) {
      const QPointF pts[3] = {{xy[2 * i], xy[2 * i + 1]}, {xy[2 * i + 2], xy[2 * i + 3]}, {xy[2 * i + 4], xy[2 * i + 5]}};
      bool ok = true;
      for (const QPointF& q : pts) ok &= std::isfinite(q.x()) && std::isfinite(q.y());
      if (!ok) continue;
      int sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const auto c = static_cast<uint32_t>(argb[i + static_cast<size_t>(k)]);
        sum[0] += qAlpha(c), sum[1] += qRed(c), sum[2] += qGreen(c), sum[3] += qBlue(c);
      }
      p.setBrush(QColor(sum[1] / 3, sum[2] / 3, sum[3] / 3, sum[0] / 3));
      p.drawPolygon(pts, 3);
    }
    p.restore();
    return;
  }
  const Xf m{dev.m11(), dev.m22(), dev.dx(), dev.dy()};
  const int w = static_cast<int>(std::ceil(d->width() * (d->devType() == QInternal::Image ? 1.0 : dpr)));
  const int h = static_cast<int>(std::ceil(d->height() * (d->devType() == QInternal::Image ? 1.0 : dpr)));
  QRect limit(0, 0, w, h);
  if (p.hasClipping()) {
    // The clip bounds the scratch images; the painter's own clip still applies to what is drawn.
    const QRectF cb = dev.mapRect(p.clipBoundingRect());
    limit &= QRect(static_cast<int>(std::floor(cb.left())), static_cast<int>(std::floor(cb.top())),
                   static_cast<int>(std::ceil(cb.width())) + 2, static_cast<int>(std::ceil(cb.height())) + 2);
  }
  DevicePainter dp(p, dpr);
  if (antialias) {
    const QRect box = deviceBounds(m, xy, limit);
    if (box.isEmpty()) return;
    dp.p().drawImage(box.topLeft(), supersampled(m, xy, argb, box));
    return;
  }
  for (size_t i = 0; i < argb.size();) {
    const float* v = xy.data() + 2 * i;
    const int32_t* c = argb.data() + i;
    if (i + 6 <= argb.size() && isRectGroup(v, c)) {
      const double X0 = m.sx * v[0] + m.tx, X1 = m.sx * v[2] + m.tx;
      const double Y0 = m.sy * v[1] + m.ty, Y1 = m.sy * v[5] + m.ty;
      if (std::isfinite(X0) && std::isfinite(X1) && std::isfinite(Y0) && std::isfinite(Y1)) {
        int x0, x1, y0, y1;
        centreSpan(std::min(X0, X1), std::max(X0, X1), limit.left(), limit.right() + 1, x0, x1);
        centreSpan(std::min(Y0, Y1), std::max(Y0, Y1), limit.top(), limit.bottom() + 1, y0, y1);
        if (x0 < x1 && y0 < y1)
          dp.p().fillRect(QRect(x0, y0, x1 - x0, y1 - y0), QColor::fromRgba(static_cast<QRgb>(c[0])));
      }
      i += 6;
      continue;
    }
    const QRect box = deviceBounds(m, xy.subspan(2 * i, 6), limit);
    if (!box.isEmpty()) {
      QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
      if (img.isNull()) throw std::bad_alloc();
      img.fill(0);
      Target tg{reinterpret_cast<uint32_t*>(img.bits()), img.bytesPerLine() / 4, box.left(), box.top(),
                box.right() + 1, box.bottom() + 1, box.left(), box.top()};
      drawInto(tg, m, xy, argb, i, false);
      dp.p().drawImage(box.topLeft(), img);
    }
    i += 3;
  }
}

}  // namespace

// The clip as device pixels, or false when it is not one rectangle.
bool rectClip(const QPainter& p, const QTransform& dev, QRect& out, int w, int h) {
  out = QRect(0, 0, w, h);
  if (!p.hasClipping()) return true;
  const QPainterPath cp = p.clipPath();
  const QRectF br = cp.boundingRect();
  if (cp.elementCount() > 5) return false;
  for (int k = 0; k < cp.elementCount(); ++k) {
    const auto e = cp.elementAt(k);
    if ((e.x != br.left() && e.x != br.right()) || (e.y != br.top() && e.y != br.bottom())) return false;
  }
  const QRectF d = dev.mapRect(br);
  int x0, x1, y0, y1;
  centreSpan(d.left(), d.right(), 0, w, x0, x1);
  centreSpan(d.top(), d.bottom(), 0, h, y0, y1);
  out = QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
  return true;
}

bool scaleTranslate(const QTransform& t) {
  return t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
}

namespace {

// Signed-area accumulation (one cell per device pixel of a box): each polygon edge adds, to the cells of every
// row it crosses, the area between it and the cell's right side; a running sum along a row then gives each
// pixel's covered fraction exactly. Rows outside [rowFrom, rowTo) are not visited.
class AreaBox {
 public:
  void reset(int x0, int y0, int w, int h) {
    x0_ = x0, y0_ = y0, w_ = w, h_ = h;
    cells_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0);
  }
  void edge(V p0, V p1) {
    if (p0.y == p1.y) return;
    double dir = 1;
    if (p0.y > p1.y) {
      std::swap(p0, p1);
      dir = -1;
    }
    const double top = std::max(p0.y, static_cast<double>(y0_)), bottom = std::min(p1.y, static_cast<double>(y0_ + h_));
    if (p0.x == p1.x) {
      // Vertical (a dense outline is mostly such edges): every row splits the same way between two cells.
      const double x = p0.x - x0_;
      const int xi = static_cast<int>(std::floor(x));
      const double m = x - xi;
      for (int y = static_cast<int>(std::floor(top)); y < bottom; ++y) {
        const double dy = std::min<double>(y + 1, bottom) - std::max<double>(y, top);
        if (dy <= 0) continue;
        double* row = &cells_[static_cast<size_t>(y - y0_) * static_cast<size_t>(w_)];
        add(row, xi, dy * dir * (1 - m));
        add(row, xi + 1, dy * dir * m);
      }
      return;
    }
    const double dxdy = (p1.x - p0.x) / (p1.y - p0.y);
    double x = p0.x + (top - p0.y) * dxdy - x0_;
    for (int y = static_cast<int>(std::floor(top)); y < bottom; ++y) {
      const double dy = std::min<double>(y + 1, bottom) - std::max<double>(y, top);
      if (dy <= 0) continue;
      const double next = x + dxdy * dy, d = dy * dir;
      double* row = &cells_[static_cast<size_t>(y - y0_) * static_cast<size_t>(w_)];
      const double a = std::min(x, next), b = std::max(x, next);
      const int ai = static_cast<int>(std::floor(a)), bi = static_cast<int>(std::ceil(b));
      if (bi <= ai + 1) {
        // Within one column: the part of d right of the edge's mean x goes to the next cell.
        const double m = 0.5 * (x + next) - ai;
        add(row, ai, d - d * m);
        add(row, ai + 1, d * m);
      } else {
        const double s = 1 / (b - a), af = a - ai, bf = b - bi + 1;
        const double a0 = 0.5 * s * (1 - af) * (1 - af), am = 0.5 * s * bf * bf;
        add(row, ai, d * a0);
        if (bi == ai + 2) {
          add(row, ai + 1, d * (1 - a0 - am));
        } else {
          const double a1 = s * (1.5 - af);
          add(row, ai + 1, d * (a1 - a0));
          for (int k = ai + 2; k < bi - 1; ++k) add(row, k, d * s);
          const double a2 = a1 + (bi - ai - 3) * s;
          add(row, bi - 1, d * (1 - a2 - am));
        }
        add(row, bi, d * am);
      }
      x = next;
    }
  }
  // Composites the covered pixels of row y (device) in [from, to) with the premultiplied colour.
  void composite(Target& tg, int y, int from, int to, uint32_t pm) const {
    const double* row = &cells_[static_cast<size_t>(y - y0_) * static_cast<size_t>(w_)];
    double acc = 0;
    int x = x0_;
    for (; x < from; ++x) acc += row[x - x0_];
    for (; x < to; ++x) {
      acc += row[x - x0_];
      const double cov = std::fabs(acc);
      // The raster engine's 8-bit coverage: a full pixel is 255.
      const int c = cov >= 1 ? 255 : static_cast<int>(cov * 256);
      if (c <= 0) continue;
      blend(tg.at(x, y), c >= 255 ? pm : byteMul(pm, static_cast<uint32_t>(c)));
    }
  }

 private:
  void add(double* row, int k, double v) {
    if (k >= 0 && k < w_) row[k] += v;
  }
  int x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
  std::vector<double> cells_;
};

// n pixels composited source-over with one premultiplied colour, four at a time where SSE2 is there; the same
// rounding as blend().
void blendRun(uint32_t* row, size_t n, uint32_t pm) {
  const uint32_t a = pm >> 24;
  if (a == 255) {
    std::fill(row, row + n, pm);
    return;
  }
  if (a == 0) return;
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), ia = _mm_set1_epi16(static_cast<short>(255 - a));
  const __m128i half = _mm_set1_epi16(0x80), colour = _mm_set1_epi32(static_cast<int>(pm));
  const auto mul = [&](__m128i v) {
    const __m128i t = _mm_mullo_epi16(v, ia);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
  };
  for (; k + 4 <= n; k += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
    const __m128i lo = mul(_mm_unpacklo_epi8(d, zero)), hi = mul(_mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), _mm_add_epi32(colour, _mm_packus_epi16(lo, hi)));
  }
#endif
  for (; k < n; ++k) row[k] = pm + byteMul(row[k], 255 - a);
}

// An axis-aligned rectangle (device px) composited with its exact coverage: column overlap × row overlap.
void straightRect(Target& tg, double l, double t, double r, double b, uint32_t pm) {
  const int x0 = std::max(tg.x0, static_cast<int>(std::floor(l))), x1 = std::min(tg.x1, static_cast<int>(std::ceil(r)));
  const int y0 = std::max(tg.y0, static_cast<int>(std::floor(t))), y1 = std::min(tg.y1, static_cast<int>(std::ceil(b)));
  if (x0 >= x1 || y0 >= y1) return;
  thread_local std::vector<double> cols;
  cols.resize(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) cols[static_cast<size_t>(x - x0)] = std::min<double>(x + 1, r) - std::max<double>(x, l);
  thread_local std::vector<uint32_t> full;
  full.resize(cols.size());
  const auto colour = [pm](double cov) -> uint32_t {
    const int c = cov >= 1 ? 255 : static_cast<int>(cov * 256);
    return c <= 0 ? 0 : c >= 255 ? pm : byteMul(pm, static_cast<uint32_t>(c));
  };
  for (size_t k = 0; k < cols.size(); ++k) full[k] = colour(cols[k]);
  // The fully covered columns between the two edges: one run of the plain colour.
  size_t inFrom = 0, inTo = cols.size();
  while (inFrom < inTo && cols[inFrom] < 1) ++inFrom;
  while (inTo > inFrom && cols[inTo - 1] < 1) --inTo;
  for (int y = y0; y < y1; ++y) {
    const double rowCov = std::min<double>(y + 1, b) - std::max<double>(y, t);
    uint32_t* row = &tg.at(x0, y);
    if (rowCov >= 1) {
      for (size_t k = 0; k < inFrom; ++k)
        if (full[k] != 0) blend(row[k], full[k]);
      blendRun(row + inFrom, inTo - inFrom, pm);
      for (size_t k = inTo; k < full.size(); ++k)
        if (full[k] != 0) blend(row[k], full[k]);
    } else {
      for (size_t k = 0; k < cols.size(); ++k) {
        const uint32_t c = colour(cols[k] * rowCov);
        if (c != 0) blend(row[k], c);
      }
    }
  }
}

// Clips the segment a–b to the box (Liang–Barsky); false when nothing is left.
bool clipSegment(V& a, V& b, double l, double t, double r, double btm) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double ps[4] = {-dx, dx, -dy, dy}, qs[4] = {a.x - l, r - a.x, a.y - t, btm - a.y};
  for (int i = 0; i < 4; ++i) {
    if (ps[i] == 0) {
      if (qs[i] < 0) return false;
      continue;
    }
    const double u = qs[i] / ps[i];
    if (ps[i] < 0)
      t0 = std::max(t0, u);
    else
      t1 = std::min(t1, u);
    if (t0 > t1) return false;
  }
  const V a0 = a;
  a = {a0.x + t0 * dx, a0.y + t0 * dy};
  b = {a0.x + t1 * dx, a0.y + t1 * dy};
  return true;
}

}  // namespace

bool drawSegments(QPainter& p, std::span<const QLineF> lines, QRgb color, double width) {
  if (!p.isActive()) return true;
  const QTransform dev = p.deviceTransform();
  QPaintDevice* d = p.device();
  QImage* img = d && d->devType() == QInternal::Image ? static_cast<QImage*>(d) : nullptr;
  QRect clip;
  const bool direct = gDirectAllowed && img &&
                      (img->format() == QImage::Format_ARGB32_Premultiplied || img->format() == QImage::Format_RGB32) &&
                      img->isDetached() && scaleTranslate(dev) && dev.m11() == dev.m22() &&
                      p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() == 1.0 &&
                      width > 0 && std::isfinite(width) && rectClip(p, dev, clip, img->width(), img->height());
  if (!direct) return false;
  const uint32_t pm = premul(color);
  if ((pm >> 24) == 0 || clip.isEmpty()) return true;
  Target tg{reinterpret_cast<uint32_t*>(img->bits()), img->bytesPerLine() / 4, clip.left(), clip.top(),
            clip.right() + 1, clip.bottom() + 1};
  const double hw = width * dev.m11() / 2;
  // Centre lines are cut to the clip grown by more than the half width: what is cut away lies wholly outside.
  const double margin = hw + 2;
  thread_local AreaBox box;  // scratch
  for (const QLineF& line : lines) {
    V a{dev.m11() * line.x1() + dev.dx(), dev.m22() * line.y1() + dev.dy()};
    V b{dev.m11() * line.x2() + dev.dx(), dev.m22() * line.y2() + dev.dy()};
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
    if (a.x == b.x && a.y == b.y) continue;  // a flat-capped line of no length covers nothing
    if (!clipSegment(a, b, tg.x0 - margin, tg.y0 - margin, tg.x1 + margin, tg.y1 + margin)) continue;
    if (a.x == b.x || a.y == b.y) {
      // Axis-aligned (a dense slot's span, a flat run): the covered fraction of a pixel is the product of its
      // column's and its row's overlaps, so whole rows share one column profile.
      const bool vertical = a.x == b.x;
      const double c0 = vertical ? a.x - hw : std::min(a.x, b.x), c1 = vertical ? a.x + hw : std::max(a.x, b.x);
      const double r0 = vertical ? std::min(a.y, b.y) : a.y - hw, r1 = vertical ? std::max(a.y, b.y) : a.y + hw;
      straightRect(tg, c0, r0, c1, r1, pm);
      continue;
    }
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0)) continue;
    const double nx = -(b.y - a.y) / len * hw, ny = (b.x - a.x) / len * hw;
    const V q[4] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
    double y0 = INFINITY, y1 = -INFINITY;
    for (const V& v : q) y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    const int by0 = std::max(tg.y0, static_cast<int>(std::floor(y0))), by1 = std::min(tg.y1, static_cast<int>(std::ceil(y1)));
    // In bands of rows, each box only as wide as the quad within its rows: a long slanted line costs its
    // length, not the area of its bounding box.
    constexpr int kBand = 16;
    for (int band = by0; band < by1; band += kBand) {
      const int bandEnd = std::min(by1, band + kBand);
      double lo = INFINITY, hi = -INFINITY;
      for (int k = 0; k < 4; ++k) {
        const V e0 = q[k], e1 = q[(k + 1) % 4];
        const double ey0 = std::min(e0.y, e1.y), ey1 = std::max(e0.y, e1.y);
        const double t0 = std::max<double>(ey0, band), t1 = std::min<double>(ey1, bandEnd);
        if (t0 > t1) continue;
        for (const double yy : {t0, t1}) {
          const double x = e0.y == e1.y ? std::min(e0.x, e1.x) : e0.x + (yy - e0.y) * (e1.x - e0.x) / (e1.y - e0.y);
          const double xr = e0.y == e1.y ? std::max(e0.x, e1.x) : x;
          lo = std::min(lo, x), hi = std::max(hi, xr);
        }
      }
      if (!(lo <= hi)) continue;
      const int bx0 = static_cast<int>(std::floor(lo)), bx1 = static_cast<int>(std::floor(hi)) + 2;
      const int from = std::max(tg.x0, bx0), to = std::min(tg.x1, bx1);
      if (from >= to) continue;
      box.reset(bx0, band, bx1 - bx0, bandEnd - band);
      for (int k = 0; k < 4; ++k) box.edge(q[k], q[(k + 1) % 4]);
      for (int y = band; y < bandEnd; ++y) box.composite(tg, y, from, to, pm);
    }
  }
  return true;
}

namespace {

// The painter as a plain target for the direct paths: an unshared ARGB32 image, a positive uniform scale and
// translation, a rectangular clip, source-over at full opacity.
bool directTarget(QPainter& p, Target& tg, QTransform& dev) {
  dev = p.deviceTransform();
  QPaintDevice* d = p.device();
  QImage* img = d && d->devType() == QInternal::Image ? static_cast<QImage*>(d) : nullptr;
  QRect clip;
  if (!(gDirectAllowed && img &&
        (img->format() == QImage::Format_ARGB32_Premultiplied || img->format() == QImage::Format_RGB32) &&
        img->isDetached() && scaleTranslate(dev) && dev.m11() == dev.m22() &&
        p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() == 1.0 &&
        rectClip(p, dev, clip, img->width(), img->height())))
    return false;
  tg = Target{reinterpret_cast<uint32_t*>(img->bits()), img->bytesPerLine() / 4, clip.left(), clip.top(),
              clip.right() + 1, clip.bottom() + 1};
  return true;
}

}  // namespace

bool fillLinePath(QPainter& p, const QPainterPath& path, const QBrush& brush) {
  if (!p.isActive()) return true;
  // The brush: one colour, or a vertical two-stop gradient padded at its ends in logical coordinates.
  const QGradient* g = brush.gradient();
  uint32_t solid = 0, stops[2] = {0, 0};
  double g0 = 0, g1 = 0;
  if (brush.style() == Qt::SolidPattern) {
    solid = premul(brush.color().rgba());
  } else if (brush.style() == Qt::LinearGradientPattern && g && g->spread() == QGradient::PadSpread &&
             g->coordinateMode() == QGradient::LogicalMode && g->stops().size() == 2 && g->stops()[0].first == 0 &&
             g->stops()[1].first == 1 && brush.transform().isIdentity()) {
    const auto* lg = static_cast<const QLinearGradient*>(g);
    if (lg->start().x() != lg->finalStop().x() || lg->start().y() == lg->finalStop().y()) return false;
    g0 = lg->start().y(), g1 = lg->finalStop().y();
    stops[0] = premul(g->stops()[0].second.rgba());
    stops[1] = premul(g->stops()[1].second.rgba());
  } else {
    return false;
  }
  Target tg;
  QTransform dev;
  if (!directTarget(p, tg, dev)) return false;
  for (int i = 0; i < path.elementCount(); ++i)
    if (path.elementAt(i).isCurveTo()) return false;
  if (tg.x0 >= tg.x1 || tg.y0 >= tg.y1) return true;
  // Device points, each subpath closed; the box they span within the clip (plus the running sum's column).
  thread_local std::vector<V> pts;
  thread_local std::vector<int> starts;
  pts.clear();
  starts.clear();
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const V v{dev.m11() * e.x + dev.dx(), dev.m22() * e.y + dev.dy()};
    // Far-away points (beyond the chart's guard band) are left to QPainter.
    if (!(std::fabs(v.x) < 1e7 && std::fabs(v.y) < 1e7)) return false;
    if (e.isMoveTo()) starts.push_back(static_cast<int>(pts.size()));
    if (starts.empty()) starts.push_back(0);
    pts.push_back(v);
    x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
  }
  if (pts.size() < 3) return true;
  // Left of the clip only the running sum matters: the box starts at the clip or the path, whichever is right.
  // Bounds are clamped to the clip as doubles first: a far-away point must not overflow the conversion.
  const auto within = [](double v, int lo, int hi) { return static_cast<int>(std::clamp(v, double(lo), double(hi))); };
  const int bx0 = within(std::floor(x0), tg.x0, tg.x1) - 1;
  const int bx1 = within(std::floor(x1) + 2, tg.x0, tg.x1);
  const int by0 = within(std::floor(y0), tg.y0, tg.y1), by1 = within(std::ceil(y1), tg.y0, tg.y1);
  if (bx0 >= bx1 || by0 >= by1) return true;
  thread_local AreaBox box;
  box.reset(bx0, by0, bx1 - bx0, by1 - by0);
  const double leftEdge = bx0, rightEdge = bx1;
  starts.push_back(static_cast<int>(pts.size()));
  for (size_t s = 0; s + 1 < starts.size(); ++s) {
    const int from = starts[s], to = starts[s + 1];
    for (int k = from; k < to; ++k) {
      const V a = pts[static_cast<size_t>(k)], b = pts[static_cast<size_t>(k + 1 < to ? k + 1 : from)];
      // An edge is cut where it crosses the box's sides; a part left of the box runs down its first column (it
      // covers every pixel right of it), a part right of it down the column past its end (it covers none).
      V cut[4] = {a};
      int n = 1;
      for (const double side : {leftEdge, rightEdge}) {
        if ((a.x < side) != (b.x < side) && a.x != b.x) {
          const double u = (side - a.x) / (b.x - a.x);
          cut[n++] = {side, a.y + u * (b.y - a.y)};
        }
      }
      if (n == 3 && (cut[1].x - cut[2].x) * (a.x - b.x) < 0) std::swap(cut[1], cut[2]);
      cut[n++] = b;
      for (int j = 0; j + 1 < n; ++j) {
        V u = cut[j], v = cut[j + 1];
        u.x = std::clamp(u.x, leftEdge, rightEdge), v.x = std::clamp(v.x, leftEdge, rightEdge);
        box.edge(u, v);
      }
    }
  }
  const double gy0 = dev.m22() * g0 + dev.dy(), gy1 = dev.m22() * g1 + dev.dy();
  for (int y = by0; y < by1; ++y) {
    uint32_t pm = solid;
    if (brush.style() != Qt::SolidPattern) {
      // The raster engine's gradient: a 1024-entry table of premultiplied colours, read at the pixel centre.
      const double t = std::clamp((y + 0.5 - gy0) / (gy1 - gy0), 0.0, 1.0);
      const int idx = static_cast<int>(t * 1023 + 0.5);
      const uint32_t w = static_cast<uint32_t>(idx * 256 / 1023);
      pm = byteMul(stops[0], 255 - std::min<uint32_t>(w, 255)) + byteMul(stops[1], std::min<uint32_t>(w, 255));
    }
    if ((pm >> 24) == 0) continue;
    box.composite(tg, y, std::max(tg.x0, bx0), bx1, pm);
  }
  return true;
}

void setMeshDirectAllowed(bool allowed) { gDirectAllowed = allowed; }
int meshSupersampling() { return gSupersampling; }
void setMeshSupersampling(int s) { gSupersampling = s <= 2 ? 2 : 4; }

void drawTriangles(QPainter& p, std::span<const float> xy, std::span<const int32_t> argb, bool antialias) {
  const size_t n = std::min(xy.size() / 2, argb.size()) / 3 * 3;
  if (n == 0 || !p.isActive()) return;
  xy = xy.first(2 * n);
  argb = argb.first(n);
  const QTransform dev = p.deviceTransform();
  QPaintDevice* d = p.device();
  QImage* img = d && d->devType() == QInternal::Image ? static_cast<QImage*>(d) : nullptr;
  QRect clip;
  const bool direct = gDirectAllowed && img &&
                      (img->format() == QImage::Format_ARGB32_Premultiplied ||
                       img->format() == QImage::Format_RGB32) &&
                      img->isDetached() && scaleTranslate(dev) &&
                      p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() == 1.0 &&
                      rectClip(p, dev, clip, img->width(), img->height());
  if (!direct) {
    drawFallback(p, dev, xy, argb, antialias);
    return;
  }
  const Xf m{dev.m11(), dev.m22(), dev.dx(), dev.dy()};
  Target tg{reinterpret_cast<uint32_t*>(img->bits()), img->bytesPerLine() / 4, clip.left(), clip.top(),
            clip.right() + 1, clip.bottom() + 1};
  if (antialias) {
    const QRect box = deviceBounds(m, xy, clip);
    if (box.isEmpty()) return;
    const QImage aa = supersampled(m, xy, argb, box);
    for (int y = 0; y < box.height(); ++y) {
      const auto* src = reinterpret_cast<const uint32_t*>(aa.constScanLine(y));
      for (int x = 0; x < box.width(); ++x) blend(tg.at(box.left() + x, box.top() + y), src[x]);
    }
    return;
  }
  for (size_t i = 0; i < n;) i += drawInto(tg, m, xy, argb, i, true);
}

}  // namespace tn::detail
