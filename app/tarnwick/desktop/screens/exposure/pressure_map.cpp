/*
 * Shows one engine grid as a heat map and keeps it in step with the chosen lens, positioning and
 * vol move. The setters store an input and lead to rebuild, which redraws from the members and
 * queues compute; compute starts a request when the input key has changed, and the answer calls
 * rebuild again. status_ marks a running request and computeKey_ the last inputs taken up, and
 * together they keep this circle from asking twice for the same thing.
 */
#include "desktop/screens/exposure/pressure_map.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/screens/desk_log.h"
#include "desktop/screens/desk_scope.h"
#include "desktop/screens/drop_later.h"
#include "desktop/screens/exposure/pressure_map_model.h"
#include "desktop/screens/failure_text.h"
#include "tn_api/context_future.h"
#include "tn_charts_finance/options_charts.h"
#include "tn_core/format.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/note.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/toolbar.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/worker.h"

namespace tn::desk {

namespace {

std::string compactOf(double x) {
  return compactValue(x);
}
std::string hourOf(double h) {
  return hourLabel(h);
}

// The colours are written into the style text, so rebuild applies it anew each time to follow the
// current tokens. The negative margin lets the 12 px handle stand out above and below the 3 px
// groove.
void styleSlider(QSlider* s, const TnTokens& k) {
  s->setStyleSheet(
      QStringLiteral("QSlider::groove:horizontal{height:3px;background:%1;border-radius:1px;}"
                     "QSlider::handle:horizontal{width:12px;height:12px;margin:-5px 0;border-radius:6px;"
                     "background:%2;}")
          .arg(k.line.name(QColor::HexArgb), k.accent.name(QColor::HexArgb)));
}

}  // namespace

// Builds the parts that stay for the widget's life; rebuild replaces the controls, badge, status
// row and note around them. The slider, the labels and the heat view must exist before the rebuild
// call at the end, which uses them without a null check.
PressureMap::PressureMap(std::shared_ptr<const Dataset> dataset, std::string underlying, QWidget* parent)
    : QWidget(parent), dataset_(std::move(dataset)), underlying_(std::move(underlying)) {
  setObjectName(QStringLiteral("tnPressureMap"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(10);

  auto* tools = new QWidget;
  toolRow_ = new QHBoxLayout(tools);
  toolRow_->setContentsMargins(0, 0, 0, 0);
  toolRow_->setSpacing(8);
  toolRow_->addWidget(new TnToolLabel(QStringLiteral("Lens")));
  // The vol block stays while the screen lives, so a drag of its slider survives the rebuilds it causes.
  auto* vol = new QWidget;
  vol->setFixedWidth(250);
  auto* vl = new QHBoxLayout(vol);
  vl->setContentsMargins(0, 0, 0, 0);
  vl->setSpacing(8);
  vl->addWidget(new TnToolLabel(QStringLiteral("Vol move")));
  slider_ = new QSlider(Qt::Horizontal);
  slider_->setRange(0, 20);
  slider_->setValue(volIndex_);
  slider_->setAccessibleName(QStringLiteral("Vol move"));
  vl->addWidget(slider_, 1);
  volValue_ = new Label(
      QString::fromStdString(volShiftLabel(volIndex_)), [](const TnTokens& k) { return k.mono(11.5, k.ink); },
      false);
  volValue_->setMinimumWidth(52);
  vl->addWidget(volValue_);
  QPointer<PressureMap> self(this);
  connect(slider_, &QSlider::valueChanged, this, [self](int v) {
    if (self) self->setVolIndex(v);
  });
  toolRow_->addWidget(vol);
  toolRow_->addWidget(WhatIsThis(QStringLiteral("Pressure map"), QString::fromUtf8(kPressureHelp)));
  toolRow_->addStretch(1);
  layout_->addWidget(tools);

  assumption_ = new Label(
      {},
      [](const TnTokens& k) {
        return k.text(10, {.color = k.warn, .height = 1.3, .spacing = 0.5, .w = 600});
      },
      false);
  layout_->addWidget(assumption_);
  heat_ = new TnPlotView({.semanticLabel = QStringLiteral("Heat map")});
  heat_->setMinimumHeight(320);
  layout_->addWidget(heat_, 1);
  foot_ = new Label(
      {}, [](const TnTokens& k) { return k.text(10.5, {.color = k.ink3}); }, false);
  layout_->addWidget(foot_);
  rebuild();
}

// computeKey_ needs no reset: the key holds the dataset's name and load time, so data loaded at
// another time leads to a new request by itself.
void PressureMap::setDataset(std::shared_ptr<const Dataset> dataset) {
  dataset_ = std::move(dataset);
  inputsChanged();
}

// One result holds grids by lens key and the request key has no lens in it, so this redraws from
// the stored result. A failure stays on show, since it concerns the request and not the lens.
void PressureMap::setLens(std::string lens) {
  lens_ = std::move(lens);
  rebuild();
}

void PressureMap::setPositioning(Positioning p) {
  positioning_ = p;
  inputsChanged();
}

void PressureMap::setVolIndex(int index) {
  // This test also ends the loop with the slider: setValue below emits valueChanged, which calls
  // back here with the same index. volIndex_ must therefore be stored before setValue, or the
  // nested call would go through as a second change.
  if (index < 0 || index > 20 || index == volIndex_) return;
  volIndex_ = index;
  if (slider_->value() != index) slider_->setValue(index);
  inputsChanged();
}

// A failure belongs to the inputs that caused it, so its note goes as soon as one of them changes.
void PressureMap::inputsChanged() {
  failure_.clear();
  rebuild();
}

// A failed request leaves its key in computeKey_, so that rebuilds do not repeat it. Dropping the
// key is what lets compute ask again for unchanged inputs.
void PressureMap::retry() {
  computeKey_.reset();
  failure_.clear();
  rebuild();
}

TnEngine* PressureMap::engine() {
  return deskEngine(this, engineOverride_);
}

void PressureMap::rebuild() {
  TnEngine* const current = engine();
  // Having no engine counts as local too. The flag only chooses the wording of the badge and the
  // footnote.
  const bool local = current == nullptr || dynamic_cast<FfiEngine*>(current) != nullptr;
  const TnTokens& k = TnTokens::of(this);
  styleSlider(slider_, k);
  volValue_->setText(QString::fromStdString(volShiftLabel(volIndex_)));
  QPointer<PressureMap> self(this);

  // The insert positions below count on the old controls being out of the row. With the lens
  // control at 1 and positioning at 2, the vol block moves to 3, and the badge goes in at 4, ahead
  // of the help button.
  dropLater(toolRow_, lensSeg_);
  dropLater(toolRow_, positioningSeg_);
  dropLater(toolRow_, badge_);
  std::vector<std::string> keys;
  std::vector<QString> labels;
  for (const Lens& l : kPressureLenses) {
    keys.emplace_back(l.key);
    labels.push_back(qs(l.label));
  }
  lensSeg_ = Seg<std::string>(keys, labels, lens_, [self](const std::string& v) {
    if (self) self->setLens(v);
  });
  toolRow_->insertWidget(1, lensSeg_);
  bool own = false;
  // One row with a dealer position is enough to offer the third choice, even if that row lies
  // outside the contracts of the grid.
  if (dataset_)
    for (std::size_t i : dataset_->rowsOf(underlying_)) own |= dataset_->quotes()[i].dealerPos.has_value();
  positioningSeg_ = PositioningBar(
      positioning_,
      [self](Positioning p) {
        if (self) self->setPositioning(p);
      },
      own);
  toolRow_->insertWidget(2, positioningSeg_);
  if (result_) {
    badge_ = Badge(QString::fromStdString(fmtInt(static_cast<int64_t>(std::llround(elapsedMs_))) +
                                          (local ? " ms on this machine" : " ms \xC2\xB7 hosted engine")),
                   "acc");
    toolRow_->insertWidget(4, badge_);
  }

  dropLater(layout_, statusRow_);
  if (status_) {
    statusRow_ = new QWidget;
    auto* sl = new QHBoxLayout(statusRow_);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(8);
    sl->addWidget(new TnSpinner({.size = 12}));
    sl->addWidget(new Label(
                      QString::fromStdString(*status_),
                      [](const TnTokens& t) { return t.text(11.5, {.color = t.ink3}); }, false),
                  1);
    layout_->insertWidget(1, statusRow_);
  }
  dropLater(layout_, note_);
  // A failure takes precedence over the missing volatility note, so at most one note is shown. It
  // goes in at index 1 after the status row did, and so stands above it.
  if (!failure_.isEmpty()) {
    auto* again = Btn(QStringLiteral("Try again"), [self] {
      if (self) self->retry();
    });
    note_ = new TnNote({.text = QStringLiteral("The pressure map could not be computed: ") + failure_,
                        .tone = TnTone::bad,
                        .trailing = again});
    note_->setAccessibleName(QStringLiteral("The pressure map could not be computed: ") + failure_);
    layout_->insertWidget(1, note_);
  } else if (noIv_) {
    note_ = Note(QStringLiteral("The pressure map needs the implied volatilities of the book run."), "");
    layout_->insertWidget(1, note_);
  }

  assumption_->setText(QStringLiteral("ASSUMPTION \u00B7 ") + description(positioning_));
  foot_->setText(
      qs(pressureLensSentence(lens_)) + " " + description(positioning_) +
      QStringLiteral(": an assumption, since open interest has no side. ") +
      (local
           ? QStringLiteral("Every cell is re-evaluated by the engine (American exercise where it applies).")
           : QStringLiteral("European cells use the exact closed forms in this browser; American cells "
                            "are re-evaluated by the hosted engine.")));

  if (result_) {
    const auto it = result_->find(lens_);
    // A lens that the result does not contain hides the chart, so cells of another lens are not
    // left under the new labels.
    if (it != result_->end()) {
      HeatChartArgs a;
      a.grid = it->second;
      a.xs = spots_;
      a.ys = hours_;
      a.yFormat = plotFormat(&hourOf);
      a.yTitle = QStringLiteral("TO CLOSE");
      a.valueFormat = plotFormat(&compactOf);
      a.valueLabel = qs(pressureLensLabel(lens_));
      if (const auto rows = dataset_->rowsOf(underlying_); !rows.empty())
        a.spot = dataset_->quotes()[rows.front()].spot;
      a.positive = k.deltaHeat;
      // A chart that cannot be built is logged and goes no further, so the compute call queued
      // below is still reached.
      try {
        heat_->setProps(heatChart(this, std::move(a)));
        heat_->show();
      } catch (const std::exception& e) {
        qCWarning(lcDeskScreens) << "pressure map:" << e.what();
      }
    } else {
      heat_->hide();
    }
  } else {
    heat_->hide();
  }

  // Queued so that compute runs after this rebuild has returned. compute calls rebuild itself, and
  // a direct call would nest the two and replace widgets halfway through.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) self->compute();
      },
      Qt::QueuedConnection);
}

void PressureMap::compute() {
  // Leaving here does not record the key, so a change made during a request is not lost. If the
  // slider goes from 10 to 15 meanwhile, the answer for shift 0 triggers a rebuild, whose queued
  // compute finds the key for 0.05 and sends it.
  if (dataset_ == nullptr || status_) return;  // one request at a time
  const double shift = volShiftOf(volIndex_);
  const std::string key = pressureKey(*dataset_, underlying_, positioning_, shift);
  if (computeKey_ == key) return;
  TnEngine* engine = this->engine();
  if (engine == nullptr) return;  // tried again on the next rebuild
  // Stored before the request is built, so inputs with no volatilities, no contracts or a failing
  // engine are also settled and not tried on each rebuild.
  computeKey_ = key;
  const bool noIv = dataset_->seriesOf("iv") == nullptr;
  // Redraws only when the flag flips, to add or remove the note. The compute this queues ends at
  // the key test unless the inputs have changed by then.
  if (noIv != noIv_) {
    noIv_ = noIv;
    rebuild();
  }
  if (noIv_) return;
  std::optional<PressureRequest> req = pressureRequest(*dataset_, underlying_, positioning_, shift);
  if (!req) return;
  spots_ = req->spots;
  hours_ = req->hours;
  // From here on the map is busy, and both the catch below and the continuation must clear
  // status_, or no later request could start.
  status_ = req->status;
  ++requests_;
  lastShift_ = shift;
  stopwatch_.start();
  QFuture<GridResult> f;
  // For an FfiEngine, batch::runGrid gets just the library path; any other engine has its own grid
  // called. This catch covers a throw while starting, and errors of the running request come out
  // of done.result() later.
  try {
    if (auto* ffi = dynamic_cast<FfiEngine*>(engine))
      f = batch::runGrid(ffi->libraryPath(), std::move(req->spec));
    else
      f = engine->grid(std::move(req->spec));
  } catch (const std::exception& e) {
    status_.reset();
    failure_ = failureQText(e);
    rebuild();
    return;
  }
  rebuild();
  f | tn::then(this, [this](QFuture<GridResult> done) {
    // Cleared before the outcome is known, so that success and failure both free the way for the
    // next request.
    status_.reset();
    try {
      // result() rethrows a stored error, in which case the assignment does not happen and the
      // earlier grid is kept. The time covers start to delivery: 412,600,000 ns give 412.6 ms,
      // shown as 413.
      result_ = done.result();
      elapsedMs_ = static_cast<double>(stopwatch_.nsecsElapsed()) / 1e6;
    } catch (const std::exception& e) {
      failure_ = failureQText(e);
      qCWarning(lcDeskScreens) << "pressure map:" << failure_;
    }
    rebuild();  // schedules the next request when the inputs moved meanwhile
  });
}

}  // namespace tn::desk
