/*
 * Fits a volatility surface to one symbol of the loaded dataset and shows it, or the dealer gamma
 * exposure by strike. rebuild() is the centre: it picks the symbol, derives the expiry slices,
 * starts a fit when the fit key has changed and then shows a note, a spinner, an error or the
 * fitted page. startFit() asks the engine for both models at once, and when both have answered its
 * finish step calls rebuild() again. The fit is kept under fitKey_ and the studio widget under
 * studioKey_, so switching model or view redraws the page without fitting again.
 */
#include "desktop/screens/surface/surface_screen.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "app/go.h"
#include "app/next_turn.h"
#include "desktop/app/desk_charts.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/screens/desk_scope.h"
#include "desktop/screens/drop_later.h"
#include "desktop/screens/exposure/zero_gamma.h"
#include "desktop/screens/failure_text.h"
#include "desktop/studio/studio.h"
#include "platform/export.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/select.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/toolbar.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::desk {

namespace {

// Fitted slices whose butterfly check fails (min g < 0): the fit keeps arbitrage it could not remove.
std::size_t butterflyFits(const SviResult& r) {
  // Slices with status -1 are left out whatever their minG. With minG 0.1, -0.02 and -0.3, the
  // last having status -1, the count is 1.
  std::size_t n = 0;
  for (const SviFit& s : r.fits) n += s.status != -1 && s.minG < 0 ? 1 : 0;
  return n;
}

// One parameter line: label left, value right, a hairline under it.
class KvLine : public QWidget {
 public:
  KvLine(const QString& label, const QString& value) {
    setFixedHeight(22);
    auto* l = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the labels off the pixel row where paintEvent() draws the
    // hairline.
    l->setContentsMargins(0, 0, 0, 1);
    l->addWidget(new Label(
                     label, [](const TnTokens& k) { return k.mono(11, k.ink3); }, false),
                 1);
    l->addWidget(new Label(
        value, [](const TnTokens& k) { return k.mono(11, k.ink); }, false));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), TnTokens::of(this).line);
  }
};
QWidget* kvLine(const QString& label, const QString& value) {
  return new KvLine(label, value);
}

// The studio's box: radius 3, a line border, the surface colour.
class StudioBox : public QWidget {
 public:
  explicit StudioBox(QWidget* child) {
    auto* l = new QVBoxLayout(this);
    // The margin of 1 leaves the border visible; a child laid out over the full area would paint
    // over it.
    l->setContentsMargins(1, 1, 1, 1);
    l->addWidget(child);
    setMinimumHeight(520);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TnTokens& k = TnTokens::of(this);
    p.setPen(QPen(k.line, 1));
    p.setBrush(k.surface);
    // The half-pixel inset puts the 1-wide pen on whole pixels. In a box 100 wide the path runs
    // from 0.5 to 99.5 and the stroke covers 0 to 1 and 99 to 100; without it the antialiased line
    // would be blurred and half cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
};

// Studio and card side by side, the card under the studio below 900 wide.
class SurfaceBody : public QWidget {
 public:
  // The card has a fixed width and no stretch, so the studio takes the rest: at 1000 wide it gets
  // 1000 - 300 - 14 = 686.
  SurfaceBody(QWidget* studio, QWidget* card) : studio_(studio), card_(card) {
    box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(14);
    box_->addWidget(studio_, 3);
    card_->setFixedWidth(300);
    box_->addWidget(card_, 0, Qt::AlignTop);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    const bool under = width() < 900;
    // The layout is touched only when the 900 limit is crossed, not on each resize step. under_
    // starts false to match the LeftToRight direction set in the constructor. A width of 899
    // stacks the two, 900 keeps them side by side.
    if (under != under_) {
      under_ = under;
      box_->setDirection(under ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
      // Side by side, the top alignment stops the card from being stretched to the studio's
      // height; stacked, it is not needed.
      box_->setAlignment(card_, under ? Qt::Alignment() : Qt::AlignTop);
    }
    QWidget::resizeEvent(e);
  }

 private:
  QWidget* studio_;
  QWidget* card_;
  QBoxLayout* box_;
  bool under_ = false;
};

}  // namespace

SurfaceScreen::SurfaceScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tnSurfaceScreen"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(24, 20, 24, 20);
  layout_->setSpacing(12);
  tn::app::buildNowAndOnNextTurn(this);
}

TnEngine* SurfaceScreen::engine() {
  return deskEngine(this, engineOverride_);
}

