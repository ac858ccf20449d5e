/*
 * Provides the frame of a pane, with its header of link chip, tabs or title and actions, and the
 * splitter that resizes panes. setCore() rebuilds the header from scratch on each call, while the
 * body is either a plain child or a TnStateSwitch that receives successive children. Link numbers
 * are wrapped onto six names and colours wherever they are shown. The splitter turns mouse events
 * into deltas along its axis and reports them through onDrag; it does not move anything itself.
 */
#include "tn_design_system/panes.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariant>
#include <QWheelEvent>
#include <cmath>

#include "header_strip.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/menu.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/transitions.h"
#include "tn_design_system/tween.h"

using tn::detail::invoke;

namespace {
// The order is shared with the token link colours, and linkIndex() wraps by this count of six.
const char* kLinkNames[] = {"Blue", "Green", "Amber", "Violet", "Pink", "Teal"};
constexpr int kChipGlow = 6;  // room around the link chip's square for its glow
}  // namespace

namespace tn::detail {

// The second modulo handles negative numbers, for which % gives a negative remainder: -1 becomes
// -1 + 6 = 5, and 7 becomes 1.
int linkIndex(int link) {
  return ((link % 6) + 6) % 6;
}

QString linkTooltip(std::optional<int> link) {
  if (!link) return QStringLiteral("Not linked: this pane keeps its own symbol");
  return QStringLiteral("Linked: ") + QLatin1String(kLinkNames[linkIndex(*link)]) +
         QStringLiteral(" panes follow the same symbol");
}

std::optional<int> linkFromMenu(int value) {
  return value < 0 ? std::nullopt : std::optional<int>(value);
}

// Before the drag has started, a value comes back only once the pointer is more than 2 pixels away
// and has moved at least as far along the axis as across it. That value is the whole distance, so
// the first pixels are not lost. For a horizontal drag a total of (4, 1) gives 4, while (1, 4) and
// (1, 1) give nothing. Once started, each step counts, whatever its direction.
std::optional<double> splitterAxisDelta(bool vertical, QPointF total, QPointF step, bool started) {
  if (started) return vertical ? step.y() : step.x();
  const double along = std::fabs(vertical ? total.y() : total.x());
  const double across = std::fabs(vertical ? total.x() : total.y());
  if (std::hypot(total.x(), total.y()) <= 2) return std::nullopt;
  if (along >= across) return vertical ? total.y() : total.x();
  return std::nullopt;
}

namespace {

class PaneTabView : public TnHover {
 public:
  PaneTabView(QWidget* parent, PaneTabSpec spec, bool selected, std::optional<int> link,
              std::function<void()> tap)
      : TnHover({.onTap = std::move(tap), .focusable = false}, parent),
        spec_(std::move(spec)),
        selected_(selected),
        link_(link) {
    const TnTokens& t = TnTokens::of(parent);
    const auto s = t.text(11.5, {.height = 1.0, .w = selected ? 600 : 500});
    // Left room 10, icon 12, gap 6, the label, right room 10 and the separator 1; paintEvent()
    // relies on the same sums (28 before the label, 11 after). The label is measured in the weight
    // it is painted in, as the selected weight differs in width.
    setFixedSize(static_cast<int>(std::ceil(10 + 12 + 6 + tnTextWidth(s, spec_.label) + 10 + 1)), 27);
    fillT_ = new TnTween(this, 120, [this] { update(); });
    fillT_->jump(selected ? 1 : 0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    const QColor c_ = link_ ? t.linkColors[static_cast<size_t>(tn::detail::linkIndex(*link_))] : t.accent;
    QPainter p(this);
    const bool hv = !selected_ && enabled() && hovered();
    if (selected_)
      p.fillRect(rect(), t.surface);
    else if (hv)
      p.fillRect(rect(), TnTokens::alpha(t.raisedBg, 0.5));
    if (selected_) p.fillRect(QRectF(0, 0, width() - 1, 2), c_);
    p.fillRect(QRectF(width() - 1, 0, 1, height()), t.line);
    const QColor iconC = selected_ ? c_ : t.ink3;
    const QColor labelC = selected_ ? t.ink : (hv ? t.ink2 : t.ink3);
    // Centred in the area below the 2-pixel stripe: (27 + 2 - 12) / 2 = 8.5. Unselected tabs use
    // the same offset, so the icon does not jump on selection.
    tnPaintIcon(p, spec_.icon, QRectF(10, (height() + 2 - 12) / 2.0, 12, 12), iconC, 1.8);
    tnDrawText(p, t.text(11.5, {.color = labelC, .height = 1.0, .w = selected_ ? 600 : 500}),
               QRectF(28, 2, width() - 28 - 11, height() - 2), spec_.label, Qt::AlignLeft | Qt::AlignVCenter,
               false);
  }

 private:
  PaneTabSpec spec_;
  bool selected_;
  std::optional<int> link_;
  TnTween* fillT_;
};

class TitleText : public QWidget {
 public:
  TitleText(QWidget* parent, QString text) : QWidget(parent), text_(tnAsciiUpper(text)) {
    const TnTokens& t = TnTokens::of(parent);
    // Rounded up, because a width cut to whole pixels could be too narrow for the text.
    setFixedWidth(static_cast<int>(std::ceil(tnTextWidth(style(t), text_))));
  }
  TnTextStyle style(const TnTokens& t) const {
    return t.text(10.5, {.color = t.ink2, .height = 1.0, .spacing = 0.7, .w = 600});
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    tnDrawText(p, style(TnTokens::of(this)), QRectF(rect()), text_, Qt::AlignLeft | Qt::AlignVCenter, false);
  }

