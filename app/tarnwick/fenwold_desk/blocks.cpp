/*
 * Builds the panes' blocks as trees of Qt widgets, turning JSON into view rows first and then into
 * text, badges and tables. TradeLog and RatioColumns are lasting widgets that change in place,
 * while the open positions and the loss-limit tile are built anew by each call. In TradeLog,
 * setRows stores the data and the toggles flip a flag; all three end in redraw, which builds the
 * whole body again from the stored fields. Colours are picked in callbacks that take the design
 * tokens, so no block stores a colour of its own.
 */
#include "fenwold_desk/blocks.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "fenwold_desk/model/pnl_view.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

// Maps the tone numbers of the view rows to badge tones. 0 and any number outside 1 to 4 give
// neutral, so an unknown tone still gets a badge.
TnTone lineTone(int tone) {
  switch (tone) {
    case 1:
      return TnTone::ok;
    case 2:
      return TnTone::warn;
    case 3:
      return TnTone::bad;
    case 4:
      return TnTone::accent;
    default:
      return TnTone::neutral;
  }
}

RatioColumns::RatioColumns(std::vector<QWidget*> left, std::vector<QWidget*> right, double stackBelow)
    : left_(stack(std::move(left))), right_(stack(std::move(right))) {
  // The threshold is kept as a dynamic property, not a field; resizeEvent reads it back under this
  // same name.
  setProperty("stackBelow", stackBelow);
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  // The columns are added side by side, which matches stacked_ starting as false. Their order
  // matters too, as place() sets the stretch by index: 0 is left, 1 is right.
  layout_->addWidget(left_, 3, Qt::AlignTop);
  layout_->addWidget(right_, 2, Qt::AlignTop);
}

// Stretch works along the layout's direction, so the 3:2 shares are cleared when stacked;
// otherwise they would divide the height. The spacing goes to 0 as well, and both come back when
// the columns do.
void RatioColumns::place(bool stacked) {
  stacked_ = stacked;
  layout_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  layout_->setSpacing(stacked ? 0 : 12);
  layout_->setStretch(0, stacked ? 0 : 3);
  layout_->setStretch(1, stacked ? 0 : 2);
}

void RatioColumns::resizeEvent(QResizeEvent* e) {
  // Strictly less: with the default of 1100, a width of 1099 stacks and 1100 stays in two columns.
  // The layout is touched only when the answer flips, not at each resize step.
  const bool s = e->size().width() < property("stackBelow").toDouble();
  if (s != stacked_) place(s);
  QWidget::resizeEvent(e);
}

// ---- trade log

TradeLog::TradeLog() {
  setObjectName(QStringLiteral("fdTradeLog"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
}

void TradeLog::setRows(std::vector<Json> rows, const Json& tests, std::string broker, int limit) {
  // The log shows nothing but these: a rebuild that hands the same ones keeps the lines as they are.
  if (body_ && rows == rows_ && tests == tests_ && broker == broker_ && limit == limit_) return;
  rows_ = std::move(rows);
  tests_ = tests;
  broker_ = std::move(broker);
  limit_ = limit;
  redraw();
}

// Goes straight to redraw, since setRows would see unchanged data and return early.
void TradeLog::toggleAll() {
  showAll_ = !showAll_;
  redraw();
}

void TradeLog::toggleTests() {
  showTests_ = !showTests_;
  redraw();
}

namespace {

// One padded row of a pane: left takes the spare width, right keeps its own size in the top
// corner. Both come without a parent and belong to the new widget once they are in its layout. A
// null right is left out.
QWidget* line(QWidget* left, QWidget* right = nullptr) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(12, 6, 12, 6);
  l->setSpacing(8);
  l->addWidget(left, 1);
  if (right) l->addWidget(right, 0, Qt::AlignRight | Qt::AlignTop);
  return w;
}

// A separator one pixel high. The colour is looked up at each paint, so it follows the tokens in
// force then.
class Rule : public QWidget {
 public:
  Rule() { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), TnTokens::of(this).line); }
};

