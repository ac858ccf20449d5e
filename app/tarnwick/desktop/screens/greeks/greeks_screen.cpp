/*
 * Shows the Greeks ladder of the desk's current dataset. Each choice, such as the expiry or the
 * set of Greeks, is a member; its setter stores the new value and calls rebuild(), which makes a
 * new model, replaces the strip and controls and hands the model to the lasting table. The full
 * set also needs partial derivatives, which loadFull() requests in the background and whose
 * arrival triggers another rebuild. The status, the failure and the stored partials together
 * decide whether a request may start, so one runs at a time and a failed one waits for the user.
 */
#include "desktop/screens/greeks/greeks_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/go.h"
#include "app/next_turn.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/screens/desk_log.h"
#include "desktop/screens/desk_scope.h"
#include "desktop/screens/drop_later.h"
#include "desktop/screens/failure_text.h"
#include "desktop/screens/greeks/labels.h"
#include "desktop/screens/greeks/ladder_table.h"
#include "platform/export.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/note.h"
#include "tn_design_system/select.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/toolbar.h"
#include "tn_design_system/wrap_layout.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/worker.h"

namespace tn::desk {

namespace {

// The screen's labelled drop-down of texts.
QWidget* drop(const QString& label, const std::string& value, const std::vector<std::string>& values,
              std::function<void(const std::string&)> onChanged) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  l->addWidget(new TnToolLabel(label));
  std::vector<std::pair<std::string, QString>> items;
  for (const std::string& v : values) items.emplace_back(v, QString::fromStdString(v));
  auto* select = new TnSelect<std::string>(
      {.items = items, .value = value, .onChanged = std::move(onChanged), .mono = true});
  select->setAccessibleName(label);
  l->addWidget(select);
  return w;
}

const char* const kFootnote =
    "Shaded: in the money. Units: per 1.00 of the underlying, per 1.00 of volatility, per 1.00 of rate and "
    "yield, "
    "per year of time; Theta, Charm, Veta and Color are calendar-time decays.";

}  // namespace

GreeksScreen::GreeksScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tnGreeksScreen"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(24, 20, 24, 20);
  layout_->setSpacing(12);
  // The table and the footnote are created once and live as long as the screen; rebuild() only
  // hides, shows or refills them and inserts the replaced parts above them at index 0.
  table_ = new LadderTable;
  layout_->addWidget(table_, 1);
  foot_ = new Label(
      {}, [](const TnTokens& k) { return k.text(10.5, {.color = k.ink3}); }, true);
  layout_->addWidget(foot_);
  // Built again once placed under the application root, where the desk state is reached.
  tn::app::buildNowAndOnNextTurn(this);
}

TnEngine* GreeksScreen::engine() {
  return deskEngine(this, engineOverride_);
}

void GreeksScreen::setUnderlying(std::string u) {
  underlying_ = std::move(u);
  // The old expiry may not exist for the new underlying, so the choice is left to the model, and
  // rebuild() stores what it picked.
  expiry_.reset();
  rebuild();
}
void GreeksScreen::setExpiry(std::string e) {
  expiry_ = std::move(e);
  rebuild();
}
void GreeksScreen::setSet(std::string set) {
  set_ = std::move(set);
  rebuild();
}
void GreeksScreen::setSides(std::string sides) {
  sides_ = std::move(sides);
  rebuild();
}

void GreeksScreen::retry() {
  // A stored failure is what keeps loadFull() from running, so clearing it lets the rebuild queue
  // a new request.
  failure_.clear();
  rebuild();
}

