/*
 * Places buy, sell and signal markers on bars, paints them with their labels and lists those of
 * one bar in the legend. sync() sorts the markers by time and gives each a bar index; the binary
 * search in firstAtOrAfter() depends on that order, so at() and paint() call sync() first. The
 * sorting is repeated only when the data version or the number of bars differs from the last run.
 * Painting then walks the visible bars from left to right and stacks markers that share a bar.
 */
#include "tn_charts/markers.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

using tn::TnFrame;

// The enum value indexes the names, so the table has to keep the enum's order and grow with it.
QString toString(TnMarkerKind k) {
  static const char* n[] = {"buy", "sell", "signal"};
  return QStringLiteral("TnMarkerKind.") + QLatin1String(n[static_cast<int>(k)]);
}
QString toString(TnMarkerShape s) {
  static const char* n[] = {"arrowUp", "arrowDown", "circle", "square", "diamond"};
  return QStringLiteral("TnMarkerShape.") + QLatin1String(n[static_cast<int>(s)]);
}
QString toString(TnMarkerPlace p) {
  static const char* n[] = {"atPrice", "aboveBar", "belowBar"};
  return QStringLiteral("TnMarkerPlace.") + QLatin1String(n[static_cast<int>(p)]);
}

TnMarkers::TnMarkers(std::shared_ptr<TnBars> bars, QString name)
    : TnChartSeries(std::move(name)), bars_(std::move(bars)) {
  if (!bars_) throw std::invalid_argument("markers need bars");
}

