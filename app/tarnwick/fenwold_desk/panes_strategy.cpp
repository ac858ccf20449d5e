// The strategy pane: the scaling stage, the switch and funnel, edge decay and by-hour results, today's
// decisions and closed trades on IBKR, the loop's decisions, and the retired Alpaca research history.
#include "fenwold_desk/blocks.h"
#include "fenwold_desk/desk_table.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/model/pnl_view.h"
#include "fenwold_desk/model/strategy_view.h"
#include "fenwold_desk/panes.h"
#include "fenwold_desk/scaling.h"
#include "tn_core/format.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

namespace {

// One text for both the closed trades and the signals table, so that the Structure column is
// explained in the same words in each.
const QString kStructureTip = QStringLiteral("long = one option bought; credit_vertical = a spread sold for a credit");
// Takes the first of the given names that firstOf finds in the row, and gives an empty string, not
// a placeholder, when there is none.
std::string firstText(const Json& r, std::initializer_list<const char*> keys) {
  const Json* v = firstOf(r, keys);
  return v ? deskText(v) : std::string();
}

// Table of closed trades, used for IBKR and again for the Alpaca history. The caller supplies the
// key, which must differ between the two, because the table's kept state is found by it. The rows
// are moved in, so the caller's list is spent. Made has a sort on the raw pnl because its cell is
// a coloured widget and not plain text.
QWidget* closedPane(Kept& kept, const std::string& key, std::vector<JRow> rows, const QString& title) {
  return paneFrame(title, jsonTable(kept, {.key = key,
                                           .columns = {{.title = QStringLiteral("Closed"), .kind = JCol::code,
                                                        .cell = [](const Json& r) { return etTime(jFind(r, "exit_ts")); },
                                                        .tooltip = QStringLiteral("When the position was closed, New York time")},
                                                       {.title = QStringLiteral("Und"), .kind = JCol::code, .cell = [](const Json& r) { return deskText(jFind(r, "underlying")); },
                                                        .tooltip = QStringLiteral("Underlying stock or ETF")},
                                                       {.title = QStringLiteral("Book"), .cell = [](const Json& r) { return deskTextOr(jFind(r, "book"), ""); },
                                                        .tooltip = QStringLiteral("paper = filled at the broker; shadow = not filled, at our marks")},
                                                       {.title = QStringLiteral("Structure"), .cell = [](const Json& r) { return deskText(jFind(r, "kind")); }, .tooltip = kStructureTip},
                                                       {.title = QStringLiteral("Why closed"), .cell = [](const Json& r) { return deskTextOr(jFind(r, "exit_why"), ""); },
                                                        .tooltip = QStringLiteral("What ended the trade"), .flex = 2},
                                                       {.title = QStringLiteral("Minutes"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "minutes"), 1); },
                                                        .tooltip = QStringLiteral("How long it was held")},
                                                       {.title = QStringLiteral("Expected"), .kind = JCol::number, .cell = [](const Json& r) { return usd(jFind(r, "expected")); },
                                                        .tooltip = QStringLiteral("What our model expected to make")},
                                                       {.title = QStringLiteral("Made"), .kind = JCol::number,
                                                        .sort = [](const Json& r) { return numKey(jFind(r, "pnl")); },
                                                        .widget = [](const Json& r) { return tonedCell(usd(jFind(r, "pnl"), true), toneOf(jFind(r, "pnl")), true); },
                                                        .tooltip = QStringLiteral("Profit or loss after fees")}},
                                           .rows = std::move(rows),
                                           .emptyText = QStringLiteral("No closed E2 trades."),
                                           .minWidth = 980,
                                           .limit = 60}));
}

