/*
 * Runs the charts screen: a price pane and a P&L pane over series objects that live as long as the
 * screen and have their contents replaced when a data set is loaded. Small sets are made in place
 * and large ones on a pool thread, and both end in apply(). The indicator engine arrives later
 * through a future, and only then are studies and Heikin-Ashi bars possible. Control callbacks go
 * through setters that change the state and then push it back to the controls with syncControls().
 * Choices are written by keepSettings(), which is held back while the screen starts or restores.
 */
#include "charts_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/controller.h"
#include "app/start_options.h"
#include "charts_settings.h"
#include "drawing_store.h"
#include "indicators_io.h"
#include "platform/files.h"
#include "tn_api/context_future.h"
#include "tn_charts/scales_text.h"
#include "tn_charts_finance/drawing_toolbar.h"
#include "tn_charts_finance/study_bar.h"
#include "tn_charts_finance/ui_thread.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/select.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn {

namespace {

// Each character of seps separates, and empty pieces are dropped: "EMA:20,+RSI" split at "+,"
// gives "EMA:20" and "RSI".
std::vector<std::string> splitAny(const std::string& s, const std::string& seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (seps.find(c) != std::string::npos) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// An empty result makes apply() fit the whole set into the width instead of showing its last bars.
std::optional<int> initialBarsOf(DemoSet s) {
  switch (s) {
    case DemoSet::daily: return 180;
    case DemoSet::minutes: return 390;
    case DemoSet::million: return std::nullopt;
  }
  return std::nullopt;
}

void writeStdout(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// The order matters. Options and kept choices are settled first, then the chart and its series,
// then the widgets that show them. load() comes after these because it syncs the controls, writes
// the status line and fills the series. The engine is asked for last, since its answer adds
// studies to a chart that must already be complete.
ChartsScreen::ChartsScreen(tn::app::ScreenContext& ctx, QWidget* parent) : QWidget(parent), benchOut_(writeStdout) {
  setObjectName(QStringLiteral("tnChartsScreen"));
  options_ = parseChartsOption(tn::app::startOption("TN_CHARTS"));
  // The choices of the last run, where the start option does not name its own.
  prefs_ = ctx.platform.preferences;
  const ChartsSettings kept = readChartsSettings(prefs_);
  if (!options_.setGiven && kept.set) options_.set = *kept.set;
  if (!options_.styleGiven && kept.style) options_.style = *kept.style;
  // Stays empty when the option names studies, and addStartStudies() then reads the option's list
  // instead.
  if (!options_.studiesGiven) keptStudies_ = kept.studies;
  set_ = options_.set;
  bandOn_ = options_.band;
  drawOn_ = options_.draw;
  chart_ = std::make_shared<TnChartController>(bars_);
  price_ = &chart_->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.2}),
                            QStringLiteral("XYZ \u00b7 synthetic"), {.id = "price", .weight = 3});
  pnlPane_ = &chart_->addPane(TnPriceScale({.topMargin = 0.12, .bottomMargin = 0.12}), QStringLiteral("Position P&L"),
                              {.id = "pnl", .weight = 1});
  // The series get the same bars_ and value objects that apply() later fills through adopt(), so
  // loading a set needs no new series.
  candles_ = price_->add(std::make_shared<TnCandles>(bars_, QStringLiteral("XYZ"), options_.style));
  volume_ = price_->add(std::make_shared<TnVolume>(bars_, QStringLiteral("Vol"), 0.2));
  fills_ = price_->add(std::make_shared<TnMarkers>(bars_, QStringLiteral("Fills")));
  // Only created here; setBand() puts it into the price pane and takes it out.
  band_ = std::make_shared<TnBand>(ask_, bid_, QStringLiteral("Bid / ask"));
  pnlLine_ = pnlPane_->add(std::make_shared<TnBaseline>(pnl_, QStringLiteral("Position P&L")));
  store_ = std::make_shared<PrefsDrawingStore>(ctx.platform.preferences);
  QPointer<ChartsScreen> guard(this);
  drawings_ = std::make_shared<TnDrawingLayer>(
      bars_,
      [guard](std::function<void(std::optional<QString>)> done) {
        // done is answered even when the screen is gone, so the layer is not left waiting for a
        // note's text.
        if (guard)
          askNoteText(guard, std::move(done));
        else
          done(std::nullopt);
      },
      store_);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 16, 20, 16);
  col->setSpacing(10);
  col->addWidget(new TnPageHeader({.title = QStringLiteral("Charts"),
                                   .description = QStringLiteral("Synthetic series, not market data")}));
  auto* controls = new QWidget(this);
  auto* wrap = new TnWrap(controls, 8, 8, TnWrap::RunAlign::start);
  // The controls start with empty properties; syncControls() gives them their values, labels and
  // callbacks.
  styleSeg_ = new TnSegmented<TnCandleStyle>({});
  scaleSeg_ = new TnSegmented<TnScaleMode>({});
  setSelect_ = new TnSelect<DemoSet>({});
  volumeCheck_ = new TnCheck({});
  bandCheck_ = new TnCheck({});
  fillsCheck_ = new TnCheck({});
  streamCheck_ = new TnCheck({});
  drawCheck_ = new TnCheck({});
  for (QWidget* w : std::initializer_list<QWidget*>{styleSeg_, scaleSeg_, setSelect_, volumeCheck_,
                                                    bandCheck_, fillsCheck_, streamCheck_, drawCheck_})
    wrap->addWidget(w);
  wrap->addWidget(new TnButton({.label = QStringLiteral("Reset view"), .onPressed = [this] { chart_->reset(); }}));
  auto* snap = new TnButton(
      {.label = QStringLiteral("Snapshot"), .onPressed = [this] { snapshot(); }, .icon = TnIcons::dl});
  snap->setObjectName(QStringLiteral("tnChartsSnapshot"));
  wrap->addWidget(snap);
  col->addWidget(controls);
  barHost_ = new QWidget(this);
  auto* barLayout = new QVBoxLayout(barHost_);
  barLayout->setContentsMargins(0, 0, 0, 0);
  col->addWidget(barHost_);
  // While a large set is made or its studies computed: a spinner and what is being done.
  busyRow_ = new QWidget(this);
  busyRow_->setObjectName(QStringLiteral("tnChartsBusy"));
  auto* busyLayout = new QHBoxLayout(busyRow_);
  busyLayout->setContentsMargins(0, 0, 0, 0);
  busyLayout->setSpacing(8);
  busyLayout->addWidget(new TnSpinner({.size = 14}), 0, Qt::AlignVCenter);
  busyText_ = new QLabel(busyRow_);
  busyText_->setFont(TnTokens::of(this).text(11.5).font());
  QPalette busyInk = busyText_->palette();
  busyInk.setColor(QPalette::WindowText, TnTokens::of(this).ink2);
  busyText_->setPalette(busyInk);
  busyLayout->addWidget(busyText_, 1);
  busyRow_->hide();
  col->addWidget(busyRow_);
  rebuildBar();
  toolbar_ = new TnDrawingToolbar(drawings_, this);
  toolbar_->setVisible(drawOn_);
  col->addWidget(toolbar_);

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("tnChartsFrame"));
  frame->setStyleSheet(QStringLiteral("#tnChartsFrame { border: 1px solid %1; border-radius: 6px; }")
                           .arg(TnTokens::of(this).line.name()));
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(1, 1, 1, 1);
  view_ = new TnChart(chart_,
                      {.autofocus = true,
                       .semanticLabel = QStringLiteral("XYZ price chart"),
                       .onPainted = [this](double ms) { onPainted(ms); }},
                      frame);
  inner->addWidget(view_);
  col->addWidget(frame, 1);
  stats_ = new ChartsStats(chart_, &timings_, this);
  col->addWidget(stats_);

  ticker_ = new TnTicker([this](int) { onFrame(); }, this);
  candles_->style = options_.style;
  chart_->setScaleMode(options_.scale, price_);
  chart_->addLayer(drawings_);
  load(set_);
  if (bandOn_) setBand(true);
  syncControls();
  // The scale mode changes through the segments or the chart view's own key; either repaints the chart.
  connect(chart_.get(), &TnChartController::baseRepaint, this, [this] {
    // syncControls() records the mode in shownScale_, so a change of scale syncs the controls once
    // and not on each repaint.
    if (price_->priceScale.mode != shownScale_) syncControls();
    if (busyRow_->isVisible() != busy()) refreshBusy();  // a study's batch came back
  });
  if (options_.bench) {
    // Thirty firings two seconds apart; the first resets, the other 29 print.
    QPointer<ChartsScreen> self(this);
    TnClock::singleShot(2000, this, [self] {
      if (self) self->benchTick(1);
    });
  }

  // From here on keepSettings() writes, unless restoring_ is set; the load() above has only
  // applied what was already chosen.
  starting_ = false;
  QPointer<ChartsScreen> self(this);
  // A null engine is ignored: the chart works on, without studies.
  openIndicators(ctx.app) | tn::then(this, [self](std::shared_ptr<TaBackend> b) {
    if (self && b) self->setBackend(std::move(b));
  });
}

