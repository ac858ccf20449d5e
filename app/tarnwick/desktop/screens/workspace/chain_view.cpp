/*
 * Draws an option chain with calls on the left, strikes in the middle and puts on the right, below
 * a header line and a strip of expiries and above a legend. ChainView::setProps stores the props,
 * and the header and table read that one copy through pointers. The table looks for changed values
 * to flash, works out columns and scroll ranges, and paints rows from cached cells and row images,
 * which are dropped when data or layout change. cellFor is the common source for painting,
 * flashes, tooltips and clicks. Clicks leave through onExpiry and onLeg.
 */
#include "chain_view.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "tn_core/format.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/note.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tooltip.h"
#include "tn_design_system/tween.h"

namespace tn::workspace {

namespace {

// Milliseconds for one half of a flash: the colour rises for 600 and falls for 600. The ticker's
// duration and the removal of old flashes both use twice this value.
constexpr qint64 kEase = 600;
// A shaped line's font is four times the style's size, drawn under a scale of 1/4 (TnShapedLine).
constexpr double kShapedScale = 4;

// Device pixels per logical pixel vertically (the painter's own device can be a widget redirected into an
// image of another ratio, so its device ratio does not tell).
double deviceScale(const QPainter& p) { return std::max(1.0, std::abs(p.deviceTransform().m22())); }

// Fills a rectangle in bands short enough that the raster engine fills each on the painting thread: a fill
// of 96 device lines or more is split over Qt's thread pool, and waking it costs more than the fill.
void fillBanded(QPainter& p, const QRectF& r, const QColor& c) {
  // Bands have at most 64 device lines, rounded down to whole logical units: at a scale of 1.5
  // that is 42 units, or 63 lines. At least 1 is kept so that the loop advances.
  const double band = std::max(1.0, std::floor(64 / deviceScale(p)));
  for (double y = r.top(); y < r.bottom(); y += band)
    p.fillRect(QRectF(r.left(), y, r.width(), std::min(band, r.bottom() - y)), c);
}

// NaN stands for a missing value, both when there is no such series and when it is shorter than
// the list of quotes.
double ivAt(const Dataset& d, std::size_t i) {
  const auto* iv = d.seriesOf("iv");
  return iv != nullptr && i < iv->size() ? (*iv)[i] : kNaN;
}

// Paints the header line from the left, with the legs badge at the right. Painting also records
// where the badge and the spot ended up, so both values describe the last paint and not the latest
// props.
class ChainHeader : public QWidget {
 public:
  explicit ChainHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(40); }
  // Points at the props held by ChainView; null until its first setProps, and nothing is painted
  // before then.
  const ChainProps* props = nullptr;
  // Where the last paint put the legs badge (empty when it was left out) and where the spot's text ended.
  QRectF badgeRect;
  double spotRight = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (props == nullptr) return;
    QPainter p(this);
    const TnTokens& t = TnTokens::of(this);
    const ChainSnapshot& s = props->snap;
    // The legs badge sits at the right end; the figures stop before it, and it is left out rather than laid
    // over the symbol, the spot and the change when the pane is too narrow for both.
    QString badge;
    double badgeW = 0;
    const TnTextStyle bs = t.text(11, {.color = t.accent, .w = 500});
    if (props->legCount > 0) {
      badge = QString::number(props->legCount) + " leg" + (props->legCount == 1 ? "" : "s") + " in Analysis";
      badgeW = tnTextWidth(bs, badge) + 16;
    }
    double x = 12;
    // Draws at x and moves x on by the text's width, so the order of the calls is the order on
    // screen. The extra 2 in the box is slack and is not counted.
    auto draw = [&](const TnTextStyle& st, const QString& text, double top = 0, double h = 40) {
      const double w = tnTextWidth(st, text);
      tnDrawText(p, st, QRectF(x, top, w + 2, h), text, Qt::AlignLeft | Qt::AlignVCenter, false);
      x += w;
    };
    draw(t.text(15, {.w = 600}), qs(props->underlying));
    x += 8;
    draw(t.mono(15), qs(fmtNum(s.spot, 2)));
    const double spotEnd = x;
    x += 8;
    if (std::isfinite(s.dayChange)) {
      const bool up = s.dayChange >= 0;
      // The arrow carries the sign, so the number is shown without it: -0.0123 reads ▼ 1.23%.
      draw(t.mono(12, up ? t.ok : t.bad), QString(up ? "▲" : "▼") + " " + qs(tnFixed(std::abs(s.dayChange * 100), 2)) + "%");
    }
    x += 22;
    // x - 22 is where the last text ended, and it must stay 10 clear of the badge. At a width of
    // 400 with a badge of 120, the badge starts at 270 and the text has to end by 260.
    if (!badge.isEmpty() && x - 22 + 10 > width() - badgeW - 10) badge.clear();
    const double limit = badge.isEmpty() ? width() : width() - badgeW - 20;
    const double days = s.t * 365;
    struct Fig {
      QString label, value, sub;
    };
    const std::vector<Fig> figs{
        {"EXP MOVE", "±" + qs(fmtNum(s.straddle, 2)), qs(tnPct(s.straddle / s.spot, 1))},
        {"ATM σ", qs(tnPct(s.atmIv, 1)), {}},
        {"T", qs(fmtNum(days, days < 10 ? 1 : 0)) + "d", {}},
        {"STRIKES", QString::number(s.strikes.size()), {}}};
    // The first figure that does not fit ends the row, so later ones are left out even if they are
    // narrower.
    for (const Fig& f : figs) {
      const TnTextStyle ls = t.eyebrow(), vs = t.mono(12.5);
      const double w = std::max(tnTextWidth(ls, f.label), tnTextWidth(vs, f.value) + tnTextWidth(t.mono(10.5), f.sub) + 6);
      if (x + w > limit) break;  // a figure that does not fit is not drawn under its neighbour
      tnDrawText(p, ls, QRectF(x, 4, w + 4, 14), f.label);
      tnDrawText(p, vs, QRectF(x, 18, w + 4, 18), f.value);
      if (!f.sub.isEmpty())
        tnDrawText(p, t.mono(10.5, t.ink3), QRectF(x + tnTextWidth(vs, f.value) + 5, 19, 60, 18), f.sub);
      x += w + 22;
    }
    if (!badge.isEmpty()) {
      const QRectF r(width() - badgeW - 10, 10, badgeW, 20);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(t.accentSoft());
      p.drawRoundedRect(r, 10, 10);
      tnDrawText(p, bs, r, badge, Qt::AlignCenter);
      badgeRect = r;
    } else {
      // Cleared so that legsBadge() does not report the place of a badge that is no longer drawn.
      badgeRect = QRectF();
    }
    spotRight = spotEnd;
  }
};

