/*
 * Lays out the analysis pane as one scrolled column and turns the numbers of an option structure
 * into a leg table, a chart, key figures and what-if sliders. AnalysisView::setProps does the
 * work: it stores the props, returns early when nothing on show has changed, and otherwise builds
 * a new column and moves the kept plot and sliders into it. User input does not alter the pane
 * directly: a button, the view switch or a slider calls back to the owner, and the pane follows
 * when setProps is called again.
 */
#include "analysis_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "chain_model.h"
#include "desktop/app/desk_kit.h"
#include "tn_charts/plot_view.h"
#include "tn_charts_finance/options_charts.h"
#include "tn_charts_finance/options_formats.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/note.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/toolbar.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::workspace {

namespace {

const char* const kHelp =
    "A hypothetical structure built from the chain: no order is ever sent.\n\n"
    "The grey line is the P/L at expiry; the blue line is the P/L today, or after the days set on the slider, with "
    "every leg valued by the engine (American exercise where it applies) at each spot, with the volatility shift "
    "applied.\n\n"
    "P/L by date adds the dates between, out to the front expiry. Date × price shows the same P/L as a heatmap: days "
    "left down, spot across. Greeks by spot: the position's Δ, Γ, ν and Θ at each spot, from the engine.\n\n"
    "Breakevens come from the expiry curve; the probability of profit is risk-neutral, from the engine's digital "
    "prices at the breakevens. Aggregate Greeks are summed over the legs (per 100-share contract).";

// Text of one heat cell. From 1000 in magnitude it changes to thousands with one decimal, so 1234
// reads 1.2k and -950 stays -950; a value that is not finite leaves the cell blank.
std::string heatValue(double v) {
  if (!std::isfinite(v)) return "";
  if (std::abs(v) >= 1000) return tnFixed(v / 1000, 1) + "k";
  return tnFixed(v, 0);
}
// Days below 10 keep one decimal, so 7.5 reads "7.5 d" while 45 reads "45 d".
std::string heatRow(double d) { return tnFixed(d, d < 10 ? 1 : 0) + " d"; }

QWidget* text(const QString& s, TnStyleFn style) { return new desk::Label(s, std::move(style)); }

// A small glyph button. TnHover takes the tap and the tooltip, and this class adds the fixed size
// and the painting, with the fill following the hover state.
class StepButton : public TnHover {
 public:
  StepButton(QString glyph, QString tip, std::function<void()> tap) : glyph_(std::move(glyph)) {
    configureHover(std::move(tap), std::move(tip), true);
    setFixedSize(18, 18);
    // tip has been moved into configureHover by now, so the name is read back from the widget and
    // not from the argument.
    setAccessibleName(toolTip());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTokens& t = TnTokens::of(this);
    p.fillRect(rect(), hovered() ? t.hoverBg : t.raisedBg);
    tnDrawText(p, t.mono(12, t.ink2), rect(), glyph_, Qt::AlignCenter, false);
  }

