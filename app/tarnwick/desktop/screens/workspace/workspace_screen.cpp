/*
 * Builds the whole workspace body from the desk state and a few fields (centre view, expiry, legs,
 * shifts), and throws the old body away on each rebuild. Most handlers change a field or a
 * preference and then call requestRebuild(), which gathers the requests of one event loop turn
 * into a single rebuild(). That picks the underlying and dataset, moves the legs to the current
 * rows, and calls buildBody() for the bar, watchlist, centre, lower and analysis parts. Views with
 * state of their own, such as the chain and the splitters, are detached first and placed into the
 * new body, so they survive.
 */
#include "workspace_screen.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <variant>

#include "analysis_view.h"
#include "app/go.h"
#include "app/stacks.h"
#include "app/start_options.h"
#include "chain_view.h"
#include "desk_bar.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/screens/exposure/pressure_map.h"
#include "desktop/screens/exposure/strike_plot.h"
#include "greek_profile.h"
#include "layouts.h"
#include "pane_stats.h"
#include "platform/files.h"
#include "position_code.h"
#include "price_chart_pane.h"
#include "quote_pane.h"
#include "smile_model.h"
#include "smile_term.h"
#include "tn_api/context_future.h"
#include "tn_charts/plot_view.h"
#include "tn_core/format.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/button.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/note.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/panes.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/select.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_desk_io/bars_file.h"
#include "tn_desk_io/recording.h"
#include "tn_engine/ffi_engine.h"
#include "watchlist.h"

namespace tn::workspace {

namespace {

// True only when the key is stored as a boolean equal to v; a missing key, another type or prefs
// that are no object give false. The caller picks the default through v: !prefIs(key, false) is on
// unless switched off, while prefIs(key, true) is off unless switched on.
bool prefIs(const Json& prefs, const char* key, bool v) {
  if (!prefs.is_object()) return false;
  auto it = prefs.find(key);
  return it != prefs.end() && it->is_boolean() && it->get<bool>() == v;
}

using app::centred;

// Takes a retained widget out of the body that is about to go.
template <class W>
void detach(QPointer<W>& w) {
  // A widget left in the old body would be deleted with it as a child. The hide is explicit, so
  // whoever places the widget again has to call show() or make sure it is shown.
  if (w) {
    w->hide();
    w->setParent(nullptr);
  }
}

}  // namespace

// Turns a fitted size into a widget size. The negated test also sends NaN to 0, and the cap comes
// before rounding so that a huge value never reaches the cast. 227.5 becomes 228.
int toPixels(double v) {
  if (!(v > 0)) return 0;
  if (v >= QWIDGETSIZE_MAX) return QWIDGETSIZE_MAX;
  return static_cast<int>(std::lround(v));
}

WorkspaceScreen::WorkspaceScreen(app::ScreenContext ctx, QString initialCenter, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), center_(initialCenter.toStdString()) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  app::subscribeRebuild(&ctx_.desk, this);
  // The filter sits on the application, so the single-key commands work whichever widget of the
  // window has the focus; eventFilter() narrows them down again.
  qApp->installEventFilter(this);
  rebuild();
}

WorkspaceScreen::~WorkspaceScreen() {
  // The body goes first and takes the retained widgets it holds with it. What is left without a
  // parent is owned by nobody else and is deleted by hand below.
  qApp->removeEventFilter(this);
  delete content_;
  // Retained widgets that no build holds right now.
  for (QWidget* w : std::initializer_list<QWidget*>{watchSplit_, lowerSplit_, analysisSplit_, centrePane_,
                                                    lowerPane_, analysis_, profile_})
    if (w != nullptr && w->parent() == nullptr) delete w;
}

// This and the accessors below give null as long as no build has made the view, for instance the
// chain while the dataset has no "iv" series.
ChainView* WorkspaceScreen::chain() const {
  return chain_;
}
AnalysisView* WorkspaceScreen::analysis() const {
  return analysis_;
}
PriceChartPane* WorkspaceScreen::priceChart() const {
  return price_;
}
SmileTermView* WorkspaceScreen::smileTerm() const {
  return smileTerm_;
}
GreekProfileView* WorkspaceScreen::greekProfile() const {
  return profile_;
}

// Several requests before the event loop turns lead to one rebuild. The delay also lets the
// handler that asked finish before the body holding its widget is replaced.
void WorkspaceScreen::requestRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QPointer<WorkspaceScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before the rebuild, so a request made while building queues another one instead of
    // being lost.
    self->rebuildQueued_ = false;
    self->rebuild();
  });
}

// Decides which symbol the chain shows: the symbol of the chain's link group, else the one last
// picked without a link, else the first underlying of the current dataset, else the first symbol
// loaded. Empty only when no symbol is loaded.
std::optional<std::string> WorkspaceScreen::underlying() const {
  std::optional<std::string> s = desk().linked(desk().paneLink("chain"));
  if (!s) s = chainSymbol_;
  // The chain shows the data the user selected: a symbol of another dataset does not take it elsewhere (a
  // pick makes that dataset current first, and says so).
  const auto current = desk().current();
  // With a current dataset the symbol must have rows in it; without one, any dataset that lists
  // the symbol will do.
  if (s && (current ? !current->rowsOf(*s).empty() : desk().datasetFor(*s) != nullptr)) return s;
  if (current && !current->underlyings().empty()) return current->underlyings().front();
  const auto symbols = desk().symbols();
  if (symbols.empty()) return std::nullopt;
  return symbols.front();
}

// Stores the preference, saves it and asks for a new body, since buildBody() reads the preferences
// afresh.
void WorkspaceScreen::setPref(const std::string& key, const Json& value) {
  desk().prefs()[key] = value;
  desk().savePrefs();
  requestRebuild();
}

void WorkspaceScreen::pick(const std::string& symbol) {
  // Comes first because it makes the dataset holding the symbol current, and underlying() accepts
  // a symbol only when the current dataset has rows of it.
  desk().selectHolding(symbol);
  // A linked watchlist writes to its own group and nothing else. The chain follows only if it is
  // in that group, as underlying() reads the chain's link.
  const auto watch = desk().paneLink("watchlist");
  if (watch) {
    desk().setLinked(*watch, symbol);
    return;
  }
  // Without a link on the watchlist the pick is meant for the chain. Both places are set because
  // underlying() asks the chain's group first and falls back to chainSymbol_.
  chainSymbol_ = symbol;
  if (auto chain = desk().paneLink("chain")) desk().setLinked(*chain, symbol);
  requestRebuild();
}