// One expiry in the strip. Its size is measured once, in the constructor, with the styles of the
// theme at that time, which is why setProps rebuilds the strip when the theme changes.
class ExpiryChipView : public TnHover {
 public:
  // selection: the tween of the chip's selected look, 0 (not selected) to 1.
  ExpiryChipView(ExpiryChip c, TnTween* selection, std::function<void()> tap)
      : c_(std::move(c)), selection_(selection) {
    configureHover(std::move(tap), c_.tooltip, true);
    const TnTokens& t = TnTokens::of(this);
    // Must match paintEvent: 10 on the left, the month in capitals at weight 600, a gap of 6 and
    // the days if there are some, and 10 on the right.
    const double w = tnTextWidth(t.text(11.5, {.w = 600}), c_.month.toUpper()) +
                     (c_.days.isEmpty() ? 0 : 6 + tnTextWidth(t.text(10.5), c_.days)) + 20;
    setFixedSize(static_cast<int>(std::ceil(w)), 26);
    setAccessibleName(c_.month);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTokens& t = TnTokens::of(this);
    const double s = selection_ ? std::clamp(selection_->value(), 0.0, 1.0) : 0.0;
    // The colour of the days text follows the target and switches at once, while the fill, the
    // underline and the month's ink ease with s.
    const bool selected = selection_ && selection_->target() > 0.5;
    // The hover fill gives way as the selected look comes in: at s = 0.25 it has 75% of its
    // opacity.
    if (hovered() && s < 1) p.fillRect(rect(), TnTokens::alpha(t.hoverBg, (1 - s) * t.hoverBg.alphaF()));
    if (s > 0) {
      p.fillRect(rect(), TnTokens::alpha(t.accent, 0.1 * s));
      p.fillRect(QRectF(0, height() - 2, width(), 2), TnTokens::alpha(t.accent, s));
    }
    const TnTextStyle ms = t.text(11.5, {.color = tnMix(t.ink2, t.ink, s), .w = 600});
    const double mw = tnTextWidth(ms, c_.month.toUpper());
    tnDrawText(p, ms, QRectF(10, 0, mw + 2, height()), c_.month.toUpper());
    if (!c_.days.isEmpty())
      tnDrawText(p, t.text(10.5, {.color = selected ? t.accent : t.ink3}), QRectF(16 + mw, 0, 60, height()), c_.days);
  }

 private:
  ExpiryChip c_;
  // ChainView owns the tween and deletes it when its key leaves the chips. The guarded pointer
  // then turns null, and a chip still on screen paints as not selected.
  QPointer<TnTween> selection_;
};

class ChainLegend : public QWidget {
 public:
  explicit ChainLegend(QWidget* parent) : QWidget(parent) { setFixedHeight(40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTokens& t = TnTokens::of(this);
    p.fillRect(QRectF(0, 0, width(), 1), t.line);
    double x = 12;
    const std::vector<std::pair<QString, QColor>> sw{{"ITM", t.itm()},
                                                     {"|Δ| heat", t.heatDelta(0.8)},
                                                     {"Γ heat", t.heatGamma(0.8)},
                                                     {"up tick", t.flash(true)},
                                                     {"down tick", t.flash(false)}};
    const TnTextStyle s = t.text(10.5, {.color = t.ink3});
    for (const auto& [label, c] : sw) {
      p.fillRect(QRectF(x, 8, 10, 10), c);
      x += 14;
      const double w = tnTextWidth(s, label);
      tnDrawText(p, s, QRectF(x, 4, w + 2, 18), label);
      x += w + 12;
    }
    const QString text = QStringLiteral(
        "Click a bid to sell, an ask to buy: the leg goes to Analysis (hypothetical, no orders). Θ per calendar day, "
        "ν per vol point. P(ITM) risk-neutral, from the engine.");
    // The text gets the width left by the swatches, and 0 rather than a negative width in a narrow
    // pane.
    const QRectF box(x, 2, std::max(0.0, width() - x - 12), 36);
    // The wrap (a text layout) is kept for the width and theme it was made for; repaints reuse it.
    if (wrapWidth_ != box.width() || wrapTokens_ != &t) {
      wrapped_ = tnWrapLines(s, text, box.width());
      wrapWidth_ = box.width();
      wrapTokens_ = &t;
    }
    const QStringList& lines = wrapped_;
    // There is room for two lines; when the wrap gives more, the second ends in an ellipsis.
    for (int i = 0; i < lines.size() && i < 2; ++i) {
      QString line = lines[i];
      if (i == 1 && lines.size() > 2) line += "…";
      tnDrawText(p, s, QRectF(box.x(), box.y() + i * 16, box.width(), 16), line);
    }
  }

 private:
  QStringList wrapped_;
  double wrapWidth_ = -1;
  const TnTokens* wrapTokens_ = nullptr;
};

// Heading of a column key. Keys not named here must have the form g0, g1 and so on, since the
// second character is read as an index into greekCols; an index past its end gives an empty
// heading.
QString headLabel(const std::string& key, const ChainSnapshot& s) {
  if (key == "bid") return "BID";
  if (key == "mid") return "MID";
  if (key == "ask") return "ASK";
  if (key == "iv") return "IV";
  if (key == "pitm") return "P(ITM)";
  if (key == "extr") return "EXTR.";
  const auto n = static_cast<std::size_t>(key[1] - '0');
  return n < s.greekCols.size() ? qs(greekLabel(s.greekCols[n])).toUpper() : QString();
}

// Tooltip of a column heading, empty where there is none, as for bid, mid and ask. The Greek ones
// are recognised by their label text, so a change in greekLabel has to be carried over here.
QString headTooltip(const std::string& key, const ChainSnapshot& s) {
  if (key == "pitm") return "Risk-neutral probability of finishing in the money, from the engine";
  if (key == "extr") return "Extrinsic value: price minus intrinsic";
  if (key == "iv") return "Implied σ from the engine; shaded by its rank across your recordings where you have them";
  if (key.size() == 2 && key[0] == 'g') {
    const auto n = static_cast<std::size_t>(key[1] - '0');
    if (n >= s.greekCols.size()) return {};
    const QString label = qs(greekLabel(s.greekCols[n]));
    if (label.startsWith("Θ")) return "Theta per calendar day (∂V/∂t ÷ 365), carry included";
    if (label.endsWith("/pt")) return "Per volatility point (÷ 100)";
    if (n == 0 && s.greekCols[0] == "delta") return "|Δ| heat: deeper blue, larger |Δ|";
  }
  return {};
}

}  // namespace