 private:
  QString glyph_;
};

// Builds the table with one row per leg whose quote is found. The dataset is dereferenced at once,
// so it must not be null. The returned frame has no parent yet; the caller's layout takes it over.
QWidget* legTable(const AnalysisProps& a) {
  auto* box = new QFrame;
  box->setObjectName("tnLegTable");
  // The object name in the selector keeps the border on this box. A plain QFrame rule would also
  // reach frames nested inside it, QLabel among them.
  box->setStyleSheet("QFrame#tnLegTable { border: 1px solid " + TnTokens::of(box).line.name(QColor::HexArgb) +
                     "; border-radius: 4px; }");
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(8, 4, 8, 4);
  l->setSpacing(2);
  auto* head = new QWidget;
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(0, 0, 0, 0);
  auto eyebrow = [](const TnTokens& t) { return t.eyebrow(); };
  auto* q = text("QTY", eyebrow);
  q->setFixedWidth(34);
  hl->addWidget(q);
  hl->addWidget(text("CONTRACT", eyebrow), 1);
  auto* pr = text("PRICE", eyebrow);
  pr->setFixedWidth(58);
  hl->addWidget(pr);
  // Holds the place of the two step buttons in the rows below: 18 + 4 + 18 = 40.
  hl->addSpacing(40);
  l->addWidget(head);
  const Dataset& d = *a.dataset;
  for (std::size_t i = 0; i < a.legs.size(); ++i) {
    const Leg& leg = a.legs[i];
    const Quote* quote = legQuote(d, leg);
    // A leg without a quote gets no row, but i still counts it, so the step buttons of later rows
    // keep addressing the right entry of legs.
    if (quote == nullptr) continue;
    const bool bought = leg.qty >= 1;
    // A bought leg is priced at the ask and a sold one at the bid, the side a trade would meet.
    // When that side is absent, the quote's price stands in.
    const double fill = bought ? quote->ask.value_or(quote->price) : quote->bid.value_or(quote->price);
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(4);
    auto* qty = new desk::Label((bought ? "+" : "") + QString::number(leg.qty),
                                [bought](const TnTokens& t) { return t.mono(11.5, bought ? t.ok : t.bad); }, false);
    qty->setFixedWidth(34);
    rl->addWidget(qty);
    rl->addWidget(new desk::Label(qs(quote->label()), [](const TnTokens& t) { return t.mono(11.5); }, false), 1);
    auto* price = new desk::Label(qs(fmtNum(fill, 2)),
                                  [bought](const TnTokens& t) { return t.mono(11.5, bought ? t.ask() : t.bid()); }, false);
    price->setFixedWidth(58);
    rl->addWidget(price);
    // Copied, because a refers to the view's props, which the next setProps replaces while the
    // button may still be there.
    auto step = a.onStep;
    rl->addWidget(new StepButton("−", "One fewer contract", [step, i] { if (step) step(i, -1); }));
    rl->addWidget(new StepButton("+", "One more contract", [step, i] { if (step) step(i, +1); }));
    row->setFixedHeight(22);
    l->addWidget(row);
  }
  return box;
}

}  // namespace

// Takes the shift as a fraction: 0.05 on a spot of 100 gives +5.0% followed by 105.00. The plus is
// added by hand, also for 0; a minus comes with the number.
QString spotSliderText(double shift, double s0) {
  return QString(shift >= 0 ? "+" : "") + qs(tnFixed(shift * 100, 1)) + "%  " + qs(fmtNum(s0 * (1 + shift), 2));
}
// One volatility point is 0.01 of shift, so 0.03 reads "+3.0 pts".
QString volSliderText(double shift) { return QString(shift >= 0 ? "+" : "") + qs(tnFixed(shift * 100, 1)) + " pts"; }
QString daysSliderText(double days) { return qs(tnFixed(std::round(days), 0)) + " d"; }

// Turns the numbers into display texts in the order in which the strip shows them. It touches no
// widget, and the tone leaves the choice of colour to the caller.
std::vector<KeyFigure> keyFigures(const StructurePl& pl) {
  std::vector<KeyFigure> out;
  // The sign of the premium picks the label and the text then drops it: -1.25 becomes a net credit
  // of 1.25 with tone 1. A premium of exactly 0 counts as a debit.
  out.push_back({pl.premium >= 0 ? "Net debit" : "Net credit", qs(fmtNum(std::abs(pl.premium), 2)), pl.premium >= 0 ? -1 : 1});
  // The flag is tested first, so maxProfit is not read when the profit has no bound; the loss
  // below works the same way.
  out.push_back({"Max profit", pl.unlimitedProfit ? QStringLiteral("unlimited") : qs(fmtNum(pl.maxProfit, 0)), 1});
  out.push_back({"Max loss", pl.unlimitedLoss ? QStringLiteral("unlimited") : qs(fmtNum(pl.maxLoss, 0)), -1});
  out.push_back({"P(profit)", qs(tnPct(pl.probProfit, 0)), 0});
  QStringList be;
  for (double b : pl.breakEvens) be << qs(fmtNum(b, 2));
  out.push_back({"Breakevens", be.isEmpty() ? QStringLiteral("\u2013") : be.join(", "), 0});
  const std::pair<const char*, double> greeks[] = {{"delta", pl.delta}, {"gamma", pl.gamma}, {"vega", pl.vega}, {"theta", pl.theta}};
  for (const auto& [name, v] : greeks) out.push_back({"Σ " + qs(greekLabel(name)), qs(fmtNum(v, 2)), 0});
  return out;
}