QWidget* money(const std::string& text, DeskTone tone) {
  return new Para(qs(text), [tone](const TnTokens& t) { return t.mono(12, toneColor(t, tone)); });
}

// The label doubles as the accessible name, which lets the button be found by its visible text.
TnButton* ghost(const QString& label, std::function<void()> f) {
  auto* b = new TnButton({.label = label, .onPressed = std::move(f), .kind = TnButtonKind::ghost, .small = true});
  b->setAccessibleName(label);
  return b;
}

}  // namespace

void TradeLog::redraw() {
  std::vector<QWidget*> parts;
  if (rows_.empty()) {
    parts.push_back(line(new Para(qs("No E2 trades on " + broker_ +
                                     " yet today. Each trade E2 makes, or tries to make, gets one line here."),
                                  [](const TnTokens& t) { return t.text(12.5, {.color = t.ink3}); })));
  } else {
    // A negative limit is raised to 0 before the cast, as it would otherwise wrap to a huge
    // unsigned count and show every row. With 60 rows and a limit of 40, 40 lines are shown, or 60
    // once showAll_ is set.
    const std::size_t shown = showAll_ ? rows_.size() : std::min<std::size_t>(rows_.size(), std::size_t(std::max(limit_, 0)));
    for (std::size_t i = 0; i < shown; ++i) {
      const TradeLine tl = tradeLine(rows_[i]);
      auto* left = new QWidget;
      auto* ll = new QHBoxLayout(left);
      ll->setContentsMargins(0, 0, 0, 0);
      ll->setSpacing(8);
      ll->addWidget(new TnBadge({.text = qs(tl.badge), .tone = lineTone(tl.tone)}), 0, Qt::AlignTop);
      // Copied out so that the style callback holds just this flag; tl ends with the loop pass,
      // while the callback stays with the widget.
      const bool mainInk = tl.mainInk;
      ll->addWidget(new Para(qs(tl.text),
                             [mainInk](const TnTokens& t) { return t.text(12.5, {.color = mainInk ? t.ink : t.ink2}); }),
                    1);
      parts.push_back(line(left, tl.pnl ? money(*tl.pnl, tl.pnlTone) : nullptr));
      parts.push_back(new Rule);
    }
    // Compares with the limit, not with shown: when expanded, shown equals the row count, and the
    // "Show fewer" button would vanish. With exactly as many rows as the limit there is no button.
    if (rows_.size() > std::size_t(std::max(limit_, 0))) {
      const QString label = showAll_ ? QStringLiteral("Show fewer")
                                     : QStringLiteral("Show all ") + QString::number(rows_.size());
      parts.push_back(line(ghost(label, [this] { toggleAll(); })));
    }
  }
  // Stands outside the branch above, so test orders appear even on a day without trades. The
  // summary key decides whether the block exists; a missing pnl merely drops the figure on the
  // right.
  if (tests_.is_object() && tests_.contains("summary")) {
    parts.push_back(line(new Para(QStringLiteral("Test orders (not the strategy)"),
                                  [](const TnTokens& t) { return t.text(12, {.w = 600}); })));
    const Json* p = jFind(tests_, "pnl");
    parts.push_back(line(new Para(qs(deskText(jFind(tests_, "summary"))),
                                  [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }),
                         p ? money(usd(p, true), toneOf(p)) : nullptr));
    const Json& lines = jList(tests_, "lines");
    const QString n = QString::number(lines.size());
    // The count comes from the list itself and is shown in both states, so the reader knows how
    // many fills are hidden.
    parts.push_back(line(ghost((showTests_ ? QStringLiteral("Hide the ") : QStringLiteral("Show the ")) + n +
                                   QStringLiteral(" test fills"),
                               [this] { toggleTests(); })));
    if (showTests_)
      for (const Json& l : lines)
        parts.push_back(line(new Para(qs(deskText(&l)), [](const TnTokens& t) { return t.mono(11.5, t.ink2); })));
  }
  QWidget* next = paneFrame(QStringLiteral("Trade log (newest first)"), stack(parts));
  if (body_) {
    layout()->removeWidget(body_);
    delete body_;
  }
  body_ = next;
  layout()->addWidget(body_);
}