// The ticker stops first so that no frame runs on a chart being taken apart.
ChartsScreen::~ChartsScreen() {
  // Studies and the Heikin-Ashi bars leave the chart before the chart and the engine go.
  ticker_->stop();
  for (auto& s : studies_) s->remove();
  studies_.clear();
  ha_.reset();
  chart_->dispose();
}

QString ChartsScreen::status() const { return stats_ != nullptr ? stats_->status() : QString(); }

void ChartsScreen::setStatus(const QString& text) {
  if (stats_ != nullptr) stats_->setStatus(text);
}

// Completes what had to wait for the engine. The current style is set again because setStyle() can
// compute Heikin-Ashi bars only with an engine, then the start studies are added. studiesReady_ is
// set after that, which lets keepSettings() write the list of studies from then on. The bar is
// rebuilt in any case, so that its add action and note match the engine's state.
void ChartsScreen::setBackend(std::shared_ptr<TaBackend> backend) {
  backend_ = std::move(backend);
  note_ = backend_ ? QString::fromStdString(backend_->label())
                   : QStringLiteral("Indicators need the engine (starting\u2026)");
  if (backend_) {
    // What the screen starts with is not a choice of the user's: nothing is kept while it is applied.
    restoring_ = true;
    setStyle(candles_->style);
    addStartStudies();
    restoring_ = false;
    studiesReady_ = true;
  }
  rebuildBar();
}

