// Buttons: the labelled button of four kinds and the icon-only button.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/tokens.h"

// Two clickable controls built on TnHover, which supplies their pointer, press and focus state and
// the hoverStateChanged hook they override. Each keeps one Props value that setProps replaces
// whole.
class TnTween;

class TnButton : public TnHover {
  Q_OBJECT
 public:
  struct Props {
    QString label = {};
    std::function<void()> onPressed = {};
    std::optional<TnIconData> icon = {};
    TnButtonKind kind = TnButtonKind::secondary;
    bool busy = false;
    bool small = false;
    bool expand = false;
  };
  explicit TnButton(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  // Refers to the live member, so a later setProps changes what the reference shows; copy it to
  // keep old values.
  const Props& props() const { return props_; }
  QSize sizeHint() const override;
  // Same as the preferred size, so layouts do not squeeze the button below it.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void hoverStateChanged() override;

 private:
  void apply();
  Props props_;
  TnTween* hoverT_;
  // Null until a spinner exists.
  QWidget* spinner_ = nullptr;
};

class TnIconButton : public TnHover {
  Q_OBJECT
 public:
  struct Props {
    TnIconData icon = {};
    QString tooltip = {};
    std::function<void()> onPressed = {};
    double size = 24;
  };
  explicit TnIconButton(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  // Holds no tween, unlike TnButton, so a state change just schedules a repaint.
  void hoverStateChanged() override { update(); }

 private:
  Props props_;
};
