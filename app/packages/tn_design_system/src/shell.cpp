/*
 * Frames an application with a top bar, a sidebar rail, the caller's child widget, a status bar
 * and, in narrow windows, a sidebar laid over the body. The pure functions at the top choose the
 * layout from width and state. New props, the overlay opening or closing, and a change of mode run
 * rebuild, which deletes the old chrome and makes it anew around the caller's widgets; other
 * resizes and steps of the rail's tween only run relayout, which sets geometry. Collapsing,
 * closing a group and choosing an item are reported through callbacks and take effect with new
 * props; the open overlay is the shell's own state.
 */
#include "tn_design_system/shell.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "tn_design_system/boxes.h"
#include "tn_design_system/brand.h"
#include "tn_design_system/button.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/key_cap.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tween.h"

using tn::detail::invoke;

namespace tn::detail {

// Each bound belongs to the wider mode: 599 is narrow, 600 is compact and 900 is wide. Compact has
// the 44 rail whatever collapsed says, and narrow has neither rail nor status bar, even with
// status items. Only wide shows crumbs and follows collapsed, with a rail of 44 or 212.
ShellLayout shellLayout(double width, bool collapsed, bool hasStatusItems) {
  if (width < 600) return {ShellMode::narrow, false, false, 0, false, false};
  if (width < 900) return {ShellMode::compact, true, true, 44, false, hasStatusItems};
  return {ShellMode::wide, true, collapsed, collapsed ? 44.0 : 212.0, true, hasStatusItems};
}

// An item gets a divider before it when neither it nor its predecessor is a spacer. Item, item,
// spacer, item gives false, true, false, false. Starting at 1 leaves the first without one and
// copes with an empty list.
std::vector<bool> statusDividers(const std::vector<bool>& isSpacer) {
  std::vector<bool> out(isSpacer.size(), false);
  for (size_t i = 1; i < isSpacer.size(); ++i) out[i] = !isSpacer[i] && !isSpacer[i - 1];
  return out;
}

// Works on a copy, so the props keep their set until the owner hands in a new one.
QSet<QString> toggleGroup(const QSet<QString>& closed, const QString& title) {
  QSet<QString> copy = closed;
  if (copy.contains(title))
    copy.remove(title);
  else
    copy.insert(title);
  return copy;
}

QString toggleHint() {
#if defined(Q_OS_MACOS)
  return QStringLiteral("\u2318B");
#else
  return QStringLiteral("Ctrl+B");
#endif
}

// Label "Search" with hint "F3" gives "Search (F3)"; without a hint the label stands alone.
QString footerTooltip(const QString& label, const std::optional<QString>& hint) {
  return hint ? label + QStringLiteral(" (") + *hint + QStringLiteral(")") : label;
}

}  // namespace tn::detail

// ---- small parts
// -----------------------------------------------------------------------------------------------

