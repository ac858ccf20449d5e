// The desk's small controls: thin functions over the design system with the names the desk screens use
// (T, CardBox, Btn, Seg, Note, Badge, Stat, WhatIsThis), and a wrapped text line they all share.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "tn_design_system/button.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/tokens.h"

class QHBoxLayout;

namespace tn::desk {

// The desk theme: the tokens in force for a widget, and the desk's text styles.
struct T {
  const TnTokens& k;
  static T of(const QWidget* w) { return T{TnTokens::of(w)}; }
  TnTextStyle text(double size, std::optional<QColor> color = {}, bool mono = false, int weight = 400) const;
};

// A text that wraps at word boundaries (or stays on one line, cut with "…"); its style is taken from the
// tokens in force when it paints.
class Label : public QWidget {
 public:
  Label(QString text, TnStyleFn style, bool wrap = true, QWidget* parent = nullptr);
  void setText(QString text);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrap_; }
  int heightForWidth(int w) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TnTextStyle style() const;
  QString text_;
  TnStyleFn style_;
  bool wrap_;
};

// A row of a desk list, tapped to select it: the selection tint, else the hover tint, and a rule at its foot
// when asked.
class ListRow : public TnHover {
 public:
  ListRow(bool selected, bool footRule);
  bool isSelected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool selected_;
  bool footRule_;
};

QWidget* CardBox(QWidget* child, QString title, QString subtitle = {}, QWidget* trailing = nullptr,
                 double padding = 18);
TnButton* Btn(QString label, std::function<void()> onPressed, bool primary = false, bool danger = false,
              std::optional<TnIconData> icon = {});
template <class V>
QWidget* Seg(std::vector<V> values, std::vector<QString> labels, V selected, std::function<void(V)> onChanged) {
  typename TnSegmented<V>::Props p;
  for (std::size_t i = 0; i < values.size() && i < labels.size(); ++i) p.options.push_back({values[i], labels[i]});
  p.value = selected;
  p.onChanged = [onChanged](const V& v) {
    if (onChanged) onChanged(v);
  };
  auto* seg = new TnSegmented<V>(std::move(p));
  // Each segment answers to its label (screen readers and the screenshot presses).
  for (int i = 0; i < seg->count(); ++i) seg->segment(i)->setAccessibleName(labels[static_cast<std::size_t>(i)]);
  return seg;
}
// For a screen with no data yet: a row with the primary "Go to Data" button at its left.
QHBoxLayout* GoToDataRow(QWidget* from);
// Tones by name: "ok", "warn", "bad"; badges also "acc"; anything else neutral.
TnTone noteTone(std::string_view tone);
TnTone badgeTone(std::string_view tone);
QWidget* Note(QString text, std::string_view tone);
QWidget* Badge(QString text, std::string_view tone);
QWidget* Stat(QString label, QString value);
QWidget* WhatIsThis(QString title, QString text);

}  // namespace tn::desk
