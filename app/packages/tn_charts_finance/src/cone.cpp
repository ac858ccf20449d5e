/*
 * Projects the last close forward as a widening volatility cone and paints it in the space right
 * of the last bar. The prices at the horizon come from one formula, which feeds both the pane's
 * extraValues and the painted labels. Painting does not refresh extraValues, so syncScale has to
 * run again after sigma, days, visible or the bars change.
 */
#include "tn_charts_finance/cone.h"

#include <QPainter>
#include <cmath>

#include "tn_charts/theme.h"
#include "tn_core/format.h"

namespace tn {

TnConeLayer::TnConeLayer(TnChartPane& pane, std::shared_ptr<TnBars> bars) : pane_(pane), bars_(std::move(bars)) {}

// Low and high price one sigma away after days, with sigma annual over 365 days: close 100, sigma
// 0.2 and days 365 give about 81.87 and 122.14. Both are NaN without bars or a finite sigma.
std::pair<double, double> TnConeLayer::ends() const {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (!std::isfinite(sigma) || bars_->count() == 0) return {nan, nan};
  const double c = bars_->close().data()[bars_->count() - 1];
  const double k = sigma * std::sqrt(days / 365.0);
  return {c * std::exp(-k), c * std::exp(k)};
}

// Clears the pane's whole list, including values put there by others; a hidden cone leaves it
// empty.
void TnConeLayer::syncScale() {
  pane_.extraValues.clear();
  if (!visible) return;
  const auto [lo, hi] = ends();
  pane_.extraValues.push_back(lo);
  pane_.extraValues.push_back(hi);
}

void TnConeLayer::paint(TnChartController& controller, QPainter& canvas, QSizeF) {
  const int64_t n = bars_->count();
  if (n == 0) return;
  const TnTimeScale& ts = controller.timeScale();
  const QRectF plot = pane_.plotRect;
  // Half a slot past the last bar: with 100 bars the last is index 99 and the region starts at
  // 99.5.
  const double xe = ts.xOf(static_cast<double>(n) - 0.5), xr = plot.right();
  if (xr <= xe) return;
  const TnChartTheme& theme = controller.theme() != nullptr ? *controller.theme() : TnChartTheme::of(nullptr);
  canvas.save();
  canvas.setClipRect(plot);
  const double left = std::max(xe, plot.left());
  QColor region = theme.accent;
  region.setAlphaF(0.03f);
  canvas.fillRect(QRectF(QPointF(left, plot.top()), QPointF(xr, plot.bottom())), region);
  const TnChartTextStyle caption = theme.label(theme.muted, 8.5, 600);
  const auto laid = text_.get(QStringLiteral("TO EXPIRY"), caption);
  const double h = laid ? laid->height() : 0;
  text_.draw(canvas, QStringLiteral("TO EXPIRY"), caption, left + 4, plot.bottom() - h - 4);
  // The shaded region and its caption stay when the cone is hidden or sigma is not finite.
  if (visible && std::isfinite(sigma)) {
    const double c = bars_->close().data()[n - 1];
    const double x0 = ts.xOf(static_cast<double>(n - 1));
    const QPointF start(x0, plot.top() + pane_.priceScale.yOf(c));
    upper_.clear();
    lower_.clear();
    band_.clear();
    upper_.moveTo(start);
    lower_.moveTo(start);
    band_.moveTo(start);
    QPointF lows[24];
    for (int j = 1; j <= 24; ++j) {
      // Width grows with the square root of time: at j = 6, a quarter of the way, k is already
      // half its final value.
      const double d = days * j / 24.0, k = sigma * std::sqrt(d / 365.0);
      const double x = ts.xOf(static_cast<double>(n - 1) + d * kTradingDaysPerDay);
      const QPointF up(x, plot.top() + pane_.priceScale.yOf(c * std::exp(k)));
      lows[j - 1] = QPointF(x, plot.top() + pane_.priceScale.yOf(c * std::exp(-k)));
      upper_.lineTo(up);
      lower_.lineTo(lows[j - 1]);
      band_.lineTo(up);
    }
    // Walks the lower edge backwards so the outline closes without crossing itself.
    for (int j = 24; j >= 1; --j) band_.lineTo(lows[j - 1]);
    band_.closeSubpath();
    QColor fill = theme.accent;
    fill.setAlphaF(0.12f);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.fillPath(band_, fill);
    stroke_ = QPen(theme.accent, 1.2);
    canvas.strokePath(upper_, stroke_);
    canvas.strokePath(lower_, stroke_);
    const double xc = ts.xOf(static_cast<double>(n - 1) + days * kTradingDaysPerDay);
    const TnChartTextStyle mono = theme.mono(9.5, theme.accent);
    const auto [lo, hi] = ends();
    for (double end : {hi, lo}) {
      const QString t = QString::fromStdString(tnFixed(end, 2));
      const auto l = text_.get(t, mono);
      const double w = l ? l->width() : 0, th = l ? l->height() : 0;
      // Right-aligned to the cone's end, or to the plot's edge when the cone runs past it.
      text_.draw(canvas, t, mono, std::min(xc - w - 3, xr - w - 3), plot.top() + pane_.priceScale.yOf(end) - th - 2);
    }
  }
  canvas.restore();
}

}  // namespace tn
