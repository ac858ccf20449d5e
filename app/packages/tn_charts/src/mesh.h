// One triangle-list draw with per-vertex colours: the rect batch's flush and the surface studio's meshes.
#pragma once

#include <QPointF>
#include <QRgb>
#include <cstdint>
#include <span>

#include "tn_charts/src/buffers.h"

class QPainter;

// A triangle list: three vertices per triangle, in draw order.
struct TnVertexMesh {
  tn::F32Buf positions;  // x, y per vertex, logical px
  tn::I32Buf colors;     // one non-premultiplied ARGB per vertex (QColor::rgba())
  void triangle(QPointF a, QRgb ca, QPointF b, QRgb cb, QPointF c, QRgb cc);
  void clear();
  int64_t count() const { return colors.length() / 3; }
};

// Colours are interpolated (premultiplied) across each triangle; triangles are composited source-over in list
// order. A device pixel belongs to a triangle when its centre lies inside (top-left rule on edges), so shared
// edges are drawn once. `antialias` supersamples the mesh as a whole and composites it once.
void tnDrawVertexMesh(QPainter& p, const TnVertexMesh& mesh, bool antialias = false);

namespace tn::detail {
// The same draw over views of any two buffers.
void drawTriangles(QPainter& p, std::span<const float> xy, std::span<const int32_t> argb, bool antialias);
// Samples per pixel side of the anti-aliased draw (2 or 4; settable for the benchmark's trial).
int meshSupersampling();
void setMeshSupersampling(int s);
// Test seam: forbids the direct path, so the fallback can be compared with it.
void setMeshDirectAllowed(bool allowed);
}  // namespace tn::detail
