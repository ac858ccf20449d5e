// The positions and orders pane: the brokers' positions, the strategy's open book, the open orders and the
// order journal of the day.
#include "fenwold_desk/desk_table.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/model/book_view.h"
#include "fenwold_desk/panes.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

namespace {
// These three helpers differ in what a missing field gives. t leaves that to deskText, orEmpty
// asks for a blank cell, and firstText tries several names.
std::string t(const Json& r, const char* k) { return deskText(jFind(r, k)); }
std::string orEmpty(const Json& r, const char* k) { return deskTextOr(jFind(r, k), ""); }
// Used where records name the same thing differently. The keys are tried in the order given, so
// the preferred name goes first, and the result is empty when firstOf finds none of them.
std::string firstText(const Json& r, std::initializer_list<const char*> keys) {
  const Json* v = firstOf(r, keys);
  return v ? deskText(v) : std::string();
}
// The leading column shared by the four tables of this pane. It uses a badge widget instead of
// text, and reads the broker from each row, so rows of different brokers can sit in one table.
JCol brokerCol() {
  return {.title = QStringLiteral("Broker"), .kind = JCol::badge,
          .widget = [](const Json& r) { return brokerBadge(jFind(r, "broker")); }};
}
}  // namespace

// Stacks four tables: two are read from the positions section and two from the orders section. The
// pane is put together again on each call, and what the tables keep between builds is found in
// env.kept by their key strings.
QWidget* positionsPane(const PaneEnv& env) {
  // This pointer and ordersHeld below own the sections that p and orders refer to. They must live
  // until the last table has taken its rows.
  const auto positions = env.live.model().section("positions");
  // The positions section alone decides whether the pane is still loading.
  if (!positions || obj(positions.get()).empty()) return loadingView();
  const Json& p = obj(positions.get());
  const auto ordersHeld = env.live.model().section("orders");
  // The orders section is not tested for the loading view: while it is missing, the positions and
  // the open book can already be read, and the two order tables fall back to their empty texts.
  const Json& orders = obj(ordersHeld.get());

  std::vector<QWidget*> parts;
  // Each table needs a key of its own within env.kept, as two tables under one key would share an
  // entry. Unrealised is drawn as a coloured widget, so it also has a sort on the raw number: the
  // order then follows the amount and not its formatted text.
  parts.push_back(paneFrame(
      QStringLiteral("Positions at the brokers"),
      jsonTable(env.kept,
                {.key = "positions/brokers",
                 .columns = {brokerCol(),
                             {.title = QStringLiteral("Symbol"), .kind = JCol::code, .cell = [](const Json& r) { return t(r, "symbol"); }},
                             {.title = QStringLiteral("Class"), .cell = [](const Json& r) { return orEmpty(r, "asset_class"); }},
                             {.title = QStringLiteral("Qty"), .kind = JCol::number, .cell = [](const Json& r) { return t(r, "qty"); }},
                             {.title = QStringLiteral("Avg"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "avg_entry_price")); }},
                             {.title = QStringLiteral("Mark"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "current_price")); }},
                             {.title = QStringLiteral("Value"), .kind = JCol::number, .cell = [](const Json& r) { return usd(jFind(r, "market_value")); }},
                             {.title = QStringLiteral("Unrealised"), .kind = JCol::number,
                              .sort = [](const Json& r) { return numKey(jFind(r, "unrealized_pl")); },
                              .widget = [](const Json& r) {
                                // Text and tone are taken from the same field, so the colour
                                // cannot disagree with the amount shown.
                                return tonedCell(usd(jFind(r, "unrealized_pl"), true), toneOf(jFind(r, "unrealized_pl")), true);
                              }},
                             {.title = QStringLiteral("Data"), .kind = JCol::badge, .widget = [](const Json& r) -> QWidget* {
                                // The wording comes from the row's badge field, but the tone is
                                // chosen by the broker: exactly "ibkr" gives warn, and any other
                                // value gives accent. A missing badge field gives a badge without
                                // text.
                                return new TnBadge({.text = qs(orEmpty(r, "badge")),
                                                    .tone = t(r, "broker") == "ibkr" ? TnTone::warn : TnTone::accent});
                              }}},
                 .rows = rowsOf(p, "positions"),
                 .emptyText = QStringLiteral("No positions."),
                 .minWidth = 900})));
  // The strategy's own record of what it holds, read from the book list of the same positions
  // section. It can differ from the brokers' table above, as the two lists are separate. Missing
  // hedge shares are shown as 0, and the legs column takes the spare width through its flex of 2.
  parts.push_back(paneFrame(
      QStringLiteral("E2 open book (strategy view)"),
      jsonTable(env.kept,
                {.key = "positions/book",
                 .columns = {brokerCol(),
                             {.title = QStringLiteral("Book"), .cell = [](const Json& r) { return t(r, "book"); }},
                             {.title = QStringLiteral("Structure"), .cell = [](const Json& r) {
                                // A row of kind "long" with adopted set reads "long (adopted)";
                                // without the flag it is just "long".
                                return t(r, "kind") + (jFlag(r, "adopted") ? " (adopted)" : "");
                              }},
                             {.title = QStringLiteral("Legs"), .kind = JCol::code, .cell = [](const Json& r) { return legsText(r); }, .flex = 2},
                             {.title = QStringLiteral("Entry"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "entry_price")); }},
                             {.title = QStringLiteral("Expected"), .kind = JCol::number, .cell = [](const Json& r) { return usd(jFind(r, "expected")); }},
                             {.title = QStringLiteral("Hedge sh"), .kind = JCol::number, .cell = [](const Json& r) { return deskTextOr(jFind(r, "hedge_shares"), "0"); }},
                             {.title = QStringLiteral("Opened"), .kind = JCol::code, .cell = [](const Json& r) { return etTime(jFind(r, "entry_ts")); }}},
                 .rows = rowsOf(p, "book"),
                 .emptyText = QStringLiteral("The strategy has no open positions."),
                 .minWidth = 900}),
      {}, QStringLiteral("Indicative")));
  // Order records do not all use the same field names, so side, limit and sent time are looked up
  // under two names each. The first one wins: a record with both submitted_at and ts shows
  // submitted_at. With seven narrow columns, this table sets no minimum width, unlike the other
  // three.
  parts.push_back(paneFrame(
      QStringLiteral("Open orders"),
      jsonTable(env.kept,
                {.key = "positions/open",
                 .columns = {brokerCol(),
                             {.title = QStringLiteral("Symbol"), .kind = JCol::code, .cell = [](const Json& r) { return orEmpty(r, "symbol"); }},
                             {.title = QStringLiteral("Side"), .cell = [](const Json& r) { return firstText(r, {"side", "action"}); }},
                             {.title = QStringLiteral("Qty"), .kind = JCol::number, .cell = [](const Json& r) { return t(r, "qty"); }},
                             {.title = QStringLiteral("Limit"), .kind = JCol::number, .cell = [](const Json& r) { return firstText(r, {"limit_price", "limit"}); }},
                             {.title = QStringLiteral("Status"), .cell = [](const Json& r) { return t(r, "status"); }},
                             {.title = QStringLiteral("Sent"), .kind = JCol::code, .cell = [](const Json& r) { return etTime(firstOf(r, {"submitted_at", "ts"})); }}},
                 .rows = rowsOf(orders, "open"),
                 .emptyText = QStringLiteral("No open orders.")})));
  // The journal grows through the day, so this is the one table here with a row limit, 60. Ref
  // falls back from ref to id, and Symbol from symbol to contract. Limit, mid and fill price stand
  // side by side so that a fill can be judged against both the price asked and the middle of the
  // quote.
  parts.push_back(paneFrame(
      QStringLiteral("Order journal today (what the strategy sent)"),
      jsonTable(env.kept,
                {.key = "positions/journal",
                 .columns = {brokerCol(),
                             {.title = QStringLiteral("Ref"), .kind = JCol::code, .cell = [](const Json& r) { return firstText(r, {"ref", "id"}); }},
                             {.title = QStringLiteral("Symbol"), .kind = JCol::code, .cell = [](const Json& r) { return firstText(r, {"symbol", "contract"}); }, .flex = 2},
                             {.title = QStringLiteral("Action"), .cell = [](const Json& r) { return orEmpty(r, "action"); }},
                             {.title = QStringLiteral("Qty"), .kind = JCol::number, .cell = [](const Json& r) { return orEmpty(r, "qty"); }},
                             {.title = QStringLiteral("Limit"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "limit")); }},
                             {.title = QStringLiteral("Mid"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "mid")); }},
                             {.title = QStringLiteral("Status"), .cell = [](const Json& r) { return orEmpty(r, "status"); }},
                             {.title = QStringLiteral("Fill"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "fill_price")); }}},
                 .rows = rowsOf(orders, "journal"),
                 .emptyText = QStringLiteral("No orders today."),
                 .minWidth = 900,
                 .limit = 60})));
  // The tables appear in the order in which they were pushed.
  QWidget* pane = stack(parts);
  pane->setObjectName(QStringLiteral("fdPositionsPane"));
  return pane;
}

}  // namespace tn::fenwold
