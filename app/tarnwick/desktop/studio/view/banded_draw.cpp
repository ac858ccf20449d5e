#include "desktop/studio/view/banded_draw.h"

#include <QLineF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <span>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tn::studio {

static_assert(sizeof(wchar_t) == sizeof(uint32_t), "the band fill stores pixels as wide characters");

namespace {

// 64 rows of a 4000-pixel image are 1 MB, about what a core keeps close.
int gBandRows = 64;
// 4 M pixels, 16 MB: a 2000 × 1200 view at device scale 2 is 9.6 M pixels, an 800 × 500 heat map at 2 is 1.6 M.
qint64 gRecordFrom = 4'000'000;

#if defined(__x86_64__)
__attribute__((target("avx"))) void zeroUpper() { _mm256_zeroupper(); }
#endif

// The raster engine's text drawing returns with the upper halves of the vector registers in use, and until
// they are cleared every SSE instruction after it (the direct drawing's and the painter's own) waits on them:
// at 2000 × 1200 and device scale 2, the 3-D floor's labels drawn between the bands slowed the rest of the
// paint by about 2 ms.
void clearVectorUppers() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx")) zeroUpper();
#endif
}

}  // namespace

int BandedDraw::bandRows() { return gBandRows; }
void BandedDraw::setBandRows(int rows) { gBandRows = std::max(0, rows); }

qint64 BandedDraw::recordFrom() { return gRecordFrom; }
void BandedDraw::setRecordFrom(qint64 pixels) { gRecordFrom = pixels; }

BandedDraw::BandedDraw(QPainter& p) : p_(p), image_(gBandRows > 0 ? tn::detail::directImage(p) : std::nullopt) {
  if (image_ && image_->sx != image_->sy) image_.reset();  // a line's width needs one scale
  if (image_ && static_cast<qint64>(image_->clip.width()) * image_->clip.height() < gRecordFrom) image_.reset();
  clearVectorUppers();  // after whatever the painter drew before: the draws that follow may go straight in
}

void BandedDraw::fill(QRgb premultiplied) {
  if (!image_) {
    QPainter& p = p_;
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.resetTransform();
    p.fillRect(QRectF(0, 0, p.device()->width(), p.device()->height()), QColor::fromRgba(qUnpremultiply(premultiplied)));
    p.restore();
    return;
  }
  const QRect& clip = image_->clip;
  items_.push_back({Kind::fill, 0, 0, premultiplied, 0, clip.top(), clip.bottom() + 1, static_cast<double>(clip.left()),
                    static_cast<double>(clip.right() + 1)});
}

void BandedDraw::triangles(const TnVertexMesh& mesh) {
  const int64_t n = std::min(mesh.positions.length() / 6, mesh.colors.length() / 3) * 3;
  if (n == 0) return;
  if (!image_) {
    tnDrawVertexMesh(p_, mesh, false);
    return;
  }
  const float* v = mesh.positions.data();
  double lo = INFINITY, hi = -INFINITY, left = INFINITY, right = -INFINITY;
  for (int64_t i = 0; i < n; ++i) {
    const double x = image_->sx * v[2 * i] + image_->tx, y = image_->sy * v[2 * i + 1] + image_->ty;
    if (std::isfinite(x) && std::isfinite(y)) {
      lo = std::min(lo, y), hi = std::max(hi, y);
      left = std::min(left, x), right = std::max(right, x);
    }
  }
  if (!(lo <= hi)) return;  // no finite vertex: nothing is drawn
  const auto from = static_cast<uint32_t>(argb_.size());
  xy_.insert(xy_.end(), v, v + 2 * n);
  argb_.insert(argb_.end(), mesh.colors.data(), mesh.colors.data() + n);
  items_.push_back({Kind::triangles, from, static_cast<uint32_t>(argb_.size()), 0, 0, static_cast<int>(std::floor(lo)) - 1,
                    static_cast<int>(std::ceil(hi)) + 2, std::floor(left) - 1, std::ceil(right) + 2});
}