 private:
  QString text_;
};

// Sideways scrolling of a pane's tabs by wheel or trackpad, with no visible bar; vertical and zoom wheels go
// on.
class TabScroll : public TnScrollArea {
 public:
  explicit TabScroll(QWidget* parent) : TnScrollArea(parent) {
    setWidgetResizable(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(27);
  }
  QSize sizeHint() const override { return widget() != nullptr ? widget()->size() : QSize(0, 27); }
  // A minimum width of 0 lets the header squeeze the strip below its full width, which is when it
  // scrolls.
  QSize minimumSizeHint() const override { return {0, 27}; }

 protected:
  void wheelEvent(QWheelEvent* e) override {
    // Trackpads report pixels and are followed directly; otherwise one wheel notch of 120 units
    // moves 50 pixels.
    const QPoint d = e->pixelDelta().isNull() ? e->angleDelta() / 120 * 50 : e->pixelDelta();
    // Ignored events go on to the parent, so the surroundings can still scroll when the pointer is
    // over the tabs or all tabs fit.
    if (tnIsZoomWheel(e) || d.x() == 0 || widget() == nullptr || widget()->width() <= viewport()->width()) {
      e->ignore();
      return;
    }
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
    e->accept();
  }
};

}  // namespace

PaneCore::PaneCore(QWidget* parent) : QWidget(parent) {
  header_ = new HeaderStrip(this);
  tnSetBackdrop(this, [this] { return TnTokens::of(this).surface; });
}

std::vector<TnHover*> PaneCore::tabViews() const {
  std::vector<TnHover*> out;
  for (auto* h : header_->findChildren<TnHover*>()) {  // also inside the tab strip
    // The link chip is a TnHover as well and must be left out.
    if (dynamic_cast<PaneTabView*>(h) != nullptr) out.push_back(h);
  }
  return out;
}

void PaneCore::setCore(std::vector<PaneTabSpec> tabs, int selected, std::function<void(int)> onTab,
                       std::optional<QString> title, std::optional<int> link,
                       std::function<void(std::optional<int>)> onLink, std::vector<QWidget*> actions,
                       QWidget* child, bool animate, QVariant key) {
  // The caller may pass actions that already sit in the header. Moving them out first keeps them
  // alive when the header's children are deleted below.
  for (QWidget* a : actions) a->setParent(this);
  // A widget accepts a new layout only after its old one is gone.
  delete header_->layout();
  for (QWidget* w : header_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
  // The old chip was deleted with the header's children.
  chip_ = nullptr;
  auto* hl = new QHBoxLayout(header_);
  hl->setContentsMargins(0, 0, 0, 1);
  hl->setSpacing(0);
  if (onLink) {
    // The chip widget includes 6 pixels of glow room around its square, so 1 pixel of spacing puts
    // the square 7 pixels from the edge; the spacing after it works the same way.
    hl->addSpacing(7 - kChipGlow);
    chip_ = new TnLinkChip({.link = link, .onLink = onLink}, header_);
    hl->addWidget(chip_, 0, Qt::AlignVCenter);
    hl->addSpacing(7 - kChipGlow);
  }
  // A single tab offers no choice, so the title, if there is one, takes its place.
  if (tabs.size() < 2) {
    if (title) {
      if (!onLink) hl->addSpacing(10);
      hl->addWidget(new TitleText(header_, *title));
    }
  } else {
    // The strip is as wide as its tabs, at most what the other items leave, and scrolls sideways beyond.
    auto* strip = new QWidget;
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    if (!onLink) sl->addSpacing(1);
    auto shared = std::make_shared<std::function<void(int)>>(onTab);
    for (size_t i = 0; i < tabs.size(); ++i) {
      const int idx = static_cast<int>(i);
      std::function<void()> tap;
      // Without onTab the tap stays empty. The tabs share one copy of the callback and differ only
      // in the index.
      if (onTab) tap = [shared, idx] { (*shared)(idx); };
      sl->addWidget(new PaneTabView(strip, tabs[i], idx == selected, link, tap), 0, Qt::AlignBottom);
    }
    auto* scroll = new TabScroll(header_);
    scroll->setContent(strip);
    // TabScroll does not resize its content, so the strip needs its full size set here; the scroll
    // area's size hint is read from it.
    strip->setFixedSize(strip->sizeHint());
    hl->addWidget(scroll, 0, Qt::AlignBottom);
  }
  hl->addStretch(1);
  for (QWidget* a : actions) {
    a->setParent(header_);
    hl->addWidget(a, 0, Qt::AlignVCenter);
    hl->addSpacing(4);
  }
  hl->addSpacing(2);
  // A null child leaves the present body in place and only the header changes.
  if (child != nullptr) {
    if (!animate) {
      if (switch_ != nullptr) {
        delete switch_;
        switch_ = nullptr;
      }
      if (body_ != child) delete body_;
      body_ = child;
      body_->setParent(this);
      body_->show();
    } else {
      // A body without a switch_ was set without animation and is not managed by a switch, so it
      // is removed before one is created.
      if (body_ != nullptr && switch_ == nullptr) {
        delete body_;
        body_ = nullptr;
      }
      if (switch_ == nullptr) {
        switch_ = new TnStateSwitch(key, child, this);
        switch_->show();
      } else {
        switch_->setChild(key, child);
      }
      // body_ also stands for the switch, so resizeEvent() places either kind of body through one
      // pointer.
      body_ = switch_;
    }
  }
  if (cover_ == nullptr) cover_ = new TnCornerCover(this, 3, [this] { return TnTokens::of(this).line; });
  // A newly added body stacks above the existing children, so the cover has to be lifted again.
  cover_->raise();
  // Places the new body at once, without waiting for a real resize; the handler does not use its
  // event.
  resizeEvent(nullptr);
}

void PaneCore::resizeEvent(QResizeEvent*) {
  if (header_ == nullptr) return;
  header_->setGeometry(1, 1, width() - 2, 28);
  // Header and outline take 1 + 28 + 1 = 30 pixels; a lower pane gets a body of height 0 rather
  // than a negative one.
  if (body_ != nullptr) body_->setGeometry(1, 29, width() - 2, std::max(0, height() - 30));
}

void PaneCore::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), TnTokens::of(this).surface);
}

}  // namespace tn::detail

