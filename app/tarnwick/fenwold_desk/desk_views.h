// The small views every desk pane shares: the explanatory paragraph, the loading line, the pane frame, the
// sign tone in the theme's colours, plain-text labels, and the widgets a pane keeps across rebuilds.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fenwold_desk/model/desk_format.h"
#include "tn_core/json.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"

class QPainter;

namespace tn::fenwold {

// The last few heights a widget gave for a width. Layouts ask again for the same widths on every pass, and
// a widget of wrapped text lays its text out anew for each answer.
class HeightsByWidth {
 public:
  std::optional<int> find(int width) const {
    for (const auto& [w, h] : fits_)
      if (w == width) return h;
    return std::nullopt;
  }
  int put(int width, int height) {
    if (fits_.size() >= 16) fits_.erase(fits_.begin());
    fits_.emplace_back(width, height);
    return height;
  }
  void clear() { fits_.clear(); }

 private:
  std::vector<std::pair<int, int>> fits_;
};

// What a paragraph's text measures in its font: the size hints and the heights by width.
struct ParaFit {
  std::optional<QSize> hint, minimumHint;
  HeightsByWidth heights;
};

// A wrapping paragraph of server or desk text, always plain text. Its measures are shared by every
// paragraph of the same text, font and form, so a rebuilt pane does not lay its texts out again.
class Para : public QLabel {
 public:
  Para(const QString& text, TnStyleFn style, QWidget* parent = nullptr);
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void applyStyle();
  ParaFit& fit() const;
  TnStyleFn style_;
  mutable ParaFit* fit_ = nullptr;
  mutable unsigned fitGeneration_ = 0;
  mutable QString fitText_;
  mutable qint64 fitForm_ = 0;
};

// One line of plain text cut with an ellipsis when it does not fit; it reads its text to assistive technology.
class Line : public QWidget {
 public:
  Line(const QString& text, TnStyleFn style, Qt::Alignment align = Qt::AlignLeft, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  TnStyleFn style_;
  Qt::Alignment align_;
  mutable QSize hint_;     // the text and its style never change
  QString shown_;          // the text as cut for shownWidth_
  int shownWidth_ = -1;
};

// Draws one line of text in box, vertically centred, as QPainter::drawText does, from a layout kept by font
// and text (texts with breaks or tabs are drawn by the painter).
void drawLine(QPainter& p, const QRect& box, Qt::Alignment align, const QString& text);

QWidget* aboutView(const QString& text);
QWidget* loadingView();
// A titled panel holding child flush, with its actions and an optional badge, and 12 points below it.
QWidget* paneFrame(const QString& title, QWidget* child, std::vector<QWidget*> actions = {},
                   std::optional<QString> badge = {});
std::optional<QColor> toneColor(const TnTokens& t, DeskTone tone);
// A vertical stack with the given spacing and no margins.
QWidget* stack(std::vector<QWidget*> children, int spacing = 0);
QWidget* gap(int height);
// A metric strip whose figures are also its accessible description ("label: value (sub); …"), since the
// cells are painted.
QWidget* metricStrip(TnMetricStrip::Props props);

// Widgets that survive rebuilds under a key: use() gives the kept one (or makes it); after a rebuild, the
// widgets no key asked for are deleted. Kept widgets are parked before the old tree goes.
class Kept {
 public:
  explicit Kept(QWidget* owner);
  void park();    // before the old tree is deleted
  void sweep();   // after the new tree is built
  template <class W>
  W* use(const std::string& key, const std::function<W*()>& make) {
    used_.push_back(key);
    auto it = widgets_.find(key);
    if (it != widgets_.end() && it->second) {
      if (auto* w = dynamic_cast<W*>(it->second.data())) return w;
    }
    W* w = make();
    widgets_[key] = w;
    return w;
  }
  // A block that shows nothing but `input` (no kept widgets of its own inside): the kept one while the input
  // and the active token set are those of the last build, else made anew. A block made as null is not kept.
  QWidget* same(const std::string& key, const Json& input, const std::function<QWidget*()>& make);

 private:
  QWidget* park_;
  std::map<std::string, QPointer<QWidget>> widgets_;
  std::map<std::string, std::pair<Json, const TnTokens*>> inputs_;
  std::vector<std::string> used_;
};

}  // namespace tn::fenwold
