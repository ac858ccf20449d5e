/*
 * Builds the screen once in the constructor and afterwards changes it through rebuild(), which
 * redraws the badge, notes, study bar and card from the member fields. Bars from a file or the
 * broker arrive asynchronously and end in applyBars() or fail(), both of which rebuild. The bars
 * are replaced as a whole, and show() copies them into the one chart series that candles, volume
 * and studies share. Studies depend on a catalogue that setUp() requests once the desk state can
 * be found. Callbacks that may outlive the screen hold it through a QPointer and test it before
 * use.
 */
#include "desktop/screens/indicators/indicators_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "app/controller.h"
#include "app/next_turn.h"
#include "app/screen_frame.h"
#include "desktop/app/desk_charts.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/screens/desk_scope.h"
#include "desktop/screens/drop_later.h"
#include "desktop/screens/failure_text.h"
#include "platform/export.h"
#include "platform/files.h"
#include "screens/charts/indicators_io.h"
#include "tn/platform.h"
#include "tn_api/context_future.h"
#include "tn_charts/chart_view.h"
#include "tn_charts/controller.h"
#include "tn_charts/data.h"
#include "tn_charts/series.h"
#include "tn_charts_finance/study_bar.h"
#include "tn_core/format.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"
#include "tn_desk_io/bars_file.h"
#include "tn_engine/exact_indicators.h"
#include "tn_engine/ffi_engine.h"

namespace tn::desk {

namespace {

constexpr qsizetype kWorkerParseBytes = 1 << 20;  // larger files are parsed off the UI thread

// The broker's bars as chart bars: whole milliseconds (rounded down) and the five values as received.
BarsPtr barsOf(const std::vector<tn::live::BarRecord>& records) {
  auto b = std::make_shared<Bars>();
  for (const tn::live::BarRecord& r : records) {
    const int64_t us = r.time.time_since_epoch().count();
    // Integer division rounds toward zero, so times before 1970 take the second form to round
    // down: -1500 gives -(2499 / 1000) = -2, while 1500 gives 1.
    b->time.push_back(static_cast<double>(us >= 0 ? us / 1000 : -((-us + 999) / 1000)));
    b->open.push_back(r.open);
    b->high.push_back(r.high);
    b->low.push_back(r.low);
    b->close.push_back(r.close);
    b->volume.push_back(r.volume);
  }
  return b;
}

// One secret through the keychain's callback; the two texts of the screen for a missing or unreadable key.
void readSecret(SecureStorage& storage, const QString& key, QObject* context,
                std::function<void(std::optional<QString>, QString)> done) {
  // The answer may come after the screen has closed; done is then not called.
  QPointer<QObject> alive(context);
  storage.read(key, [alive, done](SecretResult r) {
    if (!alive) return;
    if (r.status == SecretStatus::Ok && r.value && !r.value->isEmpty()) {
      // An entry that exists but is empty counts as missing, so done receives either a non-empty
      // value or a message to show.
      done(r.value, {});
    } else if (r.status == SecretStatus::NotFound || r.status == SecretStatus::Ok) {
      done(std::nullopt, QStringLiteral("Connect Alpaca on the Data screen first."));
    } else {
      done(std::nullopt, QStringLiteral("The system keychain could not be read (%1).").arg(r.message));
    }
  });
}

}  // namespace

// Starts on the synthetic series, so there are bars to draw and export before anything is loaded.
// The series marks are not added here but in setUp(), which needs the desk state.
IndicatorsScreen::IndicatorsScreen(QWidget* parent) : QWidget(parent), bars_(syntheticBars()) {
  setObjectName(QStringLiteral("tnIndicatorsScreen"));
  chartBars_ = std::make_shared<TnBars>();
  chart_ = std::make_shared<TnChartController>(chartBars_, TnChartOptions{.decimals = 2, .wheelZoom = false});
  chart_->initialBars = std::nullopt;
  // The chart owns the pane; price_ only points at it, for the candles, the volume and the studies
  // placed on the price.
  price_ = &chart_->addPane(TnPriceScale({.mode = TnScaleMode::linear, .topMargin = 0.08, .bottomMargin = 0.18}),
                            QString(), {.id = QString(), .weight = 3});

  layout_ = tn::app::hostScrolledColumn(this, 12);
  QPointer<IndicatorsScreen> self(this);

  auto* head = new QWidget;
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->addWidget(new Label(QStringLiteral("Indicators"), [](const TnTokens& t) { return t.h1(); }, false), 1);
  hl->addWidget(Btn(QStringLiteral("Export\u2026"), [self] {
    if (self) self->exportBars();
  }));
  layout_->addWidget(head);

  auto* controls = new QWidget;
  controls_ = new QHBoxLayout(controls);
  controls_->setContentsMargins(0, 0, 0, 0);
  controls_->setSpacing(8);
  controls_->addWidget(Btn(QStringLiteral("Open bars\u2026"), [self] {
    if (self) self->openFile();
  }));
  symbol_ = new TnField({.label = QStringLiteral("Symbol"), .mono = true, .maxLength = 12});
  symbol_->setText(QStringLiteral("SPY"));
  symbol_->setFixedWidth(120);
  controls_->addWidget(symbol_);
  controls_->addWidget(Btn(QStringLiteral("Alpaca bars"), [self] {
    if (self) self->fromAlpaca();
  }));
  controls_->addStretch(1);
  layout_->addWidget(controls);

  notes_ = new QWidget;
  new QVBoxLayout(notes_);
  notes_->layout()->setContentsMargins(0, 0, 0, 0);
  layout_->addWidget(notes_);

  auto* chartRow = new QWidget;
  chartRow_ = new QHBoxLayout(chartRow);
  chartRow_->setContentsMargins(0, 0, 0, 0);
  chartRow_->setSpacing(12);
  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("tnIndicatorsFrame"));
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(1, 1, 1, 1);
  view_ = new TnChart(chart_, {.autofocus = false, .semanticLabel = QStringLiteral("Bars and indicators")});
  inner->addWidget(view_);
  frame->setFixedHeight(560);
  chartRow_->addWidget(frame, 1);
  layout_->addWidget(chartRow);
  layout_->addWidget(new Label(QStringLiteral("Every value is the Tarnwick engine's: exact, and the same on every machine."),
                               [](const TnTokens& t) { return t.small(); }));
  layout_->addStretch(1);