TnLinkChip::TnLinkChip(Props props, QWidget* parent) : TnHover(parent), props_(std::move(props)) {
  configureHover([this] { openMenu(); }, tn::detail::linkTooltip(props_.link), false);
  setFixedSize(11 + 2 * kChipGlow, 11 + 2 * kChipGlow);  // the square and room for its glow
}

// Rows 0 to 5 are the links and row 6 means no link, which the callback turns into -1 and then
// into an empty optional. Returns null when there is no overlay to hold the menu.
QWidget* TnLinkChip::openMenu() {
  TnOverlay* ov = TnOverlay::find(this);
  if (ov == nullptr) return nullptr;
  const TnTokens& t = TnTokens::of(this);
  std::vector<tn::detail::MenuRow> rows;
  for (int i = 0; i < 6; ++i) {
    const bool current = props_.link && tn::detail::linkIndex(*props_.link) == i;
    rows.push_back({QLatin1String(kLinkNames[i]) + QStringLiteral(" link"), current ? t.ink : t.ink2,
                    t.linkColors[i], false, 12});
  }
  rows.push_back({QStringLiteral("Not linked"), t.ink2, std::nullopt, false, 12});
  // Copied, so that the menu does not depend on the chip: setCore() deletes the chip whenever it
  // rebuilds the header.
  auto cb = props_.onLink;
  // The menu starts at the left edge of the square and 4 pixels below it, at (6, 21) in the chip's
  // own coordinates.
  return tn::detail::showMenu(this, tnMapToRoot(this, QPoint(kChipGlow, kChipGlow + 11 + 4), ov->root()), 140,
                              std::move(rows), -1,
                              [cb](int i) { invoke(cb, tn::detail::linkFromMenu(i >= 6 ? -1 : i)); });
}

