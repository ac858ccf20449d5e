// The fills pane: today's execution figures, the Alpaca paper fills with their slippage and the IBKR paper
// executions.
#include "fenwold_desk/desk_table.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/panes.h"
#include "tn_core/format.h"
#include "tn_design_system/charts.h"

namespace tn::fenwold {

namespace {
// For fields where the text of deskText for a missing value is acceptable; places that need a
// blank or a "0" call deskTextOr directly.
std::string t(const Json& r, const char* k) { return deskText(jFind(r, k)); }
// Tests for an absent field only, so the unit is not put behind the dash: 1.234 reads "1.23 s" and
// no value reads "—".
std::string seconds(const Json* v) { return v ? fixedText(v, 2) + " s" : "\u2014"; }
// The broker's "date time" with its first space made a "T", so the ISO reader takes it.
std::string ibkrTimeText(const Json* v) {
  // A missing time becomes an empty string, which has no space to replace and is returned as it
  // is.
  std::string s = deskTextOr(v, "");
  // Only the first space changes, as it separates the date from the time. A later one, such as
  // before a time zone, stays.
  if (auto p = s.find(' '); p != std::string::npos) s[p] = 'T';
  return s;
}
}  // namespace

QWidget* fillsPane(const PaneEnv& env) {
  // The figures, both tables' rows and the median pointer below all lead into this object, so it
  // is held until the pane is built.
  const auto held = env.live.model().section("fills");
  const Json& f = obj(held.get());
  if (f.empty()) return loadingView();
  const Json& stats = obj(jFind(f, "stats"));
  // Read once and used twice, for the count in the tile and for the table, so the two cannot
  // disagree.
  const std::vector<JRow> ibkr = rowsOf(f, "ibkr_executions");
  // May be null when nothing has filled yet; seconds() takes that case and gives a dash.
  const Json* median = jFind(stats, "median_time_to_fill_s");
  // The two counts fall back to "0", because no entry can be read as no fills. The averages and
  // amounts go through their formatters without such a fallback, as a zero slippage would be a
  // statement about the fills. The slippage caption gives the sign: plus means that more than the
  // mid was paid.
  std::vector<TnMetric> metrics{
      {.label = QStringLiteral("Fills today"), .value = qs(deskTextOr(jFind(stats, "n"), "0")),
       .sub = qs(deskTextOr(jFind(stats, "option_fills"), "0") + " option fills with a mid")},
      {.label = QStringLiteral("Mean slippage"), .value = qs(fixedText(jFind(stats, "mean_slippage"), 3)),
       .sub = QStringLiteral("per contract vs mid at send (+ = paid up)")},
      {.label = QStringLiteral("Slippage"), .value = qs(usd(jFind(stats, "slippage_usd"), true)),
       .sub = QStringLiteral("all fills, dollars")},
      {.label = QStringLiteral("Median time to fill"), .value = qs(seconds(median)),
       .sub = QStringLiteral("submitted to filled")},
      {.label = QStringLiteral("IBKR executions"), .value = QString::number(ibkr.size()),
       .sub = QStringLiteral("today, Delayed 15 min")}};
  std::vector<QWidget*> parts;
  parts.push_back(metricStrip({.metrics = std::move(metrics)}));
  parts.push_back(gap(12));
  // The Filled column shows New York time but sorts by the raw filled_at text. That gives time
  // order as long as the stamps share one ISO format and zone. Slippage and Time to fill sort by
  // number, because as text "10.00 s" would come before "9.00 s".
  parts.push_back(paneFrame(
      QStringLiteral("Alpaca paper fills"),
      jsonTable(env.kept,
                {.key = "fills/alpaca",
                 .columns = {{.title = QStringLiteral("Filled"), .kind = JCol::code,
                              .cell = [](const Json& r) { return etTime(jFind(r, "filled_at")); },
                              .sort = [](const Json& r) -> TnSortKey { return qs(t(r, "filled_at")); }},
                             {.title = QStringLiteral("Symbol"), .kind = JCol::code, .cell = [](const Json& r) {
                                // The hedge mark is part of the symbol's text, set off by two
                                // spaces, so a hedge fill in SPY reads "SPY  hedge".
                                return deskTextOr(jFind(r, "symbol"), "") + (jFlag(r, "hedge") ? "  hedge" : "");
                              }, .flex = 2},
                             {.title = QStringLiteral("Side"), .cell = [](const Json& r) { return t(r, "side"); }},
                             {.title = QStringLiteral("Qty"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "qty"), 0); }},
                             {.title = QStringLiteral("Price"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "price"), 4); }},
                             {.title = QStringLiteral("Mid at send"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "mid"), 4); }},
                             {.title = QStringLiteral("Slippage"), .kind = JCol::number,
                              .cell = [](const Json& r) { return fixedText(jFind(r, "slippage"), 4); },
                              .sort = [](const Json& r) { return numKey(jFind(r, "slippage")); }},
                             {.title = QStringLiteral("Slip $"), .kind = JCol::number, .cell = [](const Json& r) { return usd(jFind(r, "slippage_usd"), true); }},
                             {.title = QStringLiteral("Time to fill"), .kind = JCol::number,
                              .cell = [](const Json& r) { return seconds(jFind(r, "time_to_fill_s")); },
                              .sort = [](const Json& r) { return numKey(jFind(r, "time_to_fill_s")); }}},
                 .rows = rowsOf(f, "fills"),
                 .emptyText = QStringLiteral("No fills today."),
                 .minWidth = 980}),
      {}, QStringLiteral("Indicative")));
  // A separate table because the two brokers' records differ: these rows have a commission but no
  // mid, slippage or time to fill. The frame's label differs as well, since the data is delayed
  // and not indicative.
  parts.push_back(paneFrame(
      QStringLiteral("IBKR paper executions"),
      jsonTable(env.kept,
                {.key = "fills/ibkr",
                 .columns = {{.title = QStringLiteral("Time"), .kind = JCol::code, .cell = [](const Json& r) {
                                // etTime takes a pointer to a JSON value, so the rewritten text
                                // needs a named local that lives until the call returns. The
                                // address must not be kept any longer.
                                const Json text = ibkrTimeText(jFind(r, "time"));
                                return etTime(&text);
                              }},
                             {.title = QStringLiteral("Symbol"), .kind = JCol::code, .cell = [](const Json& r) { return t(r, "symbol"); }, .flex = 2},
                             {.title = QStringLiteral("Side"), .cell = [](const Json& r) { return t(r, "side"); }},
                             {.title = QStringLiteral("Qty"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "qty"), 0); }},
                             {.title = QStringLiteral("Price"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "price"), 4); }},
                             {.title = QStringLiteral("Commission"), .kind = JCol::number, .cell = [](const Json& r) { return usd(jFind(r, "commission")); }}},
                 .rows = ibkr,
                 .emptyText = QStringLiteral("No IBKR executions today."),
                 .minWidth = 760}),
      {}, QStringLiteral("Delayed 15 min")));
  // The order of the parts is the order on the page: tiles, a gap, the Alpaca table and then the
  // IBKR table.
  QWidget* pane = stack(parts);
  pane->setObjectName(QStringLiteral("fdFillsPane"));
  return pane;
}

}  // namespace tn::fenwold