// ---- open positions

namespace {

// A table cell with a main line and an optional smaller one below, both aligned to the same side.
// The tooltip repeats the main text for when the column is too narrow for it.
QWidget* twoLine(const QString& main, const QString& sub, bool mono, bool right, std::optional<DeskTone> tone = {},
                 bool secondary = false) {
  const Qt::Alignment align = right ? Qt::AlignRight : Qt::AlignLeft;
  auto* m = new Line(main, [mono, tone, secondary](const TnTokens& t) {
    std::optional<QColor> c = secondary ? std::optional<QColor>(t.ink2) : std::nullopt;
    // A given tone wins over secondary. If the tone has no colour of its own, the result is empty
    // and the plain text falls back to the normal ink.
    if (tone) c = toneColor(t, *tone);
    return mono ? t.mono(12, c) : t.text(12, {.color = c.value_or(t.ink), .w = 500});
  }, align);
  m->setToolTip(main);
  std::vector<QWidget*> parts{m};
  // Tests for a null string, not an empty one: a caller passes QString() to get a single line, as
  // the Closes column does.
  if (!sub.isNull()) parts.push_back(new Line(sub, [](const TnTokens& t) { return t.text(11, {.color = t.ink3}); }, align));
  return stack(parts, 2);
}

}  // namespace

QWidget* openPositionsView(const Json& positions, Time now) {
  const Json& rows = jList(positions, "rows");
  QWidget* child;
  if (rows.empty()) {
    const Json* e = jFind(positions, "empty");
    child = line(new Para(e ? qs(deskText(e)) : QStringLiteral("No open positions."),
                          [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }));
  } else {
    std::vector<PositionRow> view;
    // A row that is not an object is read as an empty one, so the table keeps one line for each
    // entry of the list.
    for (const Json& r : rows) view.push_back(positionRow(r.is_object() ? r : emptyJsonObject(), now));
    using C = TnColumn<PositionRow>;
    std::vector<C> cols;
    cols.push_back({.title = QStringLiteral("Position"),
                    .cell = [](const PositionRow& r) { return twoLine(qs(r.what), qs(r.why), false, false); },
                    .sortKey = [](const PositionRow& r) -> TnSortKey { return qs(r.what); },
                    .flex = 3, .tooltip = QStringLiteral("What we hold, and why")});
    // Price columns sort by the stored number, not the shown text, since as text "10.00" would
    // come before "9.00". A row without a value gets an empty key.
    cols.push_back({.title = QStringLiteral("Entry"),
                    .cell = [](const PositionRow& r) { return twoLine(qs(r.entry), QStringLiteral("per share"), true, true); },
                    .sortKey = [](const PositionRow& r) -> TnSortKey { if (r.entryValue) return *r.entryValue; return {}; },
                    .numeric = true, .tooltip = QStringLiteral("Price paid or received per share when it was opened")});
    cols.push_back({.title = QStringLiteral("Now"),
                    .cell = [](const PositionRow& r) { return twoLine(qs(r.current), QStringLiteral("per share"), true, true); },
                    .sortKey = [](const PositionRow& r) -> TnSortKey { if (r.currentValue) return *r.currentValue; return {}; },
                    .numeric = true, .tooltip = QStringLiteral("Its price now per share (IBKR, delayed 15 min)")});
    cols.push_back({.title = QStringLiteral("Unrealised"),
                    .cell = [](const PositionRow& r) {
                      return twoLine(qs(r.unrealised), QStringLiteral("if closed now"), true, true, r.unrealisedTone);
                    },
                    .sortKey = [](const PositionRow& r) -> TnSortKey { if (r.unrealisedValue) return *r.unrealisedValue; return {}; },
                    .numeric = true,
                    .tooltip = QStringLiteral("What it would make or lose if closed at the current price")});
    cols.push_back({.title = QStringLiteral("Held"),
                    .cell = [](const PositionRow& r) { return twoLine(qs(r.opened), qs(r.held), false, false); },
                    .sortKey = [](const PositionRow& r) -> TnSortKey { return qs(r.opened); },
                    .tooltip = QStringLiteral("When it was opened (New York time) and for how long")});
    cols.push_back({.title = QStringLiteral("Closes"),
                    .cell = [](const PositionRow& r) { return twoLine(qs(r.closes), QString(), false, false, {}, true); },
                    .sortKey = [](const PositionRow& r) -> TnSortKey { return qs(r.closes); },
                    .flex = 2, .tooltip = QStringLiteral("What will close it")});
    cols.push_back({.title = QStringLiteral("Hedge"),
                    .cell = [](const PositionRow& r) { return twoLine(qs(r.hedge), qs(r.hedgeSub), true, true); },
                    .sortKey = [](const PositionRow& r) -> TnSortKey { if (r.hedgeValue) return *r.hedgeValue; return {}; },
                    .numeric = true, .tooltip = QStringLiteral("Shares held against it to offset the stock risk")});
    child = new TnTable<PositionRow>({.columns = std::move(cols), .rows = std::move(view), .minWidth = 760,
                                      .rowHeight = 40});
  }
  return paneFrame(QStringLiteral("Open positions now (IBKR paper)"), child, {}, QStringLiteral("Delayed 15 min"));
}