namespace {

// One line of text in a style taken from the tokens in force when it paints; elided when given less room.
class Line : public QWidget {
 public:
  Line(QWidget* parent, QString text, TnStyleFn s)
      : QWidget(parent), text_(std::move(text)), s_(std::move(s)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The size is measured once, with the parent's tokens, whereas paintEvent asks for the style
    // again each time. A style whose font changes later would need a new Line to be measured
    // afresh.
    const TnTextStyle st = s_(TnTokens::of(parent));
    hint_ = QSize(static_cast<int>(std::ceil(tnTextWidth(st, text_))),
                  static_cast<int>(std::ceil(st.size * st.height)));
    setFixedHeight(hint_.height());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return hint_; }
  // A minimum width of 0 lets a layout make the line narrower than its text.
  QSize minimumSizeHint() const override { return {0, hint_.height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    tnDrawText(p, s_(TnTokens::of(this)), QRectF(rect()), text_, Qt::AlignLeft | Qt::AlignVCenter, true);
  }

 private:
  QString text_;
  TnStyleFn s_;
  QSize hint_;
};

}  // namespace

TnStatusItem::TnStatusItem(Props props, QWidget* parent) : QWidget(parent) {
  auto* host = this;
  auto* l = new QHBoxLayout(host);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  if (props.tone) {
    if (props.live) {
      l->addWidget(new TnLiveDot(*props.tone, this), 0, Qt::AlignVCenter);
      l->addSpacing(6);
    } else {
      l->addWidget(new TnStatusDot(*props.tone, this), 0, Qt::AlignVCenter);
      // The dot's widget reaches kGlow beyond the visible dot on each side, so the gap is cut by
      // that much to leave 6 between dot and text.
      l->addSpacing(6 - TnStatusDot::kGlow);
      // TnShell::rebuild reads this property and takes it off the space before the item, which
      // lines up the visible dot and not the edge of its glow.
      setProperty("_tn_lead_inset", TnStatusDot::kGlow);
    }
  }
  if (props.label) {
    l->addWidget(new Line(this, *props.label,
                          [](const TnTokens& k) { return k.text(11, {.color = k.ink3, .height = 1.0}); }),
                 0, Qt::AlignVCenter);
    l->addSpacing(5);
  }
  // The style function is kept by the Line after props is gone, so it captures a plain copy of the
  // flag.
  const bool mono = props.mono;
  l->addWidget(new Line(this, props.text,
                        [mono](const TnTokens& k) {
                          return mono ? k.mono(10.5, k.ink2, 1.0)
                                      : k.text(11, {.color = k.ink2, .height = 1.0});
                        }),
               0, Qt::AlignVCenter);
  if (props.tooltip) {
    auto* tip = new TnHover({.tooltip = *props.tooltip, .focusable = false}, this);
    tip->setCursor(Qt::ArrowCursor);
    tip->setAttribute(Qt::WA_TranslucentBackground);
    // The item has no final size while it is being constructed, so the hover cover is placed on a
    // later turn of the event loop. It is raised over the texts to receive the pointer. With tip
    // as the context object, the call is dropped if the tip is deleted first.
    QTimer::singleShot(0, tip, [tip, this] {
      tip->setGeometry(rect());
      tip->raise();
    });
  }
  // The height is that of a dot with its glow, also for items without a dot, so that they are
  // equally tall in the bar.
  setFixedHeight(6 + 2 * TnStatusDot::kGlow);
}

TnStatusDot::TnStatusDot(TnTone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(6 + 2 * kGlow, 6 + 2 * kGlow);
}

void TnStatusDot::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = tone_ == TnTone::neutral ? t.ink4 : t.tone(tone_);
  const QRectF dot(kGlow, kGlow, 6, 6);
  // A neutral dot has no glow but keeps the same box, so a change of tone doesn't move its
  // neighbours.
  if (tone_ != TnTone::neutral) tnPaintShadow(p, dot, 3, TnTokens::alpha(c, 0.35), 6, 0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(dot);
}

// The text is put in capitals before it is measured, because that is how it is painted. Pad 6, dot
// 6, gap 6, text and pad 6 make 54 for a text of 30. Size, spacing and weight here must match
// those in paintEvent, or the text no longer fits.
TnEnvChip::TnEnvChip(QString text, TnTone tone, QWidget* parent)
    : QWidget(parent), text_(std::move(text).toUpper()), tone_(tone) {
  const TnTokens& t = TnTokens::of(parent);
  const auto s = t.text(10, {.height = 1.0, .spacing = 0.8, .w = 600});
  setFixedSize(static_cast<int>(std::ceil(6 + 6 + 6 + tnTextWidth(s, text_) + 6)), 18);
}

void TnEnvChip::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = t.tone(tone_);
  p.setPen(QPen(TnTokens::alpha(c, 0.45), 1));
  p.setBrush(TnTokens::alpha(c, 0.1));
  // The inset of half a pixel keeps the whole width of the 1 wide pen inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(6, 6, 6, 6));
  tnDrawText(p, t.text(10, {.color = c, .height = 1.0, .spacing = 0.8, .w = 600}),
             QRectF(18, 0, width() - 18, 18), text_, Qt::AlignLeft | Qt::AlignVCenter, false);
}

TnBarDivider::TnBarDivider(QWidget* parent) : QWidget(parent) {
  setFixedSize(1, 18);
}

void TnBarDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), TnTokens::of(this).line);
}

// ---- sidebar rows
// ----------------------------------------------------------------------------------------------

