// The dropdown over typed values.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tn_design_system/callbacks.h"
#include "tn_design_system/choice_items.h"
#include "tn_design_system/hover.h"

namespace tn::detail {

// Puts a typed face on an index-based dropdown. TnSelect keeps the items and turns the current
// value into an index; SelectCore holds the labels, the index and the look, opens the menu and
// takes a callback for the chosen index, which TnSelect maps back to a T for onChanged. Both
// directions read the same props_, so setProps fills it before calling setCore.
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
  // -1 lies outside labels_, so it stands for no current label until setCore supplies an index.
  int current_ = -1;
  std::optional<QString> caption_;
  std::optional<double> width_;
  bool mono_ = false;
  std::function<void(int)> onChosen_;
  // QPointer turns null by itself when the menu widget is destroyed, so menu() then gives null
  // rather than a dangling pointer.
  QPointer<QWidget> menu_;
};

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
