// Drawing straight into an image's pixels: one triangle-list draw with per-vertex colours (the rect batch's
// flush and the surface studio's meshes) and anti-aliased line segments of one colour (the chart's lines and
// the studio's).
#pragma once

#include <QPointF>
#include <QRect>
#include <QRgb>
#include <cstdint>
#include <optional>
#include <span>

#include "tn_charts/buffers.h"

class QPainter;
class QPainterPath;
class QBrush;
class QLineF;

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
// Where the direct paths write: the painter's detached premultiplied (or RGB32) image, the device pixels it
// may write (the painter's clip, when that is one rectangle) and the painter's logical-to-device scale and
// offset. Empty when the painter has to draw: another device, a rotation, another clip, opacity or
// composition mode.
struct DirectImage {
  uint32_t* bits;
  qsizetype stride;  // in pixels
  QRect clip;
  double sx, sy, tx, ty;
};
std::optional<DirectImage> directImage(QPainter& p);

// How a segment's band ends: square to the segment (a flat cap, as the chart's pens draw), or square to its
// major axis (x for a shallow segment, y for a steep one), so that consecutive segments of a polyline meet
// without overlapping or leaving a notch (the studio's mesh and contour lines).
enum class LineEnds { Flat, MajorAxis };
// Line segments of one colour and width (logical px), each composited source-over on its own with its exact
// area coverage, as the raster engine strokes a line list with a flat-capped pen. False, with nothing drawn,
// when the painter does not paint plainly into an ARGB32 image at a uniform scale (then the caller strokes
// through QPainter).
bool drawSegments(QPainter& p, std::span<const QLineF> lines, QRgb color, double width,
                  LineEnds ends = LineEnds::Flat);
// The same into an image found once by directImage() (its scale uniform: sx == sy), for callers that draw
// one segment at a time between other draws.
void drawSegments(const DirectImage& image, std::span<const QLineF> lines, QRgb color, double width,
                  LineEnds ends);
// The same, writing only device rows [rowFrom, rowTo): each pixel there takes the value the whole draw gives
// it, so a caller can draw an image one band of rows at a time while the band's pixels are in the cache.
void drawSegments(const DirectImage& image, std::span<const QLineF> lines, QRgb color, double width,
                  LineEnds ends, int rowFrom, int rowTo);
// The direct triangle draw (no anti-aliasing) into an image found by directImage(). Narrowing the image's
// clip to a band of rows leaves every pixel of the band as the draw over the whole clip makes it.
void drawTriangles(const DirectImage& image, std::span<const float> xy, std::span<const int32_t> argb);
// An anti-aliased fill of a path made of straight lines (each subpath closed), with a solid brush or a
// vertical two-stop linear gradient padded at its ends, composited with the exact covered fraction of every
// pixel. False, with nothing drawn, when the painter, the path or the brush is of another kind.
bool fillLinePath(QPainter& p, const QPainterPath& path, const QBrush& brush);
}  // namespace tn::detail
