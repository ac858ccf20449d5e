// Interactive controls: the hover/press/focus wrapper, buttons, check box, key cap, text inputs and the three
// choice controls over typed values.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tn_design_system/icons.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"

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
  const Props& props() const { return props_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void hoverStateChanged() override;

 private:
  void apply();
  Props props_;
  TnTween* hoverT_;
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
  void hoverStateChanged() override { update(); }

 private:
  Props props_;
};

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
  TnTween* checkT_;
};

class TnKbd : public QWidget {
 public:
  explicit TnKbd(QString text, QWidget* parent = nullptr);
  void setText(QString t);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};

// A caption above a child.
class TnLabelled : public QWidget {
 public:
  TnLabelled(QString label, QWidget* child, QWidget* parent = nullptr);
};

enum class TnKeyboard { text, email, digits };

class TnField : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    QString label = {};
    std::optional<QString> help = {};
    std::optional<QString> hint = {};
    bool obscure = false;
    bool mono = false;
    bool autofocus = false;
    bool enabled = true;
    TnKeyboard keyboardType = TnKeyboard::text;
    std::function<void(const QString&)> onSubmitted = {};
    std::optional<int> maxLength = {};
  };
  explicit TnField(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  QSize sizeHint() const override { return {220, height()}; }
  QSize minimumSizeHint() const override { return {60, height()}; }
  // The text controller.
  QLineEdit* lineEdit() const { return edit_; }
  QString text() const;
  void setText(const QString& t);
  // The gallery shows the focused outline without keyboard focus.
  void setFocusLookForGallery(bool on);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
  bool focusLook_ = false;
  QWidget* frame_;
  QLineEdit* edit_;
};

class TnTextArea : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    std::optional<QString> label = {};
    int minLines = 8;
    int maxLines = 14;
    // Characters shown and editable at most (0: all). A longer text is shown up to its last line break
    // within the limit; the rest is kept, never laid out, and is part of text() until an edit replaces
    // everything shown.
    int shownLimit = 0;
  };
  explicit TnTextArea(Props props, QWidget* parent = nullptr);
  QPlainTextEdit* editor() const { return edit_; }
  // The whole text: what the editor shows and the kept rest.
  QString text() const { return tail_.isEmpty() ? edit_->toPlainText() : edit_->toPlainText() + tail_; }
  void setText(const QString& t);
  int boxHeight() const;
  // The kept rest of a text above shownLimit (empty when all of it is shown).
  const QString& hiddenText() const { return tail_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void relayout();
  void formatBlocks(int from, int to);
  void showRest();
  Props props_;
  QWidget* frame_;
  QPlainTextEdit* edit_;
  QWidget* rest_ = nullptr;  // the line saying how much is kept unshown
  QString tail_;
  bool formatting_ = false;          // this area's own format change, which changes the document too
  bool replacing_ = false;           // setText at work
  int dirtyFrom_ = 0, dirtyTo_ = 0;  // characters changed since the last layout (none when To < From)
};

namespace tn::detail {

// One row of a pop-up menu.
struct MenuRow {
  QString label;
  QColor color;
  std::optional<QColor> swatch = {};
  bool mono = false;
  double size = 12.5;  // text size of a row without mono
};
// Opens a menu as an overlay at `at` (root coordinates). onPick runs after the menu closed; dismissing calls
// nothing. Returns the menu widget, or none when the anchor has no overlay.
QWidget* showMenu(QWidget* anchor, QPoint at, double minWidth, std::vector<MenuRow> rows, int current,
                  std::function<void(int)> onPick);

class SelectCore : public TnHover {
  Q_OBJECT
 public:
  SelectCore(QWidget* parent);
  void setCore(QStringList labels, int current, std::optional<QString> caption, std::optional<double> width,
               bool mono, std::function<void(int)> onChosen);
  QSize sizeHint() const override;
  QWidget* openMenu();
  QWidget* menu() const { return menu_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void hoverStateChanged() override { update(); }

 private:
  QRectF boxRect() const;
  QStringList labels_;
  int current_ = -1;
  std::optional<QString> caption_;
  std::optional<double> width_;
  bool mono_ = false;
  std::function<void(int)> onChosen_;
  QPointer<QWidget> menu_;
};

class Segment : public TnHover {
 public:
  Segment(QWidget* parent, bool tab);
  void setSegment(QString label, bool selected, std::function<void()> onTap);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void hoverStateChanged() override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  bool tab_;
  QString label_;
  bool selected_ = false;
  TnTween* hoverT_;
  TnTween* selT_;
};

class SegmentedCore : public QWidget {
 public:
  SegmentedCore(QWidget* parent, bool tabs);
  void setCore(QStringList labels, int current, std::function<void(int)> onChosen);
  QSize sizeHint() const override;
  Segment* segment(int i) const { return segs_.at(i); }
  int count() const { return static_cast<int>(segs_.size()); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void wheelEvent(QWheelEvent*) override;

 private:
  void relayout();
  bool tabs_;
  std::vector<Segment*> segs_;
  QWidget* row_;
  int scroll_ = 0;

 public:
  void ensureVisible(Segment* s);
};

template <typename T>
int indexOf(const std::vector<std::pair<T, QString>>& items, const T& v) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].first == v) return static_cast<int>(i);
  }
  return -1;
}

