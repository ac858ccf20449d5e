// Labels and text lines whose font and colour follow the tokens in force when they paint.
#pragma once

#include <QLabel>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cmath>
#include <utility>

#include "tn_design_system/tokens.h"

namespace tn::detail {

// A label whose font and colour follow the tokens in force when it paints.
class ThemedLabel : public QLabel {
 public:
  ThemedLabel(QWidget* parent, const QString& text, TnStyleFn style)
      : QLabel(text, parent), style_(std::move(style)) {
    setFont(style_(TnTokens::of(parent)).font());
    setTextFormat(Qt::PlainText);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const TnTextStyle s = style_(TnTokens::of(this));
    if (palette().color(QPalette::WindowText) != s.color) {
      QPalette pal = palette();
      pal.setColor(QPalette::WindowText, s.color);
      pal.setColor(QPalette::Text, s.color);
      setPalette(pal);
    }
    QLabel::paintEvent(e);
  }

 private:
  TnStyleFn style_;
};

inline QLabel* styledLabel(QWidget* parent, const QString& text, TnStyleFn style, bool wrap) {
  auto* l = new ThemedLabel(parent, text, std::move(style));
  l->setWordWrap(wrap);
  return l;
}

// Painted text that wraps at word boundaries, in a style taken from the tokens in force when it paints. Its
// natural width is that of its longest line; its height follows from the width it is given.
class Paragraph : public QWidget {
 public:
  Paragraph(QWidget* parent, QString text, TnStyleFn style, Qt::Alignment align = Qt::AlignLeft)
      : QWidget(parent), text_(std::move(text)), style_(std::move(style)), align_(align) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    const TnTextStyle s = style_(TnTokens::of(this));
    return static_cast<int>(std::ceil(tnWrapLines(s, text_, w).size() * tnLineBox(s).height));
  }
  QSize sizeHint() const override {
    const int w = static_cast<int>(std::ceil(tnNaturalWidth(style_(TnTokens::of(this)), text_))) + 1;
    return {w, heightForWidth(w)};
  }
  QSize minimumSizeHint() const override { return {0, heightForWidth(QWIDGETSIZE_MAX)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTextStyle s = style_(TnTokens::of(this));
    const double lh = tnLineBox(s).height;
    const QStringList lines = tnWrapLines(s, text_, width());
    for (int i = 0; i < lines.size(); ++i)
      tnDrawText(p, s, QRectF(0, i * lh, width(), lh), lines[i], align_ | Qt::AlignVCenter, false);
  }

 private:
  QString text_;
  TnStyleFn style_;
  Qt::Alignment align_;
};

// A one-line painted text sized to its content.
class TextLine : public QWidget {
 public:
  TextLine(QWidget* parent, QString text, TnStyleFn style, bool elide = true)
      : QWidget(parent), text_(std::move(text)), style_(std::move(style)), elide_(elide) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const TnTextStyle s = style_(TnTokens::of(parent));  // sizes do not depend on the token set
    width_ = tnTextWidth(s, text_);
    setSizePolicy(elide ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(tnLineBox(s).height)));
    if (!elide) setFixedWidth(static_cast<int>(std::ceil(width_)));
  }
  QSize sizeHint() const override { return {static_cast<int>(std::ceil(width_)), height()}; }
  QSize minimumSizeHint() const override { return elide_ ? QSize(0, height()) : sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    tnDrawText(p, style_(TnTokens::of(this)), QRectF(rect()), text_);
  }

 private:
  QString text_;
  TnStyleFn style_;
  bool elide_;
  double width_;
};

// A control's caption in the label style.
class Caption : public QWidget {
 public:
  Caption(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    const TnTokens& t = TnTokens::of(this);
    setFixedHeight(static_cast<int>(std::ceil(tnLineBox(style(t)).height)));
    setMinimumWidth(static_cast<int>(std::ceil(tnTextWidth(style(t), text_))));
  }
  TnTextStyle style(const TnTokens& t) const { return t.text(12, {.color = t.ink2, .w = 500}); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    tnDrawText(p, style(TnTokens::of(this)), QRectF(rect()), text_);
  }

 private:
  QString text_;
};

}  // namespace tn::detail
