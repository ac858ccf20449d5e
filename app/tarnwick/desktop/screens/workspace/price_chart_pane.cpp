/*
 * Draws one symbol's daily bars with studies, a cone and drawings, under a header of toggle chips.
 * One bar store feeds the candles, volume, studies, cone and drawings, so loading it once serves
 * them all. setProps decides between the chart and an explanatory note, and refresh brings the
 * cone, padding, header and toolbar in line with the props and the chip flags. The indicator
 * backend may arrive before or after the bars, so both paths call studies, which does nothing
 * until it has both.
 */
#include "price_chart_pane.h"

#include <QFuture>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "pane_stats.h"
#include "screens/charts/drawing_store.h"
#include "screens/charts/indicators_io.h"
#include "tn_api/context_future.h"
#include "tn_charts/chart_view.h"
#include "tn_charts/controller.h"
#include "tn_charts/data.h"
#include "tn_charts/series.h"
#include "tn_charts_finance/cone.h"
#include "tn_charts_finance/drawing_layer.h"
#include "tn_charts_finance/drawing_toolbar.h"
#include "tn_charts_finance/studies.h"
#include "tn_core/format.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"

namespace tn::workspace {

namespace {

// A header chip: an 8 × 2 swatch and a label, filled in its colour while on.
class StudyChip : public TnHover {
 public:
  // The fixed 28 is 8 before the swatch, 8 for the swatch, 4 up to the label at x = 20, and 8
  // after it.
  StudyChip(QWidget* parent, QString label, QColor color, bool on, std::function<void()> tap)
      : TnHover(parent), label_(std::move(label)), color_(color), on_(on) {
    configureHover(std::move(tap), QString(), true);
    const TnTokens& t = TnTokens::of(this);
    setFixedSize(static_cast<int>(std::ceil(tnTextWidth(t.text(11), label_))) + 28, 20);
    setAccessibleName(label_);
  }
  const QString& label() const { return label_; }
  bool on() const { return on_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TnTokens& t = TnTokens::of(this);
    // The half-pixel inset centres the 1-pixel outline on whole pixels, so it stays sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(on_ ? TnTokens::alpha(color_, 0.5) : t.line, 1));
    p.setBrush(on_ ? TnTokens::alpha(color_, 0.12) : hovered() ? t.hoverBg : QColor(Qt::transparent));
    p.drawRoundedRect(r, 4, 4);
    p.fillRect(QRectF(8, height() / 2.0 - 1, 8, 2), on_ ? color_ : t.ink3);
    tnDrawText(p, t.text(11, {.color = on_ ? t.ink : t.ink3}), QRectF(20, 0, width() - 22, height()), label_);
  }

 private:
  QString label_;
  QColor color_;
  bool on_;
};

// Symbol, last close and change painted at the left; chips after them; the status right-aligned in the rest.
class ChartHeader : public QWidget {
 public:
  explicit ChartHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(26); }
  QString symbol, last, change, status;
  bool up = true, statusBad = false, synthetic = false;
  std::vector<StudyChip*> chips;

  // Positions depend on the width of symbol, last and change, so set those before calling this.
  void setChips(std::vector<StudyChip*> next) {
    // A tap on a chip replaces the chips from inside its own event handler: the old ones go later.
    for (StudyChip* c : chips) {
      c->hide();
      c->deleteLater();
    }
    chips = std::move(next);
    // A child created under a parent that is already visible stays hidden until it is shown.
    for (StudyChip* c : chips) c->show();
    place();
  }
  // Has to advance by the same fonts and gaps as paintEvent, or the chips would overlap the
  // painted text.
  double textEnd() const {
    const TnTokens& t = TnTokens::of(this);
    double x = 10;
    x += tnTextWidth(t.text(12, {.w = 600}), symbol) + 10;
    x += tnTextWidth(t.mono(12), last) + 10;
    if (!change.isEmpty()) x += tnTextWidth(t.mono(11.5), change) + 10;
    return x;
  }
  void place() {
    double x = textEnd();
    for (StudyChip* c : chips) {
      c->move(static_cast<int>(x), (height() - c->height()) / 2);
      x += c->width() + 6;
    }
    chipsEnd_ = x;
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTokens& t = TnTokens::of(this);
    double x = 10;
    auto draw = [&](const TnTextStyle& s, const QString& text) {
      const double w = tnTextWidth(s, text);
      tnDrawText(p, s, QRectF(x, 0, w + 2, height()), text, Qt::AlignLeft | Qt::AlignVCenter, false);
      x += w + 10;
    };
    draw(t.text(12, {.w = 600}), symbol);
    draw(t.mono(12), last);
    if (!change.isEmpty()) draw(t.mono(11.5, up ? t.ok : t.bad), change);
    // Starts after the chips. chipsEnd_ already includes the 6-pixel gap behind the last one.
    x = std::max(x, chipsEnd_ + 4);
    if (synthetic) {
      // Generated bars say so where the price is read, as the samples' desk bar does.
      const QString badge = QStringLiteral("Synthetic data");
      const TnTextStyle s = t.text(10.5, {.color = t.warn, .w = 500});
      const double w = tnTextWidth(s, badge) + 14;
      const QRectF r(x, (height() - 18) / 2.0, w, 18);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(TnTokens::alpha(t.warn, 0.5), 1));
      p.setBrush(TnTokens::alpha(t.warn, 0.12));
      p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
      tnDrawText(p, s, r, badge, Qt::AlignCenter);
      x += w + 8;
    }
    // Takes what width is left; on a narrow header the clamp gives an empty rectangle instead of a
    // negative one.
    if (!status.isEmpty())
      tnDrawText(p, t.text(11, {.color = statusBad ? t.bad : t.ink3}),
                 QRectF(x, 0, std::max(0.0, width() - x - 10), height()), status, Qt::AlignRight | Qt::AlignVCenter,
                 true);
  }

