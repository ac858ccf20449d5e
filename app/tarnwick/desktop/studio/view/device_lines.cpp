#include "desktop/studio/view/device_lines.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tn::studio {

namespace {

// ∫ clamp(u, 0, 1) du from −∞ to t.
inline double rampIntegral(double t) { return t <= 0 ? 0 : t >= 1 ? t - 0.5 : 0.5 * t * t; }

// The mean of clamp(t, 0, 1) while t runs evenly from p to p + d (`inv` = 1 / d, used when |d| ≥ 1e-7).
inline double meanClamp(double p, double d, double inv) {
  if (p >= 1 && p + d >= 1) return 1;
  if (p <= 0 && p + d <= 0) return 0;
  if (std::fabs(d) < 1e-7) {
    const double m = p + 0.5 * d;
    return m <= 0 ? 0 : m >= 1 ? 1 : m;
  }
  return (rampIntegral(p + d) - rampIntegral(p)) * inv;
}

int clampedFloor(double v, int lo, int hi) { return static_cast<int>(std::clamp(std::floor(v), double(lo), double(hi))); }

}  // namespace

DeviceLines::DeviceLines(QPainter& p, QColor colour, double width)
    : p_(p), pen_(colour, width), image_(tn::detail::directImage(p)) {
  if (image_) {
    colour_ = tn::detail::premultiplied(colour.rgba());
    width_ = width * image_->sx;
  }
}

void DeviceLines::line(QPointF a, QPointF b) {
  if (!image_) {
    p_.setPen(pen_);
    p_.drawLine(a, b);
    return;
  }
  const auto& m = *image_;
  deviceLine(m.sx * a.x() + m.tx, m.sy * a.y() + m.ty, m.sx * b.x() + m.tx, m.sy * b.y() + m.ty);
}

void DeviceLines::deviceLine(double ax, double ay, double bx, double by) const {
  if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by)) || !(width_ > 0)) return;
  if ((colour_ >> 24) == 0) return;
  // Walk the major axis as u (columns) and the minor as v (rows); a steep line swaps x and y.
  const bool steep = std::fabs(by - ay) > std::fabs(bx - ax);
  if (steep) {
    std::swap(ax, ay);
    std::swap(bx, by);
  }
  if (ax > bx) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const double len = bx - ax;
  if (!(len > 0)) return;
  const double slope = (by - ay) / len;
  const double half = 0.5 * width_ * std::sqrt(1 + slope * slope);  // half the band's extent along v
  const QRect& c = image_->clip;
  const int u0 = steep ? c.top() : c.left(), u1 = steep ? c.bottom() + 1 : c.right() + 1;
  const int v0 = steep ? c.left() : c.top(), v1 = steep ? c.right() + 1 : c.bottom() + 1;
  const int from = clampedFloor(ax, u0, u1), to = clampedFloor(std::ceil(bx), u0, u1);
  for (int i = from; i < to; ++i) {
    const double ua = std::max<double>(i, ax), ub = std::min<double>(i + 1, bx);
    if (!(ub > ua)) continue;
    const double va = ay + slope * (ua - ax), vb = ay + slope * (ub - ax), d = vb - va;
    const double inv = std::fabs(d) >= 1e-7 ? 1 / d : 0, wide = ub - ua;
    const int j0 = clampedFloor(std::min(va, vb) - half, v0, v1);
    const int j1 = clampedFloor(std::max(va, vb) + half + 1, v0, v1);
    // Rows wholly between the band's two edges are covered across the column's width.
    const double inLo = std::max(va, vb) - half, inHi = std::min(va, vb) + half;
    const auto fullAlpha = static_cast<uint32_t>(std::clamp(wide * 255 + 0.5, 0.0, 255.0));
    const uint32_t full = fullAlpha == 255 ? colour_ : tn::detail::scalePremultiplied(colour_, fullAlpha);
    for (int j = j0; j < j1; ++j) {
      uint32_t source = full;
      if (!(j >= inLo && j + 1 <= inHi)) {
        // Within the column the band's edges run straight from va ± half to vb ± half; the row [j, j + 1]
        // holds the part of [edge below, edge above] that falls in it, averaged over the column.
        const double cover = wide * (meanClamp(va + half - j, d, inv) - meanClamp(va - half - j, d, inv));
        const auto alpha = static_cast<uint32_t>(std::clamp(cover * 255 + 0.5, 0.0, 255.0));
        if (alpha == 0) continue;
        source = tn::detail::scalePremultiplied(colour_, alpha);
      }
      uint32_t& px = steep ? image_->at(j, i) : image_->at(i, j);
      tn::detail::blendPremultiplied(px, source);
    }
  }
}

}  // namespace tn::studio