// Kept studies win over the option's default list, and a kept list that is empty means no studies
// at all. Otherwise "EMA:20,BBANDS" adds EMA with its first parameter set to 20, then BBANDS with
// no parameters given. Functions the engine does not know are skipped.
void ChartsScreen::addStartStudies() {
  if (keptStudies_) {
    // The studies of the last run; one the engine no longer has says so in the status line.
    for (const StudyChoice& c : *keptStudies_) addStudy(c);
    pickerDue_ = options_.picker;
    openDuePicker();
    return;
  }
  for (const std::string& entry : splitAny(options_.studies, "+,")) {
    const auto parts = splitAny(entry, ":");
    if (parts.empty()) continue;
    const TaFunctionInfo* fn = backend_->find(parts[0]);
    if (fn == nullptr) continue;
    TaParams params;
    if (parts.size() > 1 && !fn->params.empty()) {
      double v = 0;
      const std::string& t = parts[1];
      const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      // A value that is not a number ends the list, and the picker stays closed.
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return;
      params[fn->params[0].name] = v;
    }
    addStudy(StudyChoice{fn->name, params, defaultPlace(*fn)});
  }
  pickerDue_ = options_.picker;
  openDuePicker();
}

// Called both when the start studies are added and after the first frame; whichever comes last
// finds the conditions met. Clearing pickerDue_ first makes the dialog open once.
void ChartsScreen::openDuePicker() {
  // The dialog needs the window's overlay: it waits for the screen's first frame.
  if (!pickerDue_ || !painted_ || !backend_) return;
  pickerDue_ = false;
  pick(nullptr);
}

TnStudy* ChartsScreen::addStudy(const std::string& name, TaParams params) {
  if (!backend_) return nullptr;
  const TaFunctionInfo* fn = backend_->find(name);
  return addStudy(StudyChoice{name, std::move(params), fn != nullptr ? defaultPlace(*fn) : StudyPlace::overlay});
}

