// Workspace panes with tabs and link chips, and the splitter between them.
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "tn_design_system/callbacks.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"

class TnStateSwitch;

class TnTween;

namespace tn::detail {
// In C++ a plain -1 % 6 is -1, which could not index a table; here -1 gives 5 and 7 gives 1.
int linkIndex(int link);  // modulo 6, non-negative
QString linkTooltip(std::optional<int> link);
std::optional<int> linkFromMenu(int value);  // any negative value: none
// A drag movement (dx, dy) of the splitter: the component along its axis, or none when it runs across.
std::optional<double> splitterAxisDelta(bool vertical, QPointF totalSincePress, QPointF step, bool started);

struct PaneTabSpec {
  QString label;
  TnIconData icon;
};

// Knows tabs only by position, which keeps the widget work out of the TnPane template; TnPane
// turns its typed values into these indices and back.
class PaneCore : public QWidget {
 public:
  PaneCore(QWidget* parent);
  void setCore(std::vector<PaneTabSpec> tabs, int selected, std::function<void(int)> onTab,
               std::optional<QString> title, std::optional<int> link,
               std::function<void(std::optional<int>)> onLink, std::vector<QWidget*> actions, QWidget* child,
               bool animate, QVariant key);
  QWidget* header() const { return header_; }
  QWidget* chip() const { return chip_; }
  std::vector<TnHover*> tabViews() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QPointer<QWidget> header_;
  QWidget* chip_ = nullptr;
  QPointer<QWidget> body_;
  TnStateSwitch* switch_ = nullptr;
  QWidget* cover_ = nullptr;
};
}  // namespace tn::detail

class TnLinkChip : public TnHover {
 public:
  struct Props {
    std::optional<int> link = {};
    std::function<void(std::optional<int>)> onLink = {};
  };
  explicit TnLinkChip(Props props, QWidget* parent = nullptr);
  QWidget* openMenu();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
};

template <typename T>
struct TnPaneTab {
  T value;
  QString label;
  TnIconData icon;
};

// T has to be copyable and comparable with ==, because setProps finds the selected tab by
// comparing values.
template <typename T>
class TnPane : public tn::detail::PaneCore {
 public:
  struct Props {
    std::vector<TnPaneTab<T>> tabs = {};
    std::optional<T> selected = {};
    std::function<void(const T&)> onTab = {};
    std::optional<QString> title = {};
    std::optional<int> link = {};
    std::function<void(std::optional<int>)> onLink = {};
    std::vector<QWidget*> actions = {};
    QWidget* child = nullptr;
    bool animate = true;
  };
  explicit TnPane(Props props, QWidget* parent = nullptr) : PaneCore(parent) { setProps(std::move(props)); }
  void setProps(Props props) {
    // Stored before anything else, since the loop and the tab callback below both read props_ and
    // not the argument.
    props_ = std::move(props);
    std::vector<tn::detail::PaneTabSpec> specs;
    // Stays -1 when nothing is selected or when the selected value matches no tab.
    int sel = -1;
    for (size_t i = 0; i < props_.tabs.size(); ++i) {
      specs.push_back({props_.tabs[i].label, props_.tabs[i].icon});
      // The loop does not stop at a match, so with duplicate values the last one wins: tabs a, b,
      // a with a selected give 2.
      if (props_.selected && props_.tabs[i].value == *props_.selected) sel = static_cast<int>(i);
    }
    std::function<void(int)> onTab;
    // Without a handler the core gets an empty function. The lambda looks the index up in props_
    // at the time of the call, so i must be a valid position in the tabs held then.
    if (props_.onTab)
      onTab = [this](int i) { tn::detail::invoke(props_.onTab, props_.tabs[static_cast<size_t>(i)].value); };
    // The last argument is the key: the tab index, or an invalid QVariant when nothing is
    // selected. A selected value that matches no tab still gives a valid key of -1.
    setCore(std::move(specs), sel, onTab, props_.title, props_.link, props_.onLink, props_.actions,
            props_.child, props_.animate, props_.selected ? QVariant(sel) : QVariant());
  }

 private:
  Props props_;
};

class TnSplitter : public QWidget {
 public:
  struct Props {
    bool vertical = false;
    std::function<void(double)> onDrag = {};
  };
  explicit TnSplitter(Props props, QWidget* parent = nullptr);
  // A drag counts too, so the splitter stays active when the pointer leaves it before the button
  // is released.
  bool active() const { return hovered_ || dragging_; }
  void setActiveForGallery(bool a);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QPointF pagePosition(const QMouseEvent* e) const;
  Props props_;
  bool hovered_ = false, dragging_ = false, pressed_ = false, refused_ = false;
  QPointF press_, last_;
  TnTween* lineT_;
};
