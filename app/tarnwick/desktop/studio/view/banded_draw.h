// The 3-D view's triangle batches and lines, and the painter's own calls between them (the floor's labels),
// recorded in paint order and then drawn into the painter's image one band of device rows at a time. A
// 2000 × 1200 view at device scale 2 is a 38 MB image: drawn in paint order, the floor's shade, the mesh and
// the lines above it each reach every part of it and miss the cache again; band by band, every draw of a band
// finds its pixels warm. Each pixel takes its draws in paint order, so the image is the same bit for bit.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tn_charts/mesh.h"

class QPainter;

namespace tn::studio {

class BandedDraw {
 public:
  // Records when the painter's image can be written directly at one scale and its clip holds at least
  // recordFrom() pixels; otherwise every call draws at once.
  explicit BandedDraw(QPainter& p);
  BandedDraw(const BandedDraw&) = delete;
  BandedDraw& operator=(const BandedDraw&) = delete;
  ~BandedDraw() { finish(); }

  bool recording() const { return image_.has_value(); }
  // Every pixel of the painter's clip set to one premultiplied pixel value (as QImage::fill sets them).
  void fill(QRgb premultiplied);
  // A triangle list without anti-aliasing (as tnDrawVertexMesh with antialias off).
  void triangles(const TnVertexMesh& mesh);
  // A segment of the studio's lines (logical coordinates and width; ends square to the major axis).
  void line(QRgb colour, double width, QPointF a, QPointF b);
  // A call through the painter that touches only pixels within `box` (the painter's coordinates): when no
  // later call reaches the box it is made once after the bands, otherwise in each band the box touches,
  // clipped to the band. Made at once while nothing is recorded.
  void painted(const QRectF& box, std::function<void(QPainter&)> call);
  // Draws what was recorded, band by band, and starts a new recording.
  void finish();

  // Device rows a band (settable for tests: any height draws the same pixels; 0 draws every call at once,
  // in the plain paint order).
  static int bandRows();
  static void setBandRows(int rows);
  // The least clip, in device pixels, worth recording: below it the image stays in the cache anyway and the
  // bands' repeated set-up only costs (settable for tests).
  static qint64 recordFrom();
  static void setRecordFrom(qint64 pixels);

 private:
  enum class Kind { triangles, lines, fill, painted };
  struct Item {
    Kind kind;
    uint32_t from, to;  // vertices of `xy_`/`argb_`, or entries of `lines_` or `calls_`
    QRgb colour;
    double width;
    int top, bottom;  // device rows it may touch, end exclusive
    double left, right;  // device columns it may touch
  };
  // Whether an item after `item` may touch a pixel of its box.
  bool reachedAfter(std::size_t item) const;
  // A recorded painter call, clipped to the device rows [top, bottom).
  void paintRows(const Item& it, int top, int bottom);
  QPainter& p_;
  std::optional<tn::detail::DirectImage> image_;
  std::vector<float> xy_;
  std::vector<int32_t> argb_;
  std::vector<QLineF> lines_;
  std::vector<std::function<void(QPainter&)>> calls_;
  std::vector<Item> items_;
};

}  // namespace tn::studio
