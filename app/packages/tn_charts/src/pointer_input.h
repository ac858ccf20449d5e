// What the chart views ask of a pointer event: which device sent it, whether a mouse event was made from a
// touch, and how far apart two points are. Inline: both views are hot paths of every drag.
#pragma once

#include <QMouseEvent>
#include <QPointingDevice>
#include <cmath>

namespace tn::charts {

inline qint64 deviceId(const QPointerEvent* e) {
  return e->pointingDevice() ? e->pointingDevice()->systemId() : 0;
}

// Synthesised from a touch (or sent by a touch screen): the views handle touches themselves.
inline bool fromTouch(const QMouseEvent* e) {
  return e->source() != Qt::MouseEventNotSynthesized ||
         (e->pointingDevice() && e->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen);
}

inline double distance(QPointF a, QPointF b) {
  return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}  // namespace tn::charts