// ---- the view

ChainView::ChainView(QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  header_ = new ChainHeader(this);
  l->addWidget(header_);
  auto* stripScroll = new TnScrollArea;
  stripScroll->setFixedHeight(30);
  stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  strip_ = stripScroll;
  l->addWidget(strip_);
  note_ = new QWidget;
  new QVBoxLayout(note_);
  note_->layout()->setContentsMargins(8, 2, 8, 2);
  note_->hide();
  l->addWidget(note_);
  table_ = new ChainTable;
  // The stretch gives the table the height left by the other parts.
  l->addWidget(table_, 1);
  legend_ = new ChainLegend(this);
  l->addWidget(legend_);
  // The view paints its own surface (the pane's), so nothing beneath it is painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChainView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  fillBanded(p, e->rect(), TnTokens::of(this).surface);
}

// The cast holds because the constructor makes header_ as a ChainHeader. The result is empty until
// a paint has placed a badge.
QRectF ChainView::legsBadge() const {
  return static_cast<ChainHeader*>(header_)->badgeRect;
}

double ChainView::spotTextRight() const {
  return static_cast<ChainHeader*>(header_)->spotRight;
}

// Current value of a chip's selection tween, or NaN when no chip has that key.
double ChainView::chipSelection(const std::string& key) const {
  auto it = chipTweens_.find(key);
  return it == chipTweens_.end() ? std::nan("") : it->second->value();
}

// Makes a new row of chips and passes the tweens on from the old row by key.
void ChainView::rebuildStrip() {
  auto* row = new QWidget;
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(8, 2, 8, 2);
  rl->setSpacing(2);
  // Each chip key keeps its tween, so a change of expiry eases the old chip out and the new one in; a chip
  // seen for the first time starts at its look.
  std::map<std::string, TnTween*> tweens;
  for (const ExpiryChip& c : props_.chips) {
    const std::string key = c.key;
    const double target = c.key == props_.expiry ? 1 : 0;
    TnTween*& tw = tweens[key];
    // A tween taken over leaves the old map, so what remains there after the loop belongs to chips
    // that are gone. If a key occurs twice, the second chip finds tw already set and shares it.
    if (auto old = chipTweens_.find(key); old != chipTweens_.end()) {
      tw = old->second;
      chipTweens_.erase(old);
      tw->setTarget(target);
    } else if (tw == nullptr) {
      // chipRow_ is looked up on each tick, so a tween kept over a rebuild repaints the chips of
      // the new row.
      tw = new TnTween(this, 120, [this] {
        if (chipRow_)
          for (QWidget* w : chipRow_->findChildren<QWidget*>()) w->update();
      }, TnEase::outCubic());
      tw->jump(target);
    }
    // A kept strip outlives the build that made it: a tap calls the latest build's callback (a copy, since
    // the call may rebuild and replace the props).
    rl->addWidget(new ExpiryChipView(c, tw, [this, key] {
      auto on = props_.onExpiry;
      if (on) on(key);
    }));
  }
  // What is left belongs to expiries no longer offered.
  for (auto& [k, tw] : chipTweens_) delete tw;
  chipTweens_ = std::move(tweens);
  rl->addStretch(1);
  chipRow_ = row;
  static_cast<TnScrollArea*>(strip_)->setContent(row);
}

// The props are stored first because the header and the table keep pointers into props_. The strip
// is rebuilt only when its chips, the selected expiry or the theme differ, so ordinary price
// updates leave it and its scroll position alone.
void ChainView::setProps(ChainProps props) {
  props_ = std::move(props);
  static_cast<ChainHeader*>(header_)->props = &props_;
  header_->update();
  const TnTokens* tokens = &TnTokens::of(this);
  if (!chipRow_ || stripChips_ != props_.chips || stripExpiry_ != props_.expiry || stripTokens_ != tokens) {
    stripChips_ = props_.chips;
    stripExpiry_ = props_.expiry;
    stripTokens_ = tokens;
    rebuildStrip();
  }
  // The P(ITM) failure line.
  QLayoutItem* it;
  // Deleting a layout item does not delete the widget in it, so both are deleted.
  while ((it = note_->layout()->takeAt(0)) != nullptr) {
    delete it->widget();
    delete it;
  }
  if (props_.snap.pItmError) {
    note_->layout()->addWidget(new TnNote({.text = "P(ITM) could not be computed: " + qs(*props_.snap.pItmError),
                                           .tone = TnTone::bad}));
    note_->show();
  } else {
    note_->hide();
  }
  // The table is centred again only for another underlying or expiry; a refresh of the same chain
  // leaves the scroll position to the user.
  const std::string key = props_.underlying + "/" + props_.expiry;
  const bool recentre = scrollKey_ != key;
  scrollKey_ = key;
  // Before the view has a height, 600 stands in for centring.
  table_->setData(&props_, recentre, height() > 0 ? height() : 600);
}

// ---- the table

ChainTable::ChainTable(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // Without tracking, move events would come only while a button is held, and there would be no
  // hover.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // The body paints every pixel of its viewport (the surface first, in bands).
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Its value is not used. It ticks for as long as a flash lasts, and each tick asks for a
  // repaint, in which shownBg works out the colour from the clock.
  ticker_ = new QVariantAnimation(this);
  ticker_->setStartValue(0.0);
  ticker_->setEndValue(1.0);
  ticker_->setDuration(2 * kEase);
  connect(ticker_, &QVariantAnimation::valueChanged, this, [this] { viewport()->update(); });
}