// Needs no check of the name: rebuild() swaps a symbol the dataset lacks for the first one it has,
// and starts a new fit if the key differs.
void SurfaceScreen::setSymbol(std::string s) {
  symbol_ = std::move(s);
  rebuild();
}
// Both models come from the same fit run, so this changes what is drawn and does not start the
// engine.
void SurfaceScreen::setSsvi(bool ssvi) {
  ssvi_ = ssvi;
  rebuild();
}
void SurfaceScreen::setExposureView(bool on) {
  exposureView_ = on;
  rebuild();
}

// Starts the SVI and SSVI fits for the current expiries_. Called from rebuild(), which must have
// filled expiries_ for this key first.
void SurfaceScreen::startFit(const std::string& key) {
  // Stored before the engine is called, so a rebuild() while the fit is running finds the same key
  // and does not start a second one.
  fitKey_ = key;
  fit_.reset();
  fitError_.clear();
  TnEngine* eng = engine();
  if (eng == nullptr) return;
  // The number ties the callbacks to this run. If the symbol changes midway, the older run's
  // finish sees a different fitSeq_ and leaves the new state alone.
  const std::uint64_t seq = ++fitSeq_;
  ++fitsStarted_;
  fitting_ = true;
  // k, iv and T run in parallel: entry i of each belongs to expiries_[i], and the fits are matched
  // back by that same index.
  std::vector<std::vector<double>> k, iv;
  std::vector<double> T;
  for (const SurfaceExpiry& e : expiries_) {
    k.push_back(e.k);
    iv.push_back(e.iv);
    T.push_back(e.T);
  }
  const std::size_t count = expiries_.size();
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  // Collects both answers, in whichever order they come. done counts answers of either kind, good
  // or failed.
  struct Pending {
    std::optional<SviResult> svi;
    std::optional<SsviFit> ssvi;
    QString error;
    int done = 0;
  };
  auto pending = std::make_shared<Pending>();
  QPointer<SurfaceScreen> self(this);
  // Called after each of the two answers but acts just once, when done reaches 2. With no error
  // recorded by then, both optionals are set, which makes the dereferences below valid.
  const auto finish = [self, seq, pending, timer, count] {
    if (!self || seq != self->fitSeq_ || pending->done < 2) return;
    self->fitting_ = false;
    if (!pending->error.isEmpty()) {
      self->fitError_ = pending->error;
    } else if (pending->svi->fits.size() != count) {
      // The fits are paired with the expiries by index, so a different number is treated as a
      // failure rather than shown against the wrong dates.
      self->fitError_ = QStringLiteral("the engine returned %1 fits for %2 expiries")
                            .arg(pending->svi->fits.size())
                            .arg(count);
    } else {
      // Nanoseconds to milliseconds: 12,500,000 ns becomes 12.5. The time runs until the slower of
      // the two fits is in.
      self->fit_ =
          SurfaceFit{*pending->svi, *pending->ssvi, static_cast<double>(timer->nsecsElapsed()) / 1e6};
    }
    self->rebuild();
  };
  try {
    QFuture<SviResult> a = eng->fitSvi(k, iv, T);
    QFuture<SsviFit> b = eng->fitSsvi(k, iv, T);
    a | tn::then(this, [pending, finish](QFuture<SviResult> f) {
      try {
        pending->svi = f.result();
      } catch (const std::exception& e) {
        // The first error is kept; a second failure does not replace it.
        if (pending->error.isEmpty()) pending->error = failureQText(e);
      }
      // Outside the try so that a failed fit is counted as well. Otherwise done would stay at 1
      // and the spinner would not go away.
      ++pending->done;
      finish();
    });
    b | tn::then(this, [pending, finish](QFuture<SsviFit> f) {
      try {
        pending->ssvi = f.result();
      } catch (const std::exception& e) {
        if (pending->error.isEmpty()) pending->error = failureQText(e);
      }
      ++pending->done;
      finish();
    });
  } catch (const std::exception& e) {
    // Reached when starting a fit throws, not when a fit itself fails. No rebuild() is needed,
    // since the caller is rebuild() and it reads these two fields next.
    fitting_ = false;
    fitError_ = failureQText(e);
  }
}

