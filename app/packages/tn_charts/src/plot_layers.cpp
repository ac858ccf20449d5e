// The plot's two paint layers: the base (background, grid, series, marks, axes, labels, titles) and the
// overlay (legend, crosshair with band and tags, hover dots, tooltip).
#include <QMetaObject>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "tn_charts/plot.h"
#include "tn_charts/scales_text.h"
#include "tn_design_system/callbacks.h"

namespace {
using tn::detail::guard;

// Explicit dash segments of `on` px every `period` px from a to b, the last cut at b.
void dashes(QPainterPath& path, QPointF a, QPointF b, double on, double period) {
  const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
  // The negated test turns away a NaN length as well as zero, so the division below is always
  // defined. An infinite length must go too, or the loop would never reach it.
  if (!(len > 0) || !std::isfinite(len)) return;
  const QPointF u = (b - a) / len;
  // With on 3, period 6 and a length of 8, s takes the values 0 and 6 and gives the segments 0 to
  // 3 and 6 to 8.
  for (double s = 0; s < len; s += period) {
    path.moveTo(a + u * s);
    path.lineTo(a + u * std::min(s + on, len));
  }
}

void strokeDashes(QPainter& p, QPointF a, QPointF b, double on, double period, QColor c, double width) {
  QPainterPath path;
  dashes(path, a, b, on, period);
  QPen pen(c, width);
  // Flat caps keep each dash at its computed length; round or square caps would add half the pen
  // width at both ends and narrow the gaps.
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// Boxes that only share an edge do not count as overlapping.
bool overlaps(const QRectF& a, const QRectF& b) {
  return !(a.right() <= b.left() || b.right() <= a.left() || a.bottom() <= b.top() || b.bottom() <= a.top());
}
}  // namespace

// Gives both layers the same frame and rebuilds it only when a theme at another address comes in.
// The styles belong to one theme, so the text cache is emptied with them. The plot rectangle is
// copied, so it is set again on each call in case layout has moved the plot.
TnPlotFrame& TnPlotController::frame(const TnChartTheme& theme) {
  if (!frame_ || frameTheme_ != &theme) {
    // The ratio is carried over a theme change because paintOverlay sets no dpr of its own and has
    // to snap like the last base paint.
    const double dpr = frame_ ? frame_->dpr : 2.0;
    textCache.clear();
    frame_ = std::make_unique<TnPlotFrame>(theme, textCache);
    frame_->dpr = dpr;
    frameTheme_ = &theme;
  }
  frame_->plot = plotRect;
  frame_->xs = &xScale;
  frame_->ys = &yScale;
  return *frame_;
}

bool TnPlotController::legendShown() const {
  if (!legend) return false;
  // This is the same filter that paintOverlay uses for its entries, so paintMarks leaves room for
  // the legend exactly when there is something to list.
  return std::any_of(series_.begin(), series_.end(), [](const auto& s) {
    return !s->label.isEmpty() && s->kind() != TnPlotSeries::Kind::heatmap;
  });
}

void TnPlotController::paintBase(QPainter& p, QSizeF sz, const TnChartTheme& theme, double dpr) {
  if (disposed_) return;
  if (sz != size) layout(sz);
  TnPlotFrame& f = frame(theme);
  f.canvas = &p;
  // The line width below divides by this value, so zero, negative and non-finite ratios fall back
  // to 1.
  f.dpr = dpr > 0 && std::isfinite(dpr) ? dpr : 1.0;
  fit();
  const QRectF P = plotRect;
  const double W = sz.width(), H = sz.height();
  p.fillRect(QRectF(0, 0, W, H), theme.bg);

  yt_.clear();
  // Ticks that were set explicitly win. Otherwise the last argument follows the plot height
  // between 16 and 28: a height of 70 gives 20, one of 300 gives 28.
  if (yTicks)
    yt_ = *yTicks;
  else
    tn::priceTicks(yScale, yt_, std::clamp(P.height() / 3.5, 16.0, 28.0));
  ticksX();

  const uint32_t grid = theme.grid.rgba();
  // One device pixel in logical units, 0.5 at a ratio of 2, which keeps grid and axis lines
  // equally thin on dense screens.
  const double px = 1 / f.dpr;
  for (double v : yt_) {
    const double g = f.snap(P.top() + yScale.yOf(v));
    if (g >= P.top() + 1 && g <= P.bottom() - 1) f.rects.rect(grid, P.left(), g, P.right(), g + px);
  }
  for (double v : xt_) {
    const double g = f.snap(P.left() + tn::detail::xp(xScale, v));
    if (g >= P.left() && g <= P.right()) f.rects.rect(grid, g, P.top(), g + px, P.bottom());
  }
  // Rects are only collected until a flush, so the grid has to be flushed here to lie under the
  // series.
  f.rects.flush(p);

  p.save();
  p.setClipRect(P);
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const auto& s : series_) {
    try {
      s->paint(f);
    } catch (const std::exception& e) {
      qCritical("Plot series failed to paint: %s", e.what());
      // A series that throws does not stop the others. The rects it had queued are dropped, or the
      // next flush would draw half of it.
      f.rects.clear();
    }
  }
  boxes_.clear();
  paintMarks(f, p);
  p.restore();