// Takes new data. The pointer is kept, so the props must live on until the next call. Cached cells
// and images go first, since they show the old data.
void ChainTable::setData(const ChainProps* props, bool recentre, double centreHeight) {
  props_ = props;
  painted_.clear();
  dropRowImages();
  // Identifies where the cell values come from: the dataset with its version numbers, the
  // contracts and the Greek columns. If none of it changed, as when just a leg was added, the scan
  // for flashes is skipped.
  ValueSource source{props_->dataset.get(), props_->dataset ? props_->dataset->quotesVersion() : 0,
                     props_->dataset ? props_->dataset->seriesVersion() : 0, props_->snap.contracts,
                     props_->snap.greekSeries, props_->snap.greekCols};
  const bool sameValues = valueSource_ == source;
  valueSource_ = std::move(source);
  if (!sameValues) scanForFlashes();
  if (recentre) {
    const int rows = static_cast<int>(props_->snap.strikes.size());
    int a = -1;
    for (int i = 0; i < rows; ++i)
      if (props_->snap.strikes[static_cast<std::size_t>(i)] == props_->snap.atmStrike) a = i;
    // Remembered rather than applied, because the scroll range for the new rows is not set yet;
    // relayout applies it. When no strike equals atmStrike, a stays -1.
    pendingScroll_ = chainScrollOffset(a, centreHeight);
  }
  relayout();
}

// Compares the values with those of the last scan by valueKey and starts a flash where they
// differ. The keys cover bid, ask, IV and four Greeks, whichever columns are on show.
void ChainTable::scanForFlashes() {
  // Flashes: every changed value pulses once.
  std::map<std::string, double> current;
  const qint64 now = TnClock::nowMs();
  const int rows = static_cast<int>(props_->snap.strikes.size());
  std::vector<std::string> keys{"bid", "ask", "iv", "g0", "g1", "g2", "g3"};
  const TnTokens& t = TnTokens::of(this);
  for (int r = 0; r < rows; ++r)
    for (bool call : {true, false})
      for (const std::string& k : keys)
        if (auto c = cellFor(r, call, k, &t, false); c && !c->valueKey.empty() && std::isfinite(c->value)) {
          current[c->valueKey] = c->value;
          auto old = lastValues_.find(c->valueKey);
          // A value seen for the first time does not flash. For a bid going from 2.10 to 2.15 the
          // flash is marked as up.
          if (old != lastValues_.end() && old->second != c->value) {
            flashUp_[c->valueKey] = c->value > old->second;
            flashes_[c->valueKey] = {now, c->value > old->second};
          }
        }
  // Replaces the map as a whole, so a value missing from this scan is forgotten and does not flash
  // when it returns.
  lastValues_ = std::move(current);
  if (!flashes_.empty()) {
    // start() does nothing on a running animation, so it is stopped first; otherwise the latest
    // flashes would lose their ticks before they end.
    ticker_->stop();
    ticker_->start();
  }
}

