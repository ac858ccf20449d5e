/*
 * Builds the small themed widgets of the desk's screens from design system parts. Labels take
 * their style as a function of the tokens and work it out anew at each measuring and painting, so
 * they follow the tokens in force. The builder functions return widgets without a parent, which
 * the caller must place in a layout or give one. Notes, badges and buttons also carry their text
 * as the accessible name.
 */
#include "desktop/app/desk_kit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/go.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/note.h"
#include "tn_design_system/overlay.h"

namespace tn::desk {

TnTextStyle T::text(double size, std::optional<QColor> color, bool mono, int weight) const {
  TnTextStyle s = mono ? k.mono(size * 0.92, color.value_or(k.ink), 1.35, weight)
                       : k.text(size * 0.96, {.color = color.value_or(k.ink), .height = 1.35, .w = weight});
  return s;
}

Label::Label(QString text, TnStyleFn style, bool wrap, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)), wrap_(wrap) {
  QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
  p.setHeightForWidth(wrap_);
  setSizePolicy(p);
  setAccessibleName(text_);
}

void Label::setText(QString text) {
  text_ = std::move(text);
  setAccessibleName(text_);
  // The size hint depends on the text, so the layout has to ask again; update alone would only
  // repaint in the old size.
  updateGeometry();
  update();
}

TnTextStyle Label::style() const { return style_(TnTokens::of(this)); }

// Counts only the line breaks in the text, as the width is not known yet, and caps the width at
// 640 so that a long paragraph does not ask for one very wide line. Empty text still takes one
// line.
QSize Label::sizeHint() const {
  const TnTextStyle s = style();
  const double w = std::ceil(tnNaturalWidth(s, text_));
  const double line = tnLineBox(s).height;
  const int lines = std::max<int>(1, static_cast<int>(text_.count('\n')) + 1);
  return QSize(static_cast<int>(std::min(w, 640.0)) + 1, static_cast<int>(std::ceil(line * lines)));
}

QSize Label::minimumSizeHint() const {
  if (!wrap_) return QSize(20, sizeHint().height());
  return QSize(40, static_cast<int>(std::ceil(tnLineBox(style()).height)));
}

// Breaks the text with the same call as paintEvent, so the reserved height fits the lines drawn.
// The width is kept at 1 or more, and text without lines gets the height of one.
int Label::heightForWidth(int w) const {
  const TnTextStyle s = style();
  const auto lines = tnWrapLines(s, text_, std::max(1, w));
  return static_cast<int>(std::ceil(tnLineBox(s).height * std::max<qsizetype>(1, lines.size())));
}

void Label::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TnTextStyle s = style();
  const double line = tnLineBox(s).height;
  if (!wrap_) {
    tnDrawText(p, s, QRectF(0, 0, width(), line), text_);
    return;
  }
  double y = 0;
  for (const QString& l : tnWrapLines(s, text_, width())) {
    tnDrawText(p, s, QRectF(0, y, width(), line), l, Qt::AlignLeft | Qt::AlignVCenter, false);
    y += line;
  }
}

namespace {

// A framed box: surface fill, 1-px line border, radius 4.
class Framed : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TnTokens& t = TnTokens::of(this);
    tnPaintBox(p, QRectF(rect()), 4, t.surface, t.line, 1);
  }
};

}  // namespace

ListRow::ListRow(bool selected, bool footRule) : selected_(selected), footRule_(footRule) {}

// Selection goes before the other fill, and the rule is painted last so that the fill does not
// cover it.
void ListRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TnTokens& k = TnTokens::of(this);
  if (selected_)
    p.fillRect(rect(), k.selectedChip());
  else if (h())
    p.fillRect(rect(), k.hoverBg);
  if (footRule_) p.fillRect(QRectF(0, height() - 1, width(), 1), k.line);
}

QWidget* CardBox(QWidget* child, QString title, QString subtitle, QWidget* trailing, double padding) {
  auto* box = new Framed;
  auto* l = new QVBoxLayout(box);
  const int pad = static_cast<int>(std::lround(padding));
  l->setContentsMargins(pad, pad, pad, pad);
  l->setSpacing(10);
  // A trailing widget alone also opens the header row; the title label, empty then, stretches and
  // pushes it to the right.
  if (!title.isEmpty() || trailing != nullptr) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new Label(tnAsciiUpper(title), [](const TnTokens& k) {
      TnTextStyle s = k.text(10.5, {.color = k.ink3, .height = 1.2, .spacing = 0.6, .w = 600});
      return s;
    }, false), 1);
    if (trailing != nullptr) row->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    l->addLayout(row);
  }
  if (!subtitle.isEmpty())
    l->addWidget(new Label(subtitle, [](const TnTokens& k) { return k.text(12, {.color = k.ink2}); }));
  if (child != nullptr) l->addWidget(child);
  return box;
}