// Returns a pointer owned by studies_, valid until that study is removed, or null with the reason
// in the status line. The study enters the list only after the chart has accepted it and been laid
// out, so a failure on the way leaves the list, the bar and the kept settings unchanged.
TnStudy* ChartsScreen::addStudy(const StudyChoice& choice) {
  if (!backend_) return nullptr;
  std::unique_ptr<TnStudy> study;
  try {
    std::optional<StudyQuotes> quotes;
    // A study gets the quotes only if the band is on at this moment; switching the band later does
    // not change studies already added.
    if (bandOn_) quotes = StudyQuotes{bid_, ask_};
    study = TnStudy::add(backend_, *chart_, bars_, choice.function, choice.params, *price_, choice.place, quotes);
    // A study with its own pane goes between the price pane and the P&L pane.
    chart_->movePane(*pnlPane_, chart_->panes().size() - 1);
    // The size is still empty before the first layout, and there is nothing to lay out then.
    const QSizeF size = chart_->size();
    if (size.width() > 0 && size.height() > 0) chart_->layout(size);
    chart_->repaint();
  } catch (const std::exception& e) {
    // Nothing is left attached outside the list.
    if (study) study->remove();
    setStatus(QString::fromUtf8(e.what()));
    return nullptr;
  }
  studies_.push_back(std::move(study));
  rebuildBar();
  keepSettings();
  refreshBusy();
  return studies_.back().get();
}

// The bar holds plain pointers into studies_, so it must be rebuilt whenever a study is added or
// removed. Without an engine it gets no add action.
void ChartsScreen::rebuildBar() {
  std::vector<TnStudy*> list;
  for (const auto& s : studies_) list.push_back(s.get());
  // The bar may be the sender of the click that removes a study: it goes on a later turn.
  if (bar_ != nullptr) {
    bar_->hide();
    bar_->deleteLater();
  }
  bar_ = new TnStudyBar({.studies = list,
                         .onAdd = backend_ ? std::function<void()>([this] { pick(nullptr); }) : nullptr,
                         .onPick = [this](TnStudy& s) { pick(&s); },
                         .onRemove = [this](TnStudy& s) { removeStudy(s); },
                         .note = note_},
                        barHost_);
  barHost_->layout()->addWidget(bar_);
}

// The study is not used again after eraseStudy(), and the bar is rebuilt at once because it still
// points to it.
void ChartsScreen::removeStudy(TnStudy& study) {
  eraseStudy(studies_, study);
  chart_->repaint();
  rebuildBar();
  keepSettings();
  refreshBusy();
}

// Reads the live state, so callers must change set_, the style or studies_ before calling it. An
// empty list and no list differ: the first records that the user removed the studies, the second
// that they are not known yet.
void ChartsScreen::keepSettings() {
  if (starting_ || restoring_) return;
  ChartsSettings s{set_, candles_->style, std::nullopt};
  // Until the kept studies are back on the chart, the list on it is not the user's.
  if (studiesReady_) {
    s.studies.emplace();
    for (const auto& study : studies_)
      s.studies->push_back(StudyChoice{study->function().name, study->params(), study->place()});
  }
  writeChartsSettings(prefs_, s);
}

// Opens the picker for a new study, or with the values of an existing one. An edit is a removal
// followed by an addition, so the edited study moves to the end of the list.
void ChartsScreen::pick(TnStudy* editing) {
  if (!backend_) return;
  std::optional<StudyChoice> initial;
  if (editing != nullptr) initial = StudyChoice{editing->function().name, editing->params(), editing->place()};
  QPointer<ChartsScreen> self(this);
  showIndicatorPicker(this, backend_, initial, bandOn_, [self, editing](std::optional<StudyChoice> choice) {
    if (!self || !choice) return;
    // The study may have been removed while the dialog was open, so its pointer is only compared
    // with the list until a match is found. Without a match the choice is added as a new study.
    if (editing != nullptr)
      for (const auto& s : self->studies_)
        if (s.get() == editing) {
          self->removeStudy(*editing);
          // The loop must end here, because removeStudy() has changed the vector it walks.
          break;
        }
    self->addStudy(*choice);
  });
}

