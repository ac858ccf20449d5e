/*
 * Turns the results of a picked job into a fitted volatility surface and draws it. The picker
 * hands a future to picked(), which stores the table, settles the underlying and calls doFit();
 * that sends the same quotes for both models and stores one combined fit. refreshContent() then
 * draws from the state held, so changing the model or the expiry redraws without a new fit, while
 * changing the underlying fits again. generation_ is shared by picking and fitting, and an answer
 * that carries an older number is dropped.
 */
#include "screens/console/surface/surface_screen.h"

#include <QBoxLayout>
#include <QLayout>
#include <cmath>

#include "app/controller.h"
#include "app/stacks.h"
#include "desktop/studio/studio.h"
#include "platform/files.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/model/helpers.h"
#include "screens/console/workbench/result_view.h"
#include "screens/console/workbench/wrap_text.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/select.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::console {

namespace {

void clear(QLayout* l) {
  app::clearLayout(l);
}

using app::column;

QWidget* warnNote(const std::string& text) {
  auto* n = new TnNote({.text = q(text), .tone = TnTone::warn});
  n->setAccessibleName(q(text));
  return n;
}

}  // namespace

// Builds the whole result view anew from the fit and keeps no state; choices go back through
// onExpiry and onExport. When there are expiries, expiryIndex must lie in 0 to n - 1, which
// refreshContent() ensures by clamping. With none, the select and the smile chart are left empty.
QWidget* drawFit(const SurfaceFit& f, bool ssvi, int expiryIndex, QWidget* studio, std::function<void(int)> onExpiry,
                 std::function<void()> onExport) {
  const int n = static_cast<int>(f.exps.size());
  std::vector<QWidget*> top;
  for (QWidget* w : renderBlocks(studio, {surfaceFigures(f, ssvi)})) top.push_back(w);
  // Put in front of the figures, so the reader learns why the curves are missing before reaching
  // the charts. The per-expiry model never needs this note.
  if (ssvi && !ssviDrawable(f)) top.insert(top.begin(), warnNote("The SSVI answer lacks eta, gamma or rho; its curves cannot be drawn."));
  studio->setFixedHeight(460);
  auto* surfacePanel = new TnPanel({.title = "Surface",
                                    .subtitle = "σ over log-moneyness ln(K/F) and time to expiry. Drag to rotate.",
                                    .child = studio});
  auto* exportButton = new TnButton({.label = "Export fit (JSON)", .onPressed = std::move(onExport),
                                     .kind = TnButtonKind::ghost, .small = true});
  exportButton->setAccessibleName("Export fit (JSON)");
  std::vector<QWidget*> tables;
  for (const TableBlock& t : surfaceTables(f, ssvi)) tables.push_back(new DataTable2(t));
  auto* paramsPanel = new TnPanel({.title = "Parameters", .actions = {exportButton}, .child = column(tables, 10)});

  std::vector<std::pair<int, QString>> items;
  for (int j = 0; j < n; ++j) items.emplace_back(j, q(f.exps[j].label + " · T " + tnFixed(f.exps[j].meanT, 4)));
  auto* select = new TnSelect<int>({.items = std::move(items), .value = expiryIndex, .onChanged = [onExpiry](const int& j) { onExpiry(j); }});
  std::vector<TnXYSeries> smile;
  if (n > 0) {
    const SurfaceExpiry& e = f.exps[expiryIndex];
    TnXYSeries quotes{"Quotes", {}, true, false};
    for (std::size_t i = 0; i < e.k.size(); ++i) quotes.points.emplace_back(e.k[i], e.iv[i]);
    TnXYSeries model{ssvi ? "SSVI" : "SVI", {}, false, true};
    // front() and back() need at least one quote in the expiry, and they give the ends of the
    // smile only if k is in order.
    const double k0 = e.k.front(), k1 = e.k.back();
    for (int i = 0; i <= 80; ++i) {
      // 81 points at equal steps, both ends included: from -0.2 to 0.2 the step is 0.005, so i =
      // 20 gives -0.1 and i = 80 gives 0.2.
      const double k = k0 + (k1 - k0) * i / 80.0;
      const double iv = modelIv(f, ssvi, expiryIndex, k);
      // Points where the model has no finite value are left out, so an SSVI answer that cannot be
      // drawn still shows its quotes.
      if (std::isfinite(iv)) model.points.emplace_back(k, iv);
    }
    smile = {quotes, model};
  }
  auto* smileChart = new TnXYChart({.series = smile, .height = 220, .xLabel = "ln(K/F)", .percent = true});
  auto* smilePanel = new TnPanel({.title = "Smile", .child = column({select, smileChart}, 10)});
  TnXYSeries atm{"ATM", {}, true, true};
  for (int j = 0; j < n; ++j) {
    // At the money means K = F, so ln(K/F) is 0. Each expiry gives one point at its mean time, or
    // none if the model's σ is not finite there.
    const double iv = modelIv(f, ssvi, j, 0);
    if (std::isfinite(iv)) atm.points.emplace_back(f.exps[j].meanT, iv);
  }
  auto* termPanel = new TnPanel({.title = "Term structure", .subtitle = "At-the-money σ by expiry.",
                                 .child = new TnXYChart({.series = {atm}, .height = 180, .xLabel = "T (years)", .percent = true})});
  auto* foot = new WrapText("Fitted on the hosted engine; the 3-D view draws the same quotes.",
                            [](const TnTokens& t) { return t.text(11.5, {.color = t.ink3}); });
  auto* split = new TnSplit({.mainChildren = {surfacePanel, paramsPanel}, .sideChildren = {smilePanel, termPanel, foot},
                             .sideWidth = 400, .stackBelow = 1000});
  top.push_back(split);
  return column(top, 8);
}

