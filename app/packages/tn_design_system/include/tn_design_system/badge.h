// A small toned badge, with an optional dot.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include "tn_design_system/tokens.h"

// Paints a toned label from one Props value that setProps replaces whole, so a field the caller
// leaves out returns to its default.
class TnBadge : public QWidget {
 public:
  struct Props {
    QString text = {};
    TnTone tone = TnTone::neutral;
    bool dot = false;
  };
  explicit TnBadge(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
};