void GreeksScreen::rebuild() {
  AppState* desk = deskOf(this);
  dataset_ = desk != nullptr ? desk->current() : nullptr;
  // The controls inside top_ call rebuild() from their own handlers, so the old widgets must
  // outlive this call.
  dropLater(layout_, top_);
  dropLater(layout_, note_);
  // The handlers below hold this guarded pointer, which turns null when the screen is destroyed,
  // and test it before each use.
  QPointer<GreeksScreen> self(this);
  const TnTokens& k = TnTokens::of(this);

  // A dataset without any series is one whose Greeks are not there yet, so it gets the computing
  // note, while no dataset at all gets the way to open one.
  if (dataset_ == nullptr || dataset_->series().empty()) {
    table_->hide();
    foot_->hide();
    auto* box = new QWidget;
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(12);
    if (dataset_ == nullptr) {
      bl->addWidget(Note(QStringLiteral("Open data first: a file, a sample or a live feed."), ""));
      bl->addLayout(GoToDataRow(this));
    } else {
      bl->addWidget(Note(QStringLiteral("Computing\u2026"), ""));
    }
    note_ = box;
    layout_->insertWidget(0, note_);
    return;
  }
  table_->show();
  foot_->show();

  // Partials belong to the rows they were computed for.
  const DataKey key = keyOf(*dataset_);
  // They are kept while the dataset's key stays the same, so leaving the full set and coming back
  // needs no new request. They must go before the model is built, or it would pair them with other
  // rows.
  if (partials_ && partialsKey_ != key) partials_.reset();
  const bool full = set_ == "full";
  model_ =
      LadderModel::build(*dataset_, underlying_, expiry_, set_, sides_, partials_ ? &*partials_ : nullptr);
  // The model may settle on another underlying or expiry than the one asked for. Storing its
  // choice keeps the members in step with the drop-downs and with the next build.
  underlying_ = model_.underlying;
  expiry_ = model_.expiry;
  // Queued, not called directly: loadFull() calls rebuild() itself, and run from here that inner
  // call would insert its own strip before this one inserts a second. Several rebuilds may queue
  // several calls; the first sets status_ and the rest return at the guard.
  if (full && !partials_ && !status_ && failure_.isEmpty())
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self) self->loadFull();
        },
        Qt::QueuedConnection);

  // Metrics.
  const Dataset& d = *dataset_;
  const std::size_t solved = rowsWithIv(d).size();
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  // The first shown row supplies the spot and the time to expiry; with no rows those parts of the
  // strip stay blank.
  const Quote* first = model_.rows.empty() ? nullptr : &d.quotes()[model_.rows.front()];
  TnEngine* eng = engine();
  std::vector<TnMetric> metrics{
      {.label = QStringLiteral("Contracts"), .value = q(fmtInt(static_cast<int64_t>(d.quotes().size())))},
      {.label = QStringLiteral("IV solved"),
       .value = q(fmtInt(static_cast<int64_t>(solved))),
       .color = solved == d.quotes().size() ? k.ok : k.warn},
      {.label = QStringLiteral("Compute"),
       .value = q(fmtInt(static_cast<int64_t>(std::llround(d.computeMs()))) + " ms"),
       .color = k.accent},
      {.label = QStringLiteral("Underlying"),
       .value = q(model_.underlying + " " + (first ? fmtNum(first->spot, 2) : ""))},
      {.label = QStringLiteral("Expiry"),
       .value = q(model_.expiry + " \xC2\xB7 T " + (first ? fmtNum(first->T, 4) : ""))},
      {.label = QStringLiteral("Engine"), .value = q(eng != nullptr ? eng->label() : "")}};
  auto* strip = new TnMetricStrip({.metrics = metrics, .cellWidth = 150});

  // Controls.
  auto* controls = new QWidget;
  auto* wrap = new TnWrap(controls, 10, 8, TnWrap::RunAlign::center);
  wrap->addWidget(
      drop(QStringLiteral("Underlying"), model_.underlying, d.underlyings(), [self](const std::string& v) {
        if (self) self->setUnderlying(v);
      }));
  wrap->addWidget(drop(QStringLiteral("Expiry"), model_.expiry, d.expiries(model_.underlying),
                       [self](const std::string& v) {
                         if (self) self->setExpiry(v);
                       }));
  std::vector<std::string> setKeys;
  std::vector<QString> setLabels;
  for (const GreekSet& s : greekSets()) {
    setKeys.emplace_back(s.key);
    setLabels.push_back(qs(s.label));
  }
  wrap->addWidget(Seg<std::string>(setKeys, setLabels, set_, [self](const std::string& v) {
    if (self) self->setSet(v);
  }));
  wrap->addWidget(Seg<std::string>({"both", "calls", "puts"},
                                   {QStringLiteral("Both"), QStringLiteral("Calls"), QStringLiteral("Puts")},
                                   sides_, [self](const std::string& v) {
                                     if (self) self->setSides(v);
                                   }));
  TnButton* exportButton = Btn(
      QStringLiteral("Export"),
      [self] {
        if (self) self->exportShown();
      },
      false, false, TnIcons::dl);
  wrap->addWidget(exportButton);

  top_ = new QWidget;
  auto* tl = new QVBoxLayout(top_);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(12);
  tl->addWidget(strip);
  tl->addWidget(controls);
  if (status_)
    tl->addWidget(new Label(
        QString::fromStdString(*status_), [](const TnTokens& t) { return t.text(11.5, {.color = t.ink3}); },
        false));
  if (!failure_.isEmpty()) {
    const QString text = QStringLiteral("The partial derivatives could not be computed: ") + failure_;
    auto* n =
        new TnNote({.text = text, .tone = TnTone::bad, .trailing = Btn(QStringLiteral("Try again"), [self] {
                                                         if (self) self->retry();
                                                       })});
    n->setAccessibleName(text);
    tl->addWidget(n);
  }
  layout_->insertWidget(0, top_);
  // The table is handed the model built above, and exportShown() reads the same one, so the export
  // follows what is on screen.
  table_->setModel(model_);
  foot_->setText(
      QString::fromUtf8(kFootnote) +
      (full ? QStringLiteral(" All 55 partials: European model at each contract's implied volatility.")
            : QString()));
}