SurfaceScreen::SurfaceScreen(app::AppController& app, std::optional<std::string> job, QWidget* parent)
    : QWidget(parent), app_(app), job_(std::move(job)) {
  setObjectName("tnConsoleSurface");
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  const QString title = "Volatility Surface Builder";
  const QString description =
      "Raw SVI per expiry and an arbitrage-free SSVI surface across expiries, fitted to the out-of-the-money σ in your file.";
  auto* header = new TnPageHeader({.title = title, .eyebrow = "Module", .description = description});
  header->setAccessibleName(title);
  // Both boxes keep their place for the life of the page; only what is inside them is replaced on
  // a refresh.
  controls_ = new QWidget;
  controlsRow_ = new QVBoxLayout(controls_);
  controlsRow_->setContentsMargins(0, 0, 0, 0);
  content_ = new QWidget;
  contentBox_ = new QVBoxLayout(content_);
  contentBox_->setContentsMargins(0, 0, 0, 0);
  // The picker last: what it reports lands in the boxes above.
  picker_ = new JobPicker(
      app_, [this](ResultsFuture f) { picked(std::move(f)); }, job_);
  auto* panelBody = new QWidget;
  auto* wrap = new TnWrap(panelBody, 16, 10, TnWrap::RunAlign::start);
  wrap->addWidget(picker_);
  wrap->addWidget(controls_);
  auto* page = new TnPage({header, new TnPanel({.child = panelBody}), content_});
  l->addWidget(page);
  refreshControls();
  refreshContent();
}

// Everything from the previous job is dropped at once, so the old surface is never shown under the
// new choice while its file loads. The underlying is kept on purpose, to be looked for in the new
// table.
void SurfaceScreen::picked(ResultsFuture f) {
  // The number is copied into the handlers below. If pick 1 is still loading when pick 2 starts,
  // generation_ is 2, and the late answer carrying 1 is ignored.
  const int gen = ++generation_;
  fit_.reset();
  failure_.reset();
  fitting_ = false;
  results_.reset();
  refreshControls();
  refreshContent();
  f | tn::then(this, [this, gen](const std::shared_ptr<const ResultsTable>& t) {
    if (gen != generation_) return;  // a later pick replaced this one
    results_ = t;
    const auto groups = groupChain(*t);
    bool known = false;
    // An underlying chosen earlier stays if the new table has it too; otherwise the first group is
    // taken. A table without groups leaves underlying_ unset, and doFit() then returns without a
    // request.
    for (const auto& g : groups) known = known || (underlying_ && g.underlying == *underlying_);
    if (!known)
      underlying_ = groups.empty() ? std::nullopt : std::optional<std::string>(groups.front().underlying);
    // Before doFit(), so the choice of underlying is on screen while the fit is running.
    refreshControls();
    doFit();
  }) | tn::onFailed(this, [this, gen](const std::exception& e) {
    if (gen != generation_) return;
    failure_ = failureText(e);
    refreshContent();
  });
}

