// The hover/press/focus wrapper that every clickable design-system control is built on.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

struct TnHoverState {
  bool hovered = false;
  bool pressed = false;
  bool focused = false;
};

// Pointer, press and keyboard-focus state of a clickable area. Enabled exactly when onTap is set.
class TnHover : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    std::function<void(TnHover& self, bool hovered, bool pressed)> builder =
        {};  // called on every state change
    std::function<void()> onTap = {};
    QString tooltip = {};
    bool focusable = true;
  };
  explicit TnHover(QWidget* parent = nullptr);
  TnHover(Props props, QWidget* parent);
  void setProps(Props props);

  bool hovered() const;
  bool pressed() const;
  bool focused() const;
  bool enabled() const { return static_cast<bool>(onTap_); }
  // enabled and (hovered or focused)
  bool h() const { return enabled() && (hovered() || focused()); }

  // The gallery forces looks through this; none returns to the live state.
  void setStateOverride(std::optional<TnHoverState> s);
  // A child that fills the area (content drawn by others).
  void setContent(QWidget* content);

 signals:
  void stateChanged();

 protected:
  void configureHover(std::function<void()> onTap, QString tooltip, bool focusable);
  virtual void hoverStateChanged() {}
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void changed();
  void applyPolicy();
  std::function<void()> onTap_;
  std::function<void(TnHover&, bool, bool)> builder_;
  bool focusable_ = true;
  TnHoverState live_;
  std::optional<TnHoverState> override_;
  QWidget* content_ = nullptr;
};