  p.fillRect(QRectF(P.right(), 0, W - P.right(), H), theme.bg);
  p.fillRect(QRectF(0, P.bottom(), W, H - P.bottom()), theme.bg);
  // The line is centred half a unit outside the plot and is one device pixel wide: at a ratio of 2
  // it runs from 0.25 to 0.75 past the edge.
  f.rects.rect(theme.axisLine.rgba(), P.right() + 0.5 - px / 2, P.top(), P.right() + 0.5 + px / 2, P.bottom());
  f.rects.rect(theme.axisLine.rgba(), P.left(), P.bottom() + 0.5 - px / 2, P.right(), P.bottom() + 0.5 + px / 2);
  f.rects.flush(p);

  double widest = 0;
  for (double v : yt_) {
    const double y = P.top() + yScale.yOf(v);
    // A label centred closer than 6 px to either end would stick out of the plot's height, so it
    // is left out and does not count towards the gutter width.
    if (y < P.top() + 6 || y > P.bottom() - 6) continue;
    const QSizeF s = textCache.draw(p, tn::detail::format(yFormat, v), f.styles.tick, P.right() + 7, y, 0, 0.5);
    widest = std::max(widest, s.width());
  }
  double lastEnd = -1e9;
  for (double v : xt_) {
    const QString text = tn::detail::format(xFormat, v);
    const auto laid = textCache.get(text, f.styles.tick);
    const double w = laid->width();
    const double x0 = P.left() + tn::detail::xp(xScale, v) - w / 2;
    // Labels must lie wholly within the plot and start at least 8 px after the last one drawn:
    // after a label ending at 100, one starting at 107 is dropped and one at 108 is kept.
    if (x0 < P.left() || x0 + w > P.right() || x0 < lastEnd + 8) continue;
    textCache.draw(p, text, f.styles.tick, std::round(x0), std::round(P.bottom() + (24 - laid->height()) / 2));
    lastEnd = x0 + w;
  }
  if (!xTitle.isEmpty()) {
    const auto laid = textCache.get(xTitle, f.styles.xTitle);
    textCache.draw(p, xTitle, f.styles.xTitle, std::round(P.right() + 7),
                   std::round(P.bottom() + (24 - laid->height()) / 2));
  }
  if (!yTitle.isEmpty()) textCache.draw(p, yTitle, f.styles.yTitle, P.right() + 7, P.top() + 1);

  // The text starts 7 px into the gutter and gets 7 px after it, so a widest label of 43.2 needs
  // 58.
  const double needed = std::ceil(widest + 14);
  // The gutter only grows here, so the repaint asks for another round only if a still wider label
  // turns up. The work is queued because a layout now would move the plot in the middle of this
  // paint.
  if (needed > axisWidth) {
    axisWidth = needed;
    // After this paint: lay out again with the wider gutter and repaint both layers.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (disposed_) return;
          layout(size);
          repaint();
        },
        Qt::QueuedConnection);
  }
}

