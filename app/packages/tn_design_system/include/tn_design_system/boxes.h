// Painting rounded boxes: outlined fills, blurred shadows, and the corner covers that round a container's
// children against the backdrop it declares.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <functional>

class QPainter;

// A rounded rectangle with an outline ring of the given width and an inner fill; opaque colours stay exact.
void tnPaintBox(QPainter& p, const QRectF& r, double radius, QColor fill, QColor outline, double width = 1);

// Blurred shadow (or glow) of a rounded rectangle, cached per size, radius, blur and device pixel ratio.
void tnPaintShadow(QPainter& p, const QRectF& rect, double radius, QColor color, double blur,
                   double spread = 0, QPointF offset = {});
void tnShadowCacheResetForTests();

// Anti-aliased rounded clipping of a container's children: a mouse-transparent cover raised above them that
// paints the backdrop outside the rounded rectangle and the border on it.
class TnCornerCover : public QWidget {
 public:
  TnCornerCover(QWidget* container, double radius, std::function<QColor()> border);
  void sync();

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  double radius_;
  std::function<QColor()> border_;
};

// The fill that a design-system container declares for its children's corner covers.
void tnSetBackdrop(QWidget* w, std::function<QColor()> fill);
QColor tnBackdropOf(const QWidget* w);