 private:
  double chipsEnd_ = 0;
};

}  // namespace

// Builds the chart with an empty store and no view; the view and toolbar follow with the first
// drawable bars in setProps.
PriceChartPane::PriceChartPane(tn::desk::AppState* desk, Preferences* prefs, QWidget* parent)
    : QWidget(parent), desk_(desk) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  header_ = new ChartHeader(this);
  l->addWidget(header_);
  store_ = std::make_shared<TnBars>();
  chart_ = std::make_shared<TnChartController>(store_, TnChartOptions{.decimals = 2});
  chart_->initialBars = 120;
  price_ = &chart_->addPane(TnPriceScale({.mode = TnScaleMode::linear, .topMargin = 0.06, .bottomMargin = 0.18,
                                          .autoFit = true}),
                            QString(), {.id = "price", .minHeight = 60});
  price_->add(std::make_shared<TnCandles>(store_, QString(), TnCandleStyle::candles));
  price_->add(std::make_shared<TnVolume>(store_, QStringLiteral("Vol"), 0.16));
  cone_ = std::make_shared<TnConeLayer>(*price_, store_);
  // The callbacks below can run after the pane is gone, so they hold this guarded pointer, which
  // turns null on destruction, and not a raw this.
  QPointer<PriceChartPane> guard(this);
  // The note callback answers done in both cases: with nullopt when the pane no longer exists, so
  // the request does not stay open.
  drawings_ = std::make_shared<TnDrawingLayer>(
      store_,
      [guard](std::function<void(std::optional<QString>)> done) {
        if (guard)
          askNoteText(guard, std::move(done));
        else
          done(std::nullopt);
      },
      std::make_shared<PrefsDrawingStore>(prefs), QStringLiteral("price"));
  chart_->addLayer(cone_);
  chart_->addLayer(drawings_);
  if (desk_ != nullptr) {
    QFuture<std::shared_ptr<TaBackend>> f = indicatorsFor(*desk_);
    auto take = [guard](QFuture<std::shared_ptr<TaBackend>> r) {
      std::shared_ptr<TaBackend> ta;
      // result() rethrows whatever the lookup failed with; ta then stays null and the header says
      // that indicators need the engine.
      try {
        ta = r.result();
      } catch (...) {
        // A library without a catalogue: no studies, as with the hosted engine.
      }
      if (guard && ta) guard->setBackend(std::move(ta));
    };
    // A finished lookup is taken at once, so the backend is in place before the first setProps;
    // otherwise it arrives later through setBackend.
    if (f.isFinished())
      take(f);
    else
      f | tn::then(this, take);
  }
}

// The studies are taken off while the chart is still working, and only then is the chart disposed.
PriceChartPane::~PriceChartPane() {
  if (ema_) ema_->remove();
  if (bands_) bands_->remove();
  if (chart_) chart_->dispose();
}

// Refreshes only when bars are loaded and no note is showing; before the first setProps there is
// no header to update.
void PriceChartPane::setBackend(std::shared_ptr<TaBackend> ta) {
  ta_ = std::move(ta);
  studies();
  if (emptyText_.isEmpty() && loadedBars_ != nullptr) refresh();
}