void TnMarkers::addAll(std::vector<TnMarker> list) {
  markers_.insert(markers_.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  syncedVersion_ = -1;
  data_->changed();
}

void TnMarkers::clear() {
  markers_.clear();
  data_->changed();
}

void TnMarkers::sync() {
  const int64_t n = bars_->count();
  if (syncedVersion_ == data_->version() && syncedCount_ == n) return;
  // A total order with non-finite times last: NaN times from a live stream must not break the sort.
  std::sort(markers_.begin(), markers_.end(), [](const TnMarker& a, const TnMarker& b) {
    const bool fa = std::isfinite(a.time), fb = std::isfinite(b.time);
    if (fa != fb) return fa;
    return fa && a.time < b.time;
  });
  for (TnMarker& m : markers_) {
    if (n == 0 || !std::isfinite(m.time)) {
      m.bar = -1;
      continue;
    }
    const int64_t i = bars_->indexOf(m.time);
    // A time between bars goes to the bar before it, and one before the first bar goes to bar 0:
    // with bars at 10, 20 and 30, time 25 gives ~i = 2 and so bar 1. Sorting by time therefore
    // also puts the bar indexes in rising order.
    m.bar = i >= 0 ? i : std::clamp<int64_t>(~i - 1, 0, n - 1);
  }
  syncedVersion_ = data_->version();
  syncedCount_ = n;
}

// Needs the order and bar indexes left by sync(). For markers on bars 2, 2, 5 and -1 and a wanted
// bar 3, the search looks at 5, then at 2, and returns position 2. When no marker qualifies, the
// result is the first unplaced marker or the end of the list.
size_t TnMarkers::firstAtOrAfter(int64_t bar) const {
  // Markers without a bar (−1) sit at the end, after every placed marker.
  size_t lo = 0, hi = markers_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int64_t b = markers_[mid].bar;
    if (b >= 0 && b < bar)
      lo = mid + 1;
    else if (b < 0 && std::isfinite(markers_[mid].time))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The span points into markers_, so adding, clearing or sorting markers ends its validity. A
// negative bar returns nothing; otherwise -1 would match the markers that have no bar.
std::span<const TnMarker> TnMarkers::at(int64_t bar) {
  sync();
  if (bar < 0) return {};
  size_t i = firstAtOrAfter(bar), j = i;
  while (j < markers_.size() && markers_[j].bar == bar) ++j;
  return {markers_.data() + i, j - i};
}

QColor TnMarkers::kindColor(const TnFrame& frame, TnMarkerKind k) const {
  switch (k) {
    case TnMarkerKind::buy:
      return frame.theme().up;
    case TnMarkerKind::sell:
      return frame.theme().down;
    case TnMarkerKind::signal:
      break;
  }
  return frame.theme().accent;
}

// An at-price arrow has its tip exactly on y and its base 1.5 r away, while the other arrows
// extend to both sides of y. The shape stays in path_, where paint() picks it up again for the
// outline.
void TnMarkers::drawShape(QPainter& p, TnMarkerShape shape, bool atPrice, double x, double y, double r) {
  path_.clear();
  switch (shape) {
    case TnMarkerShape::arrowUp:
      if (atPrice) {
        path_.moveTo(x, y), path_.lineTo(x - r, y + 1.5 * r), path_.lineTo(x + r, y + 1.5 * r);
      } else {
        path_.moveTo(x, y - r), path_.lineTo(x + r, y + 0.7 * r), path_.lineTo(x - r, y + 0.7 * r);
      }
      path_.closeSubpath();
      break;
    case TnMarkerShape::arrowDown:
      if (atPrice) {
        path_.moveTo(x, y), path_.lineTo(x + r, y - 1.5 * r), path_.lineTo(x - r, y - 1.5 * r);
      } else {
        path_.moveTo(x, y + r), path_.lineTo(x - r, y - 0.7 * r), path_.lineTo(x + r, y - 0.7 * r);
      }
      path_.closeSubpath();
      break;
    case TnMarkerShape::circle:
      path_.addEllipse(QPointF(x, y), 0.8 * r, 0.8 * r);
      break;
    case TnMarkerShape::square:
      path_.addRect(QRectF(x - 0.75 * r, y - 0.75 * r, 1.5 * r, 1.5 * r));
      break;
    case TnMarkerShape::diamond:
      path_.moveTo(x, y - r), path_.lineTo(x + r, y), path_.lineTo(x, y + r), path_.lineTo(x - r, y);
      path_.closeSubpath();
      break;
  }
  p.drawPath(path_);
}

double TnMarkers::tailScale(int64_t, int64_t) const {
  // A marker on the last bar sits at its high or low and may reach far to the left with its label.
  const int64_t n = bars_->count();
  // With positions out of date it cannot tell whether a marker sits on the last bar, so it answers
  // NaN as if one did.
  if (syncedCount_ != n || syncedVersion_ != data_->version()) return std::numeric_limits<double>::quiet_NaN();
  for (const TnMarker& m : markers_)
    if (m.bar >= n - 1) return std::numeric_limits<double>::quiet_NaN();
  return 0;
}

void TnMarkers::paint(TnFrame& frame) {
  if (markers_.empty() || bars_->isEmpty()) return;
  sync();
  if (styleTheme_ != &frame.theme()) {
    styleTheme_ = &frame.theme();
    const TnMarkerKind kinds[3] = {TnMarkerKind::buy, TnMarkerKind::sell, TnMarkerKind::signal};
    for (int k = 0; k < 3; ++k)
      labelStyles_[k] = TnChartTextStyle::make(frame.theme().tokens().mono(10, kindColor(frame, kinds[k]), 1.1, 500));
  }
  QPainter& p = frame.canvas();
  const double s = frame.time().spacing;
  // Half the bar spacing, held within 4 to 7: spacing 10 gives 5, spacing 20 gives 7.
  const double u = std::clamp(s * 0.5, 4.0, 7.0);
  const double* H = bars_->high().data();
  const double* L = bars_->low().data();
  int64_t prevBar = -1;
  int kAbove = 0, kBelow = 0;
  p.setRenderHint(QPainter::Antialiasing, true);
  for (size_t i = firstAtOrAfter(frame.first); i < markers_.size(); ++i) {
    const TnMarker& m = markers_[i];
    // Bar indexes rise and unplaced markers come last, so no later marker can be in view either.
    if (m.bar < 0 || m.bar > frame.last) break;
    const double r = u * m.size;
    const double x = frame.x(m.bar);
    if (m.bar != prevBar) kAbove = kBelow = 0;
    prevBar = m.bar;
    double y;
    if (m.place == TnMarkerPlace::belowBar) {
      // With r 5, the first marker is centred 11 below the low and the second 24 below it, which
      // leaves 3 between the two.
      y = frame.y(L[m.bar]) + 6 + r + kBelow * (2 * r + 3);
      ++kBelow;
    } else if (m.place == TnMarkerPlace::aboveBar) {
      y = frame.y(H[m.bar]) - 6 - r - kAbove * (2 * r + 3);
      ++kAbove;
    } else {
      if (!m.price) continue;  // an at-price marker without a price keeps only its legend row
      y = frame.y(*m.price);
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) continue;
    const QColor c = kindColor(frame, m.kind);
    const bool atPrice = m.place == TnMarkerPlace::atPrice;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    drawShape(p, m.shape, atPrice, tn::detail::guard(x), tn::detail::guard(y), r);
    if (atPrice) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(frame.theme().bg, 1.2));
      p.drawPath(path_);
    }
    if (!m.label.isEmpty() && s >= 4) {
      const TnChartTextStyle& st = labelStyles_[static_cast<int>(m.kind)];
      const bool below = m.place == TnMarkerPlace::belowBar || (atPrice && m.kind == TnMarkerKind::buy);
      if (below)
        frame.cache().draw(p, m.label, st, x, y + r + 2, 0.5, 0);
      else
        frame.cache().draw(p, m.label, st, x, y - r - 2, 0.5, 1);
    }
  }
}

// Gives one row for each marker on the bar, including at-price markers that paint() skips for want
// of a price. A tooltip takes the place of the label when there is one.
void TnMarkers::legend(int64_t bar, TnFrame& frame, TnLegendSink& sink) {
  for (const TnMarker& m : at(bar)) {
    const QString label = m.kind == TnMarkerKind::buy    ? QStringLiteral("Buy")
                          : m.kind == TnMarkerKind::sell ? QStringLiteral("Sell")
                                                         : QStringLiteral("Signal");
    legendPut(sink, label, m.tooltip.isEmpty() ? m.label : m.tooltip, kindColor(frame, m.kind));
  }
}
