// One triangle-list draw with per-vertex colours: the rect batch's flush and the surface studio's meshes.
#pragma once

#include <QPointF>
#include <QRect>
#include <QRgb>
#include <cstdint>
#include <optional>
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

// Where the direct path writes: the painter's detached premultiplied (or RGB32) image, the device pixels it
// may write (the painter's clip, when that is one rectangle) and the painter's logical-to-device scale and
// offset. Empty when the painter has to draw: another device, a rotation, another clip, opacity or
// composition mode. Other painters that write device pixels themselves (the studio's lines) use it too.
struct DirectImage {
  uint32_t* bits;
  qsizetype stride;  // in pixels
  QRect clip;
  double sx, sy, tx, ty;
  uint32_t& at(int x, int y) const { return bits[y * stride + x]; }
};
std::optional<DirectImage> directImage(QPainter& p);

// x × a / 255 per channel of a packed pixel, rounded as the raster engine rounds.
inline uint32_t scalePremultiplied(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ffu) * a;
  t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
  t &= 0xff00ffu;
  uint32_t u = ((x >> 8) & 0xff00ffu) * a;
  u = u + ((u >> 8) & 0xff00ffu) + 0x800080u;
  u &= 0xff00ff00u;
  return u | t;
}

// Source-over of a premultiplied pixel.
inline void blendPremultiplied(uint32_t& d, uint32_t s) {
  const uint32_t a = s >> 24;
  if (a == 255)
    d = s;
  else if (a != 0)
    d = s + scalePremultiplied(d, 255 - a);
}

// The premultiplied form of a colour, as the raster engine makes it for a solid fill.
uint32_t premultiplied(QRgb argb);
}  // namespace tn::detail