// Builds the page for the current state. The checks are ordered so that each stage can rely on the
// one before: a dataset, then a symbol, then at least two expiries, then a finished fit.
void SurfaceScreen::rebuild() {
  AppState* desk = deskOf(this);
  dataset_ = desk != nullptr ? desk->current() : nullptr;
  // The studio is reused from page to page. As a child of the old body it would be destroyed with
  // it, so it is moved out before dropLater() and put back by fitted().
  if (studio_ != nullptr) {
    studio_->hide();
    studio_->setParent(this);  // kept out of the body that is about to go
  }
  dropLater(layout_, body_);
  QPointer<SurfaceScreen> self(this);
  const auto show = [this](QWidget* w) {
    body_ = w;
    // Index 0 with stretch 1 lets the new body fill the screen while the old one may still be
    // waiting to be removed.
    layout_->insertWidget(0, body_, 1);
  };
  if (dataset_ == nullptr || dataset_->series().empty()) {
    auto* box = new QWidget;
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(
        Note(QStringLiteral("Open data first: the surface is fitted to its implied volatilities."), ""));
    bl->addLayout(GoToDataRow(this));
    bl->addStretch(1);
    return show(box);
  }
  const Dataset& d = *dataset_;
  const std::vector<std::string> unds = d.underlyings();
  // The dataset may have changed since the symbol was chosen. From here on symbol_ holds a value,
  // if only an empty string when there are no underlyings, so it can be dereferenced below.
  if (!symbol_ || std::find(unds.begin(), unds.end(), *symbol_) == unds.end())
    symbol_ = unds.empty() ? std::string() : unds.front();
  expiries_ = surfaceSlices(d, *symbol_);
  // Returning here also keeps startFit() from being called with too few slices.
  if (expiries_.size() < 2) {
    auto* box = new QWidget;
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(
        Note(qs(*symbol_ + " has fewer than two expiries with five or more out-of-the-money quotes: not "
                           "enough for a surface."),
             "warn"));
    bl->addStretch(1);
    return show(box);
  }
  const std::string key = surfaceFitKey(d, *symbol_);
  // The key depends on the dataset and the symbol and not on model or view, so those toggles reuse
  // the stored fit.
  if (fitKey_ != key) startFit(key);
  if (fitting_ || (!fit_ && fitError_.isEmpty())) {
    auto* box = new QWidget;
    auto* bl = new QVBoxLayout(box);
    bl->addStretch(1);
    bl->addWidget(new TnSpinner({.size = 20}), 0, Qt::AlignCenter);
    bl->addStretch(1);
    return show(box);
  }
  // Past the spinner check there is either a fit or an error. Once the error case has returned,
  // fit_ is set, and fitted() and parameters() dereference it without asking.
  if (!fitError_.isEmpty()) {
    auto* box = new QWidget;
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 0);
    QWidget* n = Note(QStringLiteral("The surface fit failed: ") + fitError_, "bad");
    n->setAccessibleName(QStringLiteral("The surface fit failed: ") + fitError_);
    bl->addWidget(n);
    bl->addStretch(1);
    return show(box);
  }
  // The fitted page scrolls when the window is too low for the studio and its card.
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // The page follows the width of the viewport, so SurfaceBody still sees width changes and can
  // restack; scrolling sets in when the page's minimum size no longer fits.
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  QWidget* page = fitted(d);
  page->setAutoFillBackground(false);
  scroll->setWidget(page);
  show(scroll);
}