// The contract is a row index into the quotes of the dataset shown, and the quantity is signed.
void WorkspaceScreen::addLeg(std::size_t contract, int32_t qty) {
  workspace::addLeg(legs_, contract, qty);
  if (auto und = underlying()) {
    auto ds = desk().datasetFor(*und);
    if (!ds) ds = desk().current();
    // Records the quote behind the new leg at once. Without it legQuotes_ would be shorter than
    // legs_, and remapLegs() could not carry the leg over to new rows.
    if (ds) rememberLegs(ds);
  }
  requestRebuild();
}

// Replaces the whole structure with a ready-made one at the selected expiry. When the data lacks
// the contracts for it, the legs stay as they are and a toast names what is missing, unless silent
// is set. Without an underlying, a dataset or an expiry nothing happens.
void WorkspaceScreen::placeQuick(QuickStructure kind, bool silent) {
  const auto und = underlying();
  if (!und) return;
  auto ds = desk().datasetFor(*und);
  if (!ds) ds = desk().current();
  if (!ds || !expiry_) return;
  if (auto legs = quickStructure(kind, *ds, *und, *expiry_)) {
    legs_ = std::move(*legs);
    rememberLegs(ds);
  } else if (!silent) {
    tnToast(this, qs(quickStructureMissing(kind, *ds, *und, *expiry_)));
  }
  requestRebuild();
}

// The spot shift is not part of the key in structure(), so moving it reuses the computed result;
// the volatility and day shifts below each lead to a new computation.
void WorkspaceScreen::setSpotShift(double v) {
  spotShift_ = v;
  requestRebuild();
}
void WorkspaceScreen::setVolShift(double v) {
  volShift_ = v;
  requestRebuild();
}
void WorkspaceScreen::setDaysForward(double v) {
  daysForward_ = v;
  requestRebuild();
}

// Gives the valuer that fits the desk's engine and keeps it until the engine pointer changes. A
// native engine gets the native valuer; any other engine, or none at all, gets the formula one,
// because the cast then yields null.
Valuer& WorkspaceScreen::valuer() {
  const TnEngine* e = desk().engine();
  if (!valuer_ || e != valuerEngine_) {
    valuerEngine_ = e;
    if (const auto* ffi = dynamic_cast<const FfiEngine*>(e))
      valuer_ = nativeValuer(ffi->engine());
    else
      valuer_ = formulaValuer();
  }
  return *valuer_;
}

void WorkspaceScreen::useValuer(std::unique_ptr<Valuer> v) {
  valuer_ = std::move(v);
  // Noting the present engine makes valuer() keep the given valuer; otherwise its next call would
  // see a different engine and replace it.
  valuerEngine_ = desk().engine();
}

void WorkspaceScreen::remapLegs(const std::shared_ptr<Dataset>& ds) {
  // Row indices hold only for one dataset at one quotes version. The dataset pointer is compared
  // here and not followed.
  const bool same = legsDataset_ == ds.get() && legsQuotesVersion_ == ds->quotesVersion();
  if (!same && !legs_.empty()) {
    // The legs name their contracts by the rows they were made on; those rows are remembered, so the legs
    // follow their contracts into the new rows, and the ones whose contract left are dropped.
    std::vector<Leg> byPosition;
    // For the remapping each leg is named by its place in legQuotes_ instead of its old row. Legs
    // on rows 12 and 40 go in as 0 and 1; if the first contract now sits on row 9 and the second
    // has left, one leg with index 9 comes back and the toast reports one dropped.
    for (std::size_t k = 0; k < legs_.size() && k < legQuotes_.size(); ++k)
      byPosition.push_back({k, legs_[k].qty});
    const Remapped r = workspace::remapLegs(byPosition, legQuotes_, ds->quotes());
    const std::size_t dropped = legs_.size() - r.legs.size();
    legs_ = r.legs;
    if (dropped > 0)
      tnToast(this, QString::number(dropped) + (dropped == 1 ? " hypothetical leg" : " hypothetical legs") +
                        " left the structure: their contracts are no longer in the data.");
  }
  // Runs even when nothing moved, so legQuotes_ matches legs_ again after a leg was stepped or
  // cleared.
  rememberLegs(ds);
}

// Keeps legs_ and legQuotes_ parallel: entry k of one is the contract of entry k of the other. A
// leg whose index lies beyond the quotes is dropped, which keeps the lookup in range.
void WorkspaceScreen::rememberLegs(const std::shared_ptr<Dataset>& ds) {
  legsDataset_ = ds.get();
  legsQuotesVersion_ = ds->quotesVersion();
  legQuotes_.clear();
  std::vector<Leg> kept;
  for (const Leg& l : legs_)
    if (l.index < ds->quotes().size()) {
      kept.push_back(l);
      legQuotes_.push_back(ds->quotes()[l.index]);
    }
  legs_ = std::move(kept);
}

// Computes the profit and loss of the legs, with a cache of one entry. The key names all that goes
// into the computation: the dataset and its two versions, the valuer, both shifts, and each leg
// with its quantity. An input added to the computation has to be added to the key as well, or an
// old result would be shown.
std::shared_ptr<const StructurePl> WorkspaceScreen::structure(const std::shared_ptr<Dataset>& ds,
                                                              std::optional<std::string>& error) {
  Valuer& v = valuer();
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(ds.get())) + "/" +
                    std::to_string(ds->quotesVersion()) + "/" + std::to_string(ds->seriesVersion()) + "/" +
                    std::to_string(reinterpret_cast<std::uintptr_t>(v.identity())) + "/" +
                    std::to_string(volShift_) + "/" + std::to_string(daysForward_);
  for (const Leg& l : legs_) key += "," + std::to_string(l.index) + ":" + std::to_string(l.qty);
  // The key is stored before computing, so a failure is remembered too: the same input returns
  // null with the same message on each rebuild instead of being tried again.
  if (key != plKey_) {
    plKey_ = key;
    plCache_.reset();
    plError_.reset();
    try {
      plCache_ =
          std::make_shared<const StructurePl>(computeStructurePl(*ds, legs_, volShift_, daysForward_, v));
    } catch (const std::exception& e) {
      plError_ = e.what();
    }
  }
  // Written on each call, so a message left in the caller's variable is cleared once the
  // computation succeeds.
  error = plError_;
  return plCache_;
}

QWidget* WorkspaceScreen::emptyState() {
  tn::desk::AppState* d = &desk();
  auto* buttons = new QWidget;
  auto* bl = new QHBoxLayout(buttons);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(8);
  bl->addWidget(tn::desk::Btn(
      QStringLiteral("Open the synthetic sample"), [d] { d->openDemo(); }, true));
  QPointer<WorkspaceScreen> self(this);
  bl->addWidget(tn::desk::Btn(QStringLiteral("Go to Data"), [self] {
    if (self) app::Shell::go(self, "Data");
  }));
  auto* column = new QWidget;
  auto* cl = new QVBoxLayout(column);
  cl->setSpacing(12);
  cl->addWidget(
      tn::desk::Note(QStringLiteral("Open data first: a sample, a file, or your Alpaca or IBKR feed."), ""));
  cl->addWidget(buttons);
  return centred(column);
}