// Can be called repeatedly: a study that exists is kept and only its visibility follows the flag.
// One that failed is tried again on the next call, since its pointer is still null, and the error
// text is cleared first so that an old failure does not linger.
void PriceChartPane::studies() {
  if (!ta_ || store_->count() == 0) return;
  studyError_.clear();
  auto add = [&](std::unique_ptr<TnStudy>& study, const char* name) {
    if (study) return;
    try {
      // The period of 20 is also written into the chip labels "EMA 20" and "Bands 20 · 2σ", so
      // change them together.
      study = TnStudy::add(ta_, *chart_, store_, name, {{"timeperiod", 20}}, *price_);
    } catch (const std::exception& e) {
      studyError_ = QString::fromUtf8(e.what());
    }
  };
  add(ema_, "EMA");
  add(bands_, "BBANDS");
  if (ema_) ema_->setVisible(emaOn_);
  if (bands_) bands_->setVisible(bandsOn_);
  chart_->repaint();
}

QStringList PriceChartPane::chipTexts() const {
  QStringList out;
  for (StudyChip* c : static_cast<ChartHeader*>(header_)->chips) out << c->label();
  return out;
}

QString PriceChartPane::statusText() const { return static_cast<ChartHeader*>(header_)->status; }

QString PriceChartPane::badgeText() const {
  return static_cast<ChartHeader*>(header_)->synthetic ? QStringLiteral("Synthetic data") : QString();
}

// The header's chips call this with the same prefixes, so a new chip needs a branch here. An
// unknown prefix changes nothing and returns false.
bool PriceChartPane::tapChip(const QString& prefix) {
  if (prefix.startsWith("EMA")) emaOn_ = !emaOn_, studies();
  else if (prefix.startsWith("Bands")) bandsOn_ = !bandsOn_, studies();
  else if (prefix.startsWith("±1σ")) coneOn_ = !coneOn_;
  else if (prefix.startsWith("Draw")) {
    drawOn_ = !drawOn_;
    // Drops the active tool along with the toolbar, or the chart would stay in drawing mode with
    // no visible way out.
    if (!drawOn_) drawings_->setTool(std::nullopt);
  } else {
    return false;
  }
  refresh();
  return true;
}

// Checks run from cheapest to dearest: count, then checkBars, then the load, which can still
// throw. Whichever fails supplies the note's text.
void PriceChartPane::setProps(Props props) {
  props_ = std::move(props);
  // props_ holds the shared pointer, which keeps the bars alive while this raw pointer and
  // loadedBars_ are compared.
  const Bars* bars = props_.bars.get();
  QString empty;
  if (bars == nullptr || bars->size() < 10) {
    empty = bars == nullptr || bars->size() == 0
                ? "No daily bars were loaded for " + qs(props_.symbol) + "."
                : "Only " + QString::number(bars->size()) + " daily bars were loaded for " +
                      qs(props_.symbol) + "; the chart needs 10.";
    empty +=
        " Open a bars file (time, open, high, low, close, volume) to draw its chart, change and historical "
        "volatility; a live feed gives its recent closes.";
  } else if (auto bad = checkBars(*bars)) {
    // Reloads for another bars object or a changed count only. Going from symbol A to one without
    // bars and back to the same A bars finds the store still filled and skips the load.
    empty = "The daily bars of " + qs(props_.symbol) + " cannot be drawn: " + qs(*bad);
  } else if (bars != loadedBars_ || bars->size() != loadedCount_) {
    try {
      store_->load(*bars);
      loadedBars_ = bars;
      loadedCount_ = bars->size();
      chart_->reset();
      // Needed after the load because studies returns early on an empty store, as when the backend
      // came first.
      studies();
    } catch (const std::exception& e) {
      empty = "The daily bars of " + qs(props_.symbol) + " cannot be drawn: " + QString::fromUtf8(e.what());
      // Forgets the bars so that the next setProps tries them again, even when it is the same
      // object.
      loadedBars_ = nullptr;
    }
  }
  emptyText_ = empty;
  // The chart widgets are hidden, not destroyed, so the view and its controller are reused once
  // bars can be drawn. The note is rebuilt each time because its text and button depend on the
  // props.
  if (!empty.isEmpty()) {
    header_->hide();
    if (toolbar_ != nullptr) toolbar_->hide();
    if (view_ != nullptr) view_->hide();
    delete empty_;
    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("tnNoBars"));
    auto* el = new QVBoxLayout(empty_);
    el->addStretch(1);
    auto* note = new TnEmpty(empty);
    note->setAccessibleName(empty);
    el->addWidget(note);
    if (props_.onOpenBars) {
      auto* open = tn::desk::Btn(QStringLiteral("Open bars\u2026"), props_.onOpenBars);
      open->setAccessibleName(QStringLiteral("Open bars\u2026"));
      el->addWidget(open, 0, Qt::AlignHCenter);
    }
    el->addStretch(1);
    layout()->addWidget(empty_);
    return;
  }
  if (empty_ != nullptr) {
    delete empty_;
    empty_ = nullptr;
  }
  header_->show();
  // The drawings of each layout and symbol are their own set.
  const std::string key = "workspace/" + props_.layoutName + "/" + props_.symbol;
  // Switches sets only when the layout or symbol changes, for example to "workspace/Trader/ABC";
  // other prop updates leave the current set alone.
  if (drawKey_ != key) {
    drawKey_ = key;
    drawings_->use(key);
  }
  // Toolbar and view are created together, so a non-null view_ also means a non-null toolbar_,
  // which refresh relies on.
  if (view_ == nullptr) {
    toolbar_ = new TnDrawingToolbar(drawings_, this);
    layout()->addWidget(toolbar_);
    view_ = new TnChart(chart_, {.semanticLabel = qs(props_.symbol) + " daily price chart"});
    layout()->addWidget(view_);
  } else {
    view_->setProps({.semanticLabel = qs(props_.symbol) + " daily price chart"});
    view_->show();
  }
  refresh();
}