void GreeksScreen::loadFull() {
  // The conditions are tested again because the call comes through the event queue, and the set,
  // the dataset or the status may have changed since it was queued.
  if (dataset_ == nullptr || partials_ || status_ || !failure_.isEmpty() || set_ != "full") return;
  TnEngine* eng = engine();
  if (eng == nullptr) return;
  const std::shared_ptr<Dataset> d = dataset_;
  // Only contracts with a solved volatility are sent, so the answer is shorter than the dataset.
  // rows maps it back: with rows 0, 2 and 5, the second entry of the answer belongs to dataset row
  // 2.
  const std::vector<std::size_t> rows = rowsWithIv(*d);
  std::vector<Quote> quotes;
  std::vector<double> vols;
  const std::vector<double>* iv = d->seriesOf("iv");
  for (std::size_t i : rows) {
    quotes.push_back(d->quotes()[i]);
    vols.push_back((*iv)[i]);
  }
  // Set before the rebuild below, which then shows this line and does not queue a second request.
  status_ = "Computing all partial derivatives to third order\u2026";
  requestKey_ = keyOf(*d);
  ++partialRequests_;
  QFuture<Partials> f;
  try {
    // An FfiEngine is not called itself: the batch helper gets its library path. Any other engine
    // answers through its own partials().
    if (auto* ffi = dynamic_cast<FfiEngine*>(eng))
      f = batch::runPartials(ffi->libraryPath(), std::move(quotes), std::move(vols));
    else
      f = eng->partials(std::move(quotes), std::move(vols));
  } catch (const std::exception& e) {
    // The call can fail before there is a future. Clearing the status and storing the failure
    // makes the rebuild show the note with its button, and the failure keeps it from asking again
    // at once.
    status_.reset();
    failure_ = failureQText(e);
    rebuild();
    return;
  }
  rebuild();
  const DataKey asked = requestKey_;
  f | tn::then(this, [this, rows, asked](QFuture<Partials> done) {
    // Cleared on success and failure alike; left set, it would block every later request.
    status_.reset();
    try {
      // result() rethrows an exception from the background work, so that failure reaches the
      // handler below.
      Partials answer = done.result();
      AppState* desk = deskOf(this);
      // The desk is asked afresh, since its dataset may have been replaced while the work ran;
      // dataset_ serves only when there is no desk.
      const std::shared_ptr<Dataset> now = desk != nullptr ? desk->current() : dataset_;
      if (now != nullptr && keyOf(*now) == asked) {
        partials_ = partialColumns(answer, rows);
        partialsKey_ = asked;
      }  // else: computed for rows no longer shown; the rebuild asks again for the current ones
    } catch (const std::exception& e) {
      failure_ = failureQText(e);
      qCWarning(lcDeskScreens) << "partials:" << failure_;
    }
    rebuild();
  });
}

void GreeksScreen::exportShown() {
  if (dataset_ == nullptr) return;
  std::vector<std::string> keys;
  for (const auto& [key, heading] : model_.columns) keys.push_back(key);
  const bool full = set_ == "full";
  const std::string stem = "tarnwick-greeks-" + model_.underlying + "-" + model_.expiry + "-" + set_;
  try {
    // Partials are passed on only under the full set, even if an earlier visit to it left them in
    // memory.
    tn::app::exportRows(this, stem, *dataset_, model_.rows, keys,
                        full && partials_ ? &partials_->values : nullptr);
  } catch (const std::exception& e) {
    // A failed export is only logged; the screen and its state stay as they are.
    qCWarning(lcDeskScreens) << "export:" << e.what();
  }
}

}  // namespace tn::desk
