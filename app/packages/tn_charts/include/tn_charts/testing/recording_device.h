// A paint device that records what is drawn on it (in device pixels), so tests can read the operations of a
// paint: rect fills, paths, lines, points and images, each with its colour, the clip and the transform.
#pragma once

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>
#include <vector>

namespace tn::testing {

struct RecordedOp {
  enum Kind { rect, path, line, point, image, text } kind;
  QRectF bounds;         // device pixels
  QColor color;          // brush colour of fills, pen colour of strokes, lines and points
  double penWidth = 0;   // device pixels
  QRectF clip;           // device pixels; empty when there is no clip
  QTransform transform;  // logical to device
  QLineF lineDevice;     // for lines
};

class RecordingDevice : public QPaintDevice {
 public:
  RecordingDevice(QSize logical, double dpr);
  ~RecordingDevice() override;
  QPaintEngine* paintEngine() const override;
  std::vector<RecordedOp> ops;
  std::vector<RecordedOp> of(RecordedOp::Kind k) const;

 protected:
  int metric(PaintDeviceMetric m) const override;

 private:
  QSize size_;
  double dpr_;
  mutable QPaintEngine* engine_ = nullptr;
};

}  // namespace tn::testing