// Table of decisions, shared by IBKR and the Alpaca history like closedPane, with a different key
// for each. Its rows mix scans, skips, entries and exits, so several columns have to cope with
// fields that one kind of row has and another lacks. The time, for one, is ts, else exit_ts, else
// entry_ts: a closed trade without ts is shown at its exit.
QWidget* signalsPane(Kept& kept, const std::string& key, std::vector<JRow> rows, const QString& title, const QString& badge) {
  return paneFrame(title,
                   jsonTable(kept, {.key = key,
                                    .columns = {{.title = QStringLiteral("Time"), .kind = JCol::code,
                                                 .cell = [](const Json& r) { return etTime(firstOf(r, {"ts", "exit_ts", "entry_ts"})); },
                                                 .tooltip = QStringLiteral("New York time")},
                                                {.title = QStringLiteral("Action"), .cell = [](const Json& r) { return firstText(r, {"action", "type"}); },
                                                 .tooltip = QStringLiteral("scan = looked at the chains; skip = passed on a candidate; enter / exit = traded")},
                                                {.title = QStringLiteral("Structure"), .cell = [](const Json& r) { return deskTextOr(jFind(r, "kind"), ""); }, .tooltip = kStructureTip},
                                                {.title = QStringLiteral("What"), .kind = JCol::code, .cell = [](const Json& r) { return whatText(r); },
                                                 .tooltip = QStringLiteral("The candidates, the contract, or why E2 passed"), .flex = 4},
                                                {.title = QStringLiteral("Expected"), .kind = JCol::number, .cell = [](const Json& r) {
                                                   // A scan or a skip may have no expected amount. The
                                                   // cell is then left blank instead of handing the
                                                   // missing value to usd. A stored 0 is still a value
                                                   // and is shown as an amount.
                                                   const Json* v = jFind(r, "expected");
                                                   return v ? usd(v) : std::string();
                                                 }, .tooltip = QStringLiteral("What our model expected to make")},
                                                {.title = QStringLiteral("Made"), .kind = JCol::number, .cell = [](const Json& r) {
                                                   // Blank until the row has a result, in the same way
                                                   // as Expected.
                                                   const Json* v = jFind(r, "pnl");
                                                   return v ? usd(v, true) : std::string();
                                                 }, .tooltip = QStringLiteral("Profit or loss after fees")}},
                                    .rows = std::move(rows),
                                    .emptyText = QStringLiteral("No decisions yet today."),
                                    .minWidth = 980,
                                    .limit = 80}),
                   {}, badge);
}

// Results grouped by the hour of entry, not of exit: a trade entered at 10 and closed at 12 counts
// under 10.
QWidget* byHourPane(Kept& kept, const Json& strategy) {
  std::vector<JRow> rows = rowsOf(strategy, "by_hour");
  // Returns nullptr when there are no hours yet, so that no empty frame is shown. strategyPane
  // pushes the result without a test, so whatever lays out the parts has to accept a null entry.
  if (rows.empty()) return nullptr;
  return paneFrame(QStringLiteral("Made vs expected by entry hour"),
                   jsonTable(kept, {.key = "strategy/by-hour",
                                    .columns = {{.title = QStringLiteral("Hour (ET)"), .kind = JCol::code, .cell = [](const Json& r) { return deskText(jFind(r, "hour")); },
                                                 .tooltip = QStringLiteral("When E2 entered, New York time")},
                                                {.title = QStringLiteral("Closed"), .kind = JCol::number, .cell = [](const Json& r) { return deskText(jFind(r, "n")); },
                                                 .tooltip = QStringLiteral("Closed E2 positions entered in that hour")},
                                                {.title = QStringLiteral("Expected"), .kind = JCol::number, .cell = [](const Json& r) { return usd(jFind(r, "expected")); },
                                                 .tooltip = QStringLiteral("What our model expected to make")},
                                                {.title = QStringLiteral("Made"), .kind = JCol::number, .cell = [](const Json& r) { return usd(jFind(r, "realised"), true); },
                                                 .tooltip = QStringLiteral("Profit or loss after fees")},
                                                {.title = QStringLiteral("Capture"), .kind = JCol::number, .cell = [](const Json& r) { return pct(jFind(r, "capture"), 0); },
                                                 .tooltip = QStringLiteral("Made as a share of expected")}},
                                    .rows = std::move(rows)}));
}