void TnPlotController::paintMarks(TnPlotFrame& f, QPainter& p) {
  const QRectF P = plotRect;
  // Labels hung from the top start below the legend when one is shown.
  const double y0 = legendShown() ? P.top() + 24 : P.top() + 4;
  for (const TnPlotMark& m : marks_) {
    if (!std::isfinite(m.value)) continue;
    const QColor c = TnTokens::alpha(m.color, 0.85);
    if (!m.vertical) {
      const double t = f.snap(P.top() + yScale.yOf(m.value)) + 0.5;
      if (t < P.top() || t > P.bottom()) continue;
      if (m.dashed) {
        strokeDashes(p, {P.left(), t}, {P.right(), t}, 3.5, 7, c, m.width);
      } else {
        p.setPen(QPen(c, m.width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(P.left(), t), QPointF(P.right(), t));
      }
      // The label's bottom edge sits 3 px above the line. Labels of horizontal marks are not
      // entered in boxes_, so vertical ones do not dodge them.
      if (!m.label.isEmpty())
        textCache.draw(p, m.label, f.styles.markLabel(m.color, false), P.left() + 6, t - 3, 0, 1);
      continue;
    }
    const double u = f.snap(P.left() + tn::detail::xp(xScale, m.value)) + 0.5;
    if (u < P.left() || u > P.right()) continue;
    if (m.dashed) {
      strokeDashes(p, {u, P.top()}, {u, P.bottom()}, 3.5, 7, c, m.width);
    } else {
      p.setPen(QPen(c, m.width, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(u, P.top()), QPointF(u, P.bottom()));
    }
    if (m.label.isEmpty()) continue;
    const TnChartTextStyle& st = f.styles.markLabel(m.color, true);
    const auto laid = textCache.get(m.label, st);
    const double w = laid->width(), h = laid->height();
    // The label stands right of the line unless it would pass the plot edge. With u 380, w 40 and
    // the edge at 400, 428 is too far, so lx becomes 332 and the box ends 4 px left of the line.
    const double lx = u + 4 + w + 4 > P.right() ? u - 8 - w : u + 4;
    QRectF box;
    // Looks for a free row, going down from y0 or up from the bottom. With h 13 the rows are 16 px
    // apart and each box is 14 px high. Rows 0 to 7 are tested; the ninth is taken even if it
    // overlaps, so a crowded label is still drawn.
    for (int k = 0; k <= 8; ++k) {
      const double top = m.labelTop ? y0 + k * (h + 3) : P.bottom() - 4 - (k + 1) * (h + 3);
      box = QRectF(lx - 2, top, w + 6, h + 1);
      if (k == 8) break;
      if (std::none_of(boxes_.begin(), boxes_.end(), [&](const QRectF& b) { return overlaps(b, box); })) break;
    }
    boxes_.push_back(box);
    p.fillRect(box, TnTokens::alpha(f.theme->tokens().hoverBg, 0.92));
    p.fillRect(QRectF(box.left(), box.top(), 2, box.height()), m.color);
    textCache.draw(p, m.label, st, std::round(box.left() + 4), std::round(box.top() + 0.5));
  }
}

void TnPlotController::axisTag(QPainter& p, QRectF g, const QString& text, TnPlotFrame& f, double y) {
  const auto laid = textCache.get(text, f.styles.tag);
  const double h = laid->height();
  // Centres the tag on y but keeps it inside g. The outer max lets the top edge win when g is
  // shorter than the tag, a case in which std::clamp would have its bounds reversed.
  const double top = std::max(g.top(), std::min(y - (h + 5) / 2, g.bottom() - (h + 5)));
  p.setPen(Qt::NoPen);
  p.setBrush(f.theme->tagBg);
  p.drawRoundedRect(QRectF(g.left() + 1, top, g.right() - g.left() - 1, h + 5), 2, 2);
  textCache.draw(p, text, f.styles.tag, g.left() + 7, std::round(top + 2.5));
}

void TnPlotController::paintOverlay(QPainter& p, QSizeF sz, const TnChartTheme& theme) {
  // These record what this paint draws, so they are reset before the early return and stay empty
  // for a legend, tag or tooltip that is not drawn.
  tip_ = xTag_ = legendBox_ = QRectF();
  legendDrawn_ = 0;
  rows_.clear();
  if (disposed_) return;
  if (sz != size) layout(sz);
  TnPlotFrame& f = frame(theme);
  f.canvas = &p;
  const QRectF P = plotRect;
  const double W = sz.width();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);

  if (legend) {
    struct Entry {
      std::shared_ptr<const tn::TnLaidText> text;
      QString label;
      QColor color;
    };
    // The entries are measured first because the backing box must be painted before the text.
    // Labels 30 and 50 px wide give 56 + 76 = 132.
    std::vector<Entry> entries;
    double total = 0;
    for (const auto& s : series_) {
      if (s->label.isEmpty() || s->kind() == TnPlotSeries::Kind::heatmap) continue;
      entries.push_back({textCache.get(s->label, f.styles.legend), s->label, s->colorOf(f)});
      total += 14 + entries.back().text->width() + 12;
    }
    if (!entries.empty()) {
      legendBox_ = QRectF(P.left() + 4, P.top() + 4, std::min(total, P.width() - 8), 18);
      p.setPen(Qt::NoPen);
      p.setBrush(TnTokens::alpha(theme.bg, 0.78));
      p.drawRoundedRect(legendBox_, 3, 3);
      double x = P.left() + 8;
      const double top = std::round(P.top() + 6);
      for (const Entry& e : entries) {
        // The box is capped at the plot width, so entries stop once less than 40 px is left;
        // legendDrawn_ tells how many got in.
        if (x > P.right() - 40) break;
        p.setBrush(e.color);
        p.drawRoundedRect(QRectF(x, P.top() + 11, 10, 3), 1.5, 1.5);
        x += 14;
        textCache.draw(p, e.label, f.styles.legend, std::round(x), top);
        x += e.text->width() + 12;
        ++legendDrawn_;
      }
    }
  }

  if (crossX) {
    const double cx = *crossX;
    const double l = f.snap(P.left() + tn::detail::xp(xScale, cx)) + 0.5;
    for (const auto& s : series_)
      if (s->kind() == TnPlotSeries::Kind::bars) {
        // The band is as wide as one step of the first bar series. The cast relies on kind()
        // returning bars for TnPlotBars alone.
        const double st = static_cast<const TnPlotBars&>(*s).step();
        const double d = std::fabs(f.x(cx + st) - f.x(cx));
        p.fillRect(QRectF(l - d / 2, P.top(), d, P.height()),
                   TnTokens::alpha(theme.tokens().ink, theme.dark ? 0.06 : 0.05));
        break;
      }
    strokeDashes(p, {l, P.top()}, {l, P.bottom()}, 3, 6, theme.crosshair, 1);
    std::optional<double> yv;
    // Only a pointer crosshair has a height. Under keyboard control yv stays empty, so there is no
    // horizontal line or y tag, and heat maps add no row.
    if (crossAt && !crossByKey) {
      const double hy = f.snap(crossAt->y()) + 0.5;
      strokeDashes(p, {P.left(), hy}, {P.right(), hy}, 3, 6, theme.crosshair, 1);
      yv = dataY(crossAt->y());
      axisTag(p, QRectF(QPointF(P.right(), P.top()), QPointF(W, P.bottom())), tn::detail::format(yFormat, *yv), f,
              crossAt->y());
    }
    {
      const QString text = tn::detail::format(xFormat, cx);
      const auto laid = textCache.get(text, f.styles.tag);
      const double w = laid->width();
      // The tag may reach left under the axis corner down to 0, but not into the right gutter. The
      // inner max keeps the upper bound from falling below 0, since std::clamp needs ordered
      // bounds.
      const double bx = std::clamp(l - (w + 12) / 2, 0.0, std::max(0.0, P.right() - (w + 12)));
      xTag_ = QRectF(bx, P.bottom() + 1, w + 12, 22);
      p.setPen(Qt::NoPen);
      p.setBrush(theme.tagBg);
      p.drawRoundedRect(xTag_, 2, 2);
      textCache.draw(p, text, f.styles.tag, bx + 6, std::round(P.bottom() + (24 - laid->height()) / 2));
    }
    for (const auto& s : series_) {
      s->rows(f, yFormat, rows_, cx);
      const double v = s->valueAt(cx);
      if (std::isfinite(v) && s->kind() == TnPlotSeries::Kind::line) {
        // The dot sits at the crosshair's x with the height of the nearest sample. The smaller
        // disc in the background colour turns it into a ring.
        const QPointF c(P.left() + tn::detail::xp(xScale, cx), P.top() + yScale.yOf(v));
        p.setPen(Qt::NoPen);
        p.setBrush(s->colorOf(f));
        p.drawEllipse(c, 3.2, 3.2);
        p.setBrush(theme.bg);
        p.drawEllipse(c, 1.4, 1.4);
      }
      // A heat map's valueAt is NaN because a cell needs both coordinates, so its row is made here
      // from the pointer's y.
      if (s->kind() == TnPlotSeries::Kind::heatmap && yv) {
        const auto& h = static_cast<const TnHeatmap&>(*s);
        const double c = h.at(cx, *yv);
        if (std::isfinite(c))
          rows_.push_back({h.label.isEmpty() ? QStringLiteral("Value") : h.label,
                           tn::detail::format(h.valueFormat(), c), c >= 0 ? h.positive() : h.negative()});
      }
    }
    if (rowsAt) {
      auto extra = tn::detail::invokeOr(std::vector<TnPlotRow>{}, rowsAt, cx, yv);
      rows_.insert(rows_.end(), extra.begin(), extra.end());
    }
    if (!rows_.empty()) tooltip(p, f, l);
  }
  p.restore();
}

// Needs crossX set and rows_ filled, as paintOverlay ensures. Everything is measured first, since
// the box goes under the text.
void TnPlotController::tooltip(QPainter& p, TnPlotFrame& f, double l) {
  const QRectF P = plotRect;
  const TnChartTheme& th = *f.theme;
  const QString title = (xTitle.isEmpty() ? QString() : xTitle + QLatin1Char(' ')) + tn::detail::format(xFormat, *crossX);
  const auto tl = textCache.get(title, f.styles.tipTitle);
  double L = 0, V = 0;
  for (const TnPlotRow& r : rows_) {
    L = std::max(L, textCache.get(r.label, f.styles.tipLabel)->width());
    V = std::max(V, textCache.get(r.value, f.styles.rowValue(r.color ? *r.color : th.text))->width());
  }
  const double R = static_cast<double>(rows_.size());
  // With a title 80 by 14, labels up to 40, values up to 50 and 3 rows, the box is max(80, 102) +
  // 16 = 118 wide and 14 + 16 + 4 + 45 = 79 high.
  const double width = std::max(tl->width(), L + 12 + V) + 16;
  const double height = tl->height() + 16 + 4 + 15 * R;
  const QPointF a = crossAt ? *crossAt : QPointF(l, P.top() + 20);
  double left = a.x() + 16;
  // The box flips to the other side of the anchor when it would leave the plot: with the anchor at
  // 300, width 118 and the edge at 400, 434 is past 396, so left becomes 166.
  if (left + width > P.right() - 4) left = a.x() - 16 - width;
  double top = a.y() + 16;
  if (top + height > P.bottom() - 4) top = std::max(P.top() + 4, a.y() - 16 - height);
  if (left < 4) left = 4;
  tip_ = QRectF(left, top, width, height);
  p.setPen(Qt::NoPen);
  p.setBrush(TnTokens::alpha(th.tokens().shadow, th.dark ? 0.5 : 0.12));
  p.drawRoundedRect(tip_.translated(0, 2), 4, 4);
  p.setBrush(th.tooltipBg);
  p.drawRoundedRect(tip_, 4, 4);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(th.tooltipBorder, 1));
  // Moving the outline in by half the pen width keeps the 1 px border inside the box.
  p.drawRoundedRect(tip_.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  textCache.draw(p, title, f.styles.tipTitle, left + 8, top + 8);
  for (size_t i = 0; i < rows_.size(); ++i) {
    const TnPlotRow& r = rows_[i];
    const double y = top + 8 + tl->height() + 4 + 15 * static_cast<double>(i);
    textCache.draw(p, r.label, f.styles.tipLabel, left + 8, y);
    const TnChartTextStyle& vs = f.styles.rowValue(r.color ? *r.color : th.text);
    const double vw = textCache.get(r.value, vs)->width();
    textCache.draw(p, r.value, vs, std::round(left + width - 8 - vw), std::round(y));
  }
}