// Replaces the body. The order matters: retained widgets leave the old body, the new one is built
// and takes the ones it needs, those left over are deleted, and only then is the old body
// discarded. The result is the empty state, a spinner while the dataset has no series, the
// workspace itself, or a note with the error.
void WorkspaceScreen::rebuild() {
  tn::desk::AppState& d = desk();
  QWidget* next = nullptr;
  detach(watchSplit_);
  detach(lowerSplit_);
  detach(analysisSplit_);
  // The centre and lower panes keep their content (chain, exposure view, price chart, smile and term) in a
  // switch that cross-fades when the tab changes, so they move into the new body whole.
  detach(centrePane_);
  detach(lowerPane_);
  detach(analysis_);
  const auto current = d.current();
  if (!current || current->series().empty()) {
    next = emptyState();
  } else {
    const std::string und = underlying().value_or(std::string());
    std::shared_ptr<Dataset> ds = d.datasetFor(und);
    // No dataset lists the symbol, so the current one stands in; buildCentre() and the legs then
    // work on the same dataset.
    if (!ds) ds = current;
    if (ds->series().empty()) {
      next = centred(new TnSpinner({.size = 16}));
    } else {
      // Legs and expiry belong to one underlying. They are cleared before remapLegs(), so changing
      // the symbol does not report the old legs as dropped.
      if (und != lastUnderlying_) {
        lastUnderlying_ = und;
        legs_.clear();
        expiry_.reset();
      }
      // Must precede everything that reads legs_, since the indices are valid for the current rows
      // only after it.
      remapLegs(ds);
      const std::vector<std::string> exps = ds->expiries(und);
      // Keeps the selected expiry while the underlying still lists it, and otherwise takes the
      // first one listed, or none.
      if (!expiry_ || std::find(exps.begin(), exps.end(), *expiry_) == exps.end())
        expiry_ = exps.empty() ? std::nullopt : std::optional<std::string>(exps.front());
      // The environment options apply once, at the first build that has data, so they do not undo
      // what the user chooses later. They come after the expiry is settled because a ready-made
      // structure needs one, and they never replace legs that already exist.
      if (!envApplied_) {
        envApplied_ = true;
        if (auto s = tn::desk::env("TN_STRUCTURE"); s && legs_.empty()) {
          if (expiry_)
            if (auto legs = quickStructure(quickStructureNamed(*s), *ds, und, *expiry_)) {
              legs_ = std::move(*legs);
              rememberLegs(ds);
            }
        }
        if (auto v = tn::desk::env("TN_PLVIEW")) plView_ = *v;
        if (auto v = tn::desk::env("TN_BOTTOM")) bottom_ = *v;
      }
      try {
        next = buildBody(ds, und, exps);
      } catch (const std::exception& e) {
        // A failure while building never leaves the event loop's handler; the message shows instead.
        next = centred(new TnNote({.text = QString::fromUtf8(e.what()), .tone = TnTone::bad}));
      }
    }
  }
  // Stateful views no build holds any more start afresh next time.
  for (QWidget* w : std::initializer_list<QWidget*>{centrePane_, lowerPane_, analysis_})
    if (w != nullptr && w->parent() == nullptr) delete w;
  // The old body is hidden at once but deleted from the event loop, so a widget of it that is
  // still handling an event is not destroyed underneath its handler.
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = next;
  layout()->addWidget(next);
}

WorkspaceFit WorkspaceScreen::fitted() const {
  // Inside the body's margins (6 a side), below the desk bar (34); nothing known before the screen has a
  // size.
  const double w = width() > 0 ? width() - 12.0 : 0, h = height() > 0 ? height() - 34.0 - 12 : 0;
  // A screen of 1280 by 800 leaves 1268 by 754 for the columns. The clamp keeps a very small
  // window from passing a negative size.
  return fitWorkspace(std::max(0.0, w), std::max(0.0, h), wanted_, !legs_.empty());
}

void WorkspaceScreen::resizeEvent(QResizeEvent*) {
  // The columns follow the window; a part folded or unfolded needs a new body.
  const WorkspaceFit fit = fitted();
  // Only the presence of the side columns is compared with the last build. While it stays the same
  // the widths are set in place, which spares a rebuild on each step of a window resize.
  if (fit.watch.has_value() != built_.watch.has_value() ||
      fit.analysis.has_value() != built_.analysis.has_value()) {
    requestRebuild();
    return;
  }
  if (leftColumn_ && fit.watch) leftColumn_->setFixedWidth(toPixels(*fit.watch));
  if (analysisColumn_ && fit.analysis) analysisColumn_->setFixedWidth(toPixels(*fit.analysis));
  // The lower pane is retained and can be without a parent while no body shows it; its height
  // matters only inside one.
  if (lowerPane_ && fit.lower && lowerPane_->parent() != nullptr)
    lowerPane_->setFixedHeight(toPixels(*fit.lower));
}

