/*
 * Shows a block of monospaced text in a bordered, scrolling box with a copy button over its
 * corner. shownText cuts long text to a limit and adds a note, fill spreads the result over one or
 * more labels, and resizeEvent measures those labels to set the height. The setText overloads run
 * that same chain, while the copy button is given the uncut text or a function that produces it.
 * The vectors pieces_ and pieceHeights_ run in parallel, with -1 marking a height that must be
 * measured again.
 */
#include "tn_design_system/code_block.h"

#include <QColor>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRectF>
#include <QResizeEvent>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "text_widgets.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/copy_button.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"
#include "zoom_wheel_scroll.h"

using tn::detail::ZoomWheelScroll;

using tn::detail::styledLabel;

TnCode::TnCode(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  scroll_ = new ZoomWheelScroll(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget;
  inner->setAutoFillBackground(false);
  auto* il = new QVBoxLayout(inner);
  il->setContentsMargins(12, 10, 36, 10);
  il->setSpacing(0);
  // The stretch stays last in the column; fill inserts its labels in front of it.
  il->addStretch(1);
  scroll_->setWidget(inner);
  fill(shownText());
  copy_ = new TnCopyButton({.text = props_.whole ? QString() : props_.text,
                            .label = QStringLiteral("Copy"),
                            .source = props_.whole},
                           this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  tnSetBackdrop(this, [this] {
    const TnTokens& tk = TnTokens::of(this);
    return tk.dark ? tk.bg : tk.hoverBg;
  });
}

namespace {
constexpr qsizetype kPieceChars = 8 * 1024;  // a text up to this long stays one piece
constexpr qsizetype kPieceLines = 128;

// The UTF-16 length of the longest prefix of `text` within `limit` UTF-8 bytes that ends between code
// points; the whole length when all of it fits. Reads only as far as the limit.
qsizetype utf8Prefix(const QString& text, qsizetype limit) {
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    const bool pair =
        QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
    // A surrogate pair takes four bytes for two units, and a lone surrogate counts as three. With
    // a limit of 4, "ab€" (1 + 1 + 3 bytes) is cut after "ab".
    const qsizetype n = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
    if (bytes + n > limit) return i;
    bytes += n;
    if (pair) ++i;
  }
  return text.size();
}
}  // namespace

QString TnCode::shownText() const {
  const QString& text = props_.text;
  // Cheap first test: a UTF-16 unit takes at most three UTF-8 bytes.
  const qsizetype length = props_.whole ? std::max(props_.wholeLength, text.size()) : text.size();
  // With a limit of 300, a text of 100 units passes without a scan. A limit of zero or less means
  // no limit.
  if (length == text.size() && (props_.shownLimit <= 0 || text.size() * 3 <= props_.shownLimit)) return text;
  const qsizetype keep = props_.shownLimit <= 0 ? text.size() : utf8Prefix(text, props_.shownLimit);
  if (keep == length) return text;
  const QString shown = text.left(keep);
  const QString digits = QString::number(length - shown.size());
  QString more;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one at index
    // 1 and one at index 4, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) more += QLatin1Char(',');
    more += digits[i];
  }
  return shown + QStringLiteral("\n… ") + more + QStringLiteral(" more characters; Copy takes all of it.");
}

void TnCode::setText(const QString& text) {
  // Equal text still goes through while a producer is set, because the producer has to be dropped.
  if (text == props_.text && !props_.whole) return;
  props_.text = text;
  props_.whole = nullptr;
  props_.wholeLength = 0;
  fill(shownText());
  copy_->setText(text);
  // Called directly because new text can need another height while the widget's size has not
  // changed. The handler doesn't read its event, so null will do.
  resizeEvent(nullptr);
}

void TnCode::setText(const QString& head, std::function<QString()> whole, qsizetype wholeLength) {
  props_.text = head;
  props_.whole = std::move(whole);
  props_.wholeLength = wholeLength;
  fill(shownText());
  if (props_.whole)
    copy_->setSource(props_.whole);
  else
    copy_->setText(head);
  resizeEvent(nullptr);
}

void TnCode::fill(const QString& shown) {
  QStringList parts;
  if (shown.size() <= kPieceChars) {
    parts << shown;
  } else {
    for (qsizetype from = 0;;) {
      // Starting one before the piece lets the first search begin at its first character. The loop
      // stops at the 128th line break or, with at negative, when no break is left and the rest
      // becomes the last piece.
      qsizetype at = from - 1, lines = 0;
      while (lines < kPieceLines && (at = shown.indexOf(QLatin1Char('\n'), at + 1)) >= 0) ++lines;
      if (at < 0) {
        parts << shown.mid(from);
        break;
      }
      parts << shown.mid(from, at - from);  // the break between two pieces is the boundary of their labels
      from = at + 1;
    }
  }
  auto* il = static_cast<QVBoxLayout*>(scroll_->widget()->layout());
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (static_cast<std::size_t>(i) < pieces_.size()) {
      // A label whose text is unchanged keeps its measured height, so text added at the end
      // touches only the last pieces.
      if (pieces_[i]->text() != parts[i]) {
        pieces_[i]->setText(parts[i]);
        pieceHeights_[i] = -1;
      }
      continue;
    }
    QLabel* piece = styledLabel(
        scroll_->widget(), parts[i],
        [](const TnTokens& k) {
          return k.mono(11.5, k.dark ? QColor(0xC9, 0xD1, 0xDC) : QColor(0x1F, 0x26, 0x30), 1.55);
        },
        true);
    piece->setTextInteractionFlags(Qt::TextSelectableByMouse);
    piece->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    il->insertWidget(static_cast<int>(i), piece);
    pieces_.push_back(piece);
    pieceHeights_.push_back(-1);
  }
  while (pieces_.size() > static_cast<std::size_t>(parts.size())) {
    // Deleting a label also takes it out of the layout.
    delete pieces_.back();
    pieces_.pop_back();
    pieceHeights_.pop_back();
  }
}

void TnCode::resizeEvent(QResizeEvent*) {
  QWidget* inner = scroll_->widget();
  // One pixel on each side belongs to the border drawn by paintEvent.
  const int w = std::max(0, width() - 2);
  int contentH = 0;
  if (pieces_.size() == 1) {
    contentH = inner->layout()->heightForWidth(w);
  } else {
    // The column's height is its margins and its pieces' heights; only changed pieces are measured again.
    const QMargins m = inner->layout()->contentsMargins();
    // Heights depend on wrapping, so a new width voids all of them.
    if (w != pieceWidth_) std::fill(pieceHeights_.begin(), pieceHeights_.end(), -1);
    pieceWidth_ = w;
    contentH = m.top() + m.bottom();
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (pieceHeights_[i] < 0)
        pieceHeights_[i] = pieces_[i]->heightForWidth(std::max(0, w - m.left() - m.right()));
      contentH += pieceHeights_[i];
    }
  }
  // Content above maxHeight scrolls inside the box instead of growing it.
  const int h = std::min(static_cast<int>(props_.maxHeight), contentH + 2);
  // Setting the height can bring on another resize event; the comparison lets that end.
  if (height() != h) setFixedHeight(h);
  scroll_->setGeometry(1, 1, width() - 2, height() - 2);
  copy_->move(width() - 4 - copy_->width(), 4);
  // Keeps the button above the scroll area it overlaps.
  copy_->raise();
}

void TnCode::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  tnPaintBox(p, QRectF(rect()), 3, t.dark ? t.bg : t.hoverBg, t.line);
}
