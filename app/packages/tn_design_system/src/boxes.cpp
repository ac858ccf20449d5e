/*
 * Paints rounded boxes, soft shadows and the rounded corners that cover a container's square
 * contents. The costly shapes are built once and kept in maps keyed by their geometry, so
 * repainting a known box, shadow or corner only fills or blits. Boxes and shadows are drawn
 * straight on the caller's painter. The cover is a child widget that follows its container through
 * an event filter; when it paints, it asks tnBackdropOf for the colour behind the container, which
 * tnSetBackdrop may have attached to an outer widget.
 */
#include "tn_design_system/boxes.h"

#include <QColor>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "tn_design_system/tokens.h"

// ---- shadows
// ---------------------------------------------------------------------------------------------------

namespace {

// Identifies one blurred image. Position and offset are left out because they only decide where
// the image is drawn, so a shadow that moves reuses it. A value that changes the pixels must be a
// field and also enter operator<, or different shadows would share an image.
struct ShadowKey {
  int w, h;
  double radius, blur, spread, dpr;
  QRgb color;
  bool operator<(const ShadowKey& o) const {
    return std::tie(w, h, radius, blur, spread, dpr, color) <
           std::tie(o.w, o.h, o.radius, o.blur, o.spread, o.dpr, o.color);
  }
};

std::map<ShadowKey, QImage>& shadowCache() {
  static std::map<ShadowKey, QImage> c;
  return c;
}

// Gaussian blur in place: a horizontal pass into tmp, then a vertical one back into a, which costs
// two runs of 2r + 1 samples per pixel instead of a full square. a holds w × h values row by row.
// sigma is in device pixels and must be above zero, since the kernel divides by its square.
void blurAlpha(std::vector<float>& a, int w, int h, double sigma) {
  const int r = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
  std::vector<float> k(2 * r + 1);
  float sum = 0;
  for (int i = -r; i <= r; ++i)
    sum += k[i + r] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
  // With weights that sum to 1, the middle of a large shape keeps its full alpha.
  for (float& v : k) v /= sum;
  std::vector<float> tmp(a.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = -r; i <= r; ++i) {
        const int xx = x + i;
        // Samples beyond the image count as zero, so the shape needs an empty margin about r wide
        // to fade out instead of being cut.
        if (xx >= 0 && xx < w) s += a[y * w + xx] * k[i + r];
      }
      tmp[y * w + x] = s;
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = -r; i <= r; ++i) {
        const int yy = y + i;
        if (yy >= 0 && yy < h) s += tmp[yy * w + x] * k[i + r];
      }
      a[y * w + x] = s;
    }
  }
}

}  // namespace

namespace {

// A box's outer and inner outlines and the ring between them. The ring is a path subtraction, far dearer than
// its fill, and the same few boxes (badges, cards, rows) repaint on every frame, so the paths are kept by
// geometry and built once.
struct BoxPaths {
  QPainterPath outer, inner, ring;
};

struct BoxKey {
  double x, y, w, h, radius, width;
  bool operator<(const BoxKey& o) const {
    return std::tie(x, y, w, h, radius, width) < std::tie(o.x, o.y, o.w, o.h, o.radius, o.width);
  }
};

// The key includes the position because the paths hold absolute coordinates. Use the returned
// reference before asking for another box: a later call on the same thread may clear the map.
const BoxPaths& boxPaths(const QRectF& r, double radius, double width) {
  thread_local std::map<BoxKey, BoxPaths> cache;  // a picture may be drawn off the UI thread
  const BoxKey key{r.x(), r.y(), r.width(), r.height(), radius, width};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() >= 512) cache.clear();  // many distinct sizes (a resize drag): start over, stay small
  BoxPaths b;
  b.outer.addRoundedRect(r, radius, radius);
  const QRectF ir = r.adjusted(width, width, -width, -width);
  // The radius shrinks with the inset so that both curves keep the same centre: radius 2 and width
  // 1 give 1. An outline wider than the radius gives square inner corners.
  b.inner.addRoundedRect(ir, std::max(0.0, radius - width), std::max(0.0, radius - width));
  b.ring = b.outer.subtracted(b.inner);
  return cache.emplace(key, std::move(b)).first->second;
}

}  // namespace