namespace {

// One entry of the sidebar. Collapsed, it paints the icon alone and moves the title to the
// tooltip; the title is painted rather than held by a label, so the accessible name carries it for
// screen readers.
class NavRow : public TnHover {
 public:
  NavRow(QWidget* parent, const TnNavItem& item, bool active, bool collapsed, std::function<void()> tap)
      : TnHover({.onTap = std::move(tap), .tooltip = collapsed ? item.title : QString(), .focusable = true},
                parent),
        item_(item),
        active_(active),
        collapsed_(collapsed) {
    setFixedHeight(25);
    setAccessibleName(item.title);
    bgT_ = new TnTween(this, 120, [this] { update(); });
  }
  const TnNavItem& item() const { return item_; }

 protected:
  void hoverStateChanged() override {
    // bgT_ is null until the end of the constructor, and a hover change before that has nothing to
    // animate.
    if (bgT_ != nullptr) bgT_->setTarget(h() ? 1 : 0, isVisible());
  }
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(6, 0, width() - 12, 25);
    // An active row has a fixed tint, while on other rows the strength of the hover colour follows
    // the tween.
    QColor bg = active_ ? TnTokens::alpha(t.accent, t.dark ? 0.13 : 0.09)
                        : TnTokens::alpha(t.hoverBg, bgT_ != nullptr ? bgT_->value() : 0);
    if (bg.alpha() > 0) {
      p.setPen(Qt::NoPen);
      p.setBrush(bg);
      p.drawRoundedRect(box, 3, 3);
    }
    if (active_) {
      QPainterPath bar;
      // Joining the rounded bar with a rectangle 1 wide squares its left corners, so it sits flush
      // with the sidebar's edge and is rounded on the right only.
      bar.addRoundedRect(QRectF(0, 5, 2, 15), 2, 2);
      QPainterPath left;
      left.addRect(QRectF(0, 5, 1, 15));
      p.fillPath(bar.united(left), t.accent);
    }
    // In the 44 rail the row is 43 wide, as the sidebar keeps 1 for its line: the box is 31 and
    // the icon starts at 6 + (31 - 14) / 2 = 14.5. Expanded it starts at 14, so it hardly moves
    // between the two states.
    const double iconX = collapsed_ ? box.left() + (box.width() - 14) / 2 : box.left() + 8;
    tnPaintIcon(p, item_.icon, QRectF(iconX, 5.5, 14, 14), active_ ? t.accent : t.ink3, 1.8);
    if (!collapsed_) {
      const double x = iconX + 14 + 9;
      tnDrawText(
          p,
          t.text(12.5, {.color = active_ || h() ? t.ink : t.ink2, .height = 1.0, .w = active_ ? 500 : 400}),
          QRectF(x, 0, box.right() - 8 - x, 25), item_.title);
    }
  }

 private:
  TnNavItem item_;
  bool active_, collapsed_;
  TnTween* bgT_ = nullptr;
};