QWidget* WorkspaceScreen::buildBody(const std::shared_ptr<Dataset>& ds, const std::string& und,
                                    const std::vector<std::string>& exps) {
  tn::desk::AppState& d = desk();
  const Json& prefs = d.prefs();
  const double watchW = d.pane("workspace.watchlist", 228), analysisW = d.pane("workspace.analysis", 380),
               lowerH = d.pane("workspace.chart", 236);
  // Chart and watchlist are on unless stored as off, the analysis is off unless stored as on. Legs
  // open the analysis whatever the preference says.
  const bool chartOn = !prefIs(prefs, "workspace.chartOn", false);
  const bool watchOn = !prefIs(prefs, "workspace.watchOn", false);
  const bool analysisOn = !legs_.empty() || prefIs(prefs, "workspace.analysisOn", true);
  // The sizes as the user left them, made to leave the chain its room (and fitted again on every resize).
  wanted_ = {watchOn ? std::optional<double>(watchW) : std::nullopt,
             analysisOn ? std::optional<double>(analysisW) : std::nullopt,
             chartOn ? std::optional<double>(lowerH) : std::nullopt};
  // Reads wanted_, so it has to come after the assignment above. The result is kept in built_ for
  // resizeEvent() to compare against.
  const WorkspaceFit fit = fitted();
  built_ = fit;

  // The symbol of the lower pane. A linked pane shows its group's symbol, or the chain's
  // underlying while the group has none; an unlinked pane shows its own choice, or the underlying
  // before one is made.
  std::string lower;
  const auto chartLink = d.paneLink("chart");
  if (auto s = d.linked(chartLink))
    lower = *s;
  else if (chartLink)
    lower = und;
  else
    lower = chartSymbol_.value_or(und);

  auto* root = new QWidget;
  auto* rl = new QVBoxLayout(root);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  rl->addWidget(buildDeskBar(ds, chartOn, analysisOn, watchOn));
  auto* body = new QWidget;
  auto* bl = new QHBoxLayout(body);
  bl->setContentsMargins(6, 6, 6, 6);
  bl->setSpacing(0);
  rl->addWidget(body, 1);
  QPointer<WorkspaceScreen> self(this);
  tn::desk::AppState* dp = &d;

  if (fit.watch) {
    auto* left = new QWidget;
    left->setFixedWidth(toPixels(*fit.watch));
    leftColumn_ = left;
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(6);
    const auto symbols = d.symbols();
    std::vector<WatchlistItem> items;
    std::string syntheticRows;  // the synthetic datasets the list shows rows of
    for (const std::string& s : symbols) {
      auto sds = d.datasetFor(s);
      // A symbol that no dataset lists gets no row.
      if (!sds) continue;
      const tn::desk::AppState::Closes closes = d.closesOf(s, *sds);
      items.push_back({stats_.watch(sds, s, closes), closes});
      if (sds->synthetic() && syntheticRows.find(sds->name()) == std::string::npos)
        syntheticRows += (syntheticRows.empty() ? "" : ", ") + sds->name();
    }
    const auto watchLink = d.paneLink("watchlist");
    const TnTokens& t = TnTokens::of(this);
    // The selected row carries the colour of the watchlist's link group, or the accent colour when
    // it is unlinked.
    const QColor linkColor =
        watchLink ? t.linkColors[static_cast<std::size_t>(tn::detail::linkIndex(*watchLink))] : t.accent;
    std::optional<std::pair<QString, bool>> footer;
    // The first case that fits wins: a delay notice, a synthetic current dataset, synthetic rows
    // among others, and last the plain source. The flag gives the warning colour to all but the
    // source.
    if (const auto cur = d.current()) {
      if (!cur->delay().empty())
        footer = {{qs(cur->delay()), true}};
      else if (cur->synthetic())
        footer = {{QStringLiteral("Synthetic sample, not market data"), true}};
      else if (!syntheticRows.empty())
        footer = {{"Synthetic data: the rows of " + qs(syntheticRows) + " are not market data", true}};
      else
        footer = {{qs(cur->source()), false}};
    }
    auto* watch = new WatchlistView({.items = std::move(items),
                                     .selected = und,
                                     .linkColor = linkColor,
                                     .footer = footer,
                                     .onPick = [self](const std::string& s) {
                                       if (self) self->pick(s);
                                     }});
    auto* counter = new tn::desk::Label(
        QString::number(symbols.size()), [](const TnTokens& k) { return k.mono(11, k.ink3); }, false);
    auto* watchPane =
        new TnPane<int>({.title = QStringLiteral("Watchlist"),
                         .link = watchLink,
                         .onLink = [dp](std::optional<int> g) { dp->setPaneLink("watchlist", g); },
                         .actions = {counter},
                         .child = watch,
                         .animate = false});
    // 46 is the height of one row and 92 allows for what surrounds the list. One symbol gives 138,
    // raised to 150; three give 230; six give 368, cut to 340, and the list scrolls.
    watchPane->setFixedHeight(std::clamp(46 * static_cast<int>(symbols.size()) + 92, 150, 340));
    watchPane->setObjectName(QStringLiteral("tnWatchlistPane"));
    ll->addWidget(watchPane);
    const BarsPtr bars = d.barsOf(und, *ds);
    const tn::desk::AppState::Closes closes = d.closesOf(und, *ds);
    auto* quote = new QuotePane(stats_.quote(ds, und, bars, closes), ds->synthetic(),
                                bars == nullptr ? std::optional<std::string>(und) : std::nullopt);
    auto* quotePane = new TnPane<int>(
        {.title = "Quote · " + qs(und), .link = d.paneLink("chain"), .child = quote, .animate = false});
    quotePane->setObjectName(QStringLiteral("tnQuotePane"));
    ll->addWidget(quotePane, 1);
    bl->addWidget(left);
    // The splitter is made once and moved from body to body, so a rebuild during a drag keeps the
    // very widget being dragged. The drag changes the stored width, not the fitted one: 228 with a
    // move of 250 ends at the limit of 420.
    if (!watchSplit_)
      watchSplit_ = new TnSplitter(
          {.vertical = false, .onDrag = [self, dp](double dx) {
             if (self)
               dp->setPane("workspace.watchlist",
                           std::clamp(dp->pane("workspace.watchlist", 228) + dx, 180.0, 420.0));
           }});
    bl->addWidget(watchSplit_);
    // Undoes the hide in detach(); a widget hidden explicitly does not appear together with its
    // parent.
    watchSplit_->show();
  }

  auto* middle = new QWidget;
  auto* ml = new QVBoxLayout(middle);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(0);
  ml->addWidget(buildCentre(ds, und, exps), 1);
  // Like the splitters, the pane was hidden when it left the old body.
  centrePane_->show();
  if (chartOn) {
    if (!lowerSplit_)
      lowerSplit_ =
          new TnSplitter({.vertical = true, .onDrag = [self, dp](double dy) {
                            // The pane lies below the handle, so the move is subtracted: dragging
                            // up by 20 arrives as -20 and turns 236 into 256.
                            if (self)
                              dp->setPane("workspace.chart",
                                          std::clamp(dp->pane("workspace.chart", 236) - dy, 140.0, 640.0));
                          }});
    ml->addWidget(lowerSplit_);
    lowerSplit_->show();
    QWidget* lowerPane = buildLower(ds, und, lower);
    // chartOn has asked for this height through wanted_, so the fit is expected to hold one here.
    lowerPane->setFixedHeight(toPixels(*fit.lower));
    ml->addWidget(lowerPane);
    lowerPane->show();
  }
  bl->addWidget(middle, 1);

  if (fit.analysis) {
    if (!analysisSplit_)
      analysisSplit_ =
          new TnSplitter({.vertical = false, .onDrag = [self, dp](double dx) {
                            // The column lies to the right of the handle, so a move to the left
                            // widens it: 380 with a move of -40 becomes 420, within 320 to 720.
                            if (self)
                              dp->setPane("workspace.analysis",
                                          std::clamp(dp->pane("workspace.analysis", 380) - dx, 320.0, 720.0));
                          }});
    bl->addWidget(analysisSplit_);
    analysisSplit_->show();
    QWidget* pane = buildAnalysis(ds, und);
    pane->setFixedWidth(toPixels(*fit.analysis));
    // The pane is new in each body, and resizeEvent() needs it to change the width without a
    // rebuild.
    analysisColumn_ = pane;
    bl->addWidget(pane);
  } else {
    // Takes the place of the splitter, so the middle column does not touch the rail.
    bl->addSpacing(6);
    // Folded for room, the rail says so instead of opening a pane the window cannot hold.
    if (analysisOn)
      bl->addWidget(
          new AnalysisRail(nullptr, QStringLiteral("Analysis needs more room than the window has at this "
                                                   "text size: widen the window or make the text "
                                                   "smaller (Ctrl+-).")));
    else
      bl->addWidget(new AnalysisRail([self] {
        // Storing the preference is enough; the rebuild that follows puts the column where the
        // rail was.
        if (self) self->setPref("workspace.analysisOn", true);
      }));
  }
  return root;
}

