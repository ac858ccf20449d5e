/*
 * A row of exclusive choices, drawn as boxed segments or as underlined tabs. setCore reuses the
 * Segment children it has, so a new choice can fade from the old state, and relayout places them
 * by hand inside row_. In tab mode row_ may be wider than the widget: scroll_ says how far it is
 * shifted left, and resizing, wheel movement and focus clamp it before laying out again. A tap
 * only reports an index; the selection changes when setCore is called with it.
 */
#include "tn_design_system/segmented.h"

#include <QColor>
#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QResizeEvent>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "tn_design_system/boxes.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tween.h"

namespace tn::detail {

// ---- segments and tabs
// -----------------------------------------------------------------------------------------

Segment::Segment(QWidget* parent, bool tab) : TnHover({}, parent), tab_(tab) {
  hoverT_ = new TnTween(this, 120, [this] { update(); });
  selT_ = new TnTween(this, 120, [this] { update(); });
}

void Segment::setSegment(QString label, bool selected, std::function<void()> onTap) {
  // A label that is still null marks a segment not yet set, which takes its state at once; later
  // calls go through the tween.
  const bool first = label_.isNull();
  label_ = std::move(label);
  selected_ = selected;
  configureHover(std::move(onTap), QString(), true);
  if (first)
    selT_->jump(selected ? 1 : 0);
  else
    selT_->setTarget(selected ? 1 : 0, isVisible());
  // Must follow the change of selected_, since a selected tab is measured in a heavier weight, and
  // relayout reads the resulting width.
  setFixedSize(sizeHint());
  update();
}

QSize Segment::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  if (tab_) {
    const auto s = t.text(12.5, {.height = 1.0, .w = selected_ ? 500 : 400});
    return {static_cast<int>(std::ceil(22 + tnTextWidth(s, label_))), 30};
  }
  const auto s = t.text(11.5, {.height = 1.0, .w = 500});
  return {static_cast<int>(std::ceil(16 + tnTextWidth(s, label_))), 20};
}

void Segment::hoverStateChanged() {
  hoverT_->setTarget(h() ? 1 : 0, isVisible());
}

void Segment::focusInEvent(QFocusEvent* e) {
  TnHover::focusInEvent(e);
  // The parent is row_ and its parent is the SegmentedCore, hence two steps up. A tab that gets
  // focus while scrolled out of sight is brought into view.
  if (auto* core =
          dynamic_cast<SegmentedCore*>(parentWidget() != nullptr ? parentWidget()->parentWidget() : nullptr))
    core->ensureVisible(this);
}

void Segment::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  const double s = selT_->value(), hv = hoverT_->value();
  const QColor clear(0, 0, 0, 0);
  if (tab_) {
    const QColor restFill = tnMix(clear, clear, hv);
    const QColor fill = tnMix(restFill, TnTokens::alpha(t.accent, 0.06), s);
    if (fill.alpha() > 0) p.fillRect(rect(), fill);
    const QColor edge = TnTokens::alpha(t.accent, s);
    if (s > 0) p.fillRect(QRectF(0, height() - 2, width(), 2), s >= 1 ? t.accent : edge);
    const QColor ink = tnMix(tnMix(t.ink3, t.ink, hv), t.ink, s);
    tnDrawText(p, t.text(12.5, {.color = ink, .height = 1.0, .w = selected_ ? 500 : 400}),
               QRectF(0, 0, width(), height() - 2), label_, Qt::AlignCenter, false);
    return;
  }
  const QColor selFill = t.selectedChip();
  // Hover is blended first and selection over it, so hover no longer shows on a fully selected
  // segment.
  const QColor fill = s >= 1 ? selFill : tnMix(tnMix(clear, t.hoverBg, hv), selFill, s);
  const QColor outline = TnTokens::alpha(t.accent, 0.55 * s);
  tnPaintBox(p, QRectF(rect()), 2, fill, s > 0 ? outline : clear);
  const QColor selInk = t.dark ? t.ink : t.accent;
  const QColor ink = s >= 1 ? selInk : tnMix(tnMix(t.ink3, t.ink, hv), selInk, s);
  tnDrawText(p, t.text(11.5, {.color = ink, .height = 1.0, .w = 500}), QRectF(rect()), label_,
             Qt::AlignCenter, false);
}

SegmentedCore::SegmentedCore(QWidget* parent, bool tabs) : QWidget(parent), tabs_(tabs) {
  row_ = new QWidget(this);
  row_->setAttribute(Qt::WA_TranslucentBackground);
  if (tabs_) setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedCore::setCore(QStringList labels, int current, std::function<void(int)> onChosen) {
  while (static_cast<int>(segs_.size()) > labels.size()) {
    delete segs_.back();
    segs_.pop_back();
  }
  while (static_cast<int>(segs_.size()) < labels.size()) {
    auto* s = new Segment(row_, tabs_);
    segs_.push_back(s);
    s->show();
  }
  // All segments share one callback and each adds its own index. It lives until the last tap
  // function holding it is replaced or destroyed.
  auto chosen = std::make_shared<std::function<void(int)>>(std::move(onChosen));
  for (int i = 0; i < labels.size(); ++i)
    segs_[i]->setSegment(labels[i], i == current, [chosen, i] { (*chosen)(i); });
  relayout();
  updateGeometry();
}

QSize SegmentedCore::sizeHint() const {
  int w = 0;
  for (Segment* s : segs_) w += s->sizeHint().width();
  return tabs_ ? QSize(w, 30) : QSize(w + 4, 24);
}

void SegmentedCore::relayout() {
  int x = 0;
  for (Segment* s : segs_) {
    s->move(x, 0);
    x += s->width();
  }
  if (tabs_) {
    row_->setGeometry(-scroll_, 0, x, 30);
    setMinimumHeight(30);
    setMaximumHeight(30);
  } else {
    row_->setGeometry(2, 2, x, 20);
    setFixedSize(x + 4, 24);
  }
}

void SegmentedCore::resizeEvent(QResizeEvent*) {
  if (tabs_) {
    // A wider widget allows less shift: a row of 500 in a width of 300 can move by 200, but in a
    // width of 450 only by 50.
    scroll_ = std::clamp(scroll_, 0, std::max(0, row_->width() - width()));
    relayout();
  }
}

void SegmentedCore::ensureVisible(Segment* s) {
  if (!tabs_) return;
  const int l = s->x(), r = s->x() + s->width();
  // With a segment wider than the view both tests apply in the end and the second wins, so its
  // right edge is the one shown.
  if (l < scroll_) scroll_ = l;
  if (r > scroll_ + width()) scroll_ = r - width();
  scroll_ = std::clamp(scroll_, 0, std::max(0, row_->width() - width()));
  relayout();
}

void SegmentedCore::wheelEvent(QWheelEvent* e) {
  if (!tabs_ || tnIsZoomWheel(e)) {
    e->ignore();
    return;
  }
  // Pixel deltas are used as they are. Without them the angle is converted: one notch of 120 units
  // becomes 50 pixels.
  QPointF d = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 120.0 * 50 : QPointF(e->pixelDelta());
  if (d.x() == 0 || row_->width() <= width()) {
    e->ignore();  // vertical movement belongs to the page
    return;
  }
  scroll_ = std::clamp(scroll_ - static_cast<int>(d.x()), 0, std::max(0, row_->width() - width()));
  relayout();
  e->accept();
}

void SegmentedCore::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  if (tabs_) {
    p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
    return;
  }
  tnPaintBox(p, QRectF(rect()), 3, t.fieldBg, t.line2);
}

}  // namespace tn::detail
