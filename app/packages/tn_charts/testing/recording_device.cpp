/*
 * Records what a QPainter draws as a list of operations instead of pixels, so tests can inspect
 * geometry, colours and clips. The painter asks the device for its engine, sends state changes to
 * it and then draw calls. The engine maps each shape with the latest transform and appends it to
 * the device's list in paint order.
 */
#include "tn_charts/testing/recording_device.h"

#include <QPaintEngineState>
#include <QPainter>
#include <QPixmap>
#include <QTextItem>
#include <climits>

namespace tn::testing {

namespace {

class Engine : public QPaintEngine {
 public:
  // Claiming all features keeps QPainter from emulating them, so transforms and clips arrive as
  // state and the draw calls must map their coordinates themselves.
  explicit Engine(RecordingDevice& d) : QPaintEngine(QPaintEngine::AllFeatures), d_(d) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }

  void updateState(const QPaintEngineState& s) override {
    const auto f = s.state();
    if (f & DirtyPen) pen_ = s.pen();
    if (f & DirtyBrush) brush_ = s.brush();
    // Must be read before the clip below, which is mapped with the transform of the same update.
    if (f & DirtyTransform) transform_ = s.transform();
    if (f & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) {
      if (!s.isClipEnabled() || s.clipOperation() == Qt::NoClip) {
        // A null rectangle stands for no clip. Otherwise only the bounding box of the clip is
        // kept, in device coordinates.
        clip_ = QRectF();
      } else if (f & DirtyClipRegion) {
        clip_ = transform_.mapRect(QRectF(s.clipRegion().boundingRect()));
      } else if (f & DirtyClipPath) {
        clip_ = transform_.map(s.clipPath()).boundingRect();
      }
    }
  }
  void drawRects(const QRectF* rects, int n) override {
    for (int i = 0; i < n; ++i) add(RecordedOp::rect, transform_.mapRect(rects[i]), brush_.color());
  }
  void drawRects(const QRect* rects, int n) override {
    for (int i = 0; i < n; ++i) add(RecordedOp::rect, transform_.mapRect(QRectF(rects[i])), brush_.color());
  }
  void drawPath(const QPainterPath& p) override {
    // An outline without a fill reports the pen colour; anything else reports the brush colour,
    // even when a pen strokes it too.
    RecordedOp& op = add(RecordedOp::path, transform_.map(p).boundingRect(),
                         pen_.style() != Qt::NoPen && brush_.style() == Qt::NoBrush ? pen_.color() : brush_.color());
    // m11 is the horizontal scale: a pen of 1.5 under a 2x scale is recorded as 3.
    op.penWidth = pen_.style() == Qt::NoPen ? 0 : pen_.widthF() * transform_.m11();
  }
  void drawPolygon(const QPointF* pts, int n, PolygonDrawMode) override {
    QPainterPath p;
    p.addPolygon(QPolygonF(QList<QPointF>(pts, pts + n)));
    // drawPath applies the transform, so the points go in unmapped.
    drawPath(p);
  }
  void drawLines(const QLineF* lines, int n) override {
    for (int i = 0; i < n; ++i) {
      const QLineF l = transform_.map(lines[i]);
      RecordedOp& op = add(RecordedOp::line, QRectF(l.p1(), l.p2()).normalized(), pen_.color());
      // The normalized bounds lose the line's direction, so the mapped end points are kept as
      // well.
      op.lineDevice = l;
      op.penWidth = pen_.widthF() * transform_.m11();
    }
  }
  void drawPoints(const QPointF* pts, int n) override {
    for (int i = 0; i < n; ++i) {
      const QPointF q = transform_.map(pts[i]);
      RecordedOp& op = add(RecordedOp::point, QRectF(q, QSizeF(0, 0)), pen_.color());
      op.penWidth = pen_.widthF() * transform_.m11();
    }
  }
  void drawEllipse(const QRectF& r) override {
    QPainterPath p;
    p.addEllipse(r);
    drawPath(p);
  }
  void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override {
    // Only the target area is recorded, with an invalid colour; the pixels and the source
    // rectangle are not.
    add(RecordedOp::image, transform_.mapRect(r), QColor());
  }
  void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    add(RecordedOp::image, transform_.mapRect(r), QColor());
  }
  void drawTextItem(const QPointF& p, const QTextItem&) override {
    // The position is the text's baseline origin, and the size is left empty.
    add(RecordedOp::text, QRectF(transform_.map(p), QSizeF()), pen_.color());
  }

 private:
  // The reference points into the device's vector and may dangle after the next add, so callers
  // fill in extra fields at once.
  RecordedOp& add(RecordedOp::Kind k, QRectF bounds, QColor c) {
    d_.ops.push_back({k, bounds, c, 0, clip_, transform_, {}});
    return d_.ops.back();
  }
  RecordingDevice& d_;
  QPen pen_;
  QBrush brush_;
  QTransform transform_;
  QRectF clip_;
};

}  // namespace

RecordingDevice::RecordingDevice(QSize logical, double dpr) : size_(logical), dpr_(dpr) {}
// The device owns the engine, which is null if nothing ever painted on it.
RecordingDevice::~RecordingDevice() { delete engine_; }

QPaintEngine* RecordingDevice::paintEngine() const {
  // Created on first request. The cast is needed because Qt declares this method const while the
  // engine appends to the device.
  if (!engine_) engine_ = new Engine(const_cast<RecordingDevice&>(*this));
  return engine_;
}

std::vector<RecordedOp> RecordingDevice::of(RecordedOp::Kind k) const {
  std::vector<RecordedOp> out;
  for (const auto& o : ops)
    if (o.kind == k) out.push_back(o);
  return out;
}

int RecordingDevice::metric(PaintDeviceMetric m) const {
  switch (m) {
    case PdmWidth:
      return size_.width();
    case PdmHeight:
      return size_.height();
    case PdmWidthMM:
      // Millimetres at 96 dpi, 25.4 / 96 in integers: a width of 960 gives 254.
      return size_.width() * 254 / 960;
    case PdmHeightMM:
      return size_.height() * 254 / 960;
    case PdmNumColors:
      return INT_MAX;
    case PdmDepth:
      return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return 96;
    case PdmDevicePixelRatio:
      return static_cast<int>(dpr_);
    case PdmDevicePixelRatioScaled:
      // Qt's fixed-point form carries fractional ratios, which the plain metric above truncates:
      // 1.3 becomes 1 there.
      return static_cast<int>(dpr_ * devicePixelRatioFScale());
  }
  return 0;
}

}  // namespace tn::testing
