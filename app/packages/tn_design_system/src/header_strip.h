// The shaded strip with a bottom rule behind the title row of a panel or a pane.
#pragma once

#include <QPainter>
#include <QWidget>

#include "tn_design_system/tokens.h"

namespace tn::detail {

class HeaderStrip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.fillRect(rect(), t.hoverBg);
    p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
  }
};

}  // namespace tn::detail
