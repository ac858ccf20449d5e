/*
 * Draws exposure by strike for one underlying, with its toolbar, key figures and footnote, and
 * adds the zero-gamma flip when the engine delivers it. rebuild computes the model at once and
 * queues updateFlip, which sends a grid request and calls rebuild again with the answer. flipKey_
 * names the inputs last taken up; it keeps that circle from running on and sorts out answers that
 * arrive too late. model_ is shared by the drawing, the hover rows and the flip request, so
 * rebuild must have filled it first.
 */
#include "desktop/screens/exposure/strike_plot.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/next_turn.h"
#include "app/scope.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/screens/desk_log.h"
#include "desktop/screens/desk_scope.h"
#include "desktop/screens/drop_later.h"
#include "desktop/screens/exposure/zero_gamma.h"
#include "desktop/screens/failure_text.h"
#include "tn_api/context_future.h"
#include "tn_charts_finance/options_charts.h"
#include "tn_charts_finance/options_formats.h"
#include "tn_core/format.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/select.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/toolbar.h"
#include "tn_design_system/wrap_layout.h"
#include "tn_engine/engine_error.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/worker.h"

namespace tn::desk {

namespace {

// A tone without a case of its own gets the plain ink colour.
QColor toneColor(const TnTokens& k, RowTone t) {
  switch (t) {
    case RowTone::ok:
      return k.ok;
    case RowTone::bad:
      return k.bad;
    case RowTone::accent:
      return k.accent;
    case RowTone::ink2:
      return k.ink2;
    case RowTone::ink3:
      return k.ink3;
  }
  return k.ink;
}

QWidget* wrapRow(const std::vector<QWidget*>& children) {
  auto* row = new QWidget;
  auto* wrap = new TnWrap(row, 8, 8, TnWrap::RunAlign::center);
  for (QWidget* c : children) wrap->addWidget(c);
  return row;
}

}  // namespace

// The plot and footnote are made once and kept, while rebuild puts the toolbar block or a note
// above them at index 0. Both must exist before the first build, which shows or hides them.
StrikePlot::StrikePlot(std::shared_ptr<const Dataset> dataset, std::string underlying,
                       std::function<void(double)> onOpen, QWidget* parent)
    : QWidget(parent),
      dataset_(std::move(dataset)),
      underlying_(std::move(underlying)),
      onOpen_(std::move(onOpen)) {
  setObjectName(QStringLiteral("tnStrikePlot"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(10);
  plot_ = new TnPlotView({.semanticLabel = QStringLiteral("Strike Plot")});
  plot_->setMinimumHeight(320);
  foot_ = new Label(
      {}, [](const TnTokens& k) { return k.text(10.5, {.color = k.ink3}); }, false);
  layout_->addWidget(plot_, 1);
  layout_->addWidget(foot_);
  tn::app::buildNowAndOnNextTurn(this);
}

void StrikePlot::setDataset(std::shared_ptr<const Dataset> dataset) {
  dataset_ = std::move(dataset);
  rebuild();
}

// The flip is kept, because its key is made without the lens and the value on show still applies.
void StrikePlot::setLens(std::string lens) {
  lens_ = std::move(lens);
  rebuild();
}

// Clearing flip_ takes the old level off the plot at once. Clearing flipKey_ makes updateFlip ask
// again and lets an answer still under way for the old expiry be recognised as outdated.
void StrikePlot::setExpiry(std::optional<std::string> expiry) {
  expiry_ = std::move(expiry);
  flip_.reset();
  flipKey_.reset();
  rebuild();
}

// The flip depends on the assumed side, so value and key are dropped here just as for a new
// expiry.
void StrikePlot::setPositioning(Positioning p) {
  positioning_ = p;
  flip_.reset();
  flipKey_.reset();
  rebuild();
}

// A root that was set wins over the desk's folder. If the folder cannot be determined the path is
// empty, which rebuild reads as having no earlier days, so the plot still appears without them.
std::filesystem::path StrikePlot::recordingsRoot() const {
  if (root_) return *root_;
  try {
    return deskPath("recordings");
  } catch (const std::exception&) {
    return {};
  }
}

TnEngine* StrikePlot::engine() {
  return deskEngine(this, engineOverride_);
}

// Computes the model first, since everything after it reads from it: the toolbar, the figures, the
// plot and the footnote. The toolbar block is made anew on each pass, while the plot view only
// receives new props.
void StrikePlot::rebuild() {
  TnEngine* engine = this->engine();
  GexCalc* calc = engine != nullptr ? &engine->exposure() : nullptr;
  if (calc == nullptr) {
    // Without an engine the exposure is computed by a calculator of the widget's own, made on
    // first need and then reused. Only the flip has to do without, as it needs an engine's grid.
    if (!ownCalc_) ownCalc_ = std::make_unique<GexCalc>();
    calc = ownCalc_.get();
  }
  const TnTokens& k = TnTokens::of(this);
  dropLater(layout_, top_);
  dropLater(layout_, note_);
  if (dataset_ == nullptr) return;
  // The view points into expiry_, so expiry_ must not be changed while it is in use in this call.
  const std::optional<std::string_view> expiry =
      expiry_ ? std::optional<std::string_view>(*expiry_) : std::nullopt;

  std::string failure;
  try {
    std::vector<EarlierDayRows> none;
    // Earlier days are read for these three lenses only. For the others root stays empty, and the
    // model receives the empty list without any recordings being looked up.
    const bool withDays = lens_ == "gex" || lens_ == "oi" || lens_ == "netoi";
    const std::filesystem::path root = withDays ? recordingsRoot() : std::filesystem::path();
    const std::vector<EarlierDayRows>& days = root.empty() ? none : earlier_.get(root, underlying_);
    model_ = StrikePlotModel::compute(*dataset_, underlying_, lens_, expiry, positioning_, *calc, days);
  } catch (const std::exception& e) {
    // Resets the model so that no figures of earlier inputs remain behind the error note.
    model_ = StrikePlotModel{};
    failure = failureText(e);
  }
  // An error and a chain without open interest both end here, told apart by the failure text,
  // which also picks the tone of the note. No flip request is queued in either case.
  if (!failure.empty() || model_.empty()) {
    note_ = Note(failure.empty() ? QString::fromUtf8(kNoOpenInterest)
                                 : QString::fromStdString("The exposure could not be computed: " + failure),
                 failure.empty() ? "warn" : "bad");
    layout_->insertWidget(0, note_);
    plot_->hide();
    foot_->hide();
    return;
  }
  plot_->show();
  foot_->show();

  // Toolbar.
  QPointer<StrikePlot> self(this);
  std::vector<std::string> lensKeys;
  std::vector<QString> lensLabels;
  for (const Lens& l : kStrikeLenses) {
    lensKeys.emplace_back(l.key);
    lensLabels.push_back(QString::fromUtf8(l.label.data(), static_cast<int>(l.label.size())));
  }
  // The empty string stands for all expiries, because the select needs a value for each item.
  // onChanged turns it back into no expiry, and value_or does the reverse for the current choice.
  std::vector<std::pair<std::string, QString>> expiryItems{{"", QStringLiteral("All expiries")}};
  for (const std::string& e : dataset_->expiries(underlying_))
    expiryItems.emplace_back(e, QString::fromStdString(e));
  auto* expirySelect = new TnSelect<std::string>(
      {.items = expiryItems, .value = expiry_.value_or(""), .onChanged = [self](const std::string& v) {
         if (!self) return;
         self->setExpiry(v.empty() ? std::nullopt : std::optional<std::string>(v));
       }});
  bool own = false;
  // Looks only at the contracts in the model's set, so dealer positions on rows outside it do not
  // bring up the third choice.
  for (std::size_t i : model_.set) own |= dataset_->quotes()[i].dealerPos.has_value();
  QWidget* toolbar = wrapRow({new TnToolLabel(QStringLiteral("Lens")),
                              Seg<std::string>(lensKeys, lensLabels, lens_,
                                               [self](const std::string& v) {
                                                 if (self) self->setLens(v);
                                               }),
                              expirySelect, new TnToolLabel(QStringLiteral("Dealers")),
                              PositioningBar(
                                  positioning_,
                                  [self](Positioning p) {
                                    if (self) self->setPositioning(p);
                                  },
                                  own),
                              WhatIsThis(QStringLiteral("Strike Plot"), QString::fromUtf8(kStrikePlotHelp))});

  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  std::vector<TnMetric> metrics{
      {.label = QStringLiteral("Net GEX per 1%"),
       .value = q(money(model_.total)),
       .color = q(money(model_.total)).startsWith(QChar(0x2212)) ? k.bad : k.accent},
      {.label = QStringLiteral("Zero-gamma flip"),
       .value = flip_ ? q(fmtNum(*flip_, 2)) : QStringLiteral("\u2026"),
       .sub = QString::fromUtf8(kFlipDefinition),
       .tooltip = QString::fromUtf8(kFlipDefinitionLong),
       .color = k.warn},
      {.label = QStringLiteral("Call wall"), .value = q(fmtNum(model_.callWall, 2)), .color = k.ok},
      {.label = QStringLiteral("Put wall"), .value = q(fmtNum(model_.putWall, 2)), .color = k.bad},
      {.label = QStringLiteral("Spot"), .value = q(fmtNum(model_.spot, 2))},
      {.label = QStringLiteral("Depends on positioning"),
       .value = q(model_.spreadText(positioning_)),
       .sub = QStringLiteral("Assumption: ") + description(positioning_),
       .color = k.warn}};
  auto* strip = new TnMetricStrip({.metrics = metrics, .cellWidth = 130});

  top_ = new QWidget;
  auto* tl = new QVBoxLayout(top_);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(10);
  tl->addWidget(toolbar);
  tl->addWidget(strip);
  layout_->insertWidget(0, top_);

  // The plot keeps its controller; new props on every rebuild.
  StrikePlotArgs a;
  a.strikes = model_.strikes;
  a.calls = model_.upper;
  a.puts = model_.lower;
  a.spot = model_.spot;
  a.callWall = model_.callWall;
  a.putWall = model_.putWall;
  a.zeroGamma = flip_;
  for (const auto& [day, values] : model_.earlier)
    a.previous.emplace_back(QString::fromStdString(day), values);
  a.label = QString::fromUtf8(strikeLensLabel(lens_).data(), static_cast<int>(strikeLensLabel(lens_).size()));
  // A pointer to the member, not a copy: rebuild assigns to model_ in place, so the address stays
  // valid for the widget's life. The hover function must test guard before it uses the pointer,
  // since the plot may hold the function longer.
  const StrikePlotModel* model = &model_;
  QPointer<StrikePlot> guard(this);
  a.rowsFor = [guard, model](int i) {
    std::vector<TnPlotRow> rows;
    if (!guard || i < 0) return rows;
    const TnTokens& tk = TnTokens::of(guard.data());
    for (const HoverRow& r : model->hoverRows(static_cast<std::size_t>(i)))
      rows.push_back(
          {QString::fromStdString(r.label), QString::fromStdString(r.value), toneColor(tk, r.tone)});
    return rows;
  };
  a.onPick = [guard](double strike) {
    // onOpen_ may be an empty function, and calling one would throw.
    if (guard && guard->onOpen_) guard->onOpen_(strike);
  };
  // A failure to draw is logged only, so the footnote is still written and the flip still
  // requested.
  try {
    plot_->setProps(strikePlot(this, std::move(a)));
  } catch (const std::exception& e) {
    qCWarning(lcDeskScreens) << "strike plot:" << e.what();
  }
  static_cast<Label*>(foot_)->setText(QString::fromStdString(model_.footnote(positioning_)));

  // Runs after this rebuild has returned. Each rebuild queues it, including the one made by the
  // flip's own answer, and the key test in updateFlip is what brings that to rest.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) self->updateFlip();
      },
      Qt::QueuedConnection);
}

// Works on the set and spot that the last rebuild left in model_, so the flip covers the same
// contracts as the bars.
void StrikePlot::updateFlip() {
  if (dataset_ == nullptr || model_.empty()) return;
  const std::optional<std::string_view> expiry =
      expiry_ ? std::optional<std::string_view>(*expiry_) : std::nullopt;
  const std::string key = flipKey(*dataset_, underlying_, expiry, positioning_);
  if (flipKey_ == key) return;
  // Noted before the request starts, so that rebuilds in the meantime do not send the same one
  // again.
  flipKey_ = key;
  TnEngine* engine = this->engine();
  if (engine == nullptr) return;
  std::optional<GridSpec> spec = flipSpec(*dataset_, model_.set, model_.spot, positioning_);
  if (!spec) return;
  // Copied before spec is moved away, because the answer is read against these prices.
  const std::vector<double> spots = spec->spots;
  ++flipRequests_;
  QFuture<GridResult> f;
  try {
    if (auto* ffi = dynamic_cast<FfiEngine*>(engine))
      f = batch::runGrid(ffi->libraryPath(), std::move(*spec));
    else
      f = engine->grid(std::move(*spec));
  } catch (const std::exception& e) {
    qCWarning(lcDeskScreens) << "zero-gamma flip:" << QString::fromStdString(failureText(e));
    return;
  }
  // key and spots are captured by value, as the members may describe other inputs by the time the
  // answer comes.
  f | tn::then(this, [this, key, spots](QFuture<GridResult> done) {
    try {
      const GridResult r = done.result();
      // After a switch from one expiry to another, two requests can be under way. Only the one
      // whose key still matches may set flip_, in whatever order they finish.
      if (flipKey_ != key) return;  // an answer for inputs no longer shown
      const auto it = r.find("gex");
      // The flip is sought in the first row of the gex grid, matched to spots by position. A
      // missing or empty grid gives no flip.
      flip_ = it != r.end() && !it->second.empty() ? computeFlip(spots, it->second.front()) : std::nullopt;
      // Brings the new level into the plot and the figures. The updateFlip this queues finds its
      // key unchanged and stops.
      rebuild();
    } catch (const std::exception& e) {
      // The flip is an extra, so its failure goes to the log and the plot stays as it is. flipKey_
      // keeps the key, so the same request is not repeated on the next rebuild.
      qCWarning(lcDeskScreens) << "zero-gamma flip:" << QString::fromStdString(failureText(e));
    }
  });
}

}  // namespace tn::desk