void BandedDraw::line(QRgb colour, double width, QPointF a, QPointF b) {
  if (!image_) {
    QPainter& p = p_;
    p.setPen(QPen(QColor::fromRgba(colour), width));
    p.drawLine(a, b);
    return;
  }
  const double ya = image_->sy * a.y() + image_->ty, yb = image_->sy * b.y() + image_->ty;
  if (!std::isfinite(ya) || !std::isfinite(yb) || !std::isfinite(a.x()) || !std::isfinite(b.x())) return;
  // The band reaches at most √2 × half its width past the centre line (its ends square to the major axis).
  const double reach = 1.5 * width * image_->sx / 2 + 2;
  const double lo = std::max(std::min(ya, yb) - reach, -1e9), hi = std::min(std::max(ya, yb) + reach, 1e9);
  const double xa = image_->sx * a.x() + image_->tx, xb = image_->sx * b.x() + image_->tx;
  const auto from = static_cast<uint32_t>(lines_.size());
  lines_.emplace_back(a, b);
  items_.push_back({Kind::lines, from, from + 1, colour, width, static_cast<int>(std::floor(lo)),
                    static_cast<int>(std::ceil(hi)) + 1, std::min(xa, xb) - reach - 1, std::max(xa, xb) + reach + 1});
}

void BandedDraw::painted(const QRectF& box, std::function<void(QPainter&)> call) {
  if (!image_) {
    call(p_);
    clearVectorUppers();  // the mesh may be drawn straight into the image after it
    return;
  }
  const double x0 = image_->sx * box.left() + image_->tx, x1 = image_->sx * box.right() + image_->tx;
  const double y0 = image_->sy * box.top() + image_->ty, y1 = image_->sy * box.bottom() + image_->ty;
  double left = std::min(x0, x1) - 1, right = std::max(x0, x1) + 1, top = std::min(y0, y1) - 1,
         bottom = std::max(y0, y1) + 1;
  if (!(left <= right && top <= bottom)) left = top = -1e9, right = bottom = 1e9;  // a box that says nothing
  const auto from = static_cast<uint32_t>(calls_.size());
  calls_.push_back(std::move(call));
  items_.push_back({Kind::painted, from, from + 1, 0, 0, static_cast<int>(std::floor(std::max(top, -1e9))),
                    static_cast<int>(std::ceil(std::min(bottom, 1e9))) + 1, left, right});
}

bool BandedDraw::reachedAfter(std::size_t item) const {
  const Item& at = items_[item];
  const auto apart = [&](double l, double r, double t, double b) {
    return r < at.left || l > at.right || b < at.top || t > at.bottom;
  };
  const tn::detail::DirectImage& im = *image_;
  for (std::size_t i = item + 1; i < items_.size(); ++i) {
    const Item& it = items_[i];
    if (apart(it.left, it.right, it.top, it.bottom)) continue;
    if (it.kind != Kind::triangles) return true;
    // A batch's box holds many triangles: each one's own box, a pixel wider, decides.
    for (uint32_t v = it.from; v + 2 < it.to; v += 3) {
      double l = INFINITY, r = -INFINITY, t = INFINITY, b = -INFINITY;
      bool finite = true;
      for (uint32_t k = v; k < v + 3; ++k) {
        const double x = im.sx * xy_[2 * k] + im.tx, y = im.sy * xy_[2 * k + 1] + im.ty;
        finite = finite && std::isfinite(x) && std::isfinite(y);
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
      }
      if (!finite || !apart(l - 1, r + 1, t - 1, b + 1)) return true;
    }
  }
  return false;
}

void BandedDraw::paintRows(const Item& it, int top, int bottom) {
  QPainter& p = p_;
  p.save();
  // The band's rows as a device clip: under a world transform that undoes the device's own (its pixel ratio)
  // the painter takes them as they are.
  const QTransform world = p.worldTransform();
  p.setWorldTransform(p.deviceTransform().inverted() * world);
  p.setClipRect(QRect(image_->clip.left(), top, image_->clip.width(), bottom - top), Qt::IntersectClip);
  p.setWorldTransform(world);
  calls_[it.from](p);
  p.restore();
  clearVectorUppers();
}

