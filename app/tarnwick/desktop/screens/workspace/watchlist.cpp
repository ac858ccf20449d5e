/*
 * Draws the watchlist as a fixed header row above a scrolling column of 46-pixel rows, with an
 * optional footer label below. WatchlistView builds all its rows once, in its constructor, from
 * the props it is given, so changed data needs a new view. Each row paints its own texts and hands
 * the closes to a Sparkline child, which turns them into points for its size on each paint. A tap
 * travels from the row through a copied callback to onPick with the row's symbol.
 */
#include "watchlist.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/app/desk_kit.h"
#include "tn_core/format.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"

namespace tn::workspace {

namespace {

class WatchRowView : public TnHover {
 public:
  WatchRowView(const WatchlistItem& item, bool selected, QColor link, std::function<void()> tap)
      : item_(item), selected_(selected), link_(link) {
    setFixedHeight(46);
    configureHover(std::move(tap), {}, true);
    spark_ = new Sparkline(this);
    setAccessibleName(qs(item.row.symbol));
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    TnHover::resizeEvent(e);
    // The sparkline fills what the two text columns leave: it starts at 78 and ends 94 before the
    // right edge, where the price column begins. At a width of 228 that is 56 pixels; below 172
    // the width stays at 0 instead of going negative.
    spark_->setGeometry(10 + 62 + 6, 9, std::max(0, width() - 10 - 62 - 6 - 84 - 10), 28);
    const TnTokens& t = TnTokens::of(this);
    spark_->setValues(item_.closes, item_.row.up ? t.ok : t.bad);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTokens& t = TnTokens::of(this);
    // Selection wins over hover, so the selected row keeps its tint under the mouse.
    if (selected_) {
      p.fillRect(rect(), TnTokens::alpha(link_, t.dark ? 0.10 : 0.07));
      p.fillRect(QRectF(0, 0, 2, height()), link_);
    } else if (hovered()) {
      p.fillRect(rect(), t.hoverBg);
    }
    p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
    const WatchRow& r = item_.row;
    tnDrawText(p, t.text(12.5, {.w = 600}), QRectF(10, 6, 62, 18), qs(r.symbol));
    tnDrawText(p, t.mono(10.5, t.ink3), QRectF(10, 24, 62, 16), "σ " + qs(tnPct(r.atmIv, 1)));
    const QRectF right(width() - 94, 6, 84, 18);
    tnDrawText(p, t.mono(12), right, qs(fmtNum(r.spot, 2)), Qt::AlignRight | Qt::AlignVCenter);
    QString change;
    QColor color = t.ink3;
    // The change is a fraction: 0.0123 shows as "+1.23%", and zero counts as a rise. When it is
    // not finite, the expected move takes its place with a "±" and the neutral colour.
    if (std::isfinite(r.change)) {
      change = (r.change >= 0 ? "+" : "") + qs(tnFixed(r.change * 100, 2)) + "%";
      color = r.change >= 0 ? t.ok : t.bad;
    } else {
      change = "±" + qs(fmtNum(r.expMove, 2));
    }
    tnDrawText(p, t.mono(10.5, color), QRectF(width() - 94, 24, 84, 16), change, Qt::AlignRight | Qt::AlignVCenter);
  }

 private:
  WatchlistItem item_;
  bool selected_;
  QColor link_;
  Sparkline* spark_;
};

class HeadRow : public QWidget {
 public:
  HeadRow() { setFixedHeight(20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTokens& t = TnTokens::of(this);
    const TnTextStyle s = t.eyebrow();
    tnDrawText(p, s, QRectF(10, 0, 80, 20), "SYMBOL");
    tnDrawText(p, s, QRectF(0, 0, width(), 20), "90D", Qt::AlignHCenter | Qt::AlignVCenter);
    tnDrawText(p, s, QRectF(0, 0, width() - 10, 20), "LAST · CHG", Qt::AlignRight | Qt::AlignVCenter);
    p.fillRect(QRectF(0, 19, width(), 1), t.line);
  }
};

}  // namespace

Sparkline::Sparkline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void Sparkline::setValues(std::shared_ptr<const std::vector<double>> values, QColor color) {
  // Compares the pointer, not the numbers, so the repaint is skipped only for the same vector in
  // the same colour. Changed closes must arrive as a new vector.
  if (values == values_ && color == color_) return;
  values_ = std::move(values);
  color_ = color;
  update();
}

std::vector<QPointF> Sparkline::points() const {
  std::vector<QPointF> out;
  if (!values_) return out;
  const auto& v = *values_;
  double lo = INFINITY, hi = -INFINITY;
  std::size_t finite = 0;
  for (double x : v)
    if (std::isfinite(x)) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
      ++finite;
    }
  // Two finite values are the least that make a line. This also guarantees that n - 1 below is at
  // least 1.
  if (finite < 2) return out;
  // A flat series would divide by zero; with a range of 1 all its points lie on the bottom edge.
  const double range = hi - lo == 0 ? 1 : hi - lo;
  const double n = static_cast<double>(v.size());
  // x follows the index in the full series, so a gap keeps its width. Closes 10, NaN, 20 in a 100
  // by 28 widget give (0, 28) and (100, 0).
  for (std::size_t i = 0; i < v.size(); ++i)
    if (std::isfinite(v[i]))
      out.emplace_back(width() * static_cast<double>(i) / (n - 1), height() * (1 - (v[i] - lo) / range));
  return out;
}

void Sparkline::paintEvent(QPaintEvent*) {
  const auto pts = points();
  if (pts.size() < 2) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath line;
  line.moveTo(pts.front());
  for (std::size_t i = 1; i < pts.size(); ++i) line.lineTo(pts[i]);
  // The area drops to the bottom edge at the first and last drawn points, so gaps at either end of
  // the series stay unfilled.
  QPainterPath area = line;
  area.lineTo(pts.back().x(), height());
  area.lineTo(pts.front().x(), height());
  area.closeSubpath();
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, TnTokens::alpha(color_, 0.22));
  g.setColorAt(1, TnTokens::alpha(color_, 0));
  p.fillPath(area, g);
  p.setPen(QPen(color_, 1.2));
  p.drawPath(line);
}

WatchlistView::WatchlistView(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(new HeadRow);
  auto* scroll = new TnScrollArea;
  auto* rows = new QWidget;
  auto* rl = new QVBoxLayout(rows);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  for (const WatchlistItem& item : props_.items) {
    const std::string sym = item.row.symbol;
    // The tap handler owns copies of the callback and the symbol, so it does not refer back to the
    // view or to the loop.
    auto pick = props_.onPick;
    rl->addWidget(new WatchRowView(item, sym == props_.selected, props_.linkColor, [pick, sym] {
      if (pick) pick(sym);
    }));
  }
  rl->addStretch(1);
  scroll->setContent(rows);
  l->addWidget(scroll, 1);
  if (props_.footer) {
    const bool warn = props_.footer->second;
    auto* f = new desk::Label(props_.footer->first, [warn](const TnTokens& t) {
      return t.text(10.5, {.color = warn ? t.warn : t.ink3});
    });
    auto* box = new QWidget;
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(10, 4, 10, 6);
    bl->addWidget(f);
    f->setMaximumHeight(32);
    l->addWidget(box);
  }
}

}  // namespace tn::workspace