QWidget* WorkspaceScreen::buildDeskBar(const std::shared_ptr<Dataset>& ds, bool chartOn, bool analysisOn,
                                       bool watchOn) {
  tn::desk::AppState& d = desk();
  tn::desk::AppState* dp = &d;
  QPointer<WorkspaceScreen> self(this);
  DeskBarProps p;
  p.layouts = d.layoutNames();
  p.layout = d.layoutName();
  p.watchShown = watchOn;
  p.chartShown = chartOn;
  p.analysisShown = analysisOn;
  // Here the synthetic label comes before the delay, the other way round from the watchlist
  // footer.
  if (ds->synthetic())
    p.badge = QStringLiteral("Synthetic data");
  else if (!ds->delay().empty())
    p.badge = qs(ds->delay());
  if (d.engine() != nullptr) p.engineLabel = qs(d.engine()->label());
  p.onLayout = [dp](const std::string& name) {
    // A preset wins over a saved layout of the same name, and a name known to neither applies an
    // empty set of values.
    std::optional<Json> values = layoutPreset(name);
    if (!values) values = dp->layout(name);
    dp->useLayout(name, values.value_or(Json::object()));
  };
  p.onSave = [self, dp] {
    if (!self) return;
    const std::string current = dp->layoutName();
    // The name of a built-in layout is not offered for saving, so the field starts empty; the
    // user's own layout is offered under its present name. An absent answer saves nothing.
    askLayoutName(self, isBuiltInLayout(current) ? QString() : qs(current),
                  [dp](std::optional<QString> name) {
                    if (name) dp->saveLayout(name->toStdString(), layoutSnapshot(dp->prefs()));
                  });
  };
  p.onToggle = [self](const char* key, bool shown) {
    // The bar reports the state it showed, so the opposite is stored.
    if (self) self->setPref(key, !shown);
  };
  return new DeskBar(std::move(p));
}

// Builds the centre pane: the chain, the strike plot or the pressure map by center_, with the tabs
// that switch between them. The pane is made once and afterwards given new props, which lets it
// fade from one view to the next.
QWidget* WorkspaceScreen::buildCentre(const std::shared_ptr<Dataset>& ds, const std::string& und,
                                      const std::vector<std::string>& exps) {
  tn::desk::AppState& d = desk();
  tn::desk::AppState* dp = &d;
  QPointer<WorkspaceScreen> self(this);
  std::vector<QWidget*> actions;
  QWidget* child = nullptr;
  // Any value other than the two exposure views leads to the chain, as the initial view arrives as
  // free text from the caller.
  if (center_ == "chain" || (center_ != "strike" && center_ != "pressure")) {
    typename TnSegmented<std::string>::Props sp;
    for (const GreekSet& g : greekSets()) sp.options.push_back({g.key, g.label});
    sp.value = greekSet_;
    sp.onChanged = [self](const std::string& v) {
      if (!self) return;
      self->greekSet_ = v;
      self->requestRebuild();
    };
    actions.push_back(new TnSegmented<std::string>(std::move(sp)));
    if (ds->seriesOf("iv") == nullptr) {
      child = new TnEmpty(QStringLiteral("No implied σ yet."));
    } else {
      // Made once and then fed new props, so what the view itself remembers outlasts a rebuild.
      if (!chain_) chain_ = new ChainView;
      ChainProps cp;
      cp.dataset = ds;
      cp.underlying = und;
      cp.expiry = expiry_.value_or("");
      cp.legCount = legs_.size();
      cp.ivHist = ivHistory(und);
      const tn::desk::AppState::Closes closes = d.closesOf(und, *ds);
      // The snapshot is computed here for one underlying, expiry and greek set, so the view gets
      // finished values and the legs marked on them.
      cp.snap = makeChainSnapshot(*ds, und, cp.expiry, greekSet_, legs_, closes.get(), valuer());
      // The first row of each expiry, in one pass over the underlying's rows.
      std::map<std::string, const Quote*, std::less<>> firstOf;
      // try_emplace leaves an existing entry alone, so the lowest-placed row of each expiry stays.
      for (std::size_t i : ds->rowsOf(und))
        firstOf.try_emplace(Dataset::expiryKey(ds->quotes()[i]), &ds->quotes()[i]);
      for (const std::string& k : exps) {
        const auto at = firstOf.find(k);
        // An expiry without a row has no quote to take a label from and gets no chip.
        if (at == firstOf.end()) continue;
        const Quote* first = at->second;
        const QString label = qs(expiryLabel(*first, ds->loadTime()));
        // Splits the label at its first separator, which is three characters long: "A · B" has it
        // at 1, so the chip reads "A" and the detail starts at 4 with "B". A label without a
        // separator is used whole.
        const int dot = label.indexOf(" · ");
        ExpiryChip chip{k, dot < 0 ? label : label.left(dot), dot < 0 ? QString() : label.mid(dot + 3), {}};
        chip.tooltip = "T " + qs(fmtNum(first->T, 4)) + " years" +
                       (first->expiry.empty() ? " (date from the valuation time)" : "") + " · [ and ] step";
        cp.chips.push_back(std::move(chip));
      }
      cp.onExpiry = [self](const std::string& k) {
        if (!self) return;
        self->expiry_ = k;
        self->requestRebuild();
      };
      cp.onLeg = [self](std::size_t c, int32_t q) {
        if (self) self->addLeg(c, q);
      };
      chain_->setProps(std::move(cp));
      child = chain_;
    }
  } else {
    // The strike plot and the pressure map start afresh when their key (view and underlying) changes.
    const bool strike = center_ == "strike";
    const std::string key = (strike ? "sp" : "pm") + und;
    // The pane's switch deletes the view it replaces.
    if (exposure_ && exposureKey_ != key) exposure_ = nullptr;
    // A fresh view starts with the key and dataset it was made for, which the next build compares
    // with its own.
    if (!exposure_) {
      exposureKey_ = key;
      exposureDataset_ = ds.get();
      if (strike)
        exposure_ = new tn::desk::StrikePlot(ds, und, [self](double k) {
          if (self) self->openAtStrike(k);
        });
      else
        exposure_ = new tn::desk::PressureMap(ds, und);
    } else if (exposureDataset_ != ds.get()) {
      // Same view and underlying but another dataset object: the view takes the new data and keeps
      // its own state instead of starting over.
      exposureDataset_ = ds.get();
      if (auto* sp = dynamic_cast<tn::desk::StrikePlot*>(exposure_.data())) sp->setDataset(ds);
      if (auto* pm = dynamic_cast<tn::desk::PressureMap*>(exposure_.data())) pm->setDataset(ds);
    }
    child = exposure_;
  }
  std::vector<TnPaneTab<std::string>> tabs{{"chain", "Chain", TnIcons::workspace},
                                           {"strike", "Strike Plot", TnIcons::strike},
                                           {"pressure", "Pressure map", TnIcons::pressure}};
  TnPane<std::string>::Props props{.tabs = tabs,
                                        .selected = center_,
                                        .onTab =
                                            [self](const std::string& v) {
                                              if (!self) return;
                                              self->center_ = v;
                                              self->requestRebuild();
                                            },
                                        .link = d.paneLink("chain"),
                                        .onLink = [dp](std::optional<int> g) { dp->setPaneLink("chain", g); },
                                        .actions = actions,
                                        .child = child,
                                        .animate = true};
  if (!centrePane_) {
    centrePane_ = new TnPane<std::string>(std::move(props));
    centrePane_->setObjectName(QStringLiteral("tnCentrePane"));
  } else {
    centrePane_->setProps(std::move(props));
  }
  return centrePane_;
}