// ---- slider

WorkspaceSlider::WorkspaceSlider(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  setFixedHeight(20);
  // Strong focus lets both Tab and a click focus the slider, which the arrow keys depend on.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(props_.label + " " + props_.valueText);
}

// Takes over new values without calling onChanged, so an owner can call this from inside onChanged
// without starting a loop. The accessible name contains the value text and has to be renewed with
// it.
void WorkspaceSlider::setProps(Props props) {
  props_ = std::move(props);
  setAccessibleName(props_.label + " " + props_.valueText);
  update();
}

// The strip between the label (84) and the value text (96), with a gap of 8 on both sides. At a
// width of 300 it starts at 92 and is 104 wide. The floor of 10 keeps at() from dividing by zero
// in a very narrow pane. paintEvent uses the same 84 and 96, so change them together.
QRectF WorkspaceSlider::track() const { return QRectF(84 + 8, 0, std::max(10.0, width() - 84 - 8 - 96 - 8.0), height()); }

// Maps a widget x to a value, clamped to the ends of the track. With a track from 92 to 196 and a
// range of -0.2 to 0.2, x = 144 is halfway and gives 0.
double WorkspaceSlider::at(double x) const {
  const QRectF t = track();
  const double f = std::clamp((x - t.left()) / t.width(), 0.0, 1.0);
  return props_.min + f * (props_.max - props_.min);
}

// Only sends the value out. The thumb stays where it is until setProps brings the new value back.
void WorkspaceSlider::report(double v) { tn::detail::invoke(props_.onChanged, std::clamp(v, props_.min, props_.max)); }

void WorkspaceSlider::mousePressEvent(QMouseEvent* e) {
  // The thumb has a radius of 5.25 and sticks out past the track at both ends, so the press area
  // is 6 wider on each side; at() clamps the extra.
  if (track().adjusted(-6, 0, 6, 0).contains(e->position())) report(at(e->position().x()));
}
void WorkspaceSlider::mouseMoveEvent(QMouseEvent* e) {
  // Not tested against the track, so a drag goes on when the pointer leaves it and holds the end
  // value there.
  if (e->buttons() & Qt::LeftButton) report(at(e->position().x()));
}
// An arrow key moves by 1% of the range, or 10% with Shift: 0.004 or 0.04 for a range of 0.4.
// Other keys go to the base class, so that the parents still get them.
void WorkspaceSlider::keyPressEvent(QKeyEvent* e) {
  const double step = (props_.max - props_.min) * ((e->modifiers() & Qt::ShiftModifier) ? 0.1 : 0.01);
  // Steps start from the value as drawn, not as stored. With 40 stored and a maximum of 29, a step
  // down from 40 would be clamped back to 29 and the thumb would not move.
  const double shown = std::clamp(props_.value, props_.min, props_.max);
  if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down)
    report(shown - step);
  else if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up)
    report(shown + step);
  else
    QWidget::keyPressEvent(e);
}

void WorkspaceSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const TnTokens& t = TnTokens::of(this);
  tnDrawText(p, t.text(11.5, {.color = t.ink2}), QRectF(0, 0, 84, height()), props_.label);
  const QRectF tr = track();
  const double range = props_.max - props_.min;
  // An empty range puts the thumb at the left end and avoids a division by zero.
  const double f = range > 0 ? (std::clamp(props_.value, props_.min, props_.max) - props_.min) / range : 0;
  const double cy = height() / 2.0, x = tr.left() + f * tr.width();
  p.fillRect(QRectF(tr.left(), cy - 1, tr.width(), 2), t.line2);
  p.fillRect(QRectF(tr.left(), cy - 1, x - tr.left(), 2), t.accent);
  p.setPen(QPen(t.accent, 1.5));
  p.setBrush(t.surface);
  p.drawEllipse(QPointF(x, cy), 5.25, 5.25);
  tnDrawText(p, t.mono(11.5), QRectF(width() - 96, 0, 96, height()), props_.valueText, Qt::AlignRight | Qt::AlignVCenter);
}

// ---- the rail

AnalysisRail::AnalysisRail(std::function<void()> onOpen, QString tooltip, QWidget* parent) : TnHover(parent) {
  configureHover(std::move(onOpen), tooltip, true);
  setFixedWidth(28);
  setAccessibleName(QStringLiteral("Analysis"));
}

void AnalysisRail::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TnTokens& t = TnTokens::of(this);
  p.fillRect(rect(), hovered() ? t.hoverBg : t.surface);
  p.fillRect(QRectF(0, 0, 1, height()), t.line);
  const QColor ink = hovered() ? t.ink : t.ink3;
  p.save();
  p.translate(width() / 2.0, 18);
  // Mirrors the icon left to right about the translated origin.
  p.scale(-1, 1);
  tnPaintIcon(p, TnIcons::chev, QRectF(-7, -7, 14, 14), ink);
  p.restore();
  p.save();
  p.translate(width() / 2.0, 110);
  // Turns the text to read upwards. The 120 × 16 box is centred on the origin, so on screen it
  // runs from y = 50 to y = 170.
  p.rotate(-90);
  tnDrawText(p, t.eyebrow().withColor(ink), QRectF(-60, -8, 120, 16), "ANALYSIS", Qt::AlignCenter, false);
  p.restore();
}

// ---- the pane's content

AnalysisView::AnalysisView(QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  scroll_ = new TnScrollArea;
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  l->addWidget(scroll_);
}