class GroupHeader : public TnHover {
 public:
  GroupHeader(QWidget* parent, QString title, int count, bool closed, std::function<void()> tap)
      : TnHover({.onTap = std::move(tap), .focusable = false}, parent),
        title_(std::move(title)),
        count_(count) {
    // Space of 12 above, 10 for the text and 5 below; paintEvent relies on the 12 and the 10.
    setFixedHeight(12 + 10 + 5);
    turn_ = new TnTween(this, 120, [this] { update(); });
    // The tween counts in whole turns: -0.25 times 360 is -90 degrees, a quarter turn
    // anticlockwise for a closed group. The header is made anew on each rebuild, so it starts at
    // its angle.
    turn_->jump(closed ? -0.25 : 0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    const auto s = t.text(10, {.color = h() ? t.ink2 : t.ink3, .height = 1.0, .spacing = 0.9, .w = 600});
    const QString up = title_.toUpper();
    tnDrawText(p, s, QRectF(14, 12, width(), 10), up, Qt::AlignLeft | Qt::AlignVCenter, false);
    const double x = 14 + tnTextWidth(s, up) + 6;
    tnDrawText(p, t.mono(10, t.ink4, 1.0, 500), QRectF(x, 12, 40, 10), QString::number(count_),
               Qt::AlignLeft | Qt::AlignVCenter, false);
    const QRectF chev(width() - 6 - 6 - 11, 11.5, 11, 11);
    p.save();
    // Moving the origin to the icon's centre and back again makes it turn in place instead of
    // around the widget's corner.
    p.translate(chev.center());
    p.rotate(turn_->value() * 360);
    p.translate(-chev.center());
    tnPaintIcon(p, TnIcons::chevd, chev, t.ink3, 1.8);
    p.restore();
  }

 private:
  QString title_;
  int count_;
  TnTween* turn_;
};

// A row at the foot of the sidebar. Expanded, it shows the label and a key cap for the hint;
// collapsed, only the icon is left and footerTooltip joins label and hint in the tooltip.
class FootRow : public TnHover {
 public:
  FootRow(QWidget* parent, const TnFooterRow& row, bool collapsed, bool mirrored)
      : TnHover({.onTap = row.action,
                 .tooltip = collapsed ? tn::detail::footerTooltip(row.label, row.hint) : QString(),
                 .focusable = true},
                parent),
        row_(row),
        collapsed_(collapsed),
        mirrored_(mirrored) {
    setFixedHeight(24);
    setAccessibleName(row.label);  // painted: readers and tests find the row by it
    if (!collapsed && row.hint) {
      kbd_ = new TnKbd(*row.hint, this);
    }
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    TnHover::resizeEvent(e);
    // The key cap is aligned to the right edge, which is known only once the row has a width.
    // paintEvent ends the label 6 before it, so the two don't overlap.
    if (kbd_ != nullptr) kbd_->move(width() - 6 - 8 - kbd_->width(), (24 - kbd_->height()) / 2);
  }
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(6, 0, width() - 12, 24);
    if (h()) {
      p.setPen(Qt::NoPen);
      p.setBrush(t.hoverBg);
      p.drawRoundedRect(box, 3, 3);
    }
    const QColor c = h() ? t.ink : t.ink3;
    const double iconX = collapsed_ ? box.left() + (box.width() - 14) / 2 : box.left() + 8;
    const QRectF ib(iconX, 5, 14, 14);
    p.save();
    if (mirrored_) {
      // Scaling x by -1 about the icon's centre flips it in place.
      p.translate(ib.center());
      p.scale(-1, 1);
      p.translate(-ib.center());
    }
    tnPaintIcon(p, row_.icon, ib, c, 1.8);
    p.restore();
    if (!collapsed_) {
      const double x = iconX + 14 + 9;
      const double right = kbd_ != nullptr ? kbd_->x() - 6 : box.right() - 8;
      tnDrawText(p, t.text(11.5, {.color = c, .height = 1.0}), QRectF(x, 0, right - x, 24), row_.label);
    }
  }

 private:
  TnFooterRow row_;
  bool collapsed_, mirrored_;
  TnKbd* kbd_ = nullptr;
};

// A widget painted by the function it is given, which spares a class for each bar, rule and scrim.
// It accepts presses, so they don't pass on to its parent, and calls onPress if one is set.
class Filled : public QWidget {
 public:
  Filled(QWidget* parent, std::function<void(QPainter&, QWidget*)> paint)
      : QWidget(parent), paint_(std::move(paint)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_(p, this);
  }
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    if (onPress) onPress();
  }

 public:
  std::function<void()> onPress;

 private:
  std::function<void(QPainter&, QWidget*)> paint_;
};

}  // namespace

// ---- the frame
// -------------------------------------------------------------------------------------------------

TnShell::TnShell(Props props, QWidget* parent) : QWidget(parent) {
  // The tween has to exist before setProps, whose rebuild sets the rail's width through it.
  railW_ = new TnTween(
      this, 160, [this] { relayout(); }, TnEase::rail());
  setProps(std::move(props));
}

TnShell::~TnShell() = default;

void TnShell::setProps(Props props) {
  props_ = std::move(props);
  rebuild();
}

void TnShell::toggle() {
  invoke(props_.onSidebar, !props_.collapsed);
}