// The controls keep no state the screen relies on: this copies the screen's state into them, so
// setters must change their member before calling it.
void ChartsScreen::syncControls() {
  if (styleSeg_ == nullptr) return;  // still being built
  styleSeg_->setProps({.options = {{TnCandleStyle::candles, "Candles"},
                                   {TnCandleStyle::hollow, "Hollow"},
                                   {TnCandleStyle::heikinAshi, "Heikin-Ashi"},
                                   {TnCandleStyle::bars, "Bars"},
                                   {TnCandleStyle::line, "Line"},
                                   {TnCandleStyle::area, "Area"}},
                       .value = candles_->style,
                       .onChanged = [this](const TnCandleStyle& s) { setStyle(s); }});
  shownScale_ = price_->priceScale.mode;
  scaleSeg_->setProps(
      {.options = {{TnScaleMode::linear, "Linear"}, {TnScaleMode::log, "Log"}, {TnScaleMode::percent, "%"}},
       .value = shownScale_,
       .onChanged = [this](const TnScaleMode& m) { chart_->setScaleMode(m, price_); }});
  setSelect_->setProps({.items = {{DemoSet::daily, demoSetLabel(DemoSet::daily)},
                                  {DemoSet::minutes, demoSetLabel(DemoSet::minutes)},
                                  {DemoSet::million, demoSetLabel(DemoSet::million)}},
                        .value = set_,
                        .onChanged = [this](const DemoSet& s) { load(s); }});
  volumeCheck_->setProps({.value = volume_->visible,
                          .onChanged = [this](bool on) { setVolume(on); },
                          .label = QStringLiteral("Volume")});
  bandCheck_->setProps({.value = bandOn_,
                        .onChanged = [this](bool on) { setBand(on); },
                        .label = QStringLiteral("Bid / ask")});
  fillsCheck_->setProps({.value = fills_->visible,
                         .onChanged = [this](bool on) { setFills(on); },
                         .label = QStringLiteral("Fills")});
  streamCheck_->setProps({.value = streaming_,
                          .onChanged = [this](bool on) { setStreaming(on); },
                          .label = QStringLiteral("Stream")});
  drawCheck_->setProps(
      {.value = drawOn_, .onChanged = [this](bool on) { setDraw(on); }, .label = QStringLiteral("Draw")});
}

// Starting clears the chart's statistics and the frame count, so the first new bar comes with the
// 60th frame, and moves the view to the latest bars.
void ChartsScreen::setStreaming(bool on) {
  streaming_ = on;
  syncControls();
  if (on) {
    chart_->stats().reset();
    frames_ = 0;
    chart_->goLatest();
    ticker_->start();
  } else {
    ticker_->stop();
  }
}

