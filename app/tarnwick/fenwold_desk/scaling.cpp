/*
 * Builds two widget trees from one JSON record: a clickable tile with three progress meters, and a
 * card with the stage ladder, the condition boxes, the metrics and the costs. Both are drawn once
 * from the record passed in and keep no link to it, so new data means building them again. Fields
 * are read through lookups with fallbacks, so a partial record still gives a complete layout. Row
 * and grid widgets rearrange their children on resize, while the painted boxes and bars take their
 * colours from the design tokens at each paint.
 */
#include "fenwold_desk/scaling.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/controller.h"
#include "app/scope.h"
#include "fenwold_desk/desk_views.h"
#include "fenwold_desk/model/pnl_view.h"
#include "fenwold_desk/model/strategy_view.h"
#include "tn_core/format.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/note.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tooltip.h"

namespace tn::fenwold {

// Gives text, not numbers, because both views join it straight into "Stage 1 of 3". Rounding comes
// before formatting, so a stage of 1.6 reads "2"; a record with neither field reads "Stage 1 of
// 3".
StageCount stageCount(const Json& record) {
  auto whole = [&](const char* k, double fallback) {
    auto x = num(jFind(record, k));
    return tnFixed(x ? std::round(*x) : fallback, 0);
  };
  return {whole("stage", 1), whole("of", 3)};
}

double progressOf(const Json* v) {
  auto x = num(v);
  if (!x) return 0;
  return std::clamp(*x, 0.0, 1.0);
}

namespace {

// The scaling views' hover text: after 250 ms, at most 460 wide.
void hoverTip(QWidget* w, const QString& text) { tnSetTip(w, text, {.delayMs = 250, .maxWidth = 460}); }

// A bar 6 pixels high: a full-width track with the filled part painted over it. It expects a value
// already in [0, 1], which both callers get from progressOf. The met flag picks only the colour,
// so a condition can be met while its bar is not full, and the other way round.
class Progress : public QWidget {
 public:
  Progress(double value, bool met) : value_(value), met_(met) { setFixedHeight(6); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.line);
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    // At zero the fill is skipped altogether. At 0.25 on a bar 200 wide it covers the first 50
    // pixels.
    if (value_ > 0) {
      p.setBrush(met_ ? t.ok : t.accent);
      p.drawRoundedRect(QRectF(0, 0, value_ * width(), height()), 3, 3);
    }
  }

 private:
  double value_;
  bool met_;
};

// Children side by side in equal widths, or one under another when narrower than stackBelow.
class EqualRow : public QWidget {
 public:
  EqualRow(std::vector<QWidget*> children, double stackBelow) : below_(stackBelow) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    // The same stretch of 1 for each child gives the equal widths. A null child becomes a blank
    // widget, so its column stays reserved and the others keep their places.
    for (QWidget* c : children) layout_->addWidget(c ? c : new QWidget, 1);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    // The direction follows the width being applied by this event. The limit itself still counts
    // as wide: with stackBelow at 640, a row of 640 stays side by side and one of 639 stacks.
    layout_->setDirection(e->size().width() < below_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    QWidget::resizeEvent(e);
  }

 private:
  QBoxLayout* layout_;
  double below_;
};

// The clickable frame of the tile. It paints its own background and border, and a click anywhere
// on it goes to the Strategy route.
class TileBox : public QWidget {
 public:
  TileBox() {
    setObjectName(QStringLiteral("fdScalingTile"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.line, 1));
    p.setBrush(t.surface);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it is drawn sharp and is
    // not cut at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The click counts on release and only inside the frame, so a user can press, drag off the
    // tile and let go without changing the route.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
      app::AppScope::read(this).go("fd-strategy");
  }
};

// One condition as a label with its current value over a progress bar. A null condition gives a
// null widget, which EqualRow turns into a blank column, so callers need not check for it.
QWidget* meter(const Json* condition) {
  if (!condition) return nullptr;
  const Json& c = *condition;
  const bool met = jFlag(c, "met");
  auto* top = new QWidget;
  auto* tl = new QHBoxLayout(top);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->addWidget(new Para(qs(deskTextOr(jFind(c, "label"), "")), [](const TnTokens& t) { return t.text(12, {.color = t.ink2}); }), 1);
  auto* now = new Para(qs(deskTextOr(jFind(c, "now"), "")),
                       [met](const TnTokens& t) { return t.mono(12, met ? t.ok : t.ink); });
  now->setAlignment(Qt::AlignRight);
  tl->addWidget(now);
  QWidget* w = stack({top, new Progress(progressOf(jFind(c, "progress")), met)}, 4);
  hoverTip(w, qs(conditionTip(c)));
  return w;
}

}  // namespace

