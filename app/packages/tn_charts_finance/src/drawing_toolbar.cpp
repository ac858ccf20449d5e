/*
 * Builds a wrapping row of tool buttons, a magnet check, colour swatches and two delete buttons
 * over one shared drawing layer. Control runs in a loop: a click calls a setter or a delete on the
 * layer, and the layer's changed signal runs refresh, which copies the layer's state back into the
 * controls. The tool buttons and swatches don't mark themselves on a click, so the layer stays the
 * one source of what is shown. The tool and swatch lists are filled in index order, and refresh
 * relies on that order.
 */
#include "tn_charts_finance/drawing_toolbar.h"

#include <QPainter>
#include <array>
#include <optional>

#include "tn_charts/theme.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn {

namespace {

// An empty kind stands for select mode, in which no drawing tool is armed.
struct ToolSpec {
  std::optional<TnDrawKind> kind;
  const char* label;
  const char* tooltip;
};

// The order here is the order on screen and also the index that refresh uses to pair each button
// with its kind.
const std::array<ToolSpec, 6> kTools = {{
    {std::nullopt, "Select", "Select and edit (Esc)"},
    {TnDrawKind::trend, "Trend", "Trend line: two clicks or a drag (double-click it to extend)"},
    {TnDrawKind::hline, "Level", "Horizontal level: one click"},
    {TnDrawKind::rect, "Box", "Rectangle: two corners"},
    {TnDrawKind::fib, "Fib", "Fibonacci retracement: from the swing start to its end"},
    {TnDrawKind::text, "Note", "Note: click where it goes"},
}};

// One tool button: accent while active, a line border and the secondary ink otherwise.
class ToolButton : public TnHover {
 public:
  ToolButton(QString label, QString tooltip, std::function<void()> onTap, QWidget* parent)
      : TnHover(parent), label_(std::move(label)) {
    // Both arguments are moved from here on, so later lines read label_ and not the label
    // parameter, which the initialiser list has already emptied into it.
    configureHover(std::move(onTap), std::move(tooltip), true);
    setAccessibleName(label_);
    setFixedHeight(24);
    const TnTokens& t = TnTokens::of(this);
    // The width is measured with the same text style that paintEvent draws with, plus 20 px of
    // room around the label. Rounding up keeps a fractional width from being cut: 31.2 + 20 gives
    // 52. It is measured once, at construction.
    setFixedWidth(static_cast<int>(std::ceil(tnTextWidth(textStyle(t), label_) + 20)));
  }
  void setActive(bool on) {
    // refresh calls this for every button on each change of the layer, so an unchanged state
    // returns before a repaint is asked for.
    if (on == active_) return;
    active_ = on;
    update();
  }
  bool active() const { return active_; }

 protected:
  void hoverStateChanged() override { update(); }
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset centres the 1-px pen inside the widget, so the border isn't clipped at
    // the edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent, border = t.line, ink = t.ink2;
    // Active wins over hover: an active button keeps its accent look under the pointer.
    if (active_) {
      fill = t.accentSoft();
      border = TnTokens::alpha(t.accent, 0.5);
      ink = t.accent;
    } else if (h()) {
      fill = t.raisedBg;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 3, 3);
    tnDrawText(p, textStyle(t).withColor(ink), QRectF(rect()), label_, Qt::AlignCenter, false);
  }

 private:
  // Shared by measuring and painting; a change here moves both together, so the label still fits
  // the fixed width.
  static TnTextStyle textStyle(const TnTokens& t) { return t.text(11.5, {.height = 1.0, .w = 500}); }
  QString label_;
  bool active_ = false;
};

// A 16-px disc in one palette colour; the current colour has a ring in the ink colour.
class Swatch : public TnHover {
 public:
  Swatch(int index, std::function<void()> onTap, QWidget* parent) : TnHover(parent), index_(index) {
    configureHover(std::move(onTap), QStringLiteral("Colour"), true);
    // The spoken number counts from one, while index_ counts from zero.
    setAccessibleName(QStringLiteral("Colour %1").arg(index + 1));
    setFixedSize(16, 16);
  }
  void setCurrent(bool on) {
    if (on == current_) return;
    current_ = on;
    update();
  }
  bool current() const { return current_; }