  // Comes last because rebuild() relies on controls_, notes_, chartRow_ and layout_ being set.
  tn::app::buildNowAndOnNextTurn(this);
}

IndicatorsScreen::~IndicatorsScreen() {
  // Studies stop following the bars and close their streams before the chart goes.
  for (auto& s : studies_) s->remove();
  studies_.clear();
  if (chart_) chart_->dispose();
}

// Looked up at each use instead of being stored, so a later setEngine() takes effect at the next
// rebuild.
TnEngine* IndicatorsScreen::engine() {
  return deskEngine(this, engineOverride_);
}

// Only an FfiEngine that has an indicators object can compute the exact variance. The const_cast
// is there because engine() is not const.
bool IndicatorsScreen::compareOffered() const {
  auto* ffi = dynamic_cast<FfiEngine*>(const_cast<IndicatorsScreen*>(this)->engine());
  return ffi != nullptr && ffi->indicators() != nullptr;
}

std::vector<const TnStudy*> IndicatorsScreen::studies() const {
  std::vector<const TnStudy*> out;
  for (const auto& s : studies_) out.push_back(s.get());
  return out;
}

IndicatorsTable IndicatorsScreen::table() const {
  return indicatorsTable(*bars_, studies());
}

// Called by every rebuild, but does its work once. Without a desk state it returns with setUp_
// still false, so the next rebuild tries again.
void IndicatorsScreen::setUp() {
  AppState* desk = deskOf(this);
  if (setUp_ || desk == nullptr) return;
  // Set before the asynchronous request, whose continuation calls rebuild() and so comes back
  // here; otherwise candles, volume and default studies would be added twice.
  setUp_ = true;
  price_->add(std::make_shared<TnCandles>(chartBars_, QString(), TnCandleStyle::candles));
  price_->add(std::make_shared<TnVolume>(chartBars_, QStringLiteral("Vol"), 0.2));
  show();
  // A given engine other than the local one (tests) has no catalogue, as the hosted engine has none.
  if (engineOverride_ != nullptr && dynamic_cast<FfiEngine*>(engineOverride_) == nullptr) return;
  QPointer<IndicatorsScreen> self(this);
  // The hosted engine has no catalogue here (null); a local library without one fails: both leave none.
  indicatorsFor(*desk) | tn::then(this, [self](QFuture<std::shared_ptr<TaBackend>> f) {
    // A failed request leaves b null and the continuation stops there. The rebuild that started
    // the request has already put up the note about the missing table.
    std::shared_ptr<TaBackend> b;
    try {
      b = f.result();
    } catch (const std::exception&) {
    }
    if (!self || !b) return;
    // Must be stored before the loop below, since addStudy() refuses to work without backend_.
    self->backend_ = std::move(b);
    self->show();
    // Names the catalogue lacks are skipped, and a study that fails leaves its message in error_
    // while the others are still tried. BBANDS and RSI pass no parameters of their own.
    const std::pair<const char*, TaParams> defaults[] = {
        {"SMA", {{"timeperiod", 20}}}, {"EMA", {{"timeperiod", 50}}}, {"BBANDS", {}}, {"RSI", {}}};
    for (const auto& [name, params] : defaults)
      if (const TaFunctionInfo* fn = self->backend_->find(name))
        self->addStudy(StudyChoice{name, params, defaultPlace(*fn)});
    // One rebuild after all the defaults: it lists them in the study bar, enables the add button
    // and removes the note about the missing table.
    self->rebuild();
  });
}