QWidget* scalingStageTile(const Json& record) {
  if (!record.is_object() || record.empty()) return nullptr;
  // An "error" field that is present but null counts as no error. A real one hides the tile
  // entirely, whereas scalingStageCard shows its text.
  if (const Json* e = jFind(record, "error"); e && !e->is_null()) return nullptr;
  // Indexes the conditions by their key so that the tile can choose three by name, whatever their
  // order in the record. The values are addresses, not copies, so the map must not outlive this
  // call. If a key occurs twice, the later condition wins.
  std::map<std::string, const Json*> byKey;
  for (const Json& c : jList(record, "conditions"))
    byKey[deskText(jFind(c.is_object() ? c : emptyJsonObject(), "key"))] = c.is_object() ? &c : &emptyJsonObject();
  const StageCount sc = stageCount(record);
  auto* box = new TileBox;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(14, 10, 14, 12);
  l->setSpacing(6);
  auto* top = new QWidget;
  auto* tl = new QHBoxLayout(top);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(10);
  tl->addWidget(new Para(QStringLiteral("SCALING STAGE"), [](const TnTokens& t) { return t.eyebrow(); }));
  auto* stage = new Para(qs("Stage " + sc.stage + " of " + sc.of + " \u00b7 " + deskTextOr(jFind(record, "stage_name"), "Learning")),
                         [](const TnTokens& t) { return t.text(13, {.w = 600}); });
  hoverTip(stage, qs(deskTextOr(jFind(record, "status_line"), "") + ". Click for the full card on Strategy."));
  stage->setObjectName(QStringLiteral("fdStageLine"));
  tl->addWidget(stage, 1);
  tl->addWidget(new Para(QStringLiteral("Details  \u2192"), [](const TnTokens& t) { return t.text(12, {.color = t.accent}); }));
  l->addWidget(top);
  l->addWidget(new Para(qs(deskTextOr(jFind(record, "sentence"), "")), [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }));
  // A key the record lacks gives null and not an empty condition, so meter leaves the column blank
  // instead of drawing a bar at zero.
  auto pick = [&](const char* k) -> const Json* {
    auto it = byKey.find(k);
    return it == byKey.end() ? nullptr : it->second;
  };
  // The order here fixes the columns: days, profit, fill rate. With no "profit" condition the
  // middle third stays empty and the fill rate remains on the right.
  auto* meters = new EqualRow({meter(pick("days")), meter(pick("profit")), meter(pick("fill_rate"))}, 640);
  meters->setObjectName(QStringLiteral("fdTileMeters"));
  l->addWidget(meters);
  return stack({box, gap(12)});
}

// Both limits are inclusive: 560 gives two columns and 559 gives one. ConditionGrid uses this for
// measuring as well as for placing, so a change here moves both together.
int conditionColumns(double width) { return width >= 1000 ? 4 : width >= 560 ? 2 : 1; }