void PriceChartPane::refresh() {
  const Bars* bars = props_.bars.get();
  // The change needs two closes, and a chip can be tapped through tapChip before any view exists.
  if (bars == nullptr || bars->size() < 2 || view_ == nullptr) return;
  const double sigma = props_.coneSigma;
  const double days = coneDays(props_.expiryYears);
  cone_->sigma = sigma;
  cone_->days = days;
  // A NaN sigma hides the cone whatever the flag says; the flag is kept, so the cone returns with
  // a finite sigma.
  cone_->visible = coneOn_ && std::isfinite(sigma);
  cone_->syncScale();
  const double padding = coneRightPadding(cone_->visible, days);
  // Jumps to the latest bar only when the padding really changes, so toggling a study does not
  // move a chart the user has scrolled back.
  if (padding != rightPadding_) {
    rightPadding_ = padding;
    chart_->timeScale().rightPadding = padding;
    chart_->goLatest();
  }

  auto* h = static_cast<ChartHeader*>(header_);
  const TnTokens& t = TnTokens::of(this);
  const std::size_t n = bars->size();
  const double last = bars->close[n - 1], prev = bars->close[n - 2];
  h->symbol = qs(props_.symbol) + " · 1D";
  h->last = qs(fmtNum(last, 2));
  h->up = last >= prev;
  // Closes of 200 and then 203 read "+1.50%". An unchanged close counts as up and reads "+0.00%";
  // a fall gets its minus sign from the number itself.
  h->change = (h->up ? "+" : "") + qs(tnFixed((last - prev) * 100 / prev, 2)) + "%";
  QPointer<PriceChartPane> self(this);
  // Makes a tap handler for one prefix. The prefix is copied into it, since the handler outlives
  // this call.
  auto tap = [self](QString which) {
    return [self, which] {
      if (self) self->tapChip(which);
    };
  };
  std::vector<StudyChip*> chips;
  // A chip appears when its study exists, not when it is visible, so a study switched off keeps
  // the chip that brings it back.
  if (ta_) {
    if (ema_) chips.push_back(new StudyChip(h, QStringLiteral("EMA 20"), t.series[1], emaOn_, tap("EMA")));
    if (bands_)
      chips.push_back(new StudyChip(h, QStringLiteral("Bands 20 · 2σ"), t.series[2], bandsOn_, tap("Bands")));
  }
  if (std::isfinite(sigma))
    chips.push_back(new StudyChip(h,
                                  "±1σ cone " + QString::number(std::lround(days)) + "d · " +
                                      qs(tnFixed(sigma * 100, 1)) + "%",
                                  t.accent, coneOn_, tap("±1σ")));
  // The modulo keeps the colour index in range for a palette of fewer than four colours.
  chips.push_back(new StudyChip(h, QStringLiteral("Draw"), t.series[3 % t.series.size()], drawOn_, tap("Draw")));
  h->setChips(std::move(chips));
  // Three cases: no backend, a study that failed, whose message is shown in the bad colour, and
  // working studies.
  h->statusBad = ta_ && !studyError_.isEmpty();
  h->status = !ta_ ? QStringLiteral("Indicators need the engine")
              : h->statusBad ? studyError_
                             : QStringLiteral("Engine exact indicators");
  if (props_.synthetic) h->status += QStringLiteral(" · synthetic bars");
  h->synthetic = props_.synthetic;
  h->update();
  // The toolbar follows the Draw flag here alone, which also brings it back after a note had
  // hidden it.
  toolbar_->setVisible(drawOn_);
  chart_->repaint();
}

}  // namespace tn::workspace