void TnLinkChip::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF sq(kChipGlow, kChipGlow, 11, 11);
  if (props_.link) {
    const QColor c = t.linkColors[static_cast<size_t>(tn::detail::linkIndex(*props_.link))];
    tnPaintShadow(p, sq, 2, TnTokens::alpha(c, 0.45), 5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(sq, 2, 2);
  } else {
    p.setPen(QPen(t.ink4, 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel so that the 1-pixel pen stays inside the square.
    p.drawRoundedRect(sq.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  }
}

TnSplitter::TnSplitter(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  setMouseTracking(true);
  setCursor(props_.vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
  if (props_.vertical)
    setFixedHeight(5);
  else
    setFixedWidth(5);
  lineT_ = new TnTween(this, 120, [this] { update(); });
}

void TnSplitter::setActiveForGallery(bool a) {
  hovered_ = a;
  lineT_->jump(a ? 1 : 0);
}

void TnSplitter::paintEvent(QPaintEvent*) {
  // The tween value drives both thickness and opacity: at 0.5 the line is 1 pixel thick and half
  // transparent, at 1 it is 2 pixels and solid, centred in the 5-pixel handle.
  const double v = lineT_->value();
  if (v <= 0) return;
  QPainter p(this);
  const QColor c = TnTokens::alpha(TnTokens::of(this).accent, v);
  const double th = 2 * v;
  if (props_.vertical)
    p.fillRect(QRectF(0, (height() - th) / 2, width(), th), c);
  else
    p.fillRect(QRectF((width() - th) / 2, 0, th, height()), c);
}

void TnSplitter::enterEvent(QEnterEvent*) {
  hovered_ = true;
  lineT_->setTarget(1, isVisible());
}

void TnSplitter::leaveEvent(QEvent*) {
  hovered_ = false;
  // During a drag the pointer may leave the handle, and the line has to stay lit;
  // mouseReleaseEvent() settles it afterwards.
  if (!dragging_) lineT_->setTarget(0, isVisible());
}

// The pointer in the coordinates of the top of the page (logical pixels also when the page is scaled, unlike
// screen positions; steady while the splitter itself moves with the panes it resizes).
QPointF TnSplitter::pagePosition(const QMouseEvent* e) const {
  return QPointF(mapTo(window(), QPoint(0, 0))) + e->position();
}

void TnSplitter::mousePressEvent(QMouseEvent* e) {
  pressed_ = true;
  refused_ = false;
  // Both points start equal: press_ stays fixed to judge the direction, last_ follows the pointer
  // to give the steps.
  press_ = last_ = pagePosition(e);
  e->accept();
}

void TnSplitter::mouseMoveEvent(QMouseEvent* e) {
  // Mouse tracking is on, so moves also arrive with no button pressed.
  if (!pressed_ || refused_) return;
  const QPointF g = pagePosition(e);
  const auto d = tn::detail::splitterAxisDelta(props_.vertical, g - press_, g - last_, dragging_);
  if (!dragging_) {
    // splitterAxisDelta() returns nothing both for a move that is still too short and for one
    // across the axis. This test separates the two, so its limit has to match the one used there.
    if (std::hypot((g - press_).x(), (g - press_).y()) <= 2) return;
    if (!d) {
      refused_ = true;  // a drag across the handle's axis is ignored until release
      return;
    }
    dragging_ = true;
    lineT_->setTarget(1, isVisible());
  }
  // Advances also when the step along the axis is 0. From a press at x = 100, moves to 104 and 107
  // report 4 and 3, which add up to the full 7.
  last_ = g;
  if (d && *d != 0) invoke(props_.onDrag, *d);
}

void TnSplitter::mouseReleaseEvent(QMouseEvent* e) {
  pressed_ = false;
  dragging_ = false;
  // The pointer may have been released away from the handle, so hover is worked out anew from the
  // position.
  hovered_ = rect().contains(e->position().toPoint());
  lineT_->setTarget(hovered_ ? 1 : 0, isVisible());
}