void TnShell::toggleGroup(const QString& title) {
  // The qualified name is needed: inside the class, the member of the same name hides the free
  // function.
  invoke(props_.onGroups, tn::detail::toggleGroup(props_.closedGroups, title));
}

void TnShell::setOverlayOpen(bool open) {
  open_ = open;
  rebuild();
}

tn::detail::ShellLayout TnShell::currentLayout() const {
  return tn::detail::shellLayout(width(), props_.collapsed, !props_.statusItems.empty());
}

std::vector<TnHover*> TnShell::navRows() const {
  std::vector<TnHover*> out;
  // Rows come from the overlay while it is open and visible, otherwise from the rail's sidebar.
  // That one is built in narrow mode too, inside a hidden clip, so there are rows to return there
  // as well.
  QWidget* side = open_ && overlaySide_ != nullptr && overlaySide_->isVisible() ? overlaySide_ : railSide_;
  if (side == nullptr) return out;
  for (auto* r : side->findChildren<TnHover*>()) {
    // Group headers and footer rows are also TnHover, so the cast picks out the navigation rows.
    if (dynamic_cast<NavRow*>(r) != nullptr) out.push_back(r);
  }
  return out;
}

// Builds a whole sidebar, either for the rail, expanded or as icons, or for the overlay, which
// adds a header with the lockup. All of it hangs below the returned widget, so deleting that
// widget or its parent removes the lot.
QWidget* TnShell::buildSidebar(bool expanded, bool overlay, QWidget* parent) {
  const TnTokens& t = TnTokens::of(this);
  auto* side = new Filled(parent, [](QPainter& p, QWidget* w) {
    const TnTokens& tk = TnTokens::of(w);
    p.fillRect(w->rect(), tk.sidebarBg);
    p.fillRect(QRectF(w->width() - 1, 0, 1, w->height()), tk.line);
  });
  auto* l = new QVBoxLayout(side);
  // The right margin of 1 keeps the children off the line painted along that edge.
  l->setContentsMargins(0, 0, 1, 0);
  l->setSpacing(0);
  if (overlay) {
    auto* head = new Filled(side, [](QPainter& p, QWidget* w) {
      p.fillRect(QRectF(0, w->height() - 1, w->width(), 1), TnTokens::of(w).line);
    });
    head->setFixedHeight(40);
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(14, 0, 14, 1);
    hl->addWidget(new TnLockup({.caption = props_.edition}, head), 0, Qt::AlignVCenter | Qt::AlignLeft);
    hl->addStretch(1);
    l->addWidget(head);
  }
  auto* scroll = new TnScrollArea(side);
  // The rail is 44 wide: a bar would cover its icons. The list still scrolls by wheel and trackpad.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Made without a parent because setContent passes it to the scroll area, which takes ownership.
  auto* list = new QWidget;
  auto* ll = new QVBoxLayout(list);
  ll->setContentsMargins(0, 6, 0, 6);
  ll->setSpacing(0);
  QPointer<TnShell> self(this);
  for (const TnNavGroup& g : props_.groups) {
    const bool closed = g.title && props_.closedGroups.contains(*g.title);
    if (g.title) {
      if (expanded) {
        const QString title = *g.title;
        ll->addWidget(new GroupHeader(list, title, static_cast<int>(g.items.size()), closed, [self, title] {
          if (self != nullptr) self->toggleGroup(title);
        }));
      } else {
        auto* rule = new Filled(list, [](QPainter& p, QWidget* w) {
          p.fillRect(QRectF(12, 6, w->width() - 24, 1), TnTokens::of(w).line);
        });
        rule->setFixedHeight(13);
        ll->addWidget(rule);
      }
    }
    // Closed groups hide their items only when expanded. The icon rail draws a rule in place of
    // the header, so there would be nothing to click to open the group again.
    if (expanded && closed) continue;
    for (const TnNavItem& it : g.items) {
      const QString id = it.id;
      const bool inOverlay = overlay;
      ll->addWidget(new NavRow(list, it, it.id == props_.active, !expanded, [self, id, inOverlay] {
        if (self == nullptr) return;
        // The callback is copied to a local, since a handler that sets new props replaces
        // props_.onGo while it is running. An overlay is closed before the handler is called.
        auto go = self->props_.onGo;
        if (inOverlay) self->setOverlayOpen(false);
        invoke(go, id);
      }));
      ll->addSpacing(1);
    }
  }
  ll->addStretch(1);
  scroll->setContent(list);
  l->addWidget(scroll, 1);
  auto* foot = new Filled(
      side, [](QPainter& p, QWidget* w) { p.fillRect(QRectF(0, 0, w->width(), 1), TnTokens::of(w).line); });
  auto* fl = new QVBoxLayout(foot);
  fl->setContentsMargins(0, 7, 0, 6);
  fl->setSpacing(0);
  std::vector<TnFooterRow> rows = props_.footer;
  // The toggle is added after the caller's rows, so it is always last; the loop below uses that to
  // mirror its icon in the collapsed rail.
  rows.push_back({TnIcons::side, expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"),
                  tn::detail::toggleHint(), [self] {
                    if (self != nullptr) self->toggle();
                  }});
  for (size_t i = 0; i < rows.size(); ++i) {
    fl->addWidget(new FootRow(foot, rows[i], !expanded, i + 1 == rows.size() && !expanded));
  }
  l->addWidget(foot);
  (void)t;
  return side;
}