// Rebuilds the column for new props in one of two forms: a short guide with quick structures when
// there are no legs, or the full analysis. Kept widgets are first taken out of the old column,
// then placed in the new one or released.
void AnalysisView::setProps(AnalysisProps a) {
  props_ = std::move(a);
  const AnalysisProps& a_ = props_;
  // The Greek profile is always handed its input again; the curve, heat and empty columns are kept as
  // they are when nothing they show changed.
  Shown shown{a_.dataset.get(), a_.legs, a_.plView, a_.spotShift, a_.volShift, a_.daysForward, a_.pl.get(),
              a_.error, &TnTokens::of(this)};
  // A plView other than curve and heat is treated as the Greek view, here and further down. Shown
  // holds the dataset and the numbers by address, so a change is noticed when it arrives as a new
  // object.
  const bool keeps = a_.legs.empty() || a_.plView == "curve" || a_.plView == "heat";
  if (keeps && column_ != nullptr && shown_ == shown) return;
  // Clearing shown_ for the Greek view makes the next call build again, whatever it brings.
  shown_ = keeps ? std::optional<Shown>(std::move(shown)) : std::nullopt;
  // The plot view is kept across builds so the user's zoom survives.
  if (plot_) plot_->setParent(nullptr);
  if (profile_) profile_->setParent(nullptr);
  for (WorkspaceSlider* sl : {spot_.data(), vol_.data(), days_.data()})
    if (sl != nullptr) sl->setParent(nullptr);
  // Remembered separately because greekProfile may return this same widget again; the end of the
  // build decides whether it goes.
  QPointer<QWidget> oldProfile = profile_;
  profile_ = nullptr;
  auto* column = new QWidget;
  auto* l = new QVBoxLayout(column);
  l->setContentsMargins(10, 10, 10, 12);
  l->setSpacing(10);
  auto muted = [](const TnTokens& t) { return t.text(12, {.color = t.ink2}); };
  if (a_.legs.empty()) {
    // This column has no chart, so the kept plot is released, and the zoom with it.
    if (plot_) plot_->deleteLater();
    l->addWidget(text(QStringLiteral("Build a structure by clicking the chain: an ask buys, a bid sells. Verticals, "
                                     "condors, flies and calendars across expirations."),
                      muted));
    l->addWidget(new TnToolLabel(QStringLiteral("Quick structures")));
    auto* wrapBox = new QWidget;
    new TnWrap(wrapBox, 8, 8, TnWrap::RunAlign::start);
    const std::pair<QString, QuickStructure> quick[] = {{"Long call vertical", QuickStructure::vertical},
                                                        {"Iron condor", QuickStructure::condor},
                                                        {"Long call butterfly", QuickStructure::fly}};
    for (const auto& [label, kind] : quick) {
      auto on = a_.onQuick;
      const QuickStructure k = kind;
      auto* b = desk::Btn(label, [on, k] { if (on) on(k); });
      b->setAccessibleName(label);
      wrapBox->layout()->addWidget(b);
    }
    l->addWidget(wrapBox);
    l->addWidget(new TnNote({.text = QStringLiteral("Hypothetical analysis only: no order is ever sent. Every curve, "
                                                    "Greek and probability comes from the engine.")}));
    l->addStretch(1);
    scroll_->setContent(column);
    // deleteLater waits for the event loop, so a widget whose own handler led to this call is
    // still alive when the call returns.
    if (oldProfile) oldProfile->deleteLater();
    for (WorkspaceSlider* sl : {spot_.data(), vol_.data(), days_.data()})
      if (sl != nullptr) sl->deleteLater();
    column_ = column;
    return;
  }
  l->addWidget(legTable(a_));
  auto* choice = new QWidget;
  auto* cl = new QHBoxLayout(choice);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(6);
  auto onView = a_.onView;
  cl->addWidget(new TnSegmented<std::string>({.options = {{"curve", "P/L by date"}, {"heat", "Date × price"}, {"greeks", "Greeks by spot"}},
                                              .value = a_.plView,
                                              .onChanged = [onView](const std::string& v) { if (onView) onView(v); }}));
  cl->addStretch(1);
  auto onCopy = a_.onCopy;
  auto* copy = new TnIconButton({.icon = TnIcons::copy, .tooltip = QStringLiteral("Copy position code"),
                                 .onPressed = [onCopy] { if (onCopy) onCopy(); }});
  copy->setAccessibleName(QStringLiteral("Copy position code"));
  cl->addWidget(copy);
  cl->addWidget(desk::WhatIsThis(QStringLiteral("Analysis"), QString::fromUtf8(kHelp)));
  l->addWidget(choice);

  // An error takes precedence over numbers. With neither, the column has just the legs, the view
  // switch and the sliders, and the detached plot stays in plot_ for the next build.
  if (a_.error) {
    l->addWidget(new TnNote({.text = qs(*a_.error), .tone = TnTone::bad}));
    if (plot_) plot_->deleteLater();
  } else if (a_.pl) {
    const StructurePl& pl = *a_.pl;
    // The spot after the what-if shift: 100 with a shift of 0.05 is marked at 105. The heatmap
    // below marks the unshifted S0 instead.
    const double marker = pl.S0 * (1 + a_.spotShift);
    const bool greeks = a_.plView != "curve" && a_.plView != "heat";
    if (greeks) {
      if (plot_) plot_->deleteLater();
      if (a_.greekProfile) {
        profile_ = a_.greekProfile();
        l->addWidget(profile_);
      }
    } else {
      TnPlotView::Props props;
      if (a_.plView == "curve") {
        PayoffArgs args;
        args.breakEvens = pl.breakEvens;
        // Curves go in by date: today's first, then those between, then expiry.
        args.curves.push_back({qs(pl.today.label), pl.today.values});
        for (const PlCurve& c : pl.intermediate) args.curves.push_back({qs(c.label), c.values});
        args.curves.push_back({QStringLiteral("At expiry"), pl.expiry});
        args.spots = pl.grid;
        // Legs that share a strike, such as the two sides of a calendar, add it once.
        for (const Leg& leg : a_.legs)
          if (const Quote* q = legQuote(*a_.dataset, leg);
              q != nullptr && std::find(args.strikes.begin(), args.strikes.end(), q->strike) == args.strikes.end())
            args.strikes.push_back(q->strike);
        args.spot = marker;
        props = payoffChart(column, std::move(args));
      } else {
        HeatChartArgs h;
        h.valueFormat = plotFormat(heatValue);
        h.valueLabel = QStringLiteral("P/L");
        h.yFormat = plotFormat(heatRow);
        h.yTitle = QStringLiteral("DAYS LEFT");
        h.ys = pl.daysLeft;
        h.spot = pl.S0;
        h.xs = pl.heatSpots;
        h.grid = pl.heat;
        h.positive = TnTokens::of(this).ok;
        h.height = 220;
        props = heatChart(column, std::move(h));
      }
      if (plot_)
        plot_->setProps(std::move(props));
      else
        plot_ = new TnPlotView(std::move(props));
      l->addWidget(plot_);
    }
    std::vector<TnMetric> metrics;
    const TnTokens& t = TnTokens::of(this);
    for (const KeyFigure& f : keyFigures(pl))
      metrics.push_back({.label = f.label, .value = f.value,
                         .color = f.tone > 0 ? std::optional<QColor>(t.ok) : f.tone < 0 ? std::optional<QColor>(t.bad) : std::nullopt});
    l->addWidget(new TnMetricStrip({.metrics = std::move(metrics), .cellWidth = 100}));
  }
  const double s0 = a_.pl ? a_.pl->S0 : kNaN;
  const double tmin = a_.pl ? a_.pl->Tmin : 0;
  // Reuses a kept slider or makes the first one, then adds it to the new column.
  auto slider = [&](QPointer<WorkspaceSlider>& kept, WorkspaceSlider::Props p) {
    if (kept)
      kept->setProps(std::move(p));
    else
      kept = new WorkspaceSlider(std::move(p));
    l->addWidget(kept);
    // Taking the slider out of the old column hid it, so it has to be shown again. This comes
    // after addWidget, since showing a widget without a parent would open it as a window.
    kept->show();
  };
  slider(spot_, {.label = "Spot", .valueText = spotSliderText(a_.spotShift, s0), .value = a_.spotShift, .min = -0.2,
                 .max = 0.2, .onChanged = a_.onSpot});
  slider(vol_, {.label = "Volatility", .valueText = volSliderText(a_.volShift), .value = a_.volShift, .min = -0.2,
                .max = 0.2, .onChanged = a_.onVol});
  // Tmin is in years and the range stops a day short of it: 0.25 gives 91.25 - 1 = 90.25 days. The
  // floor of 1 keeps the range from being empty, also when there are no numbers yet and tmin is 0.
  const double maxDays = std::max(1.0, 365 * tmin - 1);
  // The text is clamped as the thumb is, so the two agree when daysForward lies beyond the range.
  slider(days_, {.label = "Days forward", .valueText = daysSliderText(std::clamp(a_.daysForward, 0.0, maxDays)),
                 .value = a_.daysForward, .min = 0, .max = maxDays, .onChanged = a_.onDays});
  l->addWidget(text(QStringLiteral("Hypothetical analysis only: Tarnwick places no orders. Curves, Greeks and "
                                   "probabilities come from the engine (risk-neutral)."),
                    [](const TnTokens& t) { return t.text(10.5, {.color = t.ink3}); }));
  l->addStretch(1);
  scroll_->setContent(column);
  // The same widget may have come back from greekProfile and now sit in the new column; it must
  // not be deleted then.
  if (oldProfile && oldProfile != profile_) oldProfile->deleteLater();
  // Records that a column has been built; it is compared with null and not used to reach the
  // widget.
  column_ = column;
}

}  // namespace tn::workspace