 protected:
  void hoverStateChanged() override { update(); }
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    const TnChartTheme& theme = TnChartTheme::forTokens(t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // The index wraps through paletteIndex, so a palette shorter than the row repeats its colours:
    // with 4 colours, swatch 5 shows colour 1.
    p.setBrush(theme.palette[static_cast<size_t>(paletteIndex(index_, static_cast<int>(theme.palette.size())))]);
    // The current disc shrinks from 15 px to 11 px to make room for the ring. The ring's 1.5-px
    // pen covers the outer 1.5 px and the disc starts at 2.5 px, which leaves a 1-px gap between
    // them.
    p.drawEllipse(QRectF(rect()).adjusted(current_ ? 2.5 : 0.5, current_ ? 2.5 : 0.5, current_ ? -2.5 : -0.5,
                                          current_ ? -2.5 : -0.5));
    if (current_) {
      p.setPen(QPen(t.ink, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
  }

 private:
  int index_;
  bool current_ = false;
};

// A spacer that goes into the wrap like any other item; the parent widget owns it.
QWidget* gap(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setFixedSize(6, 1);
  return w;
}

}  // namespace

TnDrawingToolbar::TnDrawingToolbar(std::shared_ptr<TnDrawingLayer> layer, QWidget* parent)
    : QWidget(parent), layer_(std::move(layer)) {
  setObjectName(QStringLiteral("tnDrawingToolbar"));
  auto* wrap = new TnWrap(this, 4, 4, TnWrap::RunAlign::center);
  // The callbacks below capture this raw pointer. It stays valid for them because layer_ shares
  // ownership of the layer for the toolbar's lifetime.
  TnDrawingLayer* l = layer_.get();
  for (const ToolSpec& spec : kTools) {
    // Copied to a local so that the lambda holds its own value. With Trend active, a click on
    // Trend sets no tool, while a click on Box sets rect.
    const std::optional<TnDrawKind> kind = spec.kind;
    auto* b = new ToolButton(QString::fromLatin1(spec.label), QString::fromLatin1(spec.tooltip),
                             [l, kind] {
                               // A second click on the active drawing tool returns to select mode.
                               l->setTool(kind && l->tool() == kind ? std::nullopt : kind);
                             },
                             this);
    // refresh casts these entries back to ToolButton without a check, so nothing else may be put
    // in this list.
    tools_.push_back(b);
    wrap->addWidget(b);
  }
  wrap->addWidget(gap(this));
  magnet_ = new TnCheck({.value = l->magnet(), .onChanged = [l](bool on) { l->setMagnet(on); },
                         .label = QStringLiteral("Magnet")},
                        this);
  wrap->addWidget(magnet_);
  wrap->addWidget(gap(this));
  for (int i = 0; i < 6; ++i) {
    auto* s = new Swatch(i, [l, i] { l->setColor(i); }, this);
    swatches_.push_back(s);
    wrap->addWidget(s);
  }
  wrap->addWidget(gap(this));
  // Delete and Clear all start without a handler; refresh supplies it according to what the layer
  // holds.
  delete_ = new TnButton({.label = QStringLiteral("Delete"), .kind = TnButtonKind::secondary}, this);
  wrap->addWidget(delete_);
  clear_ = new TnButton({.label = QStringLiteral("Clear all"), .kind = TnButtonKind::ghost}, this);
  wrap->addWidget(clear_);
  // The toolbar is the receiver, so Qt drops this connection when the toolbar is destroyed, even
  // if the layer lives on.
  connect(l, &TnDrawingLayer::changed, this, &TnDrawingToolbar::refresh);
  // The first call gives the controls their starting state without waiting for a change of the
  // layer. It must come after all of them have been created, since refresh uses each one.
  refresh();
}

void TnDrawingToolbar::refresh() {
  TnDrawingLayer* l = layer_.get();
  // Two empty optionals compare equal, so Select is the active button when the layer has no tool.
  for (size_t i = 0; i < kTools.size(); ++i) static_cast<ToolButton*>(tools_[i])->setActive(l->tool() == kTools[i].kind);
  // The props go in as a whole, so the label and the handler are given again along with the new
  // value.
  magnet_->setProps({.value = l->magnet(), .onChanged = [l](bool on) { l->setMagnet(on); },
                     .label = QStringLiteral("Magnet")});
  // The colour is compared unwrapped: a layer colour outside the row's indexes puts a ring on no
  // swatch.
  for (size_t i = 0; i < swatches_.size(); ++i)
    static_cast<Swatch*>(swatches_[i])->setCurrent(static_cast<int>(i) == l->color());
  // The handler is null while nothing is selected, and Clear all below does the same while the
  // layer has no drawings.
  delete_->setProps({.label = QStringLiteral("Delete"),
                     .onPressed = l->selected() ? std::function<void()>([l] { l->deleteSelected(); }) : nullptr,
                     .kind = TnButtonKind::secondary});
  clear_->setProps({.label = QStringLiteral("Clear all"),
                    .onPressed = l->drawings.empty() ? nullptr : std::function<void()>([l] { l->clearAll(); }),
                    .kind = TnButtonKind::ghost});
}

}  // namespace tn