// Draws one bar per holding-time bucket, with the capture as a percentage. It reads nothing but
// the decay list of source, which lets strategyPane use that list alone as the key for keeping the
// pane. Returns nullptr when no bucket has a trade.
QWidget* decayPane(const Json& source) {
  const Json& decay = jList(source, "decay");
  bool any = false;
  std::vector<double> values;
  QStringList labels;
  for (const Json& b : decay) {
    const Json& bucket = obj(b);
    // One bucket with trades is enough to draw the chart, and the empty ones then stay in it. If
    // each bucket has an n of 0 or none, there is nothing to compare and the chart is dropped.
    if (num(jFind(bucket, "n")).value_or(0) != 0) any = true;
    // Capture is stored as a fraction. A bucket with minutes "0-5", n 12 and capture 0.4 gives a
    // bar of 40, labelled "0-5 min (12)" and formatted as "40%". A missing capture counts as 0.
    values.push_back(num(jFind(bucket, "capture")).value_or(0) * 100);
    // Pushed in the same pass as the value, so label and bar share an index; skipping a bucket
    // must skip both.
    labels << qs(deskText(jFind(bucket, "minutes")) + " min (" + deskText(jFind(bucket, "n")) + ")");
  }
  if (!any) return nullptr;
  return paneFrame(QStringLiteral("Edge decay: made vs expected by how long the trade was held"),
                   new TnBarChart({.values = values, .labels = labels, .height = 150,
                                   .format = [](double v) { return qs(tnFixed(v, 0) + "%"); }}));
}

// The retired Alpaca history's header, figures and book panes.
QWidget* alpacaBooks(const Json& ra) {
  // There is no widget yet to take the tokens from, so they are asked for with nullptr. The tile
  // colours are worked out here, when the block is built.
  const TnTokens& tk = TnTokens::of(nullptr);
  std::vector<QWidget*> parts;
  auto* header = new TnPageHeader({.title = qs(deskTextOr(jFind(ra, "title"), "Research history (Alpaca, retired 2026-12-03)")),
                                   .eyebrow = QStringLiteral("Research history"),
                                   .description = qs(deskTextOr(jFind(ra, "note"), ""))});
  // Set to the same text as the visible title, with the same fallback; a change to one has to be
  // made to the other.
  header->setAccessibleName(qs(deskTextOr(jFind(ra, "title"), "Research history (Alpaca, retired 2026-12-03)")));
  parts.push_back(header);
  const Json& account = obj(jFind(ra, "account"));
  const Json& byBook = obj(jFind(ra, "by_book"));
  const Json& paper = obj(jFind(byBook, "paper"));
  const Json& shadow = obj(jFind(byBook, "shadow"));
  const Json& hedge = obj(jFind(ra, "hedge_attribution"));
  const Json& rf = obj(jFind(ra, "funnel"));
  // For the book and hedge totals a missing figure means nothing was traded, so it is shown as 0.
  // The account's day P&L does not go through this: there a missing figure means the account was
  // not read, which is not the same as a flat day.
  auto or0 = [](const Json& o, const char* k) { return num(jFind(o, k)).value_or(0); };
  parts.push_back(metricStrip(
      {.metrics = {{.label = QStringLiteral("Alpaca day P&L"), .value = qs(usd(jFind(account, "day_pnl"), true)),
                    .sub = qs("The Alpaca paper account (equity " + usd(jFind(account, "equity")) + ")"),
                    .color = toneColor(tk, toneOf(jFind(account, "day_pnl")))},
                   {.label = QStringLiteral("Paper book"), .value = qs(usd(or0(paper, "pnl"), true)),
                    .sub = qs("Filled at Alpaca, at real prices \u00b7 " + deskTextOr(jFind(paper, "n"), "0") + " trades"),
                    .color = toneColor(tk, toneOf(or0(paper, "pnl")))},
                   {.label = QStringLiteral("Shadow book"), .value = qs(usd(or0(shadow, "pnl"), true)),
                    .sub = qs("Every other signal, at our own prices \u00b7 " + deskTextOr(jFind(shadow, "n"), "0") + " signals"),
                    .color = toneColor(tk, toneOf(or0(shadow, "pnl")))},
                   {.label = QStringLiteral("Hedge (account)"), .value = qs(usd(or0(hedge, "hedge_pnl"), true)),
                    .sub = QStringLiteral("The real stock hedge on the Alpaca account"), .color = toneColor(tk, toneOf(or0(hedge, "hedge_pnl")))},
                   {.label = QStringLiteral("Day"), .value = qs(deskTextOr(jFind(ra, "day"), "")),
                    .sub = qs(deskTextOr(jFind(rf, "n"), "0") + " signals \u00b7 " + deskTextOr(jFind(rf, "filled"), "0") + " filled of " +
                              deskTextOr(jFind(rf, "sent"), "0") + " sent")}}}));
  parts.push_back(gap(12));
  // The book panes are the ones the live P&L pane uses, here given the history record and the name
  // Alpaca, so their legends and tooltips speak of that broker. A change to those panes shows up
  // in both places. decayPane may add a null entry to the left column.
  parts.push_back(new RatioColumns({cumulativePane(ra, "Alpaca"), byUnderlyingPane(ra), decayPane(ra)}, {comparePane(ra, "Alpaca")}));
  return stack(parts);
}

}  // namespace