void tnPaintBox(QPainter& p, const QRectF& r, double radius, QColor fill, QColor outline, double width) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const BoxPaths& b = boxPaths(r, radius, width);
  // Painter opacity is checked too, because below 1 it makes even an opaque fill see-through, and
  // the outline painted underneath would show.
  if (fill.alpha() == 255 && p.opacity() >= 1.0) {
    // An opaque fill covers the outline's inner edge: no anti-aliasing seam where the two meet.
    if (outline.alpha() > 0) p.fillPath(b.outer, outline);
    p.fillPath(b.inner, fill);
  } else {
    if (outline.alpha() > 0) p.fillPath(b.ring, outline);
    if (fill.alpha() > 0) p.fillPath(b.inner, fill);
  }
  p.restore();
}

void tnPaintShadow(QPainter& p, const QRectF& rect, double radius, QColor color, double blur, double spread,
                   QPointF offset) {
  const double dpr = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
  const double sigma = blur > 0 ? 0.57735 * blur + 0.5 : 0;
  // Room for a blur reaching three sigma. Blur 10 with spread 0 gives sigma 6.27 and a margin of
  // 20 logical pixels, while blurAlpha reaches 19 at device scale 1.
  const double margin = std::ceil(sigma * 3 + spread + 1);
  const QRectF shape = rect.adjusted(-spread, -spread, spread, spread);
  // Sizes are keyed in hundredths of a logical pixel, so widths of 100 and 100.004 both become
  // 10000 and share an image.
  ShadowKey key{static_cast<int>(std::round(shape.width() * 100)),
                static_cast<int>(std::round(shape.height() * 100)),
                radius,
                blur,
                spread,
                dpr,
                color.rgba()};
  auto& cache = shadowCache();
  auto it = cache.find(key);
  if (it == cache.end()) {
    const int W = static_cast<int>(std::ceil((shape.width() + 2 * margin) * dpr));
    const int H = static_cast<int>(std::ceil((shape.height() + 2 * margin) * dpr));
    // The mask records only coverage; the shadow's colour is applied after the blur.
    QImage mask(W, H, QImage::Format_Alpha8);
    mask.fill(0);
    {
      QPainter mp(&mask);
      mp.setRenderHint(QPainter::Antialiasing);
      mp.scale(dpr, dpr);
      mp.setPen(Qt::NoPen);
      mp.setBrush(Qt::black);
      mp.drawRoundedRect(QRectF(margin, margin, shape.width(), shape.height()), radius + spread,
                         radius + spread);
    }
    std::vector<float> a(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
      const uchar* row = mask.constScanLine(y);
      for (int x = 0; x < W; ++x) a[y * W + x] = row[x] / 255.0f;
    }
    if (sigma > 0) blurAlpha(a, W, H, sigma * dpr);
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    const float ca = color.alphaF();
    for (int y = 0; y < H; ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < W; ++x) {
        // The colour's own alpha scales the blurred coverage, and the clamp catches float sums
        // slightly above 1 before the conversion to a byte.
        const float al = std::clamp(a[y * W + x] * ca, 0.0f, 1.0f);
        row[x] =
            qPremultiply(qRgba(color.red(), color.green(), color.blue(), static_cast<int>(al * 255 + 0.5f)));
      }
    }
    img.setDevicePixelRatio(dpr);
    it = cache.emplace(key, img).first;
  }
  // The shape lies margin inside the image, so the image starts that much further left and up. The
  // offset enters only here.
  p.drawImage(QPointF(shape.left() - margin + offset.x(), shape.top() - margin + offset.y()), it->second);
}

void tnShadowCacheResetForTests() {
  shadowCache().clear();
}

// ---- backdrops and corner covers
// -------------------------------------------------------------------------------

namespace {
// Carries a widget's backdrop as a child object, so it is destroyed with the widget. Lookups
// recognise it by its object name and then cast without a check, so no other child may use that
// name.
class BackdropHolder : public QObject {
 public:
  BackdropHolder(QObject* parent, std::function<QColor()> f) : QObject(parent), fill(std::move(f)) {
    setObjectName(QStringLiteral("_tn_backdrop"));
  }
  std::function<QColor()> fill;
};
}  // namespace

void tnSetBackdrop(QWidget* w, std::function<QColor()> fill) {
  for (QObject* c : w->children()) {
    if (c->objectName() == QStringLiteral("_tn_backdrop")) delete c;
  }
  new BackdropHolder(w, std::move(fill));
}