void TnShell::rebuild() {
  const auto lay = currentLayout();
  // Remembered so that resizeEvent can tell a change of mode from a plain resize.
  builtMode_ = lay.mode;
  // Keep the caller's widgets: take them out before the old chrome goes.
  for (QWidget* w : props_.statusItems) w->setParent(this);
  for (QWidget* w : props_.trailing) w->setParent(this);
  if (props_.leading != nullptr) props_.leading->setParent(this);
  if (props_.child != nullptr) props_.child->setParent(this);
  delete top_;
  delete status_;
  delete railClip_;
  delete scrim_;
  delete overlaySide_;
  // Deleting railClip_ took railSide_ with it, and top_ took the brand, crumbs, trailing row and
  // menu button. These pointers must be cleared, as relayout tests several of them for null.
  top_ = status_ = railClip_ = railSide_ = brand_ = crumbs_ = trailingRow_ = menuButton_ = nullptr;
  scrim_ = overlaySide_ = nullptr;
  QPointer<TnShell> self(this);

  // Top bar.
  top_ = new Filled(this, [](QPainter& p, QWidget* w) {
    const TnTokens& tk = TnTokens::of(w);
    p.fillRect(w->rect(), tk.chromeBg);
    p.fillRect(QRectF(0, w->height() - 1, w->width(), 1), tk.line);
  });
  menuButton_ = nullptr;
  if (lay.mode == tn::detail::ShellMode::narrow) {
    menuButton_ = new TnIconButton({.icon = TnIcons::side,
                                    .tooltip = QStringLiteral("Menu"),
                                    .onPressed =
                                        [self] {
                                          if (self != nullptr) self->setOverlayOpen(true);
                                        },
                                    .size = 26},
                                   top_);
  }
  brand_ = new Filled(top_, [](QPainter& p, QWidget* w) {
    p.fillRect(QRectF(w->width() - 1, 0, 1, w->height()), TnTokens::of(w).line);
  });
  auto* lock = new TnLockup({.caption = props_.edition, .compact = lay.railWidth < 212}, brand_);
  lock->setObjectName(QStringLiteral("tnLockup"));
  crumbs_ = new QWidget(top_);
  auto* cl = new QHBoxLayout(crumbs_);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  for (int i = 0; i < props_.crumbs.size(); ++i) {
    if (i > 0) {
      cl->addSpacing(6);
      auto* chev = new Filled(crumbs_, [](QPainter& p, QWidget* w) {
        tnPaintIcon(p, TnIcons::chev, QRectF(w->rect()), TnTokens::of(w).ink4, 1.8);
      });
      chev->setAttribute(Qt::WA_TransparentForMouseEvents);
      chev->setFixedSize(11, 11);
      cl->addWidget(chev, 0, Qt::AlignVCenter);
      cl->addSpacing(6);
    }
    const bool first = i == 0;
    cl->addWidget(new Line(crumbs_, props_.crumbs[i],
                           [first](const TnTokens& k) {
                             return first ? k.text(12, {.color = k.ink2, .w = 600})
                                          : k.text(12, {.color = k.ink, .w = 500});
                           }),
                  0, Qt::AlignVCenter);
  }
  crumbs_->setMaximumWidth(360);
  trailingRow_ = new QWidget(top_);
  auto* tl = new QHBoxLayout(trailingRow_);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(0);
  for (size_t i = 0; i < props_.trailing.size(); ++i) {
    QWidget* w = props_.trailing[i];
    // An item gets 8 in front unless it is the first or a spacer; an ordinary item after a spacer
    // gets it too.
    if (dynamic_cast<TnFlexSpacer*>(w) == nullptr && i > 0) tl->addSpacing(8);
    w->setParent(trailingRow_);
    if (dynamic_cast<TnFlexSpacer*>(w) != nullptr)
      tl->addWidget(w, 1);
    else
      tl->addWidget(w, 0, Qt::AlignVCenter);
  }
  if (props_.leading != nullptr) props_.leading->setParent(top_);

  // Rail.
  const bool expanded = !lay.effectiveCollapsed;
  railClip_ = new QWidget(this);
  railSide_ = buildSidebar(expanded, false, railClip_);
  // builtCollapsed_ is empty after resizeEvent has reset it for a new mode, and then the rail
  // takes its width at once. Within the same mode, collapsing moves it from its present width, for
  // example from 212 to 44.
  if (!builtCollapsed_ || !lay.rail)
    railW_->jump(lay.railWidth);
  else
    railW_->setTarget(lay.railWidth, isVisible());
  builtCollapsed_ = lay.effectiveCollapsed;

  // Status bar.
  status_ = new Filled(this, [](QPainter& p, QWidget* w) {
    const TnTokens& tk = TnTokens::of(w);
    p.fillRect(w->rect(), tk.chromeBg);
    p.fillRect(QRectF(0, 0, w->width(), 1), tk.line);
  });
  auto* sl = new QHBoxLayout(status_);
  sl->setContentsMargins(4, 1, 4, 0);
  sl->setSpacing(0);
  std::vector<bool> spacers;
  // Spacers are found before the loop because a divider depends on the item before as well as on
  // the item itself.
  for (QWidget* w : props_.statusItems) spacers.push_back(dynamic_cast<TnFlexSpacer*>(w) != nullptr);
  const auto dividers = tn::detail::statusDividers(spacers);
  for (size_t i = 0; i < props_.statusItems.size(); ++i) {
    QWidget* w = props_.statusItems[i];
    w->setParent(status_);
    if (spacers[i]) {
      sl->addWidget(w, 1);
      continue;
    }
    if (dividers[i]) {
      auto* d = new Filled(status_,
                           [](QPainter& p, QWidget* dw) { p.fillRect(dw->rect(), TnTokens::of(dw).line); });
      d->setObjectName(QStringLiteral("tnStatusDivider"));
      d->setFixedSize(1, 12);
      sl->addWidget(d, 0, Qt::AlignVCenter);
    }
    // A status item that leads with a glowing dot keeps room for the glow inside its own box.
    sl->addSpacing(8 - w->property("_tn_lead_inset").toInt());
    sl->addWidget(w, 0, Qt::AlignVCenter);
    sl->addSpacing(8);
  }

  // Narrow overlay.
  if (lay.mode == tn::detail::ShellMode::narrow && open_) {
    // The overlay is built only in narrow mode, but open_ is kept when the window widens, so an
    // overlay left open comes back once the window is narrow again.
    auto* scrim =
        new Filled(this, [](QPainter& p, QWidget* w) { p.fillRect(w->rect(), TnTokens::of(w).scrim); });
    scrim->onPress = [self] {
      if (self != nullptr) self->setOverlayOpen(false);
    };
    scrim_ = scrim;
    overlaySide_ = buildSidebar(true, true, this);
  }
  // Qt hides a widget that changes parent, and children added to a visible parent start hidden, so
  // all direct children are shown here. This has to come before relayout, which then hides the
  // parts the mode doesn't use.
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->show();
  top_->show();
  relayout();
}

