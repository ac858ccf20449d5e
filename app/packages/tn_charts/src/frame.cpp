/*
 * Draws batched rectangles and cached text lines, so a text is shaped once per style for as long
 * as it stays in the cache. TextCache keeps its entries in a list, least recently used first, with
 * index_ pointing into it, and get() keeps the two in step. draw() places a line by its anchor and
 * reports it to the recorder if one is set.
 */
#include "tn_charts/frame.h"

#include <QPainter>

#include "tn_charts/mesh.h"

namespace tn {

void RectBatch::flush(QPainter& p) {
  if (colors.length() == 0) return;
  detail::drawTriangles(p, positions.view(), colors.view(), false);
  clear();
}

void TnLaidText::draw(QPainter& p, QPointF topLeft) const { tnDrawShaped(p, line_, topLeft, color_); }

std::shared_ptr<const TnLaidText> TextCache::get(const QString& text, const TnChartTextStyle& style) {
  Key key{style.number(), text};
  auto it = index_.find(key);
  if (it != index_.end()) {
    // splice moves the node without invalidating iterators, so the one held in index_ stays good.
    entries_.splice(entries_.end(), entries_, it->second);
    return it->second->text;
  }
  ++misses_;
  auto laid = std::make_shared<const TnLaidText>(tnShapeLine(style.style(), text), style.style().color);
  entries_.push_back({key, laid});
  index_.emplace(std::move(key), std::prev(entries_.end()));
  if (entries_.size() > static_cast<size_t>(capacity_)) {
    // Only the cache's reference goes; a caller still holding the text keeps it alive.
    index_.erase(entries_.front().key);
    entries_.pop_front();
  }
  return laid;
}

QSizeF TextCache::draw(QPainter& p, const QString& text, const TnChartTextStyle& style, double x, double y,
                       double ax, double ay) {
  return draw(p, *get(text, style), text, style, x, y, ax, ay);
}

QSizeF TextCache::draw(QPainter& p, const TnLaidText& t, const QString& text, const TnChartTextStyle& style, double x,
                       double y, double ax, double ay) {
  // ax and ay pick the point of the text that lands on x, y: with x 100, width 30 and ax 0.5, left
  // is 85.
  const double left = detail::roundHalfAway(x - t.width() * ax), top = detail::roundHalfAway(y - t.height() * ay);
  if (!std::isfinite(left) || !std::isfinite(top)) return {t.width(), t.height()};
  t.draw(p, QPointF(detail::guard(left), detail::guard(top)));
  const QSizeF size(t.width(), t.height());
  if (recorder_) recorder_(text, style.number(), QPointF(left, top), size);
  return size;
}

void TextCache::clear() {
  index_.clear();
  entries_.clear();
}

}  // namespace tn
