// Wrapped plain text in a style taken from the theme in force when it paints (server and user text never
// read as markup).
#pragma once

#include <QLabel>
#include <QPaintEvent>

#include "tn_design_system/tokens.h"

namespace tn::console {

class WrapText : public QLabel {
 public:
  WrapText(QString text, TnStyleFn style, QWidget* parent = nullptr) : QLabel(parent), style_(std::move(style)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
    setAccessibleName(text);
    setFont(style_(TnTokens::of(this)).font());
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const TnTextStyle s = style_(TnTokens::of(this));
    QPalette p = palette();
    if (p.color(QPalette::WindowText) != s.color) {
      p.setColor(QPalette::WindowText, s.color);
      setPalette(p);
    }
    QLabel::paintEvent(e);
  }

 private:
  TnStyleFn style_;
};

}  // namespace tn::console