// Works out columns and scroll ranges for the present viewport and data. Cached cells follow the
// column lists and the images follow the widths, so both are dropped.
void ChainTable::relayout() {
  if (props_ == nullptr) return;
  const double W = viewport()->width();
  cols_ = chainColumns(W, static_cast<int>(props_->snap.greekCols.size()));
  painted_.clear();
  dropRowImages();
  const int rows = static_cast<int>(props_->snap.strikes.size());
  const int contentH = static_cast<int>(rows * kRow + kTop);
  verticalScrollBar()->setRange(0, std::max(0, contentH - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(static_cast<int>(kRow));
  // Leaves 6 on both sides: a table of 900 in a viewport of 800 scrolls by 900 - 788 = 112.
  // originX() is then 6 - 112 = -106, and the right edge lands at 794.
  horizontalScrollBar()->setRange(0, cols_.scrolls ? static_cast<int>(std::ceil(cols_.tableWidth - (W - 12))) : 0);
  // Comes after setRange, because a scroll bar clamps its value to the range it has. Without a
  // height the offset waits for a later relayout.
  if (pendingScroll_ && viewport()->height() > 0) {
    verticalScrollBar()->setValue(static_cast<int>(std::round(*pendingScroll_)));
    pendingScroll_.reset();
  }
  viewport()->update();
}

void ChainTable::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  relayout();
}

// Left edge of the table in the viewport: moved by the scroll bar when the table is too wide, else
// centred. A table of 900 in 1000 starts at 50.
double ChainTable::originX() const {
  const double W = viewport()->width();
  if (cols_.scrolls) return 6 - horizontalScrollBar()->value();
  return (W - cols_.tableWidth) / 2;
}

// Place of a cell in viewport coordinates, with scrolling applied; a key that is not on that side
// gives an empty rectangle. With 5 columns of 60 a side, the strike starts 300 from the origin and
// the puts 364.
QRectF ChainTable::cellRect(int row, bool call, const std::string& key) const {
  const auto& side = call ? cols_.callSide : cols_.putSide;
  auto it = std::find(side.begin(), side.end(), key);
  const double y = kTop + row * kRow - verticalScrollBar()->value();
  const double x0 = originX();
  if (key == "strike") return QRectF(x0 + cols_.n * cols_.w, y, 64, kRow);
  if (it == side.end()) return {};
  const double i = static_cast<double>(it - side.begin());
  const double x = call ? x0 + i * cols_.w : x0 + cols_.n * cols_.w + 64 + i * cols_.w;
  return QRectF(x, y, cols_.w, kRow);
}

// Finds the cell under a viewport point. There is no hit on the heading band or past the last row.
std::optional<ChainTable::Hit> ChainTable::hitAt(QPointF p) const {
  if (props_ == nullptr || p.y() < kTop) return std::nullopt;
  const int row = static_cast<int>(std::floor((p.y() - kTop + verticalScrollBar()->value()) / kRow));
  if (row < 0 || row >= static_cast<int>(props_->snap.strikes.size())) return std::nullopt;
  for (bool call : {true, false})
    for (const std::string& k : call ? cols_.callSide : cols_.putSide)
      if (cellRect(row, call, k).contains(p)) return Hit{row, call, k};
  // On the row but not on a bid, ask or other side column, for instance on the strike. The empty
  // key says so, and call means nothing then.
  return Hit{row, true, ""};
}

// Works out text, colours, value and click action of one cell, or nothing when that side has no
// contract at the strike. Callers that paint pass their tokens to spare the lookup and turn
// tooltips off to spare building the texts.
std::optional<ChainCell> ChainTable::cellFor(int row, bool call, const std::string& key, const TnTokens* tokens,
                                             bool tooltip) const {
  const ChainSnapshot& s = props_->snap;
  const double strike = s.strikes[static_cast<std::size_t>(row)];
  const auto& side = call ? s.calls : s.puts;
  auto found = side.find(strike);
  if (found == side.end()) return std::nullopt;
  const std::size_t ci = found->second;
  const Dataset& d = *props_->dataset;
  const Quote& q = d.quotes()[ci];
  const TnTokens& t = tokens != nullptr ? *tokens : TnTokens::of(this);
  // A strike equal to the spot is in the money on neither side.
  const bool itm = call ? strike < s.spot : strike > s.spot;
  const QColor tint = itm ? t.itm() : QColor(Qt::transparent);
  const double intrinsic = call ? std::max(0.0, s.spot - strike) : std::max(0.0, strike - s.spot);
  // A missing bid or ask is replaced by the quote's price, so the mid below can be computed as
  // well.
  const double bid = q.bid.value_or(q.price), ask = q.ask.value_or(q.price);
  auto qty = s.legQty.find(ci);
  ChainCell c;
  c.fg = t.ink;
  c.bg = tint;
  const std::string idx = std::to_string(ci);
  if (key == "bid") {
    c.text = qs(fmtNum(bid, 2));
    c.fg = t.bid();
    c.valueKey = "b" + idx;
    c.value = bid;
    // The quantity a click on this cell adds: -1 here, +1 on the ask. Cells without it do not
    // react to clicks.
    c.legQty = -1;
    if (tooltip) c.tooltip = "Sell " + qs(q.label()) + " at the bid (hypothetical)";
    // The bid is framed while the contract is held short, and the ask while it is held long.
    c.framed = qty != s.legQty.end() && qty->second < 0;
  } else if (key == "ask") {
    c.text = qs(fmtNum(ask, 2));
    c.fg = t.ask();
    c.valueKey = "a" + idx;
    c.value = ask;
    c.legQty = 1;
    if (tooltip) c.tooltip = "Buy " + qs(q.label()) + " at the ask (hypothetical)";
    c.framed = qty != s.legQty.end() && qty->second >= 1;
  } else if (key == "mid") {
    c.text = qs(fmtNum((bid + ask) / 2, 2));
    // No valueKey is set, so the mid does not flash; its bid and ask already do.
    c.bold = true;
  } else if (key == "iv") {
    const double iv = ivAt(d, ci);
    c.text = qs(tnPct(iv, 1));
    c.valueKey = "iv" + idx;
    c.value = iv;
    const std::vector<double>* history = nullptr;
    if (props_->ivHist) {
      // History is looked up under the contract's own name where there is one, else under the
      // quote's label.
      const std::string label = q.contract && !q.contract->empty() ? q.contract->str() : q.label();
      if (auto h = props_->ivHist->find(label); h != props_->ivHist->end()) history = &h->second;
    }
    // The rank shading replaces the in-the-money tint; without a rank the tint stays.
    if (auto r = ivRankFraction(history, iv)) {
      const QColor lo = TnTokens::alpha(t.ok, 0.12), hi = TnTokens::alpha(t.bad, 0.22);
      c.bg = tnMix(lo, hi, *r);
    }
  } else if (key == "pitm") {
    auto p = s.pItm.find(ci);
    c.text = p == s.pItm.end() ? QString() : qs(tnPct(p->second, 0));
    c.fg = t.ink2;
  } else if (key == "extr") {
    // A call struck at 95 with the spot at 100 and a price of 6.20 has 1.20 of extrinsic value. A
    // price below the intrinsic value shows 0 and not a negative number.
    c.text = qs(fmtNum(std::max(0.0, q.price - intrinsic), 2));
    c.fg = t.ink2;
  } else if (key.size() == 2 && key[0] == 'g') {
    const auto n = static_cast<std::size_t>(key[1] - '0');
    // A column without a series stays blank. greekSeries and greekCols are read with the same
    // index and must run in parallel.
    if (n >= s.greekSeries.size()) return c;
    const std::string& name = s.greekCols[n];
    const auto* series = d.seriesOf(s.greekSeries[n]);
    const double v = series != nullptr && ci < series->size() ? (*series)[ci] : kNaN;
    c.text = qs(shortNum(greekUnit(name, v)));
    c.valueKey = name + idx;
    // The raw number is kept for comparing and shading, while the text shows it in the unit of its
    // column.
    c.value = v;
    const double heat = std::isfinite(v) ? std::abs(v) : 0;
    // Shaded by magnitude, so a put at -0.40 looks like a call at 0.40.
    if (name == "delta") c.bg = t.heatDelta(heat);
    if (name == "gamma") c.bg = t.heatGamma(heat / s.maxGamma);
    if (name == "theta" && v < 0) c.fg = t.ink2;
  }
  return c;
}

// Background of a cell at this moment. During a flash it blends to the flash colour in the first
// 600 ms and back in the next: at 300 ms it is on the way up, at 900 ms on the way down.
QColor ChainTable::shownBg(const ChainCell& c) const {
  if (c.valueKey.empty()) return c.bg;
  auto f = flashes_.find(c.valueKey);
  if (f == flashes_.end()) return c.bg;
  const TnTokens& t = TnTokens::of(this);
  const QColor flash = t.flash(f->second.up);
  const qint64 e = TnClock::nowMs() - f->second.start;
  auto ease = [](double x) { return TnEase::bezier(0, 0, 0.58, 1, std::clamp(x, 0.0, 1.0)); };
  // A transparent background blends from the flash colour without darkening.
  const QColor base = c.bg.alpha() == 0 ? TnTokens::alpha(flash, 0) : c.bg;
  if (e < kEase) return tnMix(base, flash, ease(static_cast<double>(e) / kEase));
  if (e < 2 * kEase) return tnMix(flash, base, ease(static_cast<double>(e - kEase) / kEase));
  return c.bg;
}

// Returns a row's cells with their texts already shaped, made on first use. A change of theme, or
// more than 2048 kept rows, clears the cache first, so a returned reference holds only until the
// next call.
const ChainTable::PaintedRow& ChainTable::paintedRow(int row, const TnTokens& t) const {
  if (paintedTokens_ != &t || painted_.size() > 2048) {
    painted_.clear();
    dropRowImages();
    paintedTokens_ = &t;
  }
  auto it = painted_.find(row);
  if (it != painted_.end()) return it->second;
  const TnTextStyle cellStyle = t.mono(11.5), boldStyle = cellStyle.withWeight(600);
  PaintedRow pr;
  for (bool call : {true, false}) {
    auto& out = call ? pr.call : pr.put;
    for (const std::string& k : call ? cols_.callSide : cols_.putSide) {
      auto c = cellFor(row, call, k, &t, false);
      if (!c) {
        // An empty entry keeps the cells in step with the column keys, since the painting code
        // pairs the two by index.
        out.emplace_back();
        continue;
      }
      TnShapedLine line = tnShapeLine(c->bold ? boldStyle : cellStyle, c->text);
      out.push_back(PaintedCell{std::move(*c), std::move(line)});
    }
  }
  pr.strike = tnShapeLine(cellStyle, qs(strikeText(props_->snap.strikes[static_cast<std::size_t>(row)])));
  return painted_.emplace(row, std::move(pr)).first->second;
}

namespace {

// The device scale when the painter maps logical pixels to device pixels by a whole-number scale and a
// whole-pixel offset (a kept row image then lands on the same device pixels as drawing it would); else 0.
int wholeDeviceScale(const QPainter& p) {
  // A scale of 2 with a whole offset gives 2. A scale of 1.5 gives 0, as do rotation and unequal
  // scales.
  const QTransform& d = p.deviceTransform();
  if (d.type() > QTransform::TxScale || d.m11() != d.m22()) return 0;
  const double s = d.m11();
  if (s < 1 || s > 4 || s != std::floor(s) || d.dx() != std::floor(d.dx()) || d.dy() != std::floor(d.dy())) return 0;
  return static_cast<int>(s);
}

}  // namespace

// Moves the row images to the spares, where rowImage can take them up again. Needed whenever what
// a row shows has changed, since the images are looked up by row number alone.
void ChainTable::dropRowImages() const {
  // Enough spares to paint the rows again; the rest are freed.
  const std::size_t keep = std::max<std::size_t>(16, rowImages_.size());
  for (auto& [r, img] : rowImages_)
    if (spareImages_.size() < keep) spareImages_.push_back(std::move(img));
  rowImages_.clear();
}

// The cells of a row that have a running flash. toAlignedRect rounds outwards, so a cell with
// fractional edges is covered completely.
QRegion ChainTable::flashingCells(int r, const PaintedRow& row) const {
  QRegion out;
  if (flashes_.empty()) return out;
  for (bool call : {true, false}) {
    const auto& keys = call ? cols_.callSide : cols_.putSide;
    const auto& cells = call ? row.call : row.put;
    for (std::size_t i = 0; i < keys.size() && i < cells.size(); ++i)
      if (cells[i] && !cells[i]->cell.valueKey.empty() && flashes_.count(cells[i]->cell.valueKey) != 0)
        out += cellRect(r, call, keys[i]).toAlignedRect();
  }
  return out;
}

// Paints one row at its scrolled place. Backgrounds and frames come before the texts, so that no
// fill covers a text, and the line below the row comes last. With still set, flashes are left out.
void ChainTable::paintRow(QPainter& p, int r, const PaintedRow& row, const TnTokens& t, bool still) const {
  const ChainSnapshot& s = props_->snap;
  const double x0 = originX();
  const double y = kTop + r * kRow - verticalScrollBar()->value();
  const double strike = s.strikes[static_cast<std::size_t>(r)];
  // Texts are drawn as tnDrawShaped draws them, with the 1/4 scale set once per row instead of per cell
  // and the font and pen set only when they change (the positions are the same: scaling by 4 is exact).
  const QTransform base = p.transform();
  const QTransform scaled = QTransform(base).scale(1 / kShapedScale, 1 / kShapedScale);
  const QPen accentPen(t.accent, 1);
  std::optional<QColor> pen;
  const QFont* font = nullptr;
  auto text = [&](const TnShapedLine& line, const QRectF& box, Qt::Alignment align, const QColor& color) {
    double x = box.left();
    if (align & Qt::AlignRight) x = box.right() - line.width;
    if (align & Qt::AlignHCenter) x = box.left() + (box.width() - line.width) / 2;
    const double top = box.top() + (box.height() - line.box.height) / 2;
    if (font == nullptr || !(*font == line.font)) {
      p.setFont(line.font);
      font = &line.font;
    }
    if (!pen || *pen != color) {
      p.setPen(color);
      pen = color;
    }
    const double baseline = top + line.box.baseline;
    p.drawStaticText(QPointF(x * kShapedScale, baseline * kShapedScale - line.ascent * kShapedScale), line.text);
  };
  if (hoverRow_ == r) p.fillRect(QRectF(x0, y, cols_.tableWidth, kRow), TnTokens::alpha(t.hoverBg, t.hoverBg.alphaF() * 0.65));
  for (bool call : {true, false}) {
    const auto& keys = call ? cols_.callSide : cols_.putSide;
    const auto& cells = call ? row.call : row.put;
    for (std::size_t i = 0; i < keys.size() && i < cells.size(); ++i) {
      if (!cells[i]) continue;
      const ChainCell& c = cells[i]->cell;
      const QRectF box = cellRect(r, call, keys[i]);
      // A row image is kept and reused, so it must not catch a flash halfway.
      const QColor bg = still ? c.bg : shownBg(c);
      if (bg.alpha() > 0) p.fillRect(box, bg);
      if (c.framed) {
        p.setPen(accentPen);
        pen.reset();
        p.setBrush(Qt::NoBrush);
        // The inset of 0.5 keeps the line of the frame, 1 wide, within the cell.
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
      }
    }
  }
  const QRectF sb = cellRect(r, true, "strike");
  const bool atm = strike == s.atmStrike;
  if (atm) p.fillRect(sb, TnTokens::alpha(t.accent, 0.22));
  p.setTransform(scaled);
  for (bool call : {true, false}) {
    const auto& keys = call ? cols_.callSide : cols_.putSide;
    const auto& cells = call ? row.call : row.put;
    for (std::size_t i = 0; i < keys.size() && i < cells.size(); ++i)
      if (cells[i])
        text(cells[i]->line, cellRect(r, call, keys[i]).adjusted(cols_.margin, 0, -cols_.margin, 0),
             Qt::AlignRight | Qt::AlignVCenter, cells[i]->cell.fg);
  }
  text(row.strike, sb.adjusted(4, 0, -4, 0), Qt::AlignCenter, atm ? t.ink : t.ink2);
  // Back to the unscaled transform, since the line below is given in viewport units.
  p.setTransform(base);
  // The spot line runs under the last strike at or below the spot: with 95, 100 and 105 and a spot
  // of 102, under 100. This relies on ascending strikes, and a spot outside their range gets no
  // line.
  const bool spotLine = r + 1 < static_cast<int>(s.strikes.size()) && strike <= s.spot &&
                        s.spot < s.strikes[static_cast<std::size_t>(r) + 1];
  if (spotLine)
    p.fillRect(QRectF(x0, y + kRow - 1.5, cols_.tableWidth, 1.5), t.accent);
  else
    p.fillRect(QRectF(x0, y + kRow - 0.5, cols_.tableWidth, 0.5), t.line);
}

// Returns the kept image of a row or paints it. A new scale, origin or width makes the whole set
// stale; vertical scrolling does not, as a row looks the same wherever it stands.
const QImage& ChainTable::rowImage(int r, const PaintedRow& row, const TnTokens& t, int scale) const {
  const double x0 = originX(), W = viewport()->width();
  if (rowImagesScale_ != scale || rowImagesX0_ != x0 || rowImagesW_ != W) {
    dropRowImages();
    rowImagesScale_ = scale;
    rowImagesX0_ = x0;
    rowImagesW_ = W;
  }
  auto it = rowImages_.find(r);
  if (it != rowImages_.end()) return it->second;
  const QSize size(static_cast<int>(W) * scale, static_cast<int>(kRow) * scale);
  QImage img;
  // A dropped image of the same size is painted over (every pixel is), which spares the allocation.
  while (!spareImages_.empty() && img.isNull()) {
    if (spareImages_.back().size() == size) img = std::move(spareImages_.back());
    spareImages_.pop_back();
  }
  if (img.isNull()) img = QImage(size, QImage::Format_ARGB32_Premultiplied);
  // Lets the painter work in logical units on an image sized in device pixels. Set on reused
  // images too, which may carry another ratio.
  img.setDevicePixelRatio(scale);
  {
    // The inner block ends this painter before the image is moved into the map.
    QPainter ip(&img);
    ip.fillRect(QRectF(0, 0, W, kRow), t.surface);
    // The row's own coordinates are those of the viewport, moved up to the image's top (a whole number).
    ip.translate(0, -(kTop + r * kRow - verticalScrollBar()->value()));
    paintRow(ip, r, row, t, true);
  }
  return rowImages_.emplace(r, std::move(img)).first->second;
}

// Paints the surface and the visible rows, then the heading band over them. Most of the speed
// comes from copying kept row images and repainting just what hovers or flashes.
void ChainTable::paintEvent(QPaintEvent* e) {
  if (props_ == nullptr) return;
  QPainter p(viewport());
  const TnTokens& t = TnTokens::of(this);
  const ChainSnapshot& s = props_->snap;
  const double W = viewport()->width(), H = viewport()->height();
  const double x0 = originX();
  const double tableW = std::max(cols_.tableWidth, W - 12);
  const qint64 now = TnClock::nowMs();
  // Finished flashes go first, because flashingCells counts a cell as flashing while its entry
  // exists.
  for (auto it = flashes_.begin(); it != flashes_.end();)
    it = now - it->second.start >= 2 * kEase ? flashes_.erase(it) : std::next(it);

  // Rows before first lie entirely under the heading band. With no strikes, last is -1, the loop
  // does not run, and the fill below covers the body.
  const int first = std::max(0, static_cast<int>(std::floor(verticalScrollBar()->value() / kRow)));
  const int last = std::min(static_cast<int>(s.strikes.size()) - 1,
                            static_cast<int>(std::ceil((verticalScrollBar()->value() + H) / kRow)));
  // Rows with nothing moving in them are blitted from their kept images (each painted once, over the
  // surface, as it would be here); a hovered or flashing row is painted. With a device scale that does not
  // land whole pixels, every row is painted.
  const int scale = rowImagesEnabled ? wholeDeviceScale(p) : 0;
  if (scale == 0) {
    fillBanded(p, e->rect(), t.surface);
  } else {
    // Here the rows cover their own area, so only the space below the last one needs the surface.
    const double rowsEnd = kTop + (last + 1) * kRow - verticalScrollBar()->value();
    if (rowsEnd < H) fillBanded(p, QRectF(0, rowsEnd, W, H - rowsEnd), t.surface);
  }
  p.save();
  // Keeps partly scrolled rows out of the heading band.
  p.setClipRect(QRectF(0, kTop, W, H - kTop));
  for (int r = first; r <= last; ++r) {
    const PaintedRow& row = paintedRow(r, t);
    const double y = kTop + r * kRow - verticalScrollBar()->value();
    if (scale == 0) {
      paintRow(p, r, row, t);
    } else if (hoverRow_ == r) {
      // Nothing has been filled under the row in this mode, and its hover tint is translucent.
      p.fillRect(QRectF(0, y, W, kRow), t.surface);
      paintRow(p, r, row, t);
    } else {
      const QImage& img = rowImage(r, row, t, scale);
      // Drawn pixel for pixel: the painter's transform set to the device's own, less its whole offset.
      const QTransform world = p.worldTransform();
      // Taken before the transform changes: the row's corner in device pixels, the unit drawImage
      // then works in.
      const QPointF at = p.deviceTransform().map(QPointF(0, y));
      p.setWorldTransform(p.deviceTransform().inverted() * world);
      // The image is opaque, so copying it is drawing it, and a copy is a plain line-by-line blit.
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(QRectF(at, QSizeF(img.size())), img, QRectF(img.rect()));
      // Later drawing has translucent colours, which need normal blending again.
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      p.setWorldTransform(world);
      // Flashing cells are painted again over the still row, clipped to the whole pixels they cover, which
      // gives there what painting the row would.
      if (const QRegion flashing = flashingCells(r, row); !flashing.isEmpty()) {
        p.save();
        p.setClipRegion(flashing, Qt::IntersectClip);
        // The surface is restored first; otherwise translucent tints would be laid over the ones
        // already in the image.
        for (const QRect& c : flashing) p.fillRect(c, t.surface);
        paintRow(p, r, row, t);
        p.restore();
      }
    }
  }
  p.restore();
  // Keep the images of the shown rows and a few beyond each edge.
  for (auto it = rowImages_.begin(); it != rowImages_.end();) {
    if (it->first < first - 4 || it->first > last + 4) {
      if (spareImages_.size() < 16) spareImages_.push_back(std::move(it->second));
      it = rowImages_.erase(it);
    } else {
      ++it;
    }
  }

  // The band and the heads stay on top.
  p.fillRect(QRectF(0, 0, W, kTop), t.surface);
  const TnTextStyle band = t.eyebrow();
  const double sideW = cols_.n * cols_.w;
  tnDrawText(p, band.withColor(t.ink2), QRectF(x0 + 4, 0, sideW, 18), "CALLS");
  p.fillRect(QRectF(x0, 16, sideW, 1.5), t.ok);
  tnDrawText(p, t.mono(11, t.ink), QRectF(x0 + sideW, 0, 64, 18), qs(fmtNum(s.spot, 2)), Qt::AlignCenter);
  tnDrawText(p, band.withColor(t.ink2), QRectF(x0 + sideW + 64, 0, sideW - 4, 18), "PUTS",
             Qt::AlignRight | Qt::AlignVCenter);
  p.fillRect(QRectF(x0 + sideW + 64, 16, sideW, 1.5), t.bad);
  for (bool call : {true, false})
    for (const std::string& k : call ? cols_.callSide : cols_.putSide) {
      // Only the x and width of the cell are used; the heading sits at a fixed 18 to 38.
      // viewportEvent builds the same box for the tooltips, so keep the two alike.
      QRectF box = cellRect(0, call, k);
      box.moveTop(18);
      box.setHeight(20);
      const QColor c = k == "bid" ? t.bid() : k == "ask" ? t.ask() : t.ink3;
      tnDrawText(p, band.withColor(c), box.adjusted(cols_.margin, 0, -cols_.margin, 0), headLabel(k, s),
                 Qt::AlignRight | Qt::AlignVCenter);
    }
  tnDrawText(p, band, QRectF(x0 + sideW, 18, 64, 20), "STRIKE", Qt::AlignCenter);
  p.fillRect(QRectF(x0, kTop - 1, tableW, 1), t.line);
}

void ChainTable::mouseMoveEvent(QMouseEvent* e) {
  auto h = hitAt(e->position());
  const std::optional<int> row = h ? std::optional<int>(h->row) : std::nullopt;
  // The hand cursor appears only where a click would add a leg: on a bid or ask with a contract
  // behind it.
  const bool clickable = h && (h->key == "bid" || h->key == "ask") && cellFor(h->row, h->call, h->key).has_value();
  viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Moves within one row do not cause a repaint.
  if (row != hoverRow_) {
    hoverRow_ = row;
    viewport()->update();
  }
}

void ChainTable::leaveEvent(QEvent* e) {
  QAbstractScrollArea::leaveEvent(e);
  hoverRow_.reset();
  viewport()->update();
}

// Turns a left click on a bid or ask into a leg of -1 or +1 contract.
void ChainTable::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  auto h = hitAt(e->position());
  if (!h || (h->key != "bid" && h->key != "ask")) return;
  auto c = cellFor(h->row, h->call, h->key);
  if (!c || !c->legQty) return;
  const auto& side = h->call ? props_->snap.calls : props_->snap.puts;
  // at() finds the strike, because cellFor has just found a contract there in the same map.
  const std::size_t contract = side.at(props_->snap.strikes[static_cast<std::size_t>(h->row)]);
  tn::detail::invoke(props_->onLeg, contract, *c->legQty);
}