void TnShell::relayout() {
  // A tween callback that arrives in the middle of rebuild finds status_ still null and stops
  // here, before a half-built frame is laid out.
  if (top_ == nullptr || status_ == nullptr || railClip_ == nullptr || railSide_ == nullptr) return;
  const auto lay = currentLayout();
  const int W = width(), H = height();
  const int topH = 40;
  const int statusH = lay.statusBar ? 24 : 0;
  top_->setGeometry(0, 0, W, topH);
  const double rw = lay.rail ? railW_->value() : 0;
  int x = 0;
  if (menuButton_ != nullptr) {
    menuButton_->move(6, 7);
    x = 6 + 26 + 6;
  }
  brand_->setVisible(lay.rail);
  if (lay.rail) {
    brand_->setGeometry(0, 0, static_cast<int>(std::round(rw)), topH - 1);
    auto* lock = brand_->findChild<TnLockup*>();
    if (lock != nullptr) {
      // 211.5 is the point from which the width rounds to 212, so the full lockup appears only
      // when the rail is practically open; below that it is compact and centred.
      const bool full = rw >= 211.5;
      lock->setProps({.caption = props_.edition, .compact = !full});
      lock->move(full ? 14 : (brand_->width() - lock->width()) / 2, (topH - 1 - lock->height()) / 2);
    }
    x = static_cast<int>(std::round(rw));
  }
  // x runs from left to right as each part takes its room. With a rail of 212, no leading widget
  // and crumbs 100 wide, the crumbs start at 212 + 8 + 12 = 232 and the trailing row at 232 + 100
  // + 10 = 342, ending 10 before the right edge.
  x += 8;
  if (props_.leading != nullptr) {
    const QSize s = props_.leading->sizeHint();
    props_.leading->setGeometry(x, (topH - s.height()) / 2, s.width(), s.height());
    props_.leading->show();
    x += s.width();
  }
  x += 12;
  const bool showCrumbs = lay.crumbs && !props_.crumbs.isEmpty();
  crumbs_->setVisible(showCrumbs);
  if (showCrumbs) {
    const int cw = std::min(360, crumbs_->sizeHint().width());
    crumbs_->setGeometry(x, 0, cw, topH - 1);
    x += cw;
  }
  x += 10;
  trailingRow_->setGeometry(x, 0, std::max(0, W - 10 - x), topH - 1);

  const int bodyTop = topH, bodyH = std::max(0, H - topH - statusH);
  railClip_->setVisible(lay.rail);
  if (lay.rail) {
    railClip_->setGeometry(0, bodyTop, static_cast<int>(std::round(rw)), bodyH);
    // The sidebar has its final width from the start, while the clip around it follows the tween.
    // Opening thus uncovers a finished sidebar of 212 instead of squeezing its rows at each step.
    railSide_->setGeometry(0, 0, static_cast<int>(lay.railWidth), bodyH);
  }
  if (props_.child != nullptr) {
    // The child starts where the rail ends at this step, so it moves along with it; in narrow mode
    // rw is 0 and it has the full width.
    props_.child->setGeometry(static_cast<int>(std::round(rw)), bodyTop,
                              std::max(0, W - static_cast<int>(std::round(rw))), bodyH);
    props_.child->show();
  }
  status_->setVisible(lay.statusBar);
  if (lay.statusBar) status_->setGeometry(0, H - statusH, W, statusH);
  // rebuild makes scrim and overlay together, so one check covers both. They leave the top bar
  // free, and the order of the raise calls puts the sidebar above the scrim and both above the
  // child.
  if (scrim_ != nullptr) {
    scrim_->setGeometry(0, bodyTop, W, bodyH);
    scrim_->raise();
    overlaySide_->setGeometry(0, bodyTop, 212, bodyH);
    overlaySide_->raise();
  }
}

void TnShell::resizeEvent(QResizeEvent*) {
  const auto now = currentLayout();
  // Going from 700 to 800 stays compact and only moves things, while passing 900 needs other
  // widgets. The reset before rebuild makes the rail jump to the new mode's width instead of
  // animating there.
  if (!builtMode_ || *builtMode_ != now.mode || !top_) {
    builtCollapsed_.reset();
    rebuild();
  } else {
    relayout();
  }
}

void TnShell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), TnTokens::of(this).bg);
}