// ---- loss-limit tile

namespace {

// The tile's frame, with a stripe down the left edge; reduceOnly_ switches border, fill and stripe
// to the accent colours together.
class LimitBox : public QWidget {
 public:
  explicit LimitBox(bool reduceOnly) : reduceOnly_(reduceOnly) { setObjectName(QStringLiteral("fdLimitTile")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards centres the one-pixel pen on whole pixels: in a box 100 wide the border
    // runs from 0.5 to 99.5 and is not smeared over two columns or cut off.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor border = reduceOnly_ ? TnTokens::alpha(t.accent, t.dark ? 0.45 : 0.35) : t.line;
    p.setPen(QPen(border, 1));
    p.setBrush(reduceOnly_ ? t.accentSoft() : t.surface);
    p.drawRoundedRect(r, 6, 6);
    // Painted last, so that the stripe covers the rounded border on the left.
    p.fillRect(QRectF(0, 0, 3, height()), reduceOnly_ ? t.accent : t.line);
  }

 private:
  bool reduceOnly_;
};

}  // namespace

// Returns null when there is no tile to show, so the caller must check before adding it to a
// layout.
QWidget* limitTileView(const Json& limit) {
  const LimitTileText v = limitTile(limit);
  if (!v.shown) return nullptr;
  auto* box = new LimitBox(v.reduceOnly);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(16, 10, 12, 10);
  l->setSpacing(6);
  auto* top = new QWidget;
  auto* tl = new QHBoxLayout(top);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->addWidget(new Para(QStringLiteral("Daily loss limit"), [](const TnTokens& t) { return t.small(); }));
  tl->addWidget(new TnBadge({.text = qs(v.badge), .tone = lineTone(v.badgeTone)}));
  // Takes up the spare width, which keeps the badge next to the title.
  tl->addStretch(1);
  l->addWidget(top);
  auto* headline = new Para(qs(v.headline), [](const TnTokens& t) { return t.text(15, {.w = 600}); });
  headline->setToolTip(qs(v.tooltip));
  headline->setObjectName(QStringLiteral("fdLimitHeadline"));
  l->addWidget(headline);
  if (!v.detail.empty())
    l->addWidget(new Para(qs(v.detail), [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }));
  if (v.meter) {
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new TnMeter(*v.meter), 1);
    rl->addWidget(new Para(qs(v.meterText), [](const TnTokens& t) { return t.mono(12, t.ink2); }));
    l->addWidget(row);
  }
  // The gap below is part of the returned widget, so a hidden tile leaves no empty space behind.
  return stack({box, gap(12)});
}

}  // namespace tn::fenwold