// Handles tooltips for the headings and the cells; other events go to the base class. The position
// is in viewport coordinates, as cellRect and hitAt expect.
bool ChainTable::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip && props_ != nullptr) {
    auto* he = static_cast<QHelpEvent*>(e);
    const QPointF pos = he->pos();
    QString tip;
    QRectF at;
    if (pos.y() >= 18 && pos.y() < kTop) {
      for (bool call : {true, false})
        for (const std::string& k : call ? cols_.callSide : cols_.putSide) {
          QRectF box = cellRect(0, call, k);
          box.moveTop(18);
          box.setHeight(20);
          if (box.contains(pos)) {
            tip = headTooltip(k, props_->snap);
            at = box;
          }
        }
    } else if (auto h = hitAt(pos); h && !h->key.empty()) {
      // Tooltip texts are built here, where cellFor runs with its default arguments; the painted
      // cells have none.
      if (auto c = cellFor(h->row, h->call, h->key)) {
        tip = c->tooltip;
        at = cellRect(h->row, h->call, h->key);
      }
    }
    // The design system's themed card under the cell; Qt's own tooltip only outside an overlay root.
    if (tip.isEmpty()) {
      // Either kind of tooltip may be showing from before, so both are hidden.
      tnHideTooltip();
      QToolTip::hideText();
    } else if (!tnShowTooltipAt(viewport(), at.toAlignedRect(), tip)) {
      QToolTip::showText(he->globalPos(), tip, viewport());
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

}  // namespace tn::workspace
