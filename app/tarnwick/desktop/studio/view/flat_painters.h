// The studio's flat painters: the heat map of the grid (one triangle-list draw, contours with labels, the
// selected expiry, ticks, hover) and the small line chart of the smile and the ATM term structure.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/studio/view/field.h"
#include "desktop/studio/view/palette.h"
#include "desktop/studio/view/surface_painter.h"

class QPainter;

namespace tn::studio {

// "25%" for iv; otherwise 3 decimals below 0.1 in magnitude, else 2.
std::string contourLabel(Greek g, double level);

struct HeatmapPainter {
  const Field* field;
  Greek greek;
  const Tn* palette;
  int selectedRow;
  bool contours;
  std::optional<Node> hover;

  static QRectF plot(QSizeF size) { return QRectF(QPointF(46, 10), QPointF(size.width() - 12, size.height() - 30)); }
  // Contour label boxes drawn by the last paint (tests).
  int* labels = nullptr;
  void paint(QPainter& p, QSizeF size) const;
};

struct ChartPainter {
  const Tn* palette;
  QString title, subtitle;
  std::vector<double> dotX, dotY;
  std::function<double(double)> curve;
  double xMin = 0, xMax = 1;
  std::function<QString(double)> xLabel;
  std::optional<double> marker;

  // The y range drawn (lo, hi), or none when nothing is drawn.
  std::optional<std::pair<double, double>> yRange() const;
  void paint(QPainter& p, QSizeF size) const;
};

}  // namespace tn::studio