void BandedDraw::finish() {
  if (items_.empty()) return;
  const tn::detail::DirectImage& image = *image_;
  const QRect clip = image.clip;
  const int rows = gBandRows;
  const int bands = clip.isEmpty() ? 0 : (clip.height() + rows - 1) / rows;
  // A painter call that nothing later reaches waits until the bands are drawn.
  std::vector<uint32_t> after;
  for (uint32_t i = 0; i < items_.size(); ++i)
    if (items_[i].kind == Kind::painted && !reachedAfter(i)) after.push_back(i);
  const auto waits = [&](uint32_t i) { return std::binary_search(after.begin(), after.end(), i); };
  clearVectorUppers();  // after whatever the painter drew before
  // Each band's items in paint order (counted, then placed).
  const auto bandOf = [&](int row) { return std::clamp((row - clip.top()) / rows, 0, bands - 1); };
  std::vector<uint32_t> start(static_cast<std::size_t>(bands) + 1, 0), order;
  const auto span = [&](const Item& it, int& b0, int& b1) {
    b0 = it.top < clip.top() ? 0 : bandOf(it.top);
    b1 = it.bottom - 1 > clip.bottom() ? bands - 1 : bandOf(it.bottom - 1);
    return it.bottom > clip.top() && it.top <= clip.bottom() && bands > 0;
  };
  for (uint32_t i = 0; i < items_.size(); ++i) {
    int b0, b1;
    if (!waits(i) && span(items_[i], b0, b1))
      for (int b = b0; b <= b1; ++b) ++start[static_cast<std::size_t>(b) + 1];
  }
  for (int b = 0; b < bands; ++b) start[static_cast<std::size_t>(b) + 1] += start[static_cast<std::size_t>(b)];
  order.resize(start.back());
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (uint32_t i = 0; i < items_.size(); ++i) {
    int b0, b1;
    if (!waits(i) && span(items_[i], b0, b1))
      for (int b = b0; b <= b1; ++b) order[fill[static_cast<std::size_t>(b)]++] = i;
  }
  for (int b = 0; b < bands; ++b) {
    const int top = clip.top() + b * rows, bottom = std::min(top + rows, clip.bottom() + 1);
    tn::detail::DirectImage band = image;
    band.clip = QRect(clip.left(), top, clip.width(), bottom - top);
    for (uint32_t k = start[static_cast<std::size_t>(b)]; k < start[static_cast<std::size_t>(b) + 1]; ++k) {
      const Item& it = items_[order[k]];
      if (it.kind == Kind::fill) {
        for (int y = top; y < bottom; ++y) {
          uint32_t* row = image.bits + static_cast<qsizetype>(y) * image.stride;
          // wmemset over 32-bit characters: the C library's string fill, which stores whole cache lines
          // without reading them first (a plain loop fetches every line of the 38 MB it overwrites).
          std::wmemset(reinterpret_cast<wchar_t*>(row + clip.left()), static_cast<wchar_t>(it.colour),
                       static_cast<std::size_t>(clip.width()));
        }
      } else if (it.kind == Kind::painted) {
        paintRows(it, top, bottom);
      } else if (it.kind == Kind::lines) {
        tn::detail::drawSegments(image, std::span(lines_).subspan(it.from, it.to - it.from), it.colour, it.width,
                                 tn::detail::LineEnds::MajorAxis, top, bottom);
      } else {
        tn::detail::drawTriangles(band, std::span(xy_).subspan(2 * it.from, 2 * (it.to - it.from)),
                                  std::span(argb_).subspan(it.from, it.to - it.from));
      }
    }
  }
  for (uint32_t i : after) calls_[items_[i].from](p_);
  if (!after.empty()) clearVectorUppers();
  xy_.clear();
  argb_.clear();
  lines_.clear();
  calls_.clear();
  items_.clear();
}

}  // namespace tn::studio