void SurfaceScreen::setUnderlying(const std::string& u) {
  underlying_ = u;
  refreshControls();
  doFit();
}

// No request is needed here: the stored fit was built from both answers.
void SurfaceScreen::setModel(bool ssvi) {
  ssvi_ = ssvi;
  refreshControls();  // the model segments show the new model
  refreshContent();
}

// Takes any number, since refreshContent() brings it into range before it is used.
void SurfaceScreen::setExpiryIndex(int i) {
  expiryIndex_ = i;
  refreshContent();
}

// Starts a new fit and outdates the one before it. The old fit is cleared first, so the content
// shows either progress, a failure or the new fit.
void SurfaceScreen::doFit() {
  // Stands before the counter is raised: a call made while a job is still loading finds no
  // results_ and must not outdate that load.
  if (!results_ || !underlying_) return;
  const int gen = ++generation_;
  fit_.reset();
  failure_.reset();
  std::vector<SurfaceExpiry> exps;
  try {
    // This can throw on data that cannot be used, and then the reason is shown and nothing is
    // sent.
    exps = surfaceExpiries(*results_, *underlying_);
  } catch (const std::exception& e) {
    failure_ = failureText(e);
    refreshContent();
    return;
  }
  fitting_ = true;
  refreshContent();
  const Json body = surfaceRequest(exps);
  // Both calls are made before either answer is awaited, so the two fits can overlap instead of
  // running one after the other.
  QFuture<Json> svi = app_.api().hosted("v1/surface/svi", body);
  QFuture<Json> ssvi = app_.api().hosted("v1/surface/ssvi", body);
  svi |
      tn::then(this,
               [ssvi](const Json& a) mutable {
                 // Waits for the second answer and pairs it with the first. The lambda is mutable
                 // because then() is not a const member of the captured future. If either request
                 // fails, the failure passes by the next step and reaches onFailed.
                 return ssvi.then([a](const Json& b) { return std::make_pair(a, b); });
               }) |
      tn::unwrap() |
      tn::then(this,
               [this, gen, exps](const std::pair<Json, Json>& answers) {
                 // Comes before any member is touched: an outdated answer must not clear fitting_,
                 // which by then belongs to a newer fit.
                 if (gen != generation_) return;
                 fitting_ = false;
                 try {
                   fit_ = surfaceFit(exps, answers.first, answers.second);
                 } catch (const std::exception& e) {
                   failure_ = failureText(e);
                 }
                 refreshContent();
               }) |
      tn::onFailed(this, [this, gen](const std::exception& e) {
        if (gen != generation_) return;
        fitting_ = false;
        failure_ = failureText(e);
        refreshContent();
      });
}