// A failing frame switches the stream off, so the error is reported once instead of on each tick.
void ChartsScreen::onFrame() {
  QElapsedTimer timer;
  timer.start();
  try {
    streamFrame(feed_, *bars_, *bid_, *ask_, *pnl_, position_, frames_);
  } catch (const std::exception& e) {
    setStreaming(false);
    setStatus(QString::fromUtf8(e.what()));
  }
  // Summed, since several ticks may pass before one paint; onPainted() takes the total and starts
  // again from zero.
  buildMs_ += static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void ChartsScreen::onPainted(double ms) {
  timings_.add(buildMs_, ms);
  buildMs_ = 0;
  if (!painted_) {
    painted_ = true;
    // After the first frame: the stream of the start option, and the crosshair 400 ms later.
    QPointer<ChartsScreen> self(this);
    // Queued, so that the stream and the dialog start from the event loop and not inside the paint
    // callback.
    QMetaObject::invokeMethod(this, [self] {
      if (self) self->firstFrame();
    }, Qt::QueuedConnection);
  }
}

void ChartsScreen::firstFrame() {
  if (options_.stream || options_.bench) setStreaming(true);
  openDuePicker();
  if (options_.cross) {
    const double f = *options_.cross;
    QPointer<ChartsScreen> self(this);
    TnClock::singleShot(400, this, [self, f] {
      if (!self || !self->isVisible()) return;
      TnChartController& c = *self->chart_;
      // The option gives a fraction of the plot width: 0.6 on a width of 800 puts the crosshair at
      // x = 480.
      c.setCrosshair(QPointF(c.timeScale().width * f, (c.size().height() - 22) * 0.32));
    });
  }
}

// Rearms itself with the next number until firing 30; the counters are cleared here at the first
// firing alone.
void ChartsScreen::benchTick(int firing) {
  if (firing == 1) {
    chart_->stats().reset();
    timings_.clear();
  } else {
    benchOut_(benchLine(bars_->count(), *chart_, timings_));
  }
  if (firing >= 30) return;
  QPointer<ChartsScreen> self(this);
  TnClock::singleShot(2000, this, [self, firing] {
    if (self) self->benchTick(firing + 1);
  });
}

// Makes the set and hands it to apply(), at once for small sets and through a worker for large
// ones. set_ changes immediately while the chart keeps the old bars until the new ones are ready.
// Raising loadSeq_ makes a worker still busy with an earlier choice outdated, also when the new
// set is made in place. As a result, set_ names the made set by the time apply() reads it.
void ChartsScreen::load(DemoSet set) {
  // A new data set always starts still.
  if (streaming_) setStreaming(false);
  set_ = set;
  syncControls();
  keepSettings();
  const std::uint64_t seq = ++loadSeq_;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  // The feed is copied: the one that makes the set also continues it when streaming. The series are made
  // whole (with their pyramids) where the set is made; the chart takes them in one step.
  auto make = [set, feed = feed_]() mutable {
    MadeSet m;
    const FeedColumns c = feed.fill(set);
    m.bars = std::make_shared<TnBars>();
    m.bars->load(c.time, c.open, c.high, c.low, c.close, std::span<const double>(c.volume));
    m.fills = tn::seedFills(c.time, c.close);
    const auto column = [](const std::vector<double>& values) {
      auto v = std::make_shared<TnValues>();
      v->load(values);
      return v;
    };
    m.bid = column(c.bid);
    m.ask = column(c.ask);
    m.pnl = column(m.fills.pnl);
    m.feed = feed;
    return m;
  };
  if (demoSetBars(set) < kWorkerBars) {
    loading_ = false;  // a set still being made is no longer wanted
    try {
      apply(make(), *started);
    } catch (const std::exception& e) {
      setStatus(QString::fromUtf8(e.what()));
    }
    return;
  }
  // A million bars take the UI thread long enough to stop the window: they are made on a worker, and the
  // chart shows the set when they are ready.
  loading_ = true;
  setStatus(QStringLiteral("Making ") +
            QString::fromStdString(formatCompact(static_cast<double>(demoSetBars(set)))) +
            QStringLiteral(" bars\u2026"));
  // Must follow setStatus(), because refreshBusy() copies the status text into the busy row while
  // loading_ is set.
  refreshBusy();
  QPointer<ChartsScreen> self(this);
  // Exceptions are caught on the worker and travel as text to the UI thread, where they are thrown
  // again and shown like those of the direct path. The guard pointer is tested only there, on the
  // thread that owns the screen.
  QThreadPool::globalInstance()->start([self, seq, started, make]() mutable {
    std::optional<MadeSet> made;
    std::optional<std::string> error;
    try {
      made = make();
    } catch (const std::exception& e) {
      error = e.what();
    }
    postToUiThread([self, seq, started, made = std::move(made), error = std::move(error)]() mutable {
      if (!self || seq != self->loadSeq_) return;  // the screen is gone, or another set was chosen
      // Cleared only by the current load; an outdated result has returned above and leaves the
      // flag to the newer one.
      self->loading_ = false;
      try {
        if (error) throw std::runtime_error(*error);
        self->apply(std::move(*made), *started);
      } catch (const std::exception& e) {
        self->setStatus(QString::fromUtf8(e.what()));
      }
      self->refreshBusy();
    });
  });
}

// Swaps the made set in on the UI thread. Bars, quotes, P&L and position come from the same run
// and match by index, so they have to be replaced together. Both paths of load() clear loading_
// beforehand, so the final refreshBusy() shows only work the studies or Heikin-Ashi bars still
// have to do.
void ChartsScreen::apply(MadeSet m, const QElapsedTimer& started) {
  // Streaming continues from the feed as it stood after the last made bar.
  feed_ = m.feed;
  bars_->adopt(std::move(*m.bars));
  bid_->adopt(std::move(*m.bid));
  ask_->adopt(std::move(*m.ask));
  fills_->clear();
  fills_->addAll(std::move(m.fills.markers));
  pnl_->adopt(std::move(*m.pnl));
  position_ = m.fills.position;
  chart_->initialBars = initialBarsOf(set_);
  chart_->reset();
  TnTimeScale& ts = chart_->timeScale();
  ts.followLatest = true;
  // Skipped while the time scale has no real width yet, as there is nothing to spread the bars
  // over.
  if (ts.width > 1) {
    if (chart_->initialBars)
      ts.showLast(bars_->count(), *chart_->initialBars);
    else
      ts.fit(bars_->count());
  }
  chart_->stats().reset();
  // The demo drawings live under their own id, so they never replace what the user drew on the set.
  const std::string id = std::string("charts/XYZ/") + demoSetKey(set_) + (options_.draw ? "/demo" : "");
  QPointer<ChartsScreen> self(this);
  drawings_->use(id, [self] {
    // Runs for the demo id alone in effect, and replaces the layer's drawings with new ones built
    // from the current bars; a set too short for them leaves the layer as it is.
    if (!self || !self->options_.draw) return;
    auto demo = demoDrawings(*self->bars_);
    if (demo.empty()) return;
    self->drawings_->drawings = std::move(demo);
    self->chart_->repaint();
  });
  setStatus(QString::fromStdString(formatCompact(static_cast<double>(bars_->count()))) +
            QStringLiteral(" bars loaded in %1 ms").arg(started.elapsed()));
  refreshBusy();
}

bool ChartsScreen::busy() const {
  if (loading_ || (ha_ && ha_->computing())) return true;
  for (const auto& s : studies_)
    if (s->computing()) return true;
  return false;
}

// Making a set takes precedence over computing studies in the text, as busy() covers both.
void ChartsScreen::refreshBusy() {
  if (busyRow_ == nullptr) return;
  const bool on = busy();
  if (on)
    busyText_->setText(loading_
                           ? status()
                           : QStringLiteral("Computing the studies over ") +
                                 QString::fromStdString(formatCompact(static_cast<double>(bars_->count()))) +
                                 QStringLiteral(" bars\u2026"));
  busyRow_->setVisible(on);
}

// Without an engine a Heikin-Ashi choice is only recorded, and setBackend() calls this again to
// compute it. The computed bars are made once and kept when another style is chosen; if they
// failed, the candles get none and the status line says why.
void ChartsScreen::setStyle(TnCandleStyle style) {
  candles_->style = style;
  syncControls();
  keepSettings();
  if (style == TnCandleStyle::heikinAshi && backend_) {
    if (!ha_) ha_ = std::make_unique<EngineHeikinAshi>(backend_, bars_);
    candles_->setHeikinAshi(ha_->error() ? nullptr : ha_->out());
    if (ha_->error()) setStatus(QString::fromStdString(*ha_->error()));
  }
  chart_->repaint();
}

void ChartsScreen::setBand(bool on) {
  bandOn_ = on;
  syncControls();
  // Removed before it is added, so that switching on twice does not put the band into the pane
  // twice.
  price_->remove(band_);
  if (on) price_->add(band_);
  chart_->repaint();
}

void ChartsScreen::setVolume(bool on) {
  volume_->visible = on;
  syncControls();
  // The 0.2 matches the share given to the volume series, keeping prices above its columns;
  // without volume the margin shrinks to that of the top.
  price_->priceScale.bottomMargin = on ? 0.2 : 0.08;
  chart_->repaint();
}

void ChartsScreen::setFills(bool on) {
  fills_->visible = on;
  syncControls();
  chart_->repaint();
}

void ChartsScreen::setDraw(bool on) {
  drawOn_ = on;
  syncControls();
  toolbar_->setVisible(on);
  // Drops the chosen tool, which could not be changed with the toolbar hidden; finished drawings
  // stay on the chart.
  if (!on) drawings_->setTool(std::nullopt);
}

// result() waits here until the picture is ready and rethrows a failure, so the save starts only
// with complete bytes.
void ChartsScreen::snapshot() {
  QFuture<QByteArray> png = chart_->snapshotPng(TnChartTheme::of(this));
  QByteArray bytes;
  try {
    bytes = png.result();
  } catch (const std::exception& e) {
    setStatus(QString::fromUtf8(e.what()));
    return;
  }
  // Whole units of 1024 bytes, rounded down: 153600 bytes are shown as 150.
  const qint64 kib = bytes.size() / 1024;
  QPointer<ChartsScreen> self(this);
  tn::app::saveBytes(this, QStringLiteral("tarnwick-chart.png"), bytes, QStringLiteral("image/png")) |
      tn::then(this, [self, kib](QFuture<std::optional<QString>> done) {
        if (!self) return;
        try {
          const std::optional<QString> path = done.result();
          if (path) self->setStatus(QStringLiteral("Saved %1 (%2 KB)").arg(*path).arg(kib));
        } catch (const std::exception& e) {
          self->setStatus(QString::fromUtf8(e.what()));
        }
      });
}

}  // namespace tn
