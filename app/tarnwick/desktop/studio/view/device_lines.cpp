#include "desktop/studio/view/device_lines.h"

#include <QLineF>
#include <QPainter>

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

}  // namespace tn::studio
