// Segmented controls and tabs over typed values.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "tn_design_system/callbacks.h"
#include "tn_design_system/choice_items.h"
#include "tn_design_system/hover.h"

// Splits a choice control into an untyped core and thin typed wrappers. SegmentedCore holds a row
// of Segment widgets and deals in labels and positions alone, while TnSegmented and TnTabs keep
// the typed options in props_ and translate both ways. A setProps call turns the value into an
// index for setCore; a chosen index comes back through the callback, is looked up in props_ and
// reaches onChanged as a T.
class TnTween;

class QWheelEvent;

namespace tn::detail {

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
  // Goes through at(), so an index outside 0..count()-1 throws std::out_of_range instead of
  // reading past the vector; a negative one converts to a huge size_t and throws as well.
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
}  // namespace tn::detail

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
    // Stored before setCore, because the labels, the index and the callback below all read props_
    // and the argument is empty-handed after the move.
    props_ = std::move(props);
    setCore(tn::detail::labelsOf(props_.options), tn::detail::indexOf(props_.options, props_.value),
            [this](int i) {
              // Copied out first, so the value outlives a handler that calls setProps and replaces
              // props_.options. With options {1, "1m"} and {5, "5m"}, index 1 gives 5.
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
    // The callback captures this and not the list, so an index is resolved against the tabs of the
    // latest setProps.
    setCore(tn::detail::labelsOf(props_.tabs), tn::detail::indexOf(props_.tabs, props_.value), [this](int i) {
      const T v = props_.tabs[static_cast<size_t>(i)].first;
      tn::detail::invokeCopy(props_.onChanged, v);
    });
  }

 private:
  Props props_;
};