// Builds the toolbar, the metric strip and below them the chosen view. Requires fit_ and symbol_
// to be set.
QWidget* SurfaceScreen::fitted(const Dataset& d) {
  QPointer<SurfaceScreen> self(this);
  const TnTokens& k = TnTokens::of(this);
  const SurfaceFit& f = *fit_;
  std::vector<std::pair<std::string, QString>> items;
  for (const std::string& u : d.underlyings()) items.emplace_back(u, qs(u));
  auto* select = new TnSelect<std::string>(
      {.items = items, .value = *symbol_, .onChanged = [self](const std::string& v) {
         if (self) self->setSymbol(v);
       }});
  TnButton* exportButton = Btn(
      QStringLiteral("Export fit"),
      [self] {
        if (self) self->exportFit();
      },
      false, false, TnIcons::dl);
  auto* toolbar = new QWidget;
  auto* wrap = new TnWrap(toolbar, 8, 8, TnWrap::RunAlign::center);
  wrap->addWidget(new TnToolLabel(QStringLiteral("Symbol")));
  wrap->addWidget(select);
  wrap->addWidget(new TnToolLabel(QStringLiteral("Model")));
  wrap->addWidget(Seg<bool>({true, false}, {QStringLiteral("SSVI surface"), QStringLiteral("SVI per expiry")},
                            ssvi_, [self](bool v) {
                              if (self) self->setSsvi(v);
                            }));
  wrap->addWidget(new TnToolLabel(QStringLiteral("View")));
  wrap->addWidget(Seg<bool>({false, true}, {QStringLiteral("Surface"), QStringLiteral("Dealer exposure")},
                            exposureView_, [self](bool v) {
                              if (self) self->setExposureView(v);
                            }));
  wrap->addWidget(exportButton);

  std::size_t quotes = 0;
  for (const SurfaceExpiry& e : expiries_) quotes += e.k.size();
  // SSVI has one error for the whole surface. For SVI the plain mean over the expiries is shown,
  // not weighted by quotes: 0.002 and 0.004 give 0.003. With no fits it is NaN rather than a
  // division by zero.
  double rmse = f.ssvi.rmse;
  if (!ssvi_) {
    double sum = 0;
    for (const SviFit& s : f.svi.fits) sum += s.rmse;
    rmse = f.svi.fits.empty() ? kNaN : sum / static_cast<double>(f.svi.fits.size());
  }
  TnEngine* eng = engine();
  std::vector<TnMetric> metrics{
      {.label = QStringLiteral("Symbol"), .value = qs(*symbol_)},
      {.label = QStringLiteral("Expiries"), .value = QString::number(expiries_.size())},
      {.label = QStringLiteral("Quotes used"), .value = qs(fmtInt(static_cast<int64_t>(quotes)))},
      {.label = QStringLiteral("RMSE (vol)"), .value = qs(fmtPct(rmse, 3)), .color = k.accent}};
  if (ssvi_)
    metrics.push_back({.label = QStringLiteral("Arbitrage"),
                       .value = QStringLiteral("free by construction"),
                       .color = k.ok});
  else {
    metrics.push_back({.label = QStringLiteral("Calendar crossings"),
                       .value = QString::number(f.svi.calendarViolations),
                       .color = f.svi.calendarViolations != 0 ? k.warn : k.ok});
    const std::size_t left = butterflyFits(f.svi);
    metrics.push_back({.label = QStringLiteral("Butterfly arbitrage"),
                       .value = left == 0 ? QStringLiteral("none")
                                          : QStringLiteral("%1 of %2 fits").arg(left).arg(f.svi.fits.size()),
                       .tooltip = QStringLiteral("Expiries whose fitted smile fails the butterfly check "
                                                 "(Durrleman's g below zero): arbitrage left in the fit."),
                       .color = left != 0 ? k.warn : k.ok});
  }
  metrics.push_back({.label = QStringLiteral("Fit time"), .value = qs(tnFixed(f.elapsedMs, 1) + " ms")});
  metrics.push_back({.label = QStringLiteral("Engine"), .value = qs(eng != nullptr ? eng->label() : "")});
  auto* strip = new TnMetricStrip({.metrics = metrics, .cellWidth = 150});

  auto* page = new QWidget;
  auto* pl = new QVBoxLayout(page);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(12);
  pl->addWidget(toolbar);
  pl->addWidget(strip);
  // The exposure view returns before the studio is touched, so the studio stays hidden under the
  // screen and is ready when the view is switched back.
  if (exposureView_) {
    pl->addWidget(exposure(d), 1);
    return page;
  }
  AppState* desk = deskOf(this);
  const bool dark = desk != nullptr ? desk->dark() : TnTokens::of(this).dark;
  // Names all that the studio was built from: dataset, load time, symbol and theme. A change in
  // one of them means a new studio; otherwise the existing one, with its own state, is kept.
  const std::string skey =
      d.name() + "/" + isoUtc(d.loadTime(), 3) + "/" + *symbol_ + "/" + (dark ? "1" : "0");
  if (studio_ == nullptr || skey != studioKey_) {
    // Can be deleted directly because rebuild() has already taken it out of the old body; on the
    // first pass the pointer is null and delete does nothing.
    delete studio_;
    studio_ = new studio::Studio(surfaceMarket(d, *symbol_, expiries_), studio::Embed::analytics, dark);
    studioKey_ = skey;
  }
  // Undoes the hide() in rebuild(). Qt keeps an explicitly hidden widget hidden when its new
  // parent is shown.
  studio_->show();
  auto* body = new SurfaceBody(new StudioBox(studio_), parameters());
  pl->addWidget(body, 1);
  return page;
}

