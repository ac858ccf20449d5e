// The live P&L pane: the account through the day, the books' cumulative P&L, P&L by underlying, the
// paper-versus-shadow funnel and the trade log.
#include <QHBoxLayout>
#include <QPainter>

#include "fenwold_desk/blocks.h"
#include "fenwold_desk/desk_table.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/model/pnl_view.h"
#include "fenwold_desk/panes.h"
#include "fenwold_desk/scaling.h"
#include "tn_charts_finance/live_pnl.h"
#include "tn_core/format.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

namespace {

// Looks up a named section of the live model and hands back a reference into it. The shared
// pointer goes to the caller's hold, which keeps the section alive, so hold must outlive each use
// of the returned reference. A section that has not arrived comes back as something the caller can
// test with empty().
const Json& sectionOr(const DeskLive& live, const char* name, DeskModelCore::Shared& hold) {
  hold = live.model().section(name);
  return obj(hold.get());
}

// A fixed-size legend item for the head of a pane: a short colour bar and a label. The colour is
// looked up in the tokens at paint time from the series index, while the width is worked out once
// in the constructor.
class LegendEntry : public QWidget {
 public:
  // The index is used unchecked in paintEvent, so series must be a valid position in the tokens'
  // series colours.
  LegendEntry(QString label, int series) : label_(std::move(label)), series_(series) {
    setFixedHeight(18);
    const TnTextStyle s = TnTokens::of(this).text(11.5);
    // 20 covers the 14 px bar and a 6 px gap, and the last 4 makes up for the fraction the cast
    // drops. A label measuring 97.6 gives 20 + 97 + 4 = 121, which leaves 101 for the text. The
    // 11.5 size must match the one used in paintEvent, or the label can be cut off.
    setFixedWidth(20 + static_cast<int>(QFontMetricsF(s.font()).horizontalAdvance(label_)) + 4);
    setAccessibleName(label_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    // Three pixels high from y = 8, so the bar sits near the middle of the 18 px row, level with
    // the vertically centred label.
    p.fillRect(QRectF(0, 8, 14, 3), t.series[static_cast<std::size_t>(series_)]);
    const TnTextStyle s = t.text(11.5, {.color = t.ink2});
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
  }

 private:
  QString label_;
  int series_;
};

}  // namespace

// Also used for the Alpaca history of the strategy pane, so the broker's name comes in as an
// argument and pnl is whichever record holds the curve.
QWidget* cumulativePane(const Json& pnl, const std::string& broker) {
  const CurveColumns c = pnlCurves(obj(jFind(pnl, "curve")));
  QWidget* child;
  // A line needs two points: with no label or a single one the pane shows the explanatory text
  // instead of a chart.
  if (c.labels.size() >= 2) {
    QStringList labels;
    for (const auto& l : c.labels) labels << qs(l);
    child = new TnLineChart({.series = {TnSeries{QStringLiteral("Shadow (our marks)"), c.shadow},
                                        TnSeries{QStringLiteral("Paper (filled)"), c.paper}},
                             .labels = labels,
                             .format = [](double x) { return qs(usdShort(x)); }});
    // the series colours are the tokens' first and second
  } else {
    child = new TnEmpty(qs("Draws itself as E2 closes trades on " + broker + " today."));
  }
  // The legend is drawn apart from the chart, so its indexes 0 and 1 have to follow the order of
  // the two series above. Swapping the series without swapping these would label each line with
  // the other's name.
  return paneFrame(QStringLiteral("Cumulative P&L by book (closed E2 trades)"), child,
                   {new LegendEntry(QStringLiteral("Shadow (our marks)"), 0),
                    new LegendEntry(qs("Paper (filled at " + broker + ")"), 1)});
}

namespace {

// Turns a missing amount into a default key instead of 0, so that a row without a figure is not
// taken for one that broke even.
TnSortKey optKey(const std::optional<double>& v) {
  if (v) return *v;
  return {};
}

QWidget* toned(const std::string& text, DeskTone tone) { return tonedCell(text, tone, true); }

}  // namespace

QWidget* byUnderlyingPane(const Json& pnl) {
  using R = UnderlyingRow;
  using C = TnColumn<R>;
  std::vector<C> cols;
  // Builds a plain figure column. The formatter is captured by value because the column is moved
  // into the table and is called long after this function has returned.
  auto numeric = [](const char* title, std::function<std::string(const R&)> f, const char* tip) {
    return C{.title = QString::fromUtf8(title), .text = [f](const R& r) { return qs(f(r)); }, .numeric = true,
             .mono = true, .tooltip = QString::fromUtf8(tip)};
  };
  cols.push_back({.title = QStringLiteral("Underlying"), .text = [](const R& r) { return qs(r.key); },
                  .tooltip = QStringLiteral("The stock or ETF the options are on")});
  cols.push_back(numeric("Closed", [](const R& r) { return r.closed; }, "Closed E2 positions"));
  // The cell is a coloured widget showing formatted text, so the sort takes the raw madeValue
  // through optKey: 1,200 then ranks above 90, which comparing the texts would not give.
  cols.push_back({.title = QStringLiteral("Made"),
                  .cell = [](const R& r) { return toned(r.made, r.madeTone); },
                  .sortKey = [](const R& r) { return optKey(r.madeValue); },
                  .numeric = true, .tooltip = QStringLiteral("Profit or loss after fees, at our marks")});
  cols.push_back(numeric("Expected", [](const R& r) { return r.expected; }, "What our model expected to make"));
  cols.push_back({.title = QStringLiteral("Option"), .cell = [](const R& r) { return toned(r.option, r.optionTone); },
                  .sortKey = [](const R& r) -> TnSortKey { return qs(r.option); },
                  .numeric = true, .tooltip = QStringLiteral("Made on the options alone")});
  cols.push_back({.title = QStringLiteral("Hedge (per trade)"),
                  .cell = [](const R& r) { return toned(r.hedge, r.hedgeTone); },
                  .sortKey = [](const R& r) -> TnSortKey { return qs(r.hedge); }, .numeric = true,
                  .tooltip = QStringLiteral("Each trade's own stock hedge, at our prices (not the account's real hedge)")});
  cols.push_back(numeric("Fees", [](const R& r) { return r.fees; }, "Estimated commissions"));
  cols.push_back(numeric("Win rate", [](const R& r) { return r.winRate; }, "Share of trades that made money"));
  auto* table = new TnTable<R>({.columns = std::move(cols), .rows = underlyingRows(pnl),
                                .emptyText = QStringLiteral("No closed E2 trades yet today."), .minWidth = 620});
  return paneFrame(QStringLiteral("P&L by underlying (all E2 signals, our marks)"), table);
}

// Puts the funnel table above one line of text about the capture. Both come from the same pnl
// record and broker name, so the two agree on the account they describe.
QWidget* comparePane(const Json& pnl, const std::string& broker) {
  using R = FunnelRow;
  using C = TnColumn<R>;
  std::vector<C> cols;
  cols.push_back({.title = QStringLiteral("E2 today"),
                  .cell = [](const R& r) {
                    // The name is a widget of its own because each row carries a different
                    // tooltip, its meaning. That is also why the column needs an explicit sortKey
                    // on the name.
                    auto* p = new Line(qs(r.name), [](const TnTokens& t) { return t.tableText(); });
                    p->setToolTip(qs(r.meaning));
                    return static_cast<QWidget*>(p);
                  },
                  .sortKey = [](const R& r) -> TnSortKey { return qs(r.name); }, .flex = 2,
                  .tooltip = QStringLiteral("Hover a row name for what it means")});
  cols.push_back({.title = QStringLiteral("Paper"), .text = [](const R& r) { return qs(r.paper); }, .numeric = true,
                  .mono = true, .tooltip = qs("Trades that filled at " + broker + ", at real prices")});
  cols.push_back({.title = QStringLiteral("Shadow"), .text = [](const R& r) { return qs(r.shadow); }, .numeric = true,
                  .mono = true, .tooltip = QStringLiteral("Every other signal E2 took, at our own prices")});
  cols.push_back({.title = QStringLiteral("All signals"), .text = [](const R& r) { return qs(r.all); },
                  .numeric = true, .mono = true,
                  .tooltip = QStringLiteral("Paper and shadow together: everything E2 wanted to do")});
  auto* table = new TnTable<R>({.columns = std::move(cols), .rows = funnelRows(pnl, broker)});
  const CaptureLine cl = captureLine(pnl, broker);
  auto* line = new QWidget;
  auto* l = new QHBoxLayout(line);
  l->setContentsMargins(12, 8, 12, 10);
  l->setSpacing(0);
  // Without a ratio there is a single sentence, in the fainter ink and stretched over the full
  // width. With one, the line is made of text, figures and tail, so that the figures alone can be
  // set in the mono font.
  if (!cl.ratio) {
    l->addWidget(new Para(qs(cl.text), [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }), 1);
  } else {
    l->addWidget(new Para(qs(cl.text), [](const TnTokens& t) { return t.text(12, {.color = t.ink2}); }));
    l->addWidget(new Para(qs(cl.figures), [](const TnTokens& t) { return t.mono(12, t.ink); }));
    // The stretch is on the tail, so spare width goes to the right of it and the three pieces stay
    // together. The layout spacing is 0, so gaps between them must come from the texts themselves.
    l->addWidget(new Para(qs(cl.tail), [](const TnTokens& t) { return t.text(12, {.color = t.ink2}); }), 1);
  }
  line->setObjectName(QStringLiteral("fdCaptureLine"));
  return paneFrame(QStringLiteral("Shadow vs paper: what reaches the broker"), stack({table, line}));
}

// Builds the pane from top to bottom out of the summary and pnl sections. Blocks that depend on
// little input go through env.kept.same with that input as the key, the curve and trade log are
// kept and given new data, and the rest is made afresh on each call.
QWidget* pnlPane(const PaneEnv& env) {
  // These two own the sections that summary and pnl refer to, so they have to stay in scope until
  // the pane is built.
  DeskModelCore::Shared summaryHold, pnlHold;
  const Json& summary = sectionOr(env.live, "summary", summaryHold);
  const Json& pnl = sectionOr(env.live, "pnl", pnlHold);
  // One section is enough to start: the loading view is for when neither has content, and the
  // fallbacks below fill in from the other.
  if (summary.empty() && pnl.empty()) return loadingView();
  const std::string broker = "IBKR";
  const Json& pnlAccount = obj(jFind(obj(jFind(pnl, "accounts")), "ibkr"));
  // The pnl section's account comes first; the summary's copy is used while the pnl one is missing
  // or empty.
  const Json& account = !pnlAccount.empty() ? pnlAccount : obj(jFind(obj(jFind(summary, "accounts")), "ibkr"));
  // These are pointers to existing records, not copies, so the records must stay alive until
  // pnlSamples has read them below.
  const std::vector<const Json*> ticks = ibkrTicks(env.live.model(), pnl);

  std::vector<QWidget*> parts;
  const Json* about = jFind(pnl, "about");
  parts.push_back(aboutView(about ? qs(deskText(about))
                                  : QStringLiteral("E2 is our options strategy: it looks for options whose price is "
                                                   "out of line with our own model of the volatility smile, trades "
                                                   "the gap, and hedges the stock risk.")));
  // The blocks below show nothing but their input: while it is that of the last build they are kept as they
  // are, so that a tick rebuilds only what it changed.
  const Json& pnlLimit = obj(jFind(pnl, "limit"));
  const Json limit = limitOf(env.live.model(), !pnlLimit.empty() ? pnlLimit : obj(jFind(summary, "limit")));
  // The builders here capture locals by reference, so they may run during the call to same() but
  // must not be stored for later.
  parts.push_back(env.kept.same("pnl/limit", limit, [&] { return limitTileView(limit); }));
  const Json& scaling = obj(jFind(pnl, "scaling"));
  parts.push_back(env.kept.same("pnl/scaling", scaling, [&] { return scalingStageTile(scaling); }));

  std::vector<TnMetric> metrics;
  const TnTokens& tokens = TnTokens::of(nullptr);
  for (const MetricText& m : pnlMetrics(account, pnl, env.paperAccount)) {
    TnMetric tm{.label = qs(m.label), .value = qs(m.value), .sub = qs(m.sub)};
    if (!m.tooltip.empty()) tm.tooltip = qs(m.tooltip);
    tm.color = toneColor(tokens, m.tone);
    metrics.push_back(std::move(tm));
  }
  parts.push_back(metricStrip({.metrics = std::move(metrics), .large = true}));
  parts.push_back(gap(12));
  const Json& positions = obj(jFind(pnl, "positions"));
  Json held = Json::array();  // the one part of the rows that moves with the clock
  for (const Json& r : jList(positions, "rows")) held.push_back(positionRow(r.is_object() ? r : emptyJsonObject(), env.now).held);
  // The key joins the positions record with the held texts, since the view also depends on
  // env.now. Using now itself would rebuild the table on every tick. Any other text in the rows
  // that comes to depend on the clock must be added to this key, or it will stand still.
  parts.push_back(env.kept.same("pnl/positions", Json::array({positions, std::move(held)}),
                                [&] { return openPositionsView(positions, env.now); }));

  // The account curve.
  std::string title = "IBKR paper account P&L through the day (every 5 minutes) \u00b7 account value " +
                      usd(jFind(account, "equity")) + " in paper money";
  // With the gateway down the account value is no longer current, so the title also says how old
  // the last update is.
  if (deskText(jFind(account, "gateway_state")) == "down")
    title += " \u00b7 last update " + tnAgo(FmtValue(deskText(jFind(account, "ts"))), env.now);
  QWidget* curve;
  if (ticks.size() >= 2) {
    const std::vector<PnlSample> samples = pnlSamples(ticks);
    std::vector<TnPnlPoint> points;
    for (const PnlSample& s : samples) points.push_back({s.timeMs, s.value});
    // The chart is made empty and gets its points through setProps on each build, so a kept chart
    // is updated in place and not replaced.
    auto* chart = env.kept.use<TnLivePnlChart>("pnl/curve", [] { return new TnLivePnlChart({}); });
    chart->setProps({.points = points, .title = QStringLiteral("Day P&L")});
    curve = chart;
  } else {
    curve = new TnEmpty(QStringLiteral("Draws itself as the 5-minute account snapshots arrive (market hours)."));
  }
  parts.push_back(paneFrame(qs(title), curve, {}, QStringLiteral("Delayed 15 min")));

  // The key holds just the parts those panes read, while the builder passes the whole pnl. If one
  // of them starts reading another field, its name must be added to this list, or a change in that
  // field will not redraw the pane. Absent fields are left out, so their arrival changes the key.
  Json books = Json::object();  // what the three book panes read
  for (const char* k : {"curve", "by_underlying", "by_book", "funnel", "labels"})
    if (const Json* v = jFind(pnl, k)) books[k] = *v;
  parts.push_back(env.kept.same("pnl/books", books, [&] {
    return new RatioColumns({cumulativePane(pnl, broker), byUnderlyingPane(pnl)}, {comparePane(pnl, broker)});
  }));

  std::vector<Json> rows;
  // An entry that is not an object becomes an empty one, so setRows can rely on objects and the
  // number of rows stays the same.
  for (const Json& r : jList(pnl, "trade_log")) rows.push_back(r.is_object() ? r : Json::object());
  auto* log = env.kept.use<TradeLog>("pnl/trade-log", [] { return new TradeLog; });
  log->setRows(std::move(rows), obj(jFind(pnl, "tests")), broker, 40);
  parts.push_back(log);
  const Json* note = jFind(pnl, "note");
  // Without a note the paragraph is still added, with empty text.
  parts.push_back(new Para(note ? qs(deskText(note)) : QString(),
                           [](const TnTokens& t) { return t.text(12, {.color = t.ink3, .height = 1.4}); }));
  QWidget* pane = stack(parts);
  pane->setObjectName(QStringLiteral("fdPnlPane"));
  return pane;
}

}  // namespace tn::fenwold
