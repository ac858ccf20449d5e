// Paint scratch of a chart: the frame (canvas, scales, visible range, bar slots), the rect batch drawn in one
// triangle-list draw, and the cache of laid-out one-line texts.
#pragma once

#include <QHash>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cmath>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "tn_charts/buffers.h"
#include "tn_charts/scales.h"
#include "tn_charts/theme.h"

class QPainter;

namespace tn {

namespace detail {
// r(v): the nearest integer, halves away from zero.
inline double roundHalfAway(double v) {
  return std::round(v);
}
// Coordinates handed to the canvas stay within a guard band of 1e5 px around it.
inline constexpr double kGuard = 1e5;
inline double guard(double v) {
  return v < -kGuard ? -kGuard : v > kGuard ? kGuard : v;
}
}  // namespace detail

class RectBatch {
 public:
  F32Buf positions;  // 12 per rect: (l,t) (r,t) (r,b) (l,t) (r,b) (l,b)
  I32Buf colors;     // 6 per rect, QColor::rgba()

  void rect(uint32_t argb, double x0, double y0, double x1, double y1) {
    const float l = static_cast<float>(std::min(x0, x1)), t = static_cast<float>(std::min(y0, y1));
    const float r = static_cast<float>(std::max(x0, x1)), b = static_cast<float>(std::max(y0, y1));
    const int64_t np = positions.length(), nc = colors.length();
    positions.ensure(np + 12);
    colors.ensure(nc + 6);
    float* p = positions.data() + np;
    p[0] = l, p[1] = t, p[2] = r, p[3] = t, p[4] = r, p[5] = b;
    p[6] = l, p[7] = t, p[8] = r, p[9] = b, p[10] = l, p[11] = b;
    int32_t* c = colors.data() + nc;
    for (int k = 0; k < 6; ++k) c[k] = static_cast<int32_t>(argb);
    positions.setLength(np + 12);
    colors.setLength(nc + 6);
  }
  void outline(uint32_t argb, double l, double t, double r, double b, double w) {
    rect(argb, l, t, r, t + w);
    rect(argb, l, b - w, r, b);
    rect(argb, l, t + w, l + w, b - w);
    rect(argb, r - w, t + w, r, b - w);
  }
  // Draws everything queued in one triangle-list draw and empties the batch.
  void flush(QPainter& p);
  void clear() {
    positions.clear();
    colors.clear();
  }
  int64_t count() const { return colors.length() / 6; }
};

// A laid-out line of text, shaped once by the design system's text path.
class TnLaidText {
 public:
  explicit TnLaidText(const TnShapedLine& line, QColor color) : line_(line), color_(color) {}
  double width() const { return line_.width; }
  double height() const { return line_.box.height; }
  void draw(QPainter& p, QPointF topLeft) const;

 private:
  TnShapedLine line_;
  QColor color_;
};

class TextCache {
 public:
  explicit TextCache(int capacity = 768) : capacity_(capacity < 1 ? 1 : capacity) {}
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  std::shared_ptr<const TnLaidText> get(const QString& text, const TnChartTextStyle& style);
  // Paints the text so that (x, y) falls at the fractions ax, ay of its size; returns the size.
  QSizeF draw(QPainter& p, const QString& text, const TnChartTextStyle& style, double x, double y,
              double ax = 0, double ay = 0);
  // The same for a text laid out earlier by get() and held by the caller: no look-up, so a caller drawing
  // more texts a frame than the cache holds does not shape them again every frame.
  QSizeF draw(QPainter& p, const TnLaidText& laid, const QString& text, const TnChartTextStyle& style,
              double x, double y, double ax = 0, double ay = 0);
  void clear();
  size_t size() const { return entries_.size(); }
  int capacity() const { return capacity_; }
  static uint64_t styleNumber(const TnChartTextStyle& style) { return style.number(); }
  int64_t misses() const { return misses_; }
  void setRecorder(std::function<void(const QString&, uint64_t, QPointF, QSizeF)> recorder) {
    recorder_ = std::move(recorder);
  }

 private:
  struct Key {
    uint64_t style;
    QString text;
    bool operator==(const Key& o) const { return style == o.style && text == o.text; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return qHash(k.text) ^ (k.style * 0x9E3779B97F4A7C15ULL); }
  };
  struct Entry {
    Key key;
    std::shared_ptr<const TnLaidText> text;
  };
  int capacity_;
  std::list<Entry> entries_;  // front: least recently used
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
  std::function<void(const QString&, uint64_t, QPointF, QSizeF)> recorder_;
  int64_t misses_ = 0;
};

class TnFrame {
 public:
  TnFrame(const TnChartTheme& theme, TextCache& cache) : theme_(&theme), cache_(&cache) {}
  TnFrame(const TnFrame&) = delete;
  TnFrame& operator=(const TnFrame&) = delete;

  const TnChartTheme& theme() const { return *theme_; }
  TextCache& cache() const { return *cache_; }
  QPainter& canvas() const {
    if (!canvas_) throw std::logic_error("TnFrame.canvas read before it was set");
    return *canvas_;
  }
  const TnTimeScale& time() const {
    if (!time_) throw std::logic_error("TnFrame.time read before it was set");
    return *time_;
  }
  const TnPriceScale& price() const {
    if (!price_) throw std::logic_error("TnFrame.price read before it was set");
    return *price_;
  }
  void setCanvas(QPainter* p) { canvas_ = p; }
  void setTime(const TnTimeScale* t) { time_ = t; }
  void setPrice(const TnPriceScale* p) { price_ = p; }

  QRectF rect;
  double dpr = 1.0;
  int64_t first = 0, last = -1;
  // The first bar this paint must draw. A paint clipped to the right part of the chart starts its loops here:
  // every slot before it lies wholly left of the clip, and the marks from here on are the same as in a
  // paint of the whole range. Never before `first`.
  int64_t drawFrom = 0;
  RectBatch rects;
  QPainterPath linePath, fillPath;
  F32Buf points;

  double px() const { return 1 / dpr; }
  double snap(double v) const { return detail::roundHalfAway(v * dpr) / dpr; }
  double x(int64_t i) const { return rect.left() + time().xOf(static_cast<double>(i)); }
  double y(double v) const { return rect.top() + price().yOf(v); }
  bool dense() const { return time().spacing < 1; }
  int64_t drawStart() const { return drawFrom > first ? drawFrom : first; }
  int64_t slotBars() const {
    const double s = time().spacing;
    if (!(s < 1)) return 1;
    const double k = std::ceil(1 / s);
    return k > 1e12 ? int64_t{1'000'000'000'000} : static_cast<int64_t>(k);
  }
  // fn(from, to) for every bar slot (the name `slots` is taken by Qt's keywords) of the visible range,
  // ascending; slot starts are multiples of slotBars.
  template <class F>
  void eachSlot(F&& fn) const {
    if (last < first) return;
    const int64_t n = slotBars(), from = drawStart();
    if (n == 1) {
      for (int64_t i = from; i <= last; ++i) fn(i, i);
      return;
    }
    for (int64_t s = n * (from / n); s <= last; s += n) fn(s, std::min(s + n - 1, last));
  }

 private:
  const TnChartTheme* theme_;
  TextCache* cache_;
  QPainter* canvas_ = nullptr;
  const TnTimeScale* time_ = nullptr;
  const TnPriceScale* price_ = nullptr;
};

}  // namespace tn
