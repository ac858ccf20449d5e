// The check box with its label.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

#include "tn_design_system/hover.h"

// A labelled check box on top of TnHover, painted from a Props value that setProps replaces whole.
class TnTween;

class TnCheck : public TnHover {
  Q_OBJECT
 public:
  struct Props {
    bool value = false;
    std::function<void(bool)> onChanged = {};
    QString label = {};
  };
  explicit TnCheck(Props props, QWidget* parent = nullptr);
  const Props& props() const { return props_; }
  void setProps(Props props);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void hoverStateChanged() override;

 private:
  Props props_;
  TnTween* hoverT_;
  // Separate from hoverT_, so the check and the hover look can each be mid-animation at their own
  // progress.
  TnTween* checkT_;
};