// Walks outwards from w itself, and the nearest holder wins. The function is called at each
// lookup, so a colour that changes is picked up at the next paint.
QColor tnBackdropOf(const QWidget* w) {
  for (const QWidget* p = w; p != nullptr; p = tnOuter(p)) {
    for (QObject* c : p->children()) {
      if (c->objectName() == QStringLiteral("_tn_backdrop")) return static_cast<BackdropHolder*>(c)->fill();
    }
  }
  return TnTokens::of(w).bg;
}

// The container must not be null. The cover lies over the container's whole area, so mouse events
// have to pass through it to reach the contents.
TnCornerCover::TnCornerCover(QWidget* container, double radius, std::function<QColor()> border)
    : QWidget(container), radius_(radius), border_(std::move(border)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  container->installEventFilter(this);
  sync();
}

void TnCornerCover::sync() {
  setGeometry(parentWidget()->rect());
  raise();
}

bool TnCornerCover::eventFilter(QObject* o, QEvent* e) {
  if (o == parentWidget()) {
    if (e->type() == QEvent::Resize) sync();
    // A new child is stacked on top, and this event arrives while it is still being added, so the
    // raise waits for the event loop. Passing this as context drops the call if the cover is
    // destroyed first.
    if (e->type() == QEvent::ChildAdded) QTimer::singleShot(0, this, [this] { raise(); });
  }
  return false;
}

void TnCornerCover::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The search starts outside the container, because the corners must look like what lies behind
  // it, not like its own fill.
  const QColor backdrop = tnBackdropOf(parentWidget()->parentWidget());
  const QColor border = border_();
  auto outsideOf = [this](const QRectF& r) {
    QPainterPath outside;
    outside.addRect(r);
    QPainterPath inner;
    inner.addRoundedRect(r, radius_, radius_);
    return outside.subtracted(inner);
  };
  auto cover = [&](const QRectF& r, const QPainterPath& outside) {
    p.fillPath(outside, backdrop);
    // A one-pixel pen is centred on its path, so the half-pixel inset puts the frame exactly on
    // the outermost pixels.
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5, radius_ - 0.5);
  };
  // Away from its corners the cover is a plain one-pixel frame. Rasterised whole, its antialiased paths cost
  // as much as the panel below them, so each corner is drawn from a small square of the same radius, clipped
  // to the corner, and the straight sides are filled as lines.
  const int k = static_cast<int>(std::ceil(std::max(0.0, radius_))) + 2;
  const int w = width(), h = height();
  // Corner squares of side k would meet or overlap here. Radius 8 gives k = 10, so a container up
  // to 20 wide or high is painted whole.
  if (w <= 2 * k || h <= 2 * k) {
    cover(QRectF(rect()), outsideOf(QRectF(rect())));
    return;
  }
  const QRectF square(0, 0, 2 * k, 2 * k);
  // The square's outside of its rounded shape, by radius: subtracting the paths is most of a corner's cost.
  static std::map<double, QPainterPath> outsides;
  // k follows from the radius, so the radius alone identifies the path.
  auto found = outsides.find(radius_);
  if (found == outsides.end()) found = outsides.emplace(radius_, outsideOf(square)).first;
  // Pairs the corner to clip to with the origin of the 2k square whose matching corner falls
  // there. With k = 10 and width 200, the top right clips from x = 190 and its square starts at
  // 180.
  const std::pair<QPoint, QPoint> corners[] = {{{0, 0}, {0, 0}},
                                               {{w - k, 0}, {w - 2 * k, 0}},
                                               {{0, h - k}, {0, h - 2 * k}},
                                               {{w - k, h - k}, {w - 2 * k, h - 2 * k}}};
  for (const auto& [corner, origin] : corners) {
    p.setClipRect(QRect(corner, QSize(k, k)));
    cover(square.translated(origin), found->second.translated(origin));
  }
  // Without this the sides would be clipped to the last corner. They start and end at k, so a
  // translucent border is not blended twice.
  p.setClipping(false);
  p.fillRect(QRect(k, 0, w - 2 * k, 1), border);
  p.fillRect(QRect(k, h - 1, w - 2 * k, 1), border);
  p.fillRect(QRect(0, k, 1, h - 2 * k), border);
  p.fillRect(QRect(w - 1, k, 1, h - 2 * k), border);
}
