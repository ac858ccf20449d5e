// The studio's mesh, contour and floor lines, drawn one segment at a time between the mesh's flushes. At a
// device scale of 2 its 0.6- and 1-pixel lines are 1.2 and 2 device pixels wide, where the raster engine
// leaves its thin-line path and strokes every line as a polygon (about 20 µs a line, 700 lines a paint);
// the chart package's exact-coverage segments draw them straight into the painter's image instead.
#pragma once

#include <QColor>
#include <QPen>
#include <QPointF>
#include <optional>

#include "tn_charts/mesh.h"

class QPainter;

namespace tn::studio {

class BandedDraw;

class DeviceLines {
 public:
  // `width` in logical pixels, scaled by the painter's device scale as a pen's width is. The painter's
  // device, transform and clip are read here, once.
  DeviceLines(QPainter& p, QColor colour, double width);
  // The same, recorded into `sink` while it records (drawn when it finishes).
  DeviceLines(QPainter& p, QColor colour, double width, BandedDraw& sink);
  // A segment in logical coordinates. Every device pixel takes the line's colour times the exact area of the
  // line within it, where the line is the band within half the width of the segment (measured across it),
  // cut at its ends square to the segment's major axis, so that consecutive segments of a polyline meet
  // without overlapping. Where the painter's image cannot be written directly the painter strokes it.
  void line(QPointF a, QPointF b);
  // Asks the processor for the image's memory under a segment drawn a little later (no pixel changes): a
  // contour's next segments lie far from the last ones drawn, where a large image is no longer in the cache.
  void prefetch(QPointF a, QPointF b) const;

 private:
  QPainter& p_;
  QPen pen_;
  std::optional<tn::detail::DirectImage> image_;
  BandedDraw* sink_ = nullptr;
};

}  // namespace tn::studio
