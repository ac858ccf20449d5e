/*
 * Switches one widget between a captioned chart and an empty text. Both show methods start with
 * clear(), which drops the caption and the empty view but keeps the plot, so that a plot already
 * on screen can take new props. The empty branches delete the plot themselves, and the next chart
 * then builds a fresh one.
 */
#include "smile_term.h"

#include <QVBoxLayout>

#include "desktop/app/desk_kit.h"
#include "tn_charts/plot_view.h"
#include "tn_charts_finance/options_charts.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"

namespace tn::workspace {

namespace {}  // namespace

SmileTermView::SmileTermView(QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(10, 6, 10, 6);
  l->setSpacing(4);
}

// Deleting a child widget also takes it out of the layout. The raw pointers must be nulled here,
// or the next clear() would delete them twice.
void SmileTermView::clear() {
  delete caption_;
  caption_ = nullptr;
  delete emptyView_;
  emptyView_ = nullptr;
  empty_.clear();
}

void SmileTermView::showSmile(const std::string& symbol, const Smile& s) {
  clear();
  if (s.empty) {
    empty_ = qs(*s.empty);
    // plot_ is a QPointer, so this delete also nulls it and the next non-empty show takes the
    // creating branch.
    delete plot_;
    emptyView_ = new TnEmpty(empty_);
    layout()->addWidget(emptyView_);
    return;
  }
  caption_ = new desk::Label(qs(symbol) + " · " + qs(s.mainLabel) +
                                 " · out-of-the-money σ by strike (ITM side dashed, neighbouring expiries faint)",
                             [](const TnTokens& t) { return t.small(); }, false);
  caption_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Inserted at index 0 because a kept plot is already in the layout; appending would put the
  // caption below it.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, caption_);
  std::vector<SmileCurve> curves;
  for (const SmilePoints& c : s.curves)
    curves.push_back({qs(c.label), c.strikes, c.vols, c.itmStrikes, c.itmVols, c.main});
  auto props = smileChart(this, std::move(curves), s.spot);
  if (plot_) {
    plot_->setProps(std::move(props));
  } else {
    plot_ = new TnPlotView(std::move(props));
    static_cast<QVBoxLayout*>(layout())->addWidget(plot_, 1);
  }
}

void SmileTermView::showTerm(const std::string& symbol, const Term& t) {
  clear();
  if (t.empty) {
    empty_ = qs(*t.empty);
    delete plot_;
    emptyView_ = new TnEmpty(empty_);
    layout()->addWidget(emptyView_);
    return;
  }
  caption_ = new desk::Label(qs(symbol) + " · at-the-money σ by days to expiry (mean of the two nearest strikes)",
                             [](const TnTokens& tk) { return tk.small(); }, false);
  caption_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, caption_);
  auto props = termChart(this, t.days, t.vols);
  if (plot_) {
    plot_->setProps(std::move(props));
  } else {
    plot_ = new TnPlotView(std::move(props));
    static_cast<QVBoxLayout*>(layout())->addWidget(plot_, 1);
  }
}

}  // namespace tn::workspace