// Compares the address of the bars record, not its contents, so a rebuild that changes no bars
// keeps the user's zoom and position. Changing a Bars object in place would go unnoticed; hand
// over a new one instead.
void IndicatorsScreen::show() {
  if (bars_.get() == shownBars_) return;
  shownBars_ = bars_.get();
  chartBars_->load(*bars_);
  chart_->reset();
}

// The end of every successful load. It is also the one place that clears error_, so an earlier
// failure stays on screen until new bars arrive.
void IndicatorsScreen::applyBars(BarsPtr bars, QString source) {
  bars_ = std::move(bars);
  source_ = std::move(source);
  error_.clear();
  rebuild();
}

// Leaves bars_ and source_ alone: after a failed load the chart still shows the previous series
// under its own label.
void IndicatorsScreen::fail(QString text) {
  error_ = std::move(text);
  rebuild();
}

// Repaints the chart but does not rebuild, so that several studies can be added in a row; callers
// call rebuild() afterwards to update the study bar and notes.
bool IndicatorsScreen::addStudy(const StudyChoice& choice) {
  if (!backend_) return false;
  bool added = false;
  try {
    studies_.push_back(
        TnStudy::add(backend_, *chart_, chartBars_, choice.function, choice.params, *price_, choice.place));
    // Set before the layout step, so a failure there still reports the study as added, which it
    // is.
    added = true;
    // A study with its own pane needs the panes laid out again before the repaint.
    const QSizeF size = chart_->size();
    if (size.width() > 0 && size.height() > 0) chart_->layout(size);
  } catch (const std::exception& e) {
    error_ = QString::fromUtf8(e.what());
  }
  chart_->repaint();
  return added;
}

void IndicatorsScreen::pick(TnStudy* editing) {
  if (!backend_) return;
  std::optional<StudyChoice> initial;
  // The picker opens with the study's current function, parameters and place; when adding, initial
  // stays empty.
  if (editing != nullptr) initial = StudyChoice{editing->function().name, editing->params(), editing->place()};
  QPointer<IndicatorsScreen> self(this);
  showIndicatorPicker(this, backend_, initial, false, [self, editing](std::optional<StudyChoice> choice) {
    if (!self || !choice) return;
    // The replacement goes in first and the edited study comes out only once it stands, so a choice the
    // engine refuses shows its note and leaves the study as it was. The edited study may have been removed
    // while the picker was open; then the choice is only added.
    if (self->addStudy(*choice) && editing != nullptr)
      for (const auto& s : self->studies_)
        if (s.get() == editing) {
          self->removeStudy(*editing);
          // removeStudy() erases from the vector this loop walks, so the loop must end here.
          break;
        }
    self->rebuild();
  });
}