template <typename T>
QStringList labelsOf(const std::vector<std::pair<T, QString>>& items) {
  QStringList l;
  for (const auto& it : items) l << it.second;
  return l;
}

}  // namespace tn::detail

template <typename T>
class TnSelect : public tn::detail::SelectCore {
 public:
  struct Props {
    std::vector<std::pair<T, QString>> items = {};
    T value = {};
    std::function<void(const T&)> onChanged = {};
    std::optional<QString> label = {};
    std::optional<double> width = {};
    bool mono = false;
  };
  explicit TnSelect(Props props, QWidget* parent = nullptr) : SelectCore(parent) {
    setProps(std::move(props));
  }
  const Props& props() const { return props_; }
  void setProps(Props props) {
    props_ = std::move(props);
    setCore(tn::detail::labelsOf(props_.items), tn::detail::indexOf(props_.items, props_.value), props_.label,
            props_.width, props_.mono, [this](int i) {
              const T v = props_.items[static_cast<size_t>(i)].first;
              tn::detail::invokeCopy(props_.onChanged, v);
            });
  }

 private:
  Props props_;
};

template <typename T>
class TnSegmented : public tn::detail::SegmentedCore {
 public:
  struct Props {
    std::vector<std::pair<T, QString>> options = {};
    T value = {};
    std::function<void(const T&)> onChanged = {};
  };
  explicit TnSegmented(Props props, QWidget* parent = nullptr) : SegmentedCore(parent, false) {
    setProps(std::move(props));
  }
  const Props& props() const { return props_; }
  void setProps(Props props) {
    props_ = std::move(props);
    setCore(tn::detail::labelsOf(props_.options), tn::detail::indexOf(props_.options, props_.value),
            [this](int i) {
              const T v = props_.options[static_cast<size_t>(i)].first;
              tn::detail::invokeCopy(props_.onChanged, v);
            });
  }

 private:
  Props props_;
};

template <typename T>
class TnTabs : public tn::detail::SegmentedCore {
 public:
  struct Props {
    std::vector<std::pair<T, QString>> tabs = {};
    T value = {};
    std::function<void(const T&)> onChanged = {};
  };
  explicit TnTabs(Props props, QWidget* parent = nullptr) : SegmentedCore(parent, true) {
    setProps(std::move(props));
  }
  void setProps(Props props) {
    props_ = std::move(props);
    setCore(tn::detail::labelsOf(props_.tabs), tn::detail::indexOf(props_.tabs, props_.value), [this](int i) {
      const T v = props_.tabs[static_cast<size_t>(i)].first;
      tn::detail::invokeCopy(props_.onChanged, v);
    });
  }

 private:
  Props props_;
};

// True when a wheel event carries Ctrl or Meta: design-system scroll views leave those to the zoom.
bool tnIsZoomWheel(const QWheelEvent* e);

// A scroll area that leaves Ctrl/Meta wheels to the zoom and paints no fill of its own (nor lets its content
// fill with the window colour).
class TnScrollArea : public QScrollArea {
 public:
  explicit TnScrollArea(QWidget* parent = nullptr);
  void setContent(QWidget* w);

 protected:
  void wheelEvent(QWheelEvent* e) override;
};