TnButton* Btn(QString label, std::function<void()> onPressed, bool primary, bool danger,
              std::optional<TnIconData> icon) {
  // With both flags set, primary wins.
  const TnButtonKind kind = primary ? TnButtonKind::primary : danger ? TnButtonKind::danger : TnButtonKind::secondary;
  auto* b = new TnButton({.label = label, .onPressed = std::move(onPressed), .icon = std::move(icon), .kind = kind});
  b->setAccessibleName(label);
  return b;
}

// The returned layout must be added to one of the caller's. The click handler watches the given
// widget through a QPointer, so a click after its deletion does nothing.
QHBoxLayout* GoToDataRow(QWidget* from) {
  QPointer<QWidget> self(from);
  auto* row = new QHBoxLayout;
  row->addWidget(Btn(
      QStringLiteral("Go to Data"),
      [self] {
        if (self) tn::app::Shell::go(self, "Data");
      },
      true));
  row->addStretch(1);
  return row;
}

TnTone noteTone(std::string_view tone) {
  if (tone == "ok") return TnTone::ok;
  if (tone == "warn") return TnTone::warn;
  if (tone == "bad") return TnTone::bad;
  return TnTone::neutral;
}

// "acc" exists for badges only; in a note the same word falls through to neutral.
TnTone badgeTone(std::string_view tone) { return tone == "acc" ? TnTone::accent : noteTone(tone); }

QWidget* Note(QString text, std::string_view tone) {
  auto* n = new TnNote({.text = text, .tone = noteTone(tone)});
  n->setAccessibleName(text);
  n->setProperty("tnTone", QString::fromUtf8(tone.data(), static_cast<qsizetype>(tone.size())));
  return n;
}

QWidget* Badge(QString text, std::string_view tone) {
  auto* b = new TnBadge({.text = text, .tone = badgeTone(tone)});
  b->setAccessibleName(text);
  b->setProperty("tnTone", QString::fromUtf8(tone.data(), static_cast<qsizetype>(tone.size())));
  return b;
}

QWidget* Stat(QString label, QString value) {
  auto* box = new Framed;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(10, 10, 10, 10);
  l->setSpacing(4);
  l->addWidget(new Label(tnAsciiUpper(label), [](const TnTokens& k) {
    return k.text(10, {.color = k.ink3, .height = 1.2, .spacing = 0.5, .w = 500});
  }, false));
  l->addWidget(new Label(value, [](const TnTokens& k) { return k.mono(15, k.ink, 1.25, 500); }, false));
  return box;
}

// The button is made first and gets its handler through setProps, since the handler has to point
// back to it. setProps is given the icon, tooltip and size again.
QWidget* WhatIsThis(QString title, QString text) {
  auto* button = new TnIconButton({.icon = TnIcons::help, .tooltip = title, .size = 16});
  QPointer<TnIconButton> self(button);
  button->setProps({.icon = TnIcons::help,
                    .tooltip = title,
                    .onPressed =
                        [self, title, text] {
                          if (self == nullptr) return;
                          TnOverlay* ov = TnOverlay::find(self);
                          if (ov == nullptr) return;
                          // The dismiss callback must delete the barrier, which exists only after
                          // addBarrier returns; both share this holder, filled at the end of the
                          // handler.
                          auto holder = std::make_shared<QPointer<QWidget>>();
                          QWidget* barrier = ov->addBarrier(Qt::transparent, false, [holder] {
                            if (*holder) (*holder)->deleteLater();
                          });
                          auto* card = new TnOverlayCard(barrier);
                          auto* l = new QVBoxLayout(card);
                          l->setContentsMargins(14, 12, 14, 14);
                          l->setSpacing(6);
                          l->addWidget(new Label(title, [](const TnTokens& k) { return k.h2(); }));
                          l->addWidget(new Label(text, [](const TnTokens& k) { return k.text(12.5, {.color = k.ink2}); }));
                          const int w = 360;
                          card->setFixedWidth(w);
                          card->adjustSize();
                          card->resize(w, card->heightForWidth(w) > 0 ? card->heightForWidth(w) : card->sizeHint().height());
                          const QPoint at = ov->toLayer(tnMapToRoot(self, QPoint(0, self->height() + 4), ov->root()));
                          const QRect area = ov->layerRect();
                          // Keeps 8 pixels to the edges of the layer. The inner max stops the
                          // upper bound from falling below 8, which std::clamp does not allow: a
                          // layer 300 wide gives 300 - 360 - 8 = -68, so 8 is used.
                          card->move(std::clamp(at.x(), 8, std::max(8, area.width() - w - 8)),
                                     std::clamp(at.y(), 8, std::max(8, area.height() - card->height() - 8)));
                          card->show();
                          *holder = barrier;
                        },
                    .size = 16});
  return button;
}

}  // namespace tn::desk