// Rebuilds the row from results_, underlying_ and ssvi_, so these must be set before the call.
// Without results there is no underlying to choose and only the model switch is drawn.
void SurfaceScreen::refreshControls() {
  clear(controlsRow_);
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(16);
  if (results_) {
    std::vector<std::pair<std::string, QString>> items;
    for (const auto& g : groupChain(*results_)) items.emplace_back(g.underlying, q(g.underlying));
    l->addWidget(new TnSelect<std::string>({.items = std::move(items),
                                            .value = underlying_.value_or(""),
                                            .onChanged = [this](const std::string& u) {
                                              // Queued because setUnderlying() clears the row that
                                              // holds this select, which is still in the middle of
                                              // its callback.
                                              QMetaObject::invokeMethod(this, [this, u] { setUnderlying(u); }, Qt::QueuedConnection);
                                            },
                                            .label = QStringLiteral("Underlying")}));
  }
  auto* model = new TnSegmented<bool>({.options = {{true, "SSVI surface"}, {false, "SVI per expiry"}},
                                       .value = ssvi_,
                                       .onChanged = [this](const bool& v) {
                                         QMetaObject::invokeMethod(this, [this, v] { setModel(v); }, Qt::QueuedConnection);
                                       }});
  int i = 0;
  // Must stay in the same order as the options above: names are given to the hover children in the
  // order they are found. The test on i keeps further hover children from reading past the list.
  const QStringList labels = {"SSVI surface", "SVI per expiry"};
  for (QWidget* w : model->findChildren<QWidget*>())
    if (dynamic_cast<TnHover*>(w) && i < labels.size()) w->setAccessibleName(labels[i++]);
  auto* labelled = column({new TextLine("Model", [](const TnTokens& t) { return t.text(12, {.color = t.ink2, .w = 500}); }), model}, 6);
  l->addWidget(labelled);
  l->addStretch(1);
  controlsRow_->addWidget(row);
}

// The tests run from failure to progress to fit, and the first that holds decides what is shown.
// With none of them, as before the first results, the area stays blank.
void SurfaceScreen::refreshContent() {
  clear(contentBox_);
  contentBox_->addSpacing(8);
  if (failure_) {
    contentBox_->addWidget(warnNote(*failure_));
    return;
  }
  if (fitting_) {
    contentBox_->addWidget(new TnLoading("Fitting the surface"));
    return;
  }
  if (!fit_) return;
  const SurfaceFit& f = *fit_;
  // The index outlives a fit, so it may be too large for the next one: index 5 with 3 expiries
  // becomes 2. With no expiries the upper bound is max(0, -1) = 0, which keeps the clamp range
  // valid.
  expiryIndex_ = std::clamp(expiryIndex_, 0, std::max(0, static_cast<int>(f.exps.size()) - 1));
  // The studio fits and draws the same quotes itself.
  tn::studio::Market market{"Tarnwick", underlying_ && !underlying_->empty() ? *underlying_ : "SAMPLE", {}, {}, true};
  for (const SurfaceExpiry& e : f.exps) {
    tn::studio::Slice slice;
    slice.t = e.meanT;
    slice.ks = e.k;
    slice.ivs = e.iv;
    slice.label = e.label;
    market.slices.push_back(std::move(slice));
  }
  // The dark setting is read when the view is made, so each redraw picks up the current theme.
  QWidget* studio = tn::studio::makeStudio(market, tn::studio::Embed::analytics, TnTokens::of(this).dark, {}, nullptr);
  // The expiry choice is queued because it rebuilds the content its select sits in. The export
  // changes nothing on the page and can run directly.
  contentBox_->addWidget(drawFit(
      f, ssvi_, expiryIndex_, studio,
      [this](int j) { QMetaObject::invokeMethod(this, [this, j] { setExpiryIndex(j); }, Qt::QueuedConnection); },
      [this] { exportFit(); }));
}

void SurfaceScreen::exportFit() {
  if (!fit_) return;
  // The name tells the model shown, so exports of both models do not share a name: for underlying
  // ABC the stem is made from "surface-ABC-ssvi" or "surface-ABC-svi".
  const std::string name = "tarnwick-" + exportStem("surface-" + underlying_.value_or("") + "-" + (ssvi_ ? "ssvi" : "svi")) + ".json";
  app::saveBytes(this, q(name), QByteArray::fromStdString(surfaceExport(*fit_, ssvi_)), "application/json") |
      tn::then(this,
               [this](const std::optional<QString>& path) {
                 // No path means nothing was saved, and then no message appears.
                 if (path) tnToast(this, "Exported.", TnTone::ok);
               }) |
      tn::onFailed(this, [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
}

}  // namespace tn::console