// Gives the recorded volatilities per contract, or null when there are none or they cannot be
// read. They are read from disk when the underlying changes and not on each rebuild, so recordings
// added meanwhile appear only after another symbol has been shown.
std::shared_ptr<const std::map<std::string, std::vector<double>>> WorkspaceScreen::ivHistory(const std::string& und) {
  if (ivHistFor_ == und) return ivHist_;
  // Set before reading, so a failed read is not repeated on each rebuild either.
  ivHistFor_ = und;
  ivHist_.reset();
  std::filesystem::path root;
  try {
    root = tn::desk::deskPath("recordings");
  } catch (const std::exception&) {
    return ivHist_;  // no desk folder: nothing recorded
  }
  try {
    const recording::IvHistory h = recording::ivHistory(root, und);
    auto byContract = std::make_shared<std::map<std::string, std::vector<double>>>();
    for (const std::string& c : h.contracts())
      if (const std::vector<double>* v = h.find(c)) (*byContract)[c] = *v;
    // An empty history stays null, so the chain has a single case to test for.
    if (!byContract->empty()) ivHist_ = std::move(byContract);
  } catch (const std::exception& e) {
    // The insertion succeeds only the first time, which limits the warning to one toast per
    // underlying.
    if (ivHistWarned_.insert(und).second)
      tnToast(this, "The recorded volatilities of " + qs(und) + " could not be read (" + QString::fromUtf8(e.what()) +
                        "). The chain shows no rank shading.");
  }
  return ivHist_;
}

