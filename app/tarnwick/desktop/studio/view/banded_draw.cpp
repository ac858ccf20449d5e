#include "desktop/studio/view/banded_draw.h"

#include <QLineF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <span>

namespace tn::studio {

static_assert(sizeof(wchar_t) == sizeof(uint32_t), "the band fill stores pixels as wide characters");

namespace {

// 64 rows of a 4000-pixel image are 1 MB, about what a core keeps close.
int gBandRows = 64;
// 4 M pixels, 16 MB: a 2000 × 1200 view at device scale 2 is 9.6 M pixels, an 800 × 500 heat map at 2 is 1.6 M.
qint64 gRecordFrom = 4'000'000;

}  // namespace

int BandedDraw::bandRows() { return gBandRows; }
void BandedDraw::setBandRows(int rows) { gBandRows = std::max(0, rows); }

qint64 BandedDraw::recordFrom() { return gRecordFrom; }
void BandedDraw::setRecordFrom(qint64 pixels) { gRecordFrom = pixels; }

BandedDraw::BandedDraw(QPainter& p) : p_(p), image_(gBandRows > 0 ? tn::detail::directImage(p) : std::nullopt) {
  if (image_ && image_->sx != image_->sy) image_.reset();  // a line's width needs one scale
  if (image_ && static_cast<qint64>(image_->clip.width()) * image_->clip.height() < gRecordFrom) image_.reset();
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
  items_.push_back({Kind::fill, 0, 0, premultiplied, 0, clip.top(), clip.bottom() + 1});
}

void BandedDraw::triangles(const TnVertexMesh& mesh) {
  const int64_t n = std::min(mesh.positions.length() / 6, mesh.colors.length() / 3) * 3;
  if (n == 0) return;
  if (!image_) {
    tnDrawVertexMesh(p_, mesh, false);
    return;
  }
  const float* v = mesh.positions.data();
  double lo = INFINITY, hi = -INFINITY;
  for (int64_t i = 0; i < n; ++i) {
    const double y = image_->sy * v[2 * i + 1] + image_->ty;
    if (std::isfinite(y) && std::isfinite(v[2 * i])) lo = std::min(lo, y), hi = std::max(hi, y);
  }
  if (!(lo <= hi)) return;  // no finite vertex: nothing is drawn
  const auto from = static_cast<uint32_t>(argb_.size());
  xy_.insert(xy_.end(), v, v + 2 * n);
  argb_.insert(argb_.end(), mesh.colors.data(), mesh.colors.data() + n);
  items_.push_back({Kind::triangles, from, static_cast<uint32_t>(argb_.size()), 0, 0, static_cast<int>(std::floor(lo)) - 1,
                    static_cast<int>(std::ceil(hi)) + 2});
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
  const auto from = static_cast<uint32_t>(lines_.size());
  lines_.emplace_back(a, b);
  items_.push_back({Kind::lines, from, from + 1, colour, width, static_cast<int>(std::floor(lo)),
                    static_cast<int>(std::ceil(hi)) + 1});
}

void BandedDraw::finish() {
  if (items_.empty()) return;
  const tn::detail::DirectImage& image = *image_;
  const QRect clip = image.clip;
  const int rows = gBandRows;
  const int bands = clip.isEmpty() ? 0 : (clip.height() + rows - 1) / rows;
  // Each band's items in paint order (counted, then placed).
  const auto bandOf = [&](int row) { return std::clamp((row - clip.top()) / rows, 0, bands - 1); };
  std::vector<uint32_t> start(static_cast<std::size_t>(bands) + 1, 0), order;
  const auto span = [&](const Item& it, int& b0, int& b1) {
    b0 = it.top < clip.top() ? 0 : bandOf(it.top);
    b1 = it.bottom - 1 > clip.bottom() ? bands - 1 : bandOf(it.bottom - 1);
    return it.bottom > clip.top() && it.top <= clip.bottom() && bands > 0;
  };
  for (const Item& it : items_) {
    int b0, b1;
    if (span(it, b0, b1))
      for (int b = b0; b <= b1; ++b) ++start[static_cast<std::size_t>(b) + 1];
  }
  for (int b = 0; b < bands; ++b) start[static_cast<std::size_t>(b) + 1] += start[static_cast<std::size_t>(b)];
  order.resize(start.back());
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (uint32_t i = 0; i < items_.size(); ++i) {
    int b0, b1;
    if (span(items_[i], b0, b1))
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
      } else if (it.kind == Kind::lines) {
        tn::detail::drawSegments(image, std::span(lines_).subspan(it.from, it.to - it.from), it.colour, it.width,
                                 tn::detail::LineEnds::MajorAxis, top, bottom);
      } else {
        tn::detail::drawTriangles(band, std::span(xy_).subspan(2 * it.from, 2 * (it.to - it.from)),
                                  std::span(argb_).subspan(it.from, it.to - it.from));
      }
    }
  }
  xy_.clear();
  argb_.clear();
  lines_.clear();
  items_.clear();
}

}  // namespace tn::studio