namespace {

std::string money(const Json* v, bool sign = false) { return usd(v, sign); }
std::string share(const Json* v) { return pct(v, 0); }
// A missing number takes the tone of zero, so a metric without data is coloured as neither gain
// nor loss.
DeskTone signTone(const Json* v) { return toneOf(num(v).value_or(0)); }
std::string txt(const Json& o, const char* k, const char* missing = "") { return deskTextOr(jFind(o, k), missing); }

// Boxes in rows of conditionColumns(width), 10 apart.
class ConditionGrid : public QWidget {
 public:
  // Reparenting hands the boxes to the grid, which then deletes them as its children. No layout
  // object manages them, so their geometry comes from layoutAt alone. The pointers must not be
  // null.
  explicit ConditionGrid(std::vector<QWidget*> boxes) : boxes_(std::move(boxes)) {
    for (QWidget* b : boxes_) b->setParent(this);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return layoutAt(w, false); }
  // The hint assumes a width of 800, which means two columns of 395. The real height follows from
  // heightForWidth once the parent layout knows the width.
  QSize sizeHint() const override { return {800, heightForWidth(800)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { layoutAt(width(), true); }

 private:
  // Measures and places with the same arithmetic, so the height promised to the parent layout is
  // the height the boxes take up. With place false it only adds up heights and moves nothing,
  // which is what heightForWidth needs.
  int layoutAt(int w, bool place) const {
    const int cols = conditionColumns(w);
    // The gaps come off before dividing. At a width of 1000 there are four columns and three gaps:
    // (1000 - 30) / 4 = 242.5, so boxes are 242 wide and start at 0, 252, 505 and 757.
    const double cw = (w - 10.0 * (cols - 1)) / cols;
    int y = 0, rowH = 0;
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      const int c = static_cast<int>(i) % cols;
      // The first box of a later row moves y past the tallest box of the finished row and the gap,
      // then starts a new maximum. The check on i keeps the first row at y = 0.
      if (c == 0 && i) y += rowH + 10, rowH = 0;
      // QWidget answers -1 for heightForWidth when it has no layout to ask, so the size hint
      // stands in for such a box.
      const int h = boxes_[i]->heightForWidth(static_cast<int>(cw)) > 0 ? boxes_[i]->heightForWidth(static_cast<int>(cw))
                                                                          : boxes_[i]->sizeHint().height();
      rowH = std::max(rowH, h);
      if (place) boxes_[i]->setGeometry(static_cast<int>(c * (cw + 10)), y, static_cast<int>(cw), h);
    }
    // The loop adds a row's height only when the next row starts, so the last row is added here,
    // without a gap below it.
    return boxes_.empty() ? 0 : y + rowH;
  }
  std::vector<QWidget*> boxes_;
};

// A painted frame used for the card, the condition boxes and the ladder steps. The current form
// has an accent border and a soft fill to mark the step the record is at.
class Box : public QWidget {
 public:
  explicit Box(bool current = false) : current_(current) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(current_ ? QPen(TnTokens::alpha(t.accent, t.dark ? 0.55 : 0.45), 1.5) : QPen(t.line, 1));
    p.setBrush(current_ ? t.accentSoft() : t.surface);
    // The inset of 1 leaves room for the thicker border: half of its 1.5 width lies outside the
    // rectangle and would otherwise be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }

 private:
  bool current_;
};

// The card's larger form of meter: the same label, value, bar and hover text, plus a badge and the
// plain explanation. The met flag drives the badge, the value's colour and the bar, so the three
// agree.
QWidget* conditionBox(const Json& c) {
  const bool met = jFlag(c, "met");
  auto* box = new Box;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(12, 10, 12, 10);
  l->setSpacing(6);
  auto* top = new QWidget;
  auto* tl = new QHBoxLayout(top);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->addWidget(new Para(qs(txt(c, "label")), [](const TnTokens& t) { return t.text(12, {.w = 600}); }), 1);
  tl->addWidget(new TnBadge({.text = met ? QStringLiteral("Met") : QStringLiteral("Not yet"), .tone = met ? TnTone::ok : TnTone::neutral, .dot = true}));
  l->addWidget(top);
  l->addWidget(new Para(qs(txt(c, "now")), [met](const TnTokens& t) { return t.mono(16, met ? t.ok : t.ink); }));
  l->addWidget(new Progress(progressOf(jFind(c, "progress")), met));
  l->addWidget(new Para(qs(txt(c, "plain")), [](const TnTokens& t) { return t.text(11.5, {.color = t.ink2}); }));
  hoverTip(box, qs(conditionTip(c)));
  return box;
}

// One box per stage in the order of the record, marking the one whose number equals current. The
// caller must pass a rounded value, since the stages are rounded here before they are compared.
QWidget* ladder(const Json& stages, double current) {
  std::vector<QWidget*> steps;
  for (const Json& st : stages) {
    const Json& s = obj(st);
    const auto n = num(jFind(s, "stage"));
    const double stage = n ? std::round(*n) : 0;
    // Exact comparison of doubles works because both sides are whole numbers by now. A stage
    // without a number becomes 0, and if no stage matches, no box is marked.
    const bool isCurrent = stage == current;
    auto* box = new Box(isCurrent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(12, 10, 12, 10);
    l->setSpacing(4);
    auto* top = new QWidget;
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(new Para(qs(tnFixed(stage, 0)), [](const TnTokens& t) { return t.mono(12, t.primary, 1.45, 600); }));
    tl->addWidget(new Para(qs(txt(s, "name", "null")), [isCurrent](const TnTokens& t) { return t.text(12.5, {.color = isCurrent ? t.ink : t.ink2, .w = 600}); }), 1);
    if (isCurrent) {
      auto* now = new TnBadge({.text = QStringLiteral("Now"), .tone = TnTone::accent, .dot = true});
      now->setAccessibleName(QStringLiteral("Now"));
      tl->addWidget(now);
    }
    l->addWidget(top);
    l->addWidget(new Para(qs(txt(s, "size", "null")), [](const TnTokens& t) { return t.text(12, {.color = t.ink2}); }));
    l->addWidget(new Para(qs("Loss limit: " + txt(s, "limit", "null")), [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));
    hoverTip(box, qs("Stage " + tnFixed(stage, 0) + ", " + txt(s, "name", "null") + (isCurrent ? " (now)" : "") +
                       ".\nWhen: " + txt(s, "entry", "null") + ".\nSize: " + txt(s, "size", "null") +
                       ".\nDaily loss limit: " + txt(s, "limit", "null") + "."));
    steps.push_back(box);
  }
  auto* row = new EqualRow(std::move(steps), 640);
  row->setObjectName(QStringLiteral("fdLadder"));
  return row;
}

}  // namespace

QWidget* scalingStageCard(const Json& record) {
  if (!record.is_object() || record.empty()) return nullptr;
  const Json& totals = obj(jFind(record, "totals"));
  const Json& ci = obj(jFind(record, "ci"));
  const Json& explain = obj(jFind(record, "explain"));
  const Json& commission = obj(jFind(record, "commission"));
  // Only the exact label "measured" counts; a missing or different label is presented as assumed.
  // The flag changes the wording under the real P&L and in the costs line, not the amounts.
  const bool measured = txt(commission, "label", "assumed") == "measured";
  const StageCount sc = stageCount(record);
  auto* box = new Box;
  box->setObjectName(QStringLiteral("fdScalingCard"));
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(16, 14, 16, 14);
  l->setSpacing(10);
  auto* head = new QWidget;
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(10);
  hl->addWidget(new Para(QStringLiteral("SCALING STAGE"), [](const TnTokens& t) { return t.eyebrow(); }));
  auto* stage = new Para(qs("Stage " + sc.stage + " of " + sc.of), [](const TnTokens& t) { return t.text(14, {.w = 600}); });
  hoverTip(stage, qs(txt(record, "status_line") + ". " + txt(record, "display_only")));
  hl->addWidget(stage);
  const QString name = qs(txt(record, "stage_name", "Learning"));
  auto* nameBadge = new TnBadge({.text = name, .tone = TnTone::accent, .dot = true});
  nameBadge->setAccessibleName(name);
  hl->addWidget(nameBadge);
  // Requires a JSON boolean that is true. A 1 or the text "true" does not bring up the badge, and
  // the type check must come before get<bool>(), which throws on other types.
  if (const Json* r = jFind(record, "ready_for_next"); r && r->is_boolean() && r->get<bool>()) {
    auto* ready = new TnBadge({.text = QStringLiteral("Ready for stage 2: waits for the owner"), .tone = TnTone::ok, .dot = true});
    ready->setAccessibleName(QStringLiteral("Ready for stage 2: waits for the owner"));
    hl->addWidget(ready);
  }
  hl->addStretch(1);
  l->addWidget(head);
  // Checked after the heading is built, so a failed record still shows its stage and name,
  // followed by the error in place of the figures.
  if (const Json* e = jFind(record, "error"); e && !e->is_null()) {
    auto* note = new TnNote({.text = qs(deskText(e)), .tone = TnTone::warn});
    note->setAccessibleName(qs(deskText(e)));
    l->addWidget(note);
    return stack({box, gap(12)});
  }
  auto ink2 = [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); };
  l->addWidget(new Para(qs(txt(record, "sentence")), [](const TnTokens& t) { return t.text(13); }));
  l->addWidget(new Para(qs(txt(record, "status_line") + " \u00b7 counted from " + txt(record, "since", "2026-12-04") +
                           " \u00b7 real fills only (the paper book)."), ink2));
  for (const Json& d : jList(record, "excluded_days")) {
    const Json& day = obj(d);
    const Json* line = jFind(day, "line");
    // The record's own wording for the day is preferred; the text is put together from the day
    // field only when there is no "line".
    auto* p = new Para(qs(line ? deskText(line) : "Learning day (not counted) \u00b7 " + txt(day, "day")), ink2);
    hoverTip(p, qs("Not counted toward any stage-2 rule. Reason: " + txt(day, "reason")));
    l->addWidget(p);
  }
  const Json& stages = jList(record, "stages");
  // Rounds the stage the same way as stageCount and ladder, and falls back to 1 as the heading
  // does, so the marked step agrees with the "Stage N" text.
  if (!stages.empty()) l->addWidget(ladder(stages, num(jFind(record, "stage")) ? std::round(*num(jFind(record, "stage"))) : 1));
  l->addWidget(new Para(QStringLiteral("What stage 2 needs"), [](const TnTokens& t) { return t.text(12.5, {.w = 600}); }));
  std::vector<QWidget*> boxes;
  for (const Json& c : jList(record, "conditions")) boxes.push_back(conditionBox(obj(c)));
  l->addWidget(new ConditionGrid(std::move(boxes)));

  const TnTokens& tk = TnTokens::of(nullptr);
  auto tone = [&](const Json* v) { return toneColor(tk, signTone(v)); };
  const Json& range = jList(ci, "per_trade");
  const Json& worst = obj(jFind(totals, "worst_day"));
  const Json& worstNormal = obj(jFind(totals, "worst_normal_day"));
  const Json* stage2 = jFind(totals, "stage2_limit");
  const Json* realPnl = jFind(totals, "real_pnl");
  // Either part may be empty, which would leave the joining space at one end, so the loops below
  // strip spaces from both ends. If both are empty, the tooltip text ends up empty.
  std::string method = txt(explain, "per_trade") + " " + txt(ci, "method");
  while (!method.empty() && method.back() == ' ') method.pop_back();
  while (!method.empty() && method.front() == ' ') method.erase(method.begin());
  auto count = [&](const char* k) { return txt(totals, k, "0"); };
  std::vector<TnMetric> metrics{
      {.label = QStringLiteral("Days counted"), .value = qs(count("fill_days") + " of " + count("trading_days")),
       .sub = QStringLiteral("Days with real fills, of IBKR trading days"), .tooltip = qs(txt(explain, "days"))},
      {.label = QStringLiteral("Signals"), .value = qs(count("signals")), .sub = QStringLiteral("Every trade E2 wanted to make"),
       .tooltip = qs(txt(explain, "signals"))},
      {.label = QStringLiteral("Filled"), .value = qs(count("filled") + " of " + count("sent")), .sub = QStringLiteral("Real fills, of orders sent"),
       .tooltip = qs(txt(explain, "filled"))},
      {.label = QStringLiteral("Fill rate"), .value = qs(share(jFind(totals, "fill_rate"))), .sub = QStringLiteral("Filled out of sent"),
       .tooltip = qs(txt(explain, "fill_rate"))},
      {.label = QStringLiteral("Real P&L"), .value = qs(usd(num(realPnl).value_or(0), true)),
       .sub = measured ? QStringLiteral("After IBKR commissions") : QStringLiteral("After IBKR commissions (assumed)"),
       .tooltip = qs(txt(explain, "real_pnl") + "\n\n" + txt(commission, "note")), .color = tone(realPnl)},
      {.label = QStringLiteral("Per trade"), .value = qs(money(jFind(totals, "per_trade"), true)),
       .sub = range.size() == 2 ? qs("95% range " + money(&range[0], true) + " to " + money(&range[1], true))
                                : QStringLiteral("95% range: needs 2 days of fills"),
       .tooltip = qs(method), .color = tone(jFind(totals, "per_trade"))},
      {.label = QStringLiteral("Worst day"), .value = worst.empty() ? QStringLiteral("\u2014") : qs(money(jFind(worst, "pnl"), true)),
       .sub = worst.empty() ? QStringLiteral("No finished day with fills yet") : qs(txt(worst, "day")),
       .tooltip = qs(txt(explain, "worst_day")), .color = tone(jFind(worst, "pnl"))},
      {.label = QStringLiteral("Typical day"), .value = qs(money(jFind(totals, "typical_day"), true)),
       .sub = QStringLiteral("The middle day (median)"), .tooltip = qs(txt(explain, "typical_day")),
       .color = tone(jFind(totals, "typical_day"))},
      {.label = QStringLiteral("Capture"), .value = qs(share(jFind(totals, "capture"))),
       .sub = qs("Real \u00f7 expected (" + usd(num(jFind(totals, "expected")).value_or(0)) + ")"),
       .tooltip = qs(txt(explain, "capture"))},
      {.label = QStringLiteral("Stage-2 loss limit"),
       .value = !stage2 || stage2->is_null() ? QStringLiteral("\u2014") : qs(noCents(money(stage2))),
       .sub = worstNormal.empty() ? QStringLiteral("Needs a losing normal day") : qs("3\u00d7 worst normal day (" + txt(worstNormal, "day") + ")"),
       .tooltip = qs(txt(explain, "stage2_limit"))}};
  l->addWidget(metricStrip({.metrics = std::move(metrics), .cellWidth = 190, .large = true}));
  // The fallbacks agree with each other: a vertical has two legs, each filled once to open and
  // once to close, so four fills at 0.65 make 2.60.
  const double perFill = num(jFind(commission, "per_contract_fill")).value_or(0.65);
  const double vertical = num(jFind(commission, "vertical_round_trip")).value_or(2.6);
  auto* costs = new Para(qs(std::string("Costs: ") + (measured ? "IBKR commission as reported; fallback " : "IBKR commission assumed at ") +
                            "$" + tnFixed(perFill, 2) + " a contract per fill ($" + tnFixed(vertical, 2) +
                            " a round trip on a 1-lot credit vertical) where IBKR did not report one. " + txt(record, "display_only")),
                         [](const TnTokens& t) { return t.text(11.5, {.color = t.ink3}); });
  hoverTip(costs, qs(txt(commission, "note")));
  l->addWidget(costs);
  return stack({box, gap(12)});
}

}  // namespace tn::fenwold
