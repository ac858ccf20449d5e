// The data pane: the recorders' health and the latest option-chain snapshot of every recorded underlying.
#include <algorithm>
#include <cmath>

#include "fenwold_desk/desk_table.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/panes.h"
#include "tn_core/format.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

namespace {

// Uses whatever text deskText gives for a missing field; orEmpty below leaves the cell blank
// instead. The choice between the two decides how a gap in the data looks.
std::string t(const Json& r, const char* k) { return deskText(jFind(r, k)); }
std::string orEmpty(const Json& r, const char* k) { return deskTextOr(jFind(r, k), ""); }
// The key is captured as a pointer, so it must be a string literal or something else that outlives
// the column.
JCol numCol(const char* title, const char* key, int decimals) {
  return {.title = QString::fromUtf8(title), .kind = JCol::number,
          .cell = [key, decimals](const Json& r) { return fixedText(jFind(r, key), decimals); }};
}
// The same rule on the key's lifetime holds here; the two decimals are fixed for every percentage
// column of this pane.
JCol pctCol(const char* title, const char* key) {
  return {.title = QString::fromUtf8(title), .kind = JCol::number, .cell = [key](const Json& r) { return pct(jFind(r, key), 2); }};
}

// Seconds rounded halves away from zero: "—" when missing, 0 s when not a number.
std::string ageText(const Json* v) {
  // Only an absent field gives the dash. 12.5 reads "13 s", and a field holding a word reads "0
  // s".
  if (!v) return "\u2014";
  return tnFixed(std::round(num(v).value_or(0)), 0) + " s";
}

// Builds the frame of one chain: a table by expiry and, if there are any, a table of the contracts
// in "near". The underlying argument only goes into the table keys, while the title takes the name
// from the chain itself.
QWidget* chainPane(Kept& kept, const std::string& underlying, const Json& c) {
  // The counts are put together as text, so 120 rows of which 118 have our figure read "120 rows
  // (118 with our σ)". A missing engine leaves the end of the title blank.
  const std::string title = deskText(jFind(c, "underlying")) + " chain \u00b7 " + etTime(jFind(c, "snapshot_ts")) +
                            " \u00b7 spot " + fixedText(jFind(c, "spot")) + " \u00b7 " + t(c, "rows") + " rows (" +
                            t(c, "with_tn") + " with our \u03c3) \u00b7 " + orEmpty(c, "engine");
  // Only the exact feed name "indicative" changes the frame's label. Another name, or none, gives
  // "Delayed 15 min".
  const bool indicative = t(c, "feed") == "indicative";
  std::vector<QWidget*> parts;
  // The underlying is part of the key, as in "data/chain/SPY/expiries", so the tables of two
  // chains do not share one entry in kept. The "Outside spread" column joins two counts, so 3 of
  // 40 reads "3 / 40".
  parts.push_back(jsonTable(kept, {.key = "data/chain/" + underlying + "/expiries",
                                   .columns = {{.title = QStringLiteral("Expiry"), .kind = JCol::code, .cell = [](const Json& r) { return t(r, "expiry"); }},
                                               {.title = QStringLiteral("DTE"), .kind = JCol::number, .cell = [](const Json& r) { return t(r, "dte"); }},
                                               numCol("ATM", "atm_strike", 1), pctCol("Our \u03c3", "tn_iv"), pctCol("Feed \u03c3", "feed_iv"),
                                               pctCol("Fit \u03c3", "fit_iv"), pctCol("Fit RMSE", "fit_rmse"),
                                               numCol("Our \u0394", "tn_delta", 3), numCol("Feed \u0394", "feed_delta", 3),
                                               {.title = QStringLiteral("Outside spread"), .kind = JCol::number,
                                                .cell = [](const Json& r) { return t(r, "outside") + " / " + t(r, "n"); }}},
                                   .rows = rowsOf(c, "expiries"),
                                   .minWidth = 900}));
  // A null entry is dropped, but another entry that is not an object keeps its row as an empty
  // object, so the column functions always receive an object. A list of one object, a null and a 5
  // gives two rows.
  std::vector<JRow> near;
  for (const Json& n : jList(c, "near"))
    if (!n.is_null()) near.push_back(n.is_object() ? &n : &emptyJsonObject());
  // Without usable entries the table is left out altogether, and the frame ends after the
  // expiries.
  if (!near.empty())
    parts.push_back(jsonTable(kept, {.key = "data/chain/" + underlying + "/near",
                                     .columns = {{.title = QStringLiteral("Contract"), .kind = JCol::code, .cell = [](const Json& r) { return t(r, "symbol"); }, .flex = 2},
                                                 numCol("Bid", "bid", 2), numCol("Ask", "ask", 2), pctCol("Our \u03c3", "tn_iv"),
                                                 pctCol("Feed \u03c3", "feed_iv"), numCol("Our \u0394", "tn_delta", 3),
                                                 numCol("Feed \u0394", "feed_delta", 3), numCol("\u0394 diff", "tn_delta_minus_feed", 4),
                                                 numCol("\u0393", "tn_gamma", 4), numCol("Vega", "tn_vega", 3),
                                                 numCol("Model \u2212 mid", "tn_model_minus_mid", 3),
                                                 numCol("Half-spreads", "tn_miss_halfspreads", 2)},
                                     .rows = std::move(near),
                                     .minWidth = 1100}));
  return paneFrame(qs(title), stack(parts), {}, indicative ? QStringLiteral("Indicative") : QStringLiteral("Delayed 15 min"));
}

}  // namespace