// Builds the pane in two halves: today's IBKR trading first, then the Alpaca history if the
// section has one. All but the limit tile and the Alpaca signals reads the strategy section alone;
// those two also take the model. Blocks wrapped in env.kept.same are rebuilt when their key
// changes, and the tables and the trade log keep their state under their own keys.
QWidget* strategyPane(const PaneEnv& env) {
  // held owns the section that s and the references taken from it point into, so it has to stay in
  // scope to the end of the function.
  const auto held = env.live.model().section("strategy");
  const Json& s = obj(held.get());
  // An absent section and an empty one are treated alike: both show the loading view.
  if (s.empty()) return loadingView();
  const TnTokens& tk = TnTokens::of(nullptr);
  std::vector<QWidget*> parts;
  const Json& scaling = obj(jFind(s, "scaling"));
  // The scaling record is both the key and the builder's whole input, so the card can stay as long
  // as the record is equal.
  parts.push_back(env.kept.same("strategy/scaling", scaling, [&] { return scalingStageCard(scaling); }));
  // The second sentence is fixed and is shown even when the record has no text of its own.
  parts.push_back(aboutView(qs(deskTextOr(jFind(s, "about"), "") +
                               " It trades on the IBKR paper account; the signals come from Alpaca's live quotes.")));
  const Json& sw = obj(jFind(s, "e2_switch"));
  // The tile is about the off switch, so its wording is the reverse of this flag: trading true
  // reads "Not on" in the ok colour, and false reads "On" in the bad colour. Value, sub-text and
  // colour each test the flag and have to be changed together.
  const bool trading = jFlag(sw, "trading");
  const Json& f = obj(jFind(s, "funnel"));
  // The funnel's counts and sums fall back to 0, so before the first signal the strip reads "0 of
  // 0" for Filled and a zero amount for Expected edge. Capture has no such fallback, since a share
  // of nothing expected is not 0%.
  parts.push_back(metricStrip(
      {.metrics = {{.label = QStringLiteral("Manual off switch"), .value = trading ? QStringLiteral("Not on") : QStringLiteral("On"),
                    .sub = trading ? QStringLiteral("Owner only \u00b7 E2 may place trades") : QStringLiteral("Owner only \u00b7 E2 is stopped until the owner turns it off"),
                    .tooltip = qs("Manual off switch (owner only). " + deskTextOr(jFind(sw, "text"), "") + " " + deskTextOr(jFind(sw, "why"), "")),
                    .color = trading ? tk.ok : tk.bad},
                   {.label = QStringLiteral("Signals today"), .value = qs(deskTextOr(jFind(f, "n"), "0")), .sub = QStringLiteral("Trades E2 wanted to make and closed")},
                   {.label = QStringLiteral("Filled"), .value = qs(deskTextOr(jFind(f, "filled"), "0") + " of " + deskTextOr(jFind(f, "sent"), "0")),
                    .sub = QStringLiteral("Orders taken at our price, of orders sent")},
                   {.label = QStringLiteral("Expected edge"), .value = qs(usd(num(jFind(f, "expected")).value_or(0))), .sub = QStringLiteral("What our model expected to make")},
                   {.label = QStringLiteral("Made"), .value = qs(usd(num(jFind(f, "pnl")).value_or(0), true)), .sub = QStringLiteral("All signals, at our marks, after fees"),
                    .color = toneColor(tk, toneOf(jFind(f, "pnl")))},
                   {.label = QStringLiteral("Capture"), .value = qs(pct(jFind(f, "capture"), 0)), .sub = QStringLiteral("Made as a share of expected")}}}));
  parts.push_back(gap(12));
  // A missing list is keyed as a null value, so its later arrival changes the key and the chart is
  // built then.
  const Json* decay = jFind(s, "decay");
  // The builder is given all of s, but decayPane reads just the decay list, so this key covers its
  // input. If it came to read more of s, the key would have to grow with it. The result may be
  // null, while there are no trades to show.
  parts.push_back(env.kept.same("strategy/decay", decay ? *decay : Json(), [&] { return decayPane(s); }));
  parts.push_back(byHourPane(env.kept, s));
  // Not wrapped in same(), as it is in the live P&L pane, so this tile is made anew on each build.
  parts.push_back(limitTileView(limitOf(env.live.model(), obj(jFind(s, "limit")))));
  // Pushed even without rows: early in the day the table's empty text tells the reader that no
  // decision has been made yet.
  parts.push_back(signalsPane(env.kept, "strategy/signals", rowsOf(s, "signals"), QStringLiteral("E2 decisions on IBKR (newest first)"),
                              QStringLiteral("Indicative quotes")));
  // Unlike the decisions, this pane is left out until something has closed. The empty text in
  // closedPane can therefore appear just for the Alpaca history, which is pushed without such a
  // test.
  if (std::vector<JRow> closed = rowsOf(s, "closed"); !closed.empty())
    parts.push_back(closedPane(env.kept, "strategy/closed", std::move(closed), QStringLiteral("Closed today on IBKR (paper and shadow books)")));
  // The loop's decisions are a list of their own beside the E2 signals, with a strategy name on
  // each row. The frame is left out while the list is empty. The reason falls back to thesis where
  // a row has no reason.
  if (std::vector<JRow> decisions = rowsOf(s, "ibkr_decisions"); !decisions.empty())
    parts.push_back(paneFrame(
        QStringLiteral("IBKR loop decisions"),
        jsonTable(env.kept, {.key = "strategy/ibkr-decisions",
                             .columns = {{.title = QStringLiteral("Time"), .kind = JCol::code, .cell = [](const Json& r) {
                                            // decisionTime returns a value, while etTime takes a
                                            // pointer. The local keeps that value alive for the
                                            // call, and a null time is passed on as nullptr
                                            // instead of a pointer to a null value.
                                            const Json t = decisionTime(jFind(r, "ts"));
                                            return etTime(t.is_null() ? nullptr : &t);
                                          }, .tooltip = QStringLiteral("New York time")},
                                         {.title = QStringLiteral("Strategy"), .cell = [](const Json& r) { return deskText(jFind(r, "strategy")); }},
                                         {.title = QStringLiteral("Action"), .cell = [](const Json& r) { return deskText(jFind(r, "action")); }},
                                         {.title = QStringLiteral("Reason"), .cell = [](const Json& r) { return firstText(r, {"reason", "thesis"}); }, .flex = 4}},
                             .rows = std::move(decisions)}),
        {}, QStringLiteral("Delayed 15 min")));
  const Json& ra = obj(jFind(s, "research_alpaca"));
  // Without a history record the pane ends here, with no header or empty tables for it.
  if (!ra.empty()) {
    // The history's header, figures and book panes read the record alone: while it is the same, they stay.
    parts.push_back(env.kept.same("strategy/alpaca-books", ra, [&] { return alpacaBooks(ra); }));
    std::vector<Json> log;
    // Entries that are not objects become empty ones, as for the log of the live P&L pane, so the
    // count of rows is kept.
    for (const Json& r : jList(ra, "trade_log")) log.push_back(r.is_object() ? r : Json::object());
    // The key differs from that of the live P&L pane's log, so the two logs do not share a widget.
    // The rows are set on each build, outside the factory, so a kept log takes in new trades.
    auto* tradeLog = env.kept.use<TradeLog>("strategy/alpaca-trade-log", [] { return new TradeLog; });
    // An empty Json stands where the live P&L pane passes its tests record, as the history is
    // given none here.
    tradeLog->setRows(std::move(log), Json(), "Alpaca", 15);
    parts.push_back(tradeLog);
    // Outside the same() block above: this table and the signals below keep their own state in
    // env.kept, under keys apart from those of the IBKR tables.
    parts.push_back(closedPane(env.kept, "strategy/alpaca-closed", rowsOf(ra, "closed"), QStringLiteral("Closed on Alpaca (paper and shadow books)")));
    // The rows are put together from the live model as well as from ra. They can change while ra
    // stays equal, so this table must not be moved into the block that is kept on ra alone.
    parts.push_back(signalsPane(env.kept, "strategy/alpaca-signals", alpacaSignals(env.live.model(), ra),
                                QStringLiteral("E2 signals and decisions on Alpaca"), QStringLiteral("Indicative")));
  }
  QWidget* pane = stack(parts);
  pane->setObjectName(QStringLiteral("fdStrategyPane"));
  return pane;
}

}  // namespace tn::fenwold