// The study is owned by studies_, so the reference must not be used after the erase. The rebuild
// then makes a new study bar, because the old one still holds a pointer to the removed study.
void IndicatorsScreen::removeStudy(TnStudy& study) {
  eraseStudy(studies_, study);
  chart_->repaint();
  rebuild();
}

// The request is not final: rebuild() sets compare_ back to false when the engine offers no exact
// variance.
void IndicatorsScreen::setCompare(bool on) {
  compare_ = on;
  rebuild();
}

void IndicatorsScreen::loadFile(const QString& name, const QByteArray& bytes) {
  QPointer<IndicatorsScreen> self(this);
  // Runs on the UI thread for both paths, since it changes the screen.
  const auto apply = [self, name](std::variant<BarsPtr, QString> r) {
    if (!self) return;
    if (auto* b = std::get_if<BarsPtr>(&r)) {
      self->applyBars(*b, name);
    } else {
      self->fail(std::get<QString>(r));
    }
  };
  // Holds copies of the name and bytes and touches no member, which lets it run on a worker. Parse
  // errors come back as text in the variant, so apply has a single way to handle them.
  const auto parse = [name, bytes]() -> std::variant<BarsPtr, QString> {
    try {
      return parseBarsFile(name.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
  };
  // The limit is 1,048,576 bytes; a file of exactly that size is still parsed here, and the screen
  // is updated before loadFile() returns.
  if (bytes.size() > kWorkerParseBytes) {
    QtConcurrent::run(parse) | tn::then(this, apply);
  } else {
    apply(parse());
  }
}

void IndicatorsScreen::openFile() {
  QPointer<IndicatorsScreen> self(this);
  tn::app::pickFile(this, {QStringLiteral("csv"), QStringLiteral("parquet")},
                    QStringLiteral("Open bars (time, open, high, low, close, volume)")) |
      tn::then(this, [self](QFuture<std::optional<tn::app::PickedFile>> f) {
        if (!self) return;
        try {
          const std::optional<tn::app::PickedFile> file = f.result();
          // A cancelled dialog gives no file and changes nothing, not even an earlier error note.
          if (file) self->loadFile(file->name, file->bytes);
        } catch (const std::exception& e) {
          self->fail(qs(failureText(e)));
        }
      });
}

// A chain of three asynchronous steps: read the key id, read the secret, request the bars. Each
// step starts only when the one before succeeded, and the first failure ends the chain with its
// note.
void IndicatorsScreen::fromAlpaca() {
  const QString symbol = symbol_->text().trimmed().toUpper();
  if (symbol.isEmpty()) {
    fail(QStringLiteral("Enter a symbol."));
    return;
  }
  SecureStorage* storage = nullptr;
  // Reading the scope throws a logic_error when there is none around this widget; that ends in the
  // same message as missing keys.
  try {
    storage = tn::app::AppScope::read(this).platform().secrets;
  } catch (const std::logic_error&) {
  }
  if (storage == nullptr) {
    fail(QStringLiteral("Connect Alpaca on the Data screen first."));
    return;
  }
  QPointer<IndicatorsScreen> self(this);
  readSecret(*storage, QStringLiteral("alpaca.key_id"), this, [self, storage, symbol](std::optional<QString> id, QString why) {
    if (!self) return;
    if (!id) return self->fail(why);
    readSecret(*storage, QStringLiteral("alpaca.secret"), self, [self, id, symbol](std::optional<QString> secret, QString why) {
      if (!self) return;
      if (!secret) return self->fail(why);
      tn::live::AlpacaConfig config{*id, *secret, true, QStringLiteral("indicative"), QStringLiteral("iex")};
      // The client lives for this one request.
      auto* client = new tn::live::Alpaca(config, self->alpacaEndpoints_, systemNow, self);
      // Uses the symbol captured at the click, so typing in the field during the request does not
      // change the label. For SPY it reads "SPY · Alpaca IEX daily bars".
      const QString source = symbol + QStringLiteral(" \u00b7 Alpaca ") + config.stockFeed.toUpper() +
                             QStringLiteral(" daily bars");
      client->bars(symbol, 400) |
          tn::then(self, [self, client, source](QFuture<std::vector<tn::live::BarRecord>> f) {
            client->close();
            // Deferred, because this continuation was started by the client's own request.
            client->deleteLater();
            if (!self) return;
            try {
              BarsPtr b = barsOf(f.result());
              // Bars that fail the check are reported and dropped; the chart keeps the series it
              // had.
              if (auto bad = checkBars(*b)) return self->fail(qs(*bad));
              self->applyBars(std::move(b), source);
            } catch (const std::exception& e) {
              self->fail(qs(failureText(e)));
            }
          });
    });
  });
}

void IndicatorsScreen::exportBars() {
  IndicatorsTable t = table();
  tn::app::exportTable(this, "tarnwick-indicators", std::move(t.header), std::move(t.rows));
}

// Returns null when the engine has no exact indicators; rebuild() then adds no card.
QWidget* IndicatorsScreen::compareCard() {
  auto* ffi = dynamic_cast<FfiEngine*>(engine());
  ExactIndicators* exact = ffi != nullptr ? ffi->indicators() : nullptr;
  if (exact == nullptr) return nullptr;
  // Computed once per bars record: the same bars give the same figures on every redraw.
  if (compareBars_ != bars_.get()) {
    // Stored before the computation, so a failure is remembered as well and not retried on each
    // redraw.
    compareBars_ = bars_.get();
    compareFailure_.clear();
    compareCache_.reset();
    try {
      compareCache_ = compareVariance(*bars_, [exact](const std::vector<double>& x) { return exact->variance(x); });
    } catch (const std::exception& e) {
      compareFailure_ = QStringLiteral("The exact variance could not be computed: ") + qs(failureText(e));
    }
  }
  auto* body = new QWidget;
  auto* l = new QVBoxLayout(body);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  // An exception and an unusable close both end as a warning in place of the figures.
  if (!compareFailure_.isEmpty() || (compareCache_ && compareCache_->problem)) {
    const QString text = compareFailure_.isEmpty() ? qs(*compareCache_->problem) : compareFailure_;
    QWidget* n = Note(text, "warn");
    n->setAccessibleName(text);
    l->addWidget(n);
  } else if (compareCache_) {
    const IndicatorsCompare& c = *compareCache_;
    auto* stats = new QWidget;
    auto* sl = new QVBoxLayout(stats);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(8);
    sl->addWidget(Stat(QStringLiteral("Largest error, float64"), qs(tnExp(c.maxAbs, 2))));
    // maxRel is a fraction: 0.0312 is shown as 3.12%.
    sl->addWidget(Stat(QStringLiteral("Largest relative error"), qs(tnFixed(c.maxRel * 100, 2) + "%")));
    sl->addWidget(Stat(QStringLiteral("Negative variances (float64)"), qs(fmtInt(c.negatives))));
    l->addWidget(stats);
    l->addWidget(LineChart({Series{QStringLiteral("float64 \u2212 exact"), c.times, c.diffs}}, false, 150));
  }
  QWidget* card = CardBox(body, QStringLiteral("Why exact matters"),
                          QStringLiteral("Rolling 20-bar variance of the same prices plus 1,000,000: float64 running "
                                         "sums (pandas-style) against Tarnwick exact."));
  card->setFixedWidth(360);
  return card;
}

// May be called at any time and any number of times. Parts that depend on state are thrown away
// and made anew, while the chart, the symbol field and the compare button stay, so the view and
// typed text survive.
void IndicatorsScreen::rebuild() {
  setUp();
  show();
  QPointer<IndicatorsScreen> self(this);
  const TnTokens& k = TnTokens::of(this);
  // The selector names the frame so that the border does not spread to the chart inside it, and
  // HexArgb keeps the color's transparency.
  if (auto* frame = findChild<QFrame*>(QStringLiteral("tnIndicatorsFrame")))
    frame->setStyleSheet(QStringLiteral("#tnIndicatorsFrame { border: 1px solid %1; border-radius: 6px; }")
                             .arg(k.line.name(QColor::HexArgb)));

  dropLater(controls_, badge_);
  // The badge's look hangs on the wording of source_: the default label must keep starting with
  // "Synthetic" to be shown as a warning.
  badge_ = Badge(source_, source_.startsWith(QStringLiteral("Synthetic")) ? "warn" : "acc");
  controls_->insertWidget(0, badge_);
  const bool offered = compareOffered();
  if (!offered) compare_ = false;
  if (offered && chip_ == nullptr) {
    chip_ = Btn(QStringLiteral("Exact vs float64"), [self] {
      // Reads compare_ at the time of the click, so the button, which outlives many rebuilds,
      // toggles the current state.
      if (self) self->setCompare(!self->compare_);
    });
    // The last item of the row is the stretch, so count() - 1 puts the button just before it,
    // after the broker button.
    controls_->insertWidget(controls_->count() - 1, chip_);
  } else if (!offered && chip_ != nullptr) {
    QWidget* w = chip_;
    chip_ = nullptr;
    dropLater(controls_, w);
  }
  if (chip_ != nullptr) {
    TnButton::Props p = chip_->props();
    p.kind = compare_ ? TnButtonKind::primary : TnButtonKind::secondary;
    chip_->setProps(p);
  }

  // Notes: the last failure, and the engine without a catalogue.
  QLayout* nl = notes_->layout();
  while (QLayoutItem* item = nl->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop; hiding at once keeps the old note from showing beside
      // the new one.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (!error_.isEmpty()) {
    QWidget* n = Note(error_, "bad");
    n->setAccessibleName(error_);
    nl->addWidget(n);
  }
  // Also true while the catalogue request is still running; the rebuild after its arrival removes
  // the note.
  if (!backend_) {
    TnEngine* eng = engine();
    const QString text = QStringLiteral("This engine build (%1) has no indicators table. The chart shows the bars only.")
                             .arg(eng != nullptr ? qs(eng->version()) : QString());
    QWidget* n = Note(text, "warn");
    n->setAccessibleName(text);
    nl->addWidget(n);
  }
  // An empty container would still take up the column's spacing.
  notes_->setVisible(nl->count() > 0);

  // The study bar: adding needs a backend, so its button is disabled without one.
  if (bar_ != nullptr) {
    bar_->hide();
    // The rebuild may have been started by one of this bar's own buttons, so the bar has to live
    // until that call returns.
    bar_->deleteLater();
  }
  std::vector<TnStudy*> list;
  for (const auto& s : studies_) list.push_back(s.get());
  bar_ = new TnStudyBar({.studies = list,
                         .onAdd = backend_ ? std::function<void()>([self] {
                           if (self) self->pick(nullptr);
                         })
                                           : std::function<void()>(),
                         .onPick =
                             [self](TnStudy& s) {
                               if (self) self->pick(&s);
                             },
                         .onRemove =
                             [self](TnStudy& s) {
                               if (self) self->removeStudy(s);
                             },
                         .note = backend_ ? std::optional<QString>(qs(backend_->label())) : std::nullopt});
  // Placed by the position of notes_ and not by a fixed index, because the old bar is still in the
  // layout until it is deleted.
  layout_->insertWidget(layout_->indexOf(notes_) + 1, bar_);

  dropLater(chartRow_, card_);
  if (compare_) {
    // compareCard() may return null, so card_ is tested before it goes into the row.
    card_ = compareCard();
    if (card_ != nullptr) chartRow_->addWidget(card_, 0, Qt::AlignTop);
  }
}

}  // namespace tn::desk