QWidget* dataPane(const PaneEnv& env) {
  // Holds the section while the recorder rows are read from it; the chains come from a separate
  // call further down.
  const auto held = env.live.model().section("data");
  const Json& section = obj(held.get());
  if (section.empty()) return loadingView();
  std::vector<QWidget*> parts;
  // Age is shown as text but sorted by its number, so 9 s comes before 10 s and not after it.
  // Rows, With our σ and Engine stay blank for a source that does not report them.
  parts.push_back(paneFrame(
      QStringLiteral("Recorder health (last object per source)"),
      jsonTable(env.kept,
                {.key = "data/recorders",
                 .columns = {{.title = QStringLiteral("Source"), .kind = JCol::badge, .widget = [](const Json& r) { return brokerBadge(jFind(r, "src")); }},
                             {.title = QStringLiteral("What"), .kind = JCol::code, .cell = [](const Json& r) { return t(r, "what"); }, .flex = 2},
                             {.title = QStringLiteral("State"), .kind = JCol::badge, .widget = [](const Json& r) -> QWidget* {
                                // The state's raw word drives the tone, and only the displayed
                                // text is reworded: "closed" shows as "market closed" in a neutral
                                // tone, since a recorder is not at fault then. A state other than
                                // ok, late and closed gets the bad tone, so an unknown one stands
                                // out.
                                const std::string s = t(r, "state");
                                const QString text = s == "closed" ? QStringLiteral("market closed") : qs(s);
                                auto* b = new TnBadge({.text = text,
                                                       .tone = s == "ok" ? TnTone::ok : s == "late" ? TnTone::warn : s == "closed" ? TnTone::neutral : TnTone::bad,
                                                       .dot = true});
                                b->setAccessibleName(text);
                                return b;
                              }},
                             {.title = QStringLiteral("Age"), .kind = JCol::number,
                              .cell = [](const Json& r) { return ageText(jFind(r, "age_s")); },
                              .sort = [](const Json& r) { return numKey(jFind(r, "age_s")); }},
                             {.title = QStringLiteral("Rows"), .kind = JCol::number, .cell = [](const Json& r) { return orEmpty(r, "rows"); }},
                             {.title = QStringLiteral("With our \u03c3"), .kind = JCol::number, .cell = [](const Json& r) { return orEmpty(r, "with_tn"); }},
                             {.title = QStringLiteral("Engine"), .kind = JCol::code, .cell = [](const Json& r) { return orEmpty(r, "engine"); }},
                             {.title = QStringLiteral("Object"), .kind = JCol::code, .cell = [](const Json& r) { return t(r, "key"); }, .flex = 3},
                             {.title = QStringLiteral("Data"), .kind = JCol::badge, .widget = [](const Json& r) -> QWidget* {
                                // The text comes from the record, but the tone depends on the
                                // source alone: IBKR gets warn and any other source accent.
                                return new TnBadge({.text = qs(orEmpty(r, "badge")), .tone = t(r, "src") == "ibkr" ? TnTone::warn : TnTone::accent});
                              }}},
                 .rows = rowsOf(section, "recorders"),
                 .minWidth = 900})));
  // A local vector, so the sort below leaves the model's own order untouched, and its shared
  // entries hold the chains while their panes are built.
  std::vector<std::pair<std::string, DeskModelCore::Shared>> chains = env.live.model().chains();
  // Sorting by key gives the chains a fixed place on the page, whatever order the model returns
  // them in. Keys are compared by code unit, not by the rules of a language, so "SPY" comes before
  // "aapl".
  std::stable_sort(chains.begin(), chains.end(), [](const auto& a, const auto& b) { return codeUnitLess(a.first, b.first); });
  // A key whose chain is null gets no pane; the others follow the recorder table in sorted order.
  for (const auto& [key, chain] : chains)
    if (chain) parts.push_back(chainPane(env.kept, key, obj(chain.get())));
  QWidget* pane = stack(parts);
  // Findable under this name through Qt's object look-up, like the other panes.
  pane->setObjectName(QStringLiteral("fdDataPane"));
  return pane;
}

}  // namespace tn::fenwold