// The card beside the studio: for SSVI the shared parameters and one line per expiry, for SVI a
// block per expiry. Rows are matched to expiries_ by index.
QWidget* SurfaceScreen::parameters() {
  const SurfaceFit& f = *fit_;
  auto* col = new QWidget;
  auto* cl = new QVBoxLayout(col);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  if (ssvi_) {
    cl->addWidget(kvLine(QStringLiteral("\u03C1"), q(fmtNum(f.ssvi.rho, 6))));
    cl->addWidget(kvLine(QStringLiteral("\u03B7"), q(fmtNum(f.ssvi.eta, 6))));
    cl->addWidget(kvLine(QStringLiteral("\u03B3"), q(fmtNum(f.ssvi.gamma, 6))));
    cl->addWidget(kvLine(QStringLiteral("RMSE"), q(fmtNum(f.ssvi.rmse, 6))));
    cl->addSpacing(10);
    for (std::size_t i = 0; i < expiries_.size(); ++i) {
      const double theta = i < f.ssvi.theta.size() ? f.ssvi.theta[i] : kNaN;
      // Total variance back to a yearly volatility in percent: theta 0.01 at T 0.25 gives
      // sqrt(0.04) * 100 = 20. A missing theta is NaN, which carries through and leaves the ATM
      // figure blank.
      const double atm = std::sqrt(theta / expiries_[i].T) * 100;
      cl->addWidget(kvLine(q(expiries_[i].key), q("\u03B8 " + fmtNum(theta, 5) + "  ATM " +
                                                  (std::isfinite(atm) ? tnFixed(atm, 2) + "%" : ""))));
    }
    return CardBox(col, QStringLiteral("SSVI parameters"),
                   QStringLiteral("One (\u03C1, \u03B7, \u03B3) for the whole surface; \u03B8 is the ATM "
                                  "total variance per expiry."));
  }
  for (std::size_t i = 0; i < expiries_.size(); ++i) {
    // An index beyond the fits would show a default SviFit instead of reading past the end.
    const SviFit s = i < f.svi.fits.size() ? f.svi.fits[i] : SviFit{};
    cl->addWidget(new Label(
        q(expiries_[i].key), [](const TnTokens& k) { return k.text(12, {.w = 600}); }, false));
    cl->addWidget(kvLine(QStringLiteral("a, b"), q(fmtNum(s.a, 5) + ", " + fmtNum(s.b, 5))));
    cl->addWidget(kvLine(QStringLiteral("\u03C1, m, s"),
                         q(fmtNum(s.rho, 4) + ", " + fmtNum(s.m, 4) + ", " + fmtNum(s.s, 4))));
    cl->addWidget(kvLine(QStringLiteral("RMSE, min g"), q(fmtNum(s.rmse, 5) + ", " + fmtNum(s.minG, 4))));
    if (s.minG < 0)
      cl->addWidget(new Label(
          q("Arbitrage left in this fit: its butterfly check dips below zero (min g " + fmtNum(s.minG, 4) +
            "), so some butterfly spreads priced off this smile would cost less than nothing. The SSVI "
            "surface is free of it by construction."),
          [](const TnTokens& k) { return k.text(11, {.color = k.warn}); }));
    cl->addSpacing(8);
  }
  return CardBox(
      col, QStringLiteral("SVI parameters"),
      QStringLiteral(
          "Raw SVI per expiry: w(k) = a + b(\u03C1(k \u2212 m) + \u221A((k \u2212 m)\u00B2 + s\u00B2))."));
}

// Uses the dataset and the symbol alone, not the fitted parameters, so the model toggle does not
// change this chart.
QWidget* SurfaceScreen::exposure(const Dataset& d) {
  const StrikeGamma g = strikeGamma(d, *symbol_);
  if (g.strikes.empty())
    return Note(
        QStringLiteral("Dealer exposure needs open interest. Alpaca chains include it; for files, add an "
                       "open_interest column."),
        "warn");
  // The net is shown in millions: 2,500,000 reads as 2.5M. Without a zero-gamma strike a dash
  // stands in its place.
  const std::string subtitle =
      "Our Gamma \u00D7 open interest \u00D7 100 \u00D7 S\u00B2 \u00D7 1%, calls positive and puts negative, "
      "summed "
      "across the loaded expiries. Net " +
      fmtNum(g.net / 1e6, 1) +
      "M per 1% move. Zero-gamma strike: " + (g.zeroGamma ? fmtNum(*g.zeroGamma, 2) : std::string("\u2013")) +
      " (" + kZeroGammaStrikeDefinition + ").";
  return CardBox(BarChart(g.strikes, g.sums, 420, g.lastSpot),
                 QStringLiteral("Dealer gamma exposure by strike"), QString::fromStdString(subtitle));
}

void SurfaceScreen::exportFit() {
  // Does nothing until a fit is stored, for instance while a new one is still running, since
  // startFit() clears fit_.
  if (!fit_ || !symbol_) return;
  // ssvi_ is passed along, so the export depends on the model selected at the moment of the click.
  SurfaceTable t = surfaceExport(*symbol_, ssvi_, expiries_, *fit_);
  tn::app::exportTable(this, t.stem, t.header, t.rows);
}

}  // namespace tn::desk