// Loads daily bars in three steps: the file dialog, parsing on a worker thread, and handing the
// result to the desk state. Both continuations are bound to the desk state and capture nothing of
// the screen.
void WorkspaceScreen::openBars(const std::string& symbol) {
  tn::desk::AppState* dp = &desk();
  app::pickFile(this, {QStringLiteral("csv"), QStringLiteral("parquet")},
                "Open the daily bars of " + qs(symbol) + " (time, open, high, low, close, volume)") |
      tn::then(dp, [dp, symbol](QFuture<std::optional<app::PickedFile>> f) {
        std::optional<app::PickedFile> file;
        try {
          // Fetching the result rethrows what failed in the dialog, and the catch turns it into a
          // notice. An empty result means that the user cancelled.
          file = f.result();
        } catch (const std::exception& e) {
          emit dp->notice(QString::fromUtf8(e.what()), TnTone::bad);
          return;
        }
        if (!file) return;
        // Read on a worker, applied by the desk state: the bars arrive even when the workspace has gone.
        QtConcurrent::run([name = file->name.toStdString(),
                           bytes = file->bytes]() -> std::variant<BarsPtr, std::string> {
          try {
            // The worker captured the bytes by value, so the view passed to the parser stays valid
            // while it reads. Exceptions and the findings of checkBars() both come back as text,
            // which leaves the next step one error case.
            BarsPtr bars = parseBarsFile(
                name, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            if (auto bad = checkBars(*bars)) return *bad;
            return bars;
          } catch (const std::exception& e) {
            return std::string(e.what());
          }
        }) | tn::then(dp, [dp, symbol, name = file->name](std::variant<BarsPtr, std::string> read) {
          if (auto* bad = std::get_if<std::string>(&read)) {
            emit dp->notice(name + ": " + QString::fromStdString(*bad), TnTone::bad);
            return;
          }
          const BarsPtr bars = std::get<BarsPtr>(read);
          emit dp->notice(
              QString::number(bars->size()) + " daily bars of " + qs(symbol) + " loaded from " + name + ".",
              TnTone::ok);
          dp->setBars(symbol, bars);
        });
      });
}

void WorkspaceScreen::openAtStrike(double strike) {
  // The chain at the first expiry (in sorted order) that quotes the underlying at exactly that strike; the
  // expiry stays when none does.
  center_ = "chain";
  tn::desk::AppState& d = desk();
  const std::string und = underlying().value_or(std::string());
  std::shared_ptr<Dataset> ds = d.datasetFor(und);
  if (!ds) ds = d.current();
  if (ds) {
    const auto rows = ds->rowsOf(und);
    for (const std::string& k : ds->expiries(und)) {
      const bool quoted = std::any_of(rows.begin(), rows.end(), [&](std::size_t i) {
        const Quote& q = ds->quotes()[i];
        // The comparison is exact, so the strike has to be the quoted number itself. A rounded one
        // would match no row and leave the expiry unchanged.
        return q.strike == strike && Dataset::expiryKey(q) == k;
      });
      if (quoted) {
        expiry_ = k;
        break;
      }
    }
  }
  // The rebuild is asked for in any case, because the view has already changed to the chain.
  requestRebuild();
}

// Builds the pane below the chain for the symbol lower, which may differ from the chain's
// underlying und. It shows the smile, the term structure or, for any other value of bottom_, the
// price chart.
QWidget* WorkspaceScreen::buildLower(const std::shared_ptr<Dataset>& ds, const std::string& und,
                                     const std::string& lower) {
  tn::desk::AppState& d = desk();
  tn::desk::AppState* dp = &d;
  QPointer<WorkspaceScreen> self(this);
  std::vector<QWidget*> actions;
  const auto link = d.paneLink("chart");
  // The symbol can be chosen here only while the pane is unlinked; a linked one takes it from its
  // group.
  if (!link) {
    TnSelect<std::string>::Props sp;
    for (const std::string& s : d.symbols()) sp.items.push_back({s, qs(s)});
    sp.value = lower;
    sp.onChanged = [self](const std::string& s) {
      if (!self) return;
      self->chartSymbol_ = s;
      self->requestRebuild();
    };
    actions.push_back(new TnSelect<std::string>(std::move(sp)));
  }
  actions.push_back(new tn::desk::Label(
      qs(lower), [](const TnTokens& k) { return k.mono(11.5, k.ink2); }, false));
  auto* close = new TnIconButton(
      {.icon = TnIcons::close, .tooltip = QStringLiteral("Hide the chart pane (l)"), .onPressed = [self] {
         if (self) self->setPref("workspace.chartOn", false);
       }});
  close->setAccessibleName(QStringLiteral("Hide the chart pane (l)"));
  actions.push_back(close);
  // The symbol may live in another dataset than the chain, so its own is looked up and the chain's
  // is the fallback.
  auto lowerDs = d.datasetFor(lower);
  if (!lowerDs) lowerDs = ds;
  QWidget* child = nullptr;
  if (bottom_ == "smile" || bottom_ == "term") {
    if (!smileTerm_) smileTerm_ = new SmileTermView;
    // The selected expiry belongs to the chain's underlying, so another symbol's smile is drawn
    // without one.
    if (bottom_ == "smile")
      smileTerm_->showSmile(lower, smileOf(*lowerDs, lower, lower == und ? expiry_ : std::nullopt));
    else
      smileTerm_->showTerm(lower, termOf(*lowerDs, lower));
    child = smileTerm_;
  } else {
    if (!price_) price_ = new PriceChartPane(&d, ctx_.platform.preferences);
    const BarsPtr bars = d.barsOf(lower, *lowerDs);
    PriceChartPane::Props pp{.symbol = lower,
                             .bars = bars,
                             .synthetic = bars != nullptr && d.generatedBars(lower),
                             .onOpenBars = [self, lower] {
                               if (self) self->openBars(lower);
                             }};
    // The cone's σ from the data set that lists the symbol; its horizon is the selected expiry of the
    // underlying only.
    if (auto held = d.datasetFor(lower)) pp.coneSigma = coneSigma(*held, lower);
    // Takes the time to expiry from the first row of the selected expiry whose T is finite. If
    // none is, expiryYears stays unset.
    if (lower == und && expiry_)
      for (std::size_t i : lowerDs->rowsOf(und))
        if (const Quote& q = lowerDs->quotes()[i]; Dataset::expiryKey(q) == *expiry_ && std::isfinite(q.T)) {
          pp.expiryYears = q.T;
          break;
        }
    pp.layoutName = d.layoutName();
    price_->setProps(std::move(pp));
    child = price_;
  }
  std::vector<TnPaneTab<std::string>> tabs{{"chart", "Chart", TnIcons::indicators},
                                           {"smile", "Smile", TnIcons::sigma},
                                           {"term", "Term structure", TnIcons::surface}};
  TnPane<std::string>::Props props{.tabs = tabs,
                                        .selected = bottom_,
                                        .onTab =
                                            [self](const std::string& v) {
                                              if (!self) return;
                                              self->bottom_ = v;
                                              self->requestRebuild();
                                            },
                                        .link = link,
                                        .onLink =
                                            [self, dp, lower](std::optional<int> g) {
                                              if (!self) return;
                                              // When the link is removed, the symbol on show
                                              // becomes the pane's own, so the chart does not jump
                                              // to an earlier choice. It is stored before the link
                                              // changes, so a rebuild caused by that change
                                              // already finds it.
                                              if (!g) self->chartSymbol_ = lower;
                                              dp->setPaneLink("chart", g);
                                            },
                                        .actions = actions,
                                        .child = child,
                                        .animate = true};
  if (!lowerPane_) {
    lowerPane_ = new TnPane<std::string>(std::move(props));
    lowerPane_->setObjectName(QStringLiteral("tnLowerPane"));
  } else {
    lowerPane_->setProps(std::move(props));
  }
  return lowerPane_;
}

// Feeds the retained analysis view with the legs, the shifts and the computed result, and wraps it
// in a new pane. The view holds no truth of its own: its handlers change the screen's fields, and
// the rebuild brings the values back.
QWidget* WorkspaceScreen::buildAnalysis(const std::shared_ptr<Dataset>& ds, const std::string& und) {
  (void)und;
  tn::desk::AppState& d = desk();
  QPointer<WorkspaceScreen> self(this);
  if (!analysis_) analysis_ = new AnalysisView;
  AnalysisProps a;
  a.dataset = ds;
  a.legs = legs_;
  a.plView = plView_;
  a.spotShift = spotShift_;
  a.volShift = volShift_;
  a.daysForward = daysForward_;
  // Without legs there is nothing to compute, and both the result and the error stay empty.
  if (!legs_.empty()) a.pl = structure(ds, a.error);
  a.onStep = [self](std::size_t i, int32_t delta) {
    if (!self) return;
    // The index counts the legs, not the dataset rows. The rebuild then brings legQuotes_ back in
    // step.
    stepLeg(self->legs_, i, delta);
    self->requestRebuild();
  };
  a.onView = [self](const std::string& v) {
    if (!self) return;
    self->plView_ = v;
    self->requestRebuild();
  };
  a.onSpot = [self](double v) {
    if (self) self->setSpotShift(v);
  };
  a.onVol = [self](double v) {
    if (self) self->setVolShift(v);
  };
  a.onDays = [self](double v) {
    if (self) self->setDaysForward(v);
  };
  a.onQuick = [self](QuickStructure k) {
    if (self) self->placeQuick(k, false);
  };
  a.onCopy = [self, ds] {
    // The legs are read at the time of the click, so the view may still be open after they were
    // cleared.
    if (!self || self->legs_.empty()) return;
    try {
      QGuiApplication::clipboard()->setText(qs(positionCode(*ds, self->legs_)));
      tnToast(
          self,
          QStringLiteral(
              "Position code copied. Paste it into the command palette on any Tarnwick desk to open it."));
    } catch (const std::exception& e) {
      tnToast(self, QString::fromUtf8(e.what()), TnTone::bad);
    }
  };
  // The Greek profile needs the spots and time of a computed result, so it is offered only with
  // one. It is handed over as a function, and the view is created when that is first called; later
  // calls give the same widget new input.
  if (a.pl) {
    const std::shared_ptr<const StructurePl> pl = a.pl;
    TnEngine* engine = d.engine();
    a.greekProfile = [self, pl, ds, engine]() -> QWidget* {
      if (!self) return nullptr;
      if (!self->profile_) self->profile_ = new GreekProfileView(engine);
      self->profile_->setInput({.dataset = ds,
                                .legs = self->legs_,
                                .spots = pl->profileSpots,
                                .t = pl->tf,
                                .volShift = self->volShift_,
                                .marker = pl->S0 * (1 + self->spotShift_)});
      return self->profile_;
    };
  }
  analysis_->setProps(std::move(a));
  std::vector<QWidget*> actions;
  if (!legs_.empty()) {
    auto* clear = new TnButton({.label = QStringLiteral("Clear"),
                                .onPressed =
                                    [self] {
                                      if (!self) return;
                                      // Only the legs go. The column stays open when its
                                      // preference is on, and otherwise folds because nothing
                                      // holds it open.
                                      self->legs_.clear();
                                      self->requestRebuild();
                                    },
                                .kind = TnButtonKind::ghost,
                                .small = true});
    clear->setAccessibleName(QStringLiteral("Clear"));
    actions.push_back(clear);
  }
  auto* collapse = new TnIconButton(
      {.icon = TnIcons::chev, .tooltip = QStringLiteral("Collapse (a)"), .onPressed = [self] {
         if (!self) return;
         // Legs force the column open in buildBody(), so storing the preference alone would not
         // collapse it.
         self->legs_.clear();
         self->setPref("workspace.analysisOn", false);
       }});
  collapse->setAccessibleName(QStringLiteral("Collapse (a)"));
  actions.push_back(collapse);
  auto* pane = new TnPane<int>({.title = QStringLiteral("Analysis"),
                                .link = d.paneLink("chain"),
                                .actions = actions,
                                .child = analysis_,
                                .animate = false});
  pane->setObjectName(QStringLiteral("tnAnalysisPane"));
  return pane;
}

// Runs the command bound to a typed character and returns whether it was one, so the filter knows
// whether to swallow the key. The commands that only set a field share the rebuild at the end; the
// toggles return early because setPref() has already asked for it.
bool WorkspaceScreen::handleKey(const QString& text) {
  tn::desk::AppState& d = desk();
  const KeyCommand c = keyCommand(text.toStdString());
  switch (c) {
    case KeyCommand::none:
      return false;
    case KeyCommand::prevExpiry:
    case KeyCommand::nextExpiry: {
      const auto und = underlying();
      if (!und) return false;
      auto ds = d.datasetFor(*und);
      if (!ds) return false;
      const auto exps = ds->expiries(*und);
      if (exps.empty()) return false;
      const std::string cur = expiry_.value_or(exps.front());
      const auto it = std::find(exps.begin(), exps.end(), cur);
      // An expiry that is no longer listed counts as -1, so either key lands on the first one. At
      // the ends the clamp stops the step: with four expiries, next from index 3 gives 4 and is
      // held at 3.
      const long i = it == exps.end() ? -1 : static_cast<long>(it - exps.begin());
      const long n =
          std::clamp(i + (c == KeyCommand::prevExpiry ? -1L : 1L), 0L, static_cast<long>(exps.size()) - 1);
      expiry_ = exps[static_cast<std::size_t>(n)];
      requestRebuild();
      return true;
    }
    case KeyCommand::greekFirst:
      greekSet_ = "first";
      break;
    case KeyCommand::greekSecond:
      greekSet_ = "second";
      break;
    case KeyCommand::greekThird:
      greekSet_ = "third";
      break;
    case KeyCommand::centerChain:
      center_ = "chain";
      break;
    case KeyCommand::centerStrike:
      center_ = "strike";
      break;
    case KeyCommand::centerPressure:
      center_ = "pressure";
      break;
    case KeyCommand::toggleAnalysis:
      // The next value is worked out from the stored preference, so key and button act on the same
      // setting.
      setPref("workspace.analysisOn", nextVisibility(c, d.prefs()));
      return true;
    case KeyCommand::toggleChart:
      setPref("workspace.chartOn", nextVisibility(c, d.prefs()));
      return true;
    case KeyCommand::toggleWatch:
      setPref("workspace.watchOn", nextVisibility(c, d.prefs()));
      return true;
  }
  requestRebuild();
  return true;
}

// Sees the key presses of the whole application and passes on only plain ones meant for this
// window. Returning false lets the key go its normal way, and true keeps it from the widget.
bool WorkspaceScreen::eventFilter(QObject* o, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  // A held key acts once, and a hidden workspace does not react.
  if (k->isAutoRepeat() || !isVisible()) return false;
  // The focus widget, and the widget the key was sent to (the same in a running application).
  auto* target = qobject_cast<QWidget*>(o);
  // The parents are searched as well, since the focus may lie on an inner part of an editor.
  // Typing in a text field, a spin box or an editable combo box must not trigger commands; a combo
  // box that only offers a list does not block them.
  for (QWidget* start : {QApplication::focusWidget(), target})
    for (QWidget* f = start; f != nullptr; f = f->parentWidget()) {
      if (qobject_cast<QLineEdit*>(f) || qobject_cast<QTextEdit*>(f) || qobject_cast<QPlainTextEdit*>(f) ||
          qobject_cast<QAbstractSpinBox*>(f))
        return false;
      if (auto* box = qobject_cast<QComboBox*>(f); box != nullptr && box->isEditable()) return false;
    }
  // Excludes dialogs and other top-level windows, and also receivers that are no widgets. Qt gives
  // a key to the window object before the widget, so this keeps one press from acting twice.
  if (target == nullptr || target->window() != window()) return false;
  // An open overlay with a barrier covers the workspace, so its keys are left to it.
  if (TnOverlay* ov = TnOverlay::find(this); ov != nullptr && ov->barrierOpen()) return false;
  // Combinations with Ctrl, Alt or Meta belong to shortcuts elsewhere. Shift is let through,
  // because it is already reflected in the text of the key.
  if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  // Qt does not support exceptions leaving an event handler, so a failure ends here as a log line
  // and the key counts as not handled.
  try {
    return handleKey(k->text());
  } catch (const std::exception& ex) {
    qWarning("Workspace key failed: %s", ex.what());
    return false;
  }
}

}  // namespace tn::workspace
