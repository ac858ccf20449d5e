// The studio's 3-D view: an orbiting camera, its perspective projection, and the painter of the lit mesh
// (height = implied volatility, colour = the chosen Greek) with floor, contours, the selected expiry, its
// quotes and the hover marker. Painted through the chart engine's triangle-list draw.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/studio/view/field.h"
#include "desktop/studio/view/palette.h"

class QPainter;

namespace tn::studio {

class BandedDraw;

struct Camera {
  double yaw = -0.72, pitch = 0.55, zoom = 1.0;
  // Pitch kept in 0.05..1.45 and zoom in 0.5..3.0; yaw as given.
  Camera copyWith(std::optional<double> pitch = {}, std::optional<double> yaw = {},
                  std::optional<double> zoom = {}) const;
};

struct Projector {
  Projector(Camera camera, QSizeF size, bool compact);
  Camera camera;
  QPointF centre;
  double scale, cy, sy, cp, sp;
  // Screen x, screen y and depth (larger is farther).
  std::array<double, 3> at(double x, double y, double z) const;
  QPointF off(double x, double y, double z) const {
    const auto a = at(x, y, z);
    return {a[0], a[1]};
  }
};

using Node = std::pair<int, int>;  // (row, column)

struct SurfaceView {
  const Field* field;
  Greek greek;
  Camera camera;
  const Tn* palette;
  int selectedRow;
  bool contours;
  bool narrow;
  std::optional<Node> hover;
};

// The vertex colour of a grid point from its slopes and base colour.
QRgb shadedColour(const QColor& base, double slopeX, double slopeY, bool dark);

struct SurfacePainter {
  SurfaceView view;
  std::function<void(std::vector<double>)> onProjected;
  // Counts the mesh flushes of the last paint (for tests and the benchmark).
  int* flushes = nullptr;
  // Supersampled flushes. Off by default: each supersampled flush composites a canvas-sized buffer, and a
  // paint makes 560 to 720 flushes (about 20 times the cost of the whole paint without it).
  bool antialias = false;
  // Fills the painter's whole image with the palette's background first, band by band with the floor, so
  // that the caller need not fill it in a pass of its own (a 38 MB image at 2000 × 1200 and device scale 2).
  bool fillBackground = false;
  void paint(QPainter& p, QSizeF size) const;

 private:
  // Records the floor into `draw` (drawn at once while it does not record).
  void floor(QPainter& p, const Projector& pr, BandedDraw& draw) const;
};

}  // namespace tn::studio
