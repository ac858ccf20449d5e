/*
 * Lays out the shared card from top to bottom: lockup, title, text, fields, note, main buttons,
 * text buttons. Builders add fields and buttons in reading order, and each focusable one is also
 * appended to a list that finish() turns into the tab chain, so finish() has to come last. The
 * note can be replaced at any time, as it has a slot of its own. Card texts look up their style
 * again when they paint or when their parent or palette changes.
 */
#include "auth/sign_in_card.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QShowEvent>

#include "tn_design_system/brand.h"
#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/note.h"
#include "tn_design_system/tokens.h"

namespace tn::app {

CardText::CardText(const QString& text, TnStyleFn style, QWidget* parent)
    : QLabel(text, parent), style_(std::move(style)) {
  // Card texts can contain a firm name or an e-mail address; plain text keeps markup in them from
  // being interpreted.
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAccessibleName(text);
  follow();
}

// Font and palette are set only when they differ. Setting them sends change events and asks for a
// repaint, both of which lead back here, so without the comparisons this would keep triggering
// itself.
void CardText::follow() {
  const TnTextStyle s = style_(TnTokens::of(this));
  if (font() != s.font()) setFont(s.font());
  if (palette().color(QPalette::WindowText) != s.color || palette().color(QPalette::Text) != s.color) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, s.color);
    pal.setColor(QPalette::Text, s.color);
    setPalette(pal);
  }
}

void CardText::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  // A new parent may bring another token set; the theme's palette change arrives here too.
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::PaletteChange) follow();
}

void CardText::paintEvent(QPaintEvent* e) {
  follow();
  QLabel::paintEvent(e);
}

SignInCard::SignInCard(const QString& title, const QString& text, QWidget* parent) : QWidget(parent) {
  setFixedWidth(400);
  setAttribute(Qt::WA_StyledBackground, false);
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(28, 28, 28, 28);
  body_->setSpacing(0);
  auto* lockup = new TnLockup({.caption = QStringLiteral("powered by Fenwold"), .scale = 1.15}, this);
  body_->addWidget(lockup, 0, Qt::AlignLeft);
  body_->addSpacing(20);
  auto* heading = new CardText(title, [](const TnTokens& t) { return t.h1().withColor(t.ink); }, this);
  heading->setObjectName(QStringLiteral("title"));
  body_->addWidget(heading);
  if (!text.isEmpty()) {
    body_->addSpacing(8);
    body_->addWidget(new CardText(text, [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }, this));
  }
  fieldsBox_ = new QVBoxLayout();
  fieldsBox_->setSpacing(12);
  body_->addSpacing(16);
  body_->addLayout(fieldsBox_);
  // The slot holds the place between fields and buttons. While hidden it takes no room, its 12 of
  // top margin included.
  noteSlot_ = new QWidget(this);
  auto* noteBox = new QVBoxLayout(noteSlot_);
  noteBox->setContentsMargins(0, 12, 0, 0);
  noteSlot_->hide();
  body_->addWidget(noteSlot_);
  body_->addSpacing(16);
}

TnField* SignInCard::addField(TnField::Props props) {
  auto* f = new TnField(std::move(props), this);
  fieldsBox_->addWidget(f);
  fields_.push_back(f);
  // The inner line edit is recorded, not the TnField around it, because it is the widget given the
  // focus.
  order_.push_back(f->lineEdit());
  return f;
}

void SignInCard::addWidget(QWidget* w, int spaceBefore) {
  w->setParent(this);
  // The layout already puts 12 between items, so only the difference is added: 18 adds 6, and 6
  // adds -6.
  if (spaceBefore != 12) fieldsBox_->addSpacing(spaceBefore - 12);
  fieldsBox_->addWidget(w);
  if (w->focusPolicy() != Qt::NoFocus) order_.push_back(w);
}

void SignInCard::setNote(const QString& text, TnTone tone) {
  QLayout* box = noteSlot_->layout();
  // takeAt hands the item over without deleting its widget, so both are deleted here; otherwise
  // old notes would stay behind as children of the slot.
  while (QLayoutItem* item = box->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (text.isEmpty()) {
    noteSlot_->hide();
    return;
  }
  auto* note = new TnNote({.text = text, .tone = tone}, noteSlot_);
  note->setAccessibleName(text);
  note->setObjectName(QStringLiteral("note"));
  box->addWidget(note);
  noteSlot_->show();
}

TnButton* SignInCard::addButton(const QString& label, TnButtonKind kind, std::function<void()> onPressed, bool busy) {
  // The row is created with its first button and lands at the end of the body at that moment. Main
  // buttons therefore have to be added before text buttons to sit above them.
  if (buttons_ == nullptr) {
    buttons_ = new QHBoxLayout();
    buttons_->setSpacing(8);
    body_->addLayout(buttons_);
  }
  auto* b = new TnButton({.label = label, .onPressed = std::move(onPressed), .kind = kind, .busy = busy}, this);
  b->setAccessibleName(label);
  buttons_->addWidget(b);
  order_.push_back(b);
  return b;
}

TnButton* SignInCard::addTextButton(const QString& label, std::function<void()> onPressed) {
  if (links_ == nullptr) {
    body_->addSpacing(10);
    links_ = new QHBoxLayout();
    links_->setSpacing(4);
    body_->addLayout(links_);
  }
  auto* b = new TnButton(
      {.label = label, .onPressed = std::move(onPressed), .kind = TnButtonKind::ghost, .small = true}, this);
  b->setAccessibleName(label);
  links_->addWidget(b);
  order_.push_back(b);
  return b;
}

void SignInCard::finish() {
  if (buttons_ != nullptr) buttons_->addStretch(1);
  if (links_ != nullptr) links_->addStretch(1);
  // Links neighbours pairwise: for e-mail, password and button it sets e-mail to password, then
  // password to button. A widget added afterwards is not in the chain.
  for (std::size_t i = 1; i < order_.size(); ++i) QWidget::setTabOrder(order_[i - 1], order_[i]);
}

// With a prefilled e-mail and an empty password the focus goes to the password. When no enabled
// field is empty the last field takes it, and a card without fields leaves the focus alone.
void SignInCard::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  for (TnField* f : fields_) {
    if (f->text().isEmpty() && f->isEnabled()) {
      f->lineEdit()->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  if (!fields_.empty()) fields_.back()->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void SignInCard::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(t.line2, 1));
  p.setBrush(t.bg);
  // A pen 1 wide is centred on its path, so the half-unit inset keeps the border inside the
  // widget: at width 400 the path runs from 0.5 to 399.5.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace tn::app
