#include "desktop/studio/view/device_lines.h"

#include <QLineF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "desktop/studio/view/banded_draw.h"

namespace tn::studio {

DeviceLines::DeviceLines(QPainter& p, QColor colour, double width)
    : p_(p), pen_(colour, width), image_(tn::detail::directImage(p)) {
  if (image_ && image_->sx != image_->sy) image_.reset();  // a band's width needs one scale
}

DeviceLines::DeviceLines(QPainter& p, QColor colour, double width, BandedDraw& sink)
    : DeviceLines(p, colour, width) {
  if (sink.recording()) sink_ = &sink;
}

void DeviceLines::line(QPointF a, QPointF b) {
  if (sink_) {
    sink_->line(pen_.color().rgba(), pen_.widthF(), a, b);
    return;
  }
  if (!image_) {
    p_.setPen(pen_);
    p_.drawLine(a, b);
    return;
  }
  const QLineF l(a, b);
  tn::detail::drawSegments(*image_, {&l, 1}, pen_.color().rgba(), pen_.widthF(), tn::detail::LineEnds::MajorAxis);
}

void DeviceLines::prefetch(QPointF a, QPointF b) const {
  if (sink_ || !image_) return;
  const tn::detail::DirectImage& im = *image_;
  // The band reaches at most √2 × half its width past the centre line, plus the pixel it ends in.
  const double reach = 1.5 * pen_.widthF() * im.sx / 2 + 1;
  const double x0 = im.sx * std::min(a.x(), b.x()) + im.tx - reach, x1 = im.sx * std::max(a.x(), b.x()) + im.tx + reach;
  const double y0 = im.sy * std::min(a.y(), b.y()) + im.ty - reach, y1 = im.sy * std::max(a.y(), b.y()) + im.ty + reach;
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
  const QRect& c = im.clip;
  const int l = static_cast<int>(std::max<double>(c.left(), std::floor(x0)));
  const int r = static_cast<int>(std::min<double>(c.right(), std::floor(x1)));
  const int t = static_cast<int>(std::max<double>(c.top(), std::floor(y0)));
  const int bottom = static_cast<int>(std::min<double>(c.bottom(), std::floor(y1)));
  constexpr int kLine = 16;  // pixels a cache line
  // A long line's box is mostly empty and its start is drawn long before its end: only short ones are asked for.
  if (r < l || bottom < t || static_cast<qint64>(r - l + kLine) * (bottom - t + 1) > 64 * 64) return;
  for (int y = t; y <= bottom; ++y) {
    const uint32_t* row = im.bits + static_cast<qsizetype>(y) * im.stride;
    for (int x = l; x <= r + kLine - 1; x += kLine) __builtin_prefetch(row + std::min(x, r), 1);
  }
}

}  // namespace tn::studio
