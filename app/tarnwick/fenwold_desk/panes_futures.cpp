// The overnight futures pane: the session, the index futures as headline figures, every instrument with its
// roll, and the study of the overnight move against the open.
#include <cmath>

#include "fenwold_desk/desk_table.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/panes.h"
#include "tn_core/format.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/key_values.h"
#include "tn_design_system/note.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

namespace {

// The input is already in percent and is not multiplied: 0.5 reads "+0.50%", -1.234 reads "-1.23%"
// and 0 reads "0.00%". The plus sign is decided before rounding, so 0.001 reads "+0.00%".
std::string pc(const Json* v) {
  auto x = num(v);
  if (!x) return "\u2014";
  return (*x > 0 ? "+" : "") + tnFixed(*x, 2) + "%";
}

// The text with its first blank made a "T".
Json isoText(const Json* v) {
  // Returns a JSON string and not a std::string because the caller passes its address on to
  // etTime. A missing value gives an empty string.
  std::string s = deskTextOr(v, "");
  if (auto p = s.find(' '); p != std::string::npos) s[p] = 'T';
  return s;
}

}  // namespace

QWidget* futuresPane(const PaneEnv& env) {
  // Keeps the section alive for snap, rolls, study and the item rows, all of which refer into it.
  const auto held = env.live.model().section("futures");
  const Json& section = obj(held.get());
  if (section.empty()) return loadingView();
  const Json& snap = obj(jFind(section, "futures"));
  // A second kind of empty: the section has arrived but holds no futures data. The note says so,
  // whereas the loading view above stands for a section that is not there.
  if (snap.empty()) {
    auto* note = new TnNote({.text = QStringLiteral("The overnight futures feed has not written yet (Sunday 18:00 to Friday 20:20 ET)."),
                             .tone = TnTone::neutral});
    note->setAccessibleName(QStringLiteral("The overnight futures feed has not written yet (Sunday 18:00 to Friday 20:20 ET)."));
    return note;
  }
  const TnTokens& tokens = TnTokens::of(nullptr);
  // Captures the locals by reference, so it may only be used inside this function, where snap is
  // alive.
  auto orDash = [&](const char* k) { return qs(deskTextOr(jFind(snap, k), "\u2014")); };
  // Stays empty when the age is missing or not a number, which leaves the tile's caption blank;
  // 42.4 gives "42 s ago".
  std::string ago;
  if (auto age = num(jFind(snap, "age_s"))) ago = tnFixed(std::round(*age), 0) + " s ago";
  std::vector<TnMetric> metrics{
      {.label = QStringLiteral("Session"), .value = orDash("session"), .sub = QStringLiteral("Globex trade date")},
      {.label = QStringLiteral("Futures phase"), .value = orDash("phase"), .sub = QStringLiteral("ETFs: ") + orDash("etf_phase")},
      {.label = QStringLiteral("Updated"), .value = qs(etTime(jFind(snap, "ts"))), .sub = qs(ago)}};
  // Shared by the headline tiles and the table, so both show the same records.
  const std::vector<JRow> items = rowsOf(snap, "items");
  for (JRow it : items) {
    const std::string root = deskTextOr(jFind(*it, "root"), "");
    // Only these three roots become tiles; the others appear in the table alone. The tiles follow
    // the order of the items, not the order of this test, and a root that is absent simply has no
    // tile.
    if (root != "ES" && root != "NQ" && root != "RTY") continue;
    // The colour and the caption both come from chg_pct, so the tone agrees with the sign that is
    // shown.
    metrics.push_back({.label = qs(root), .value = qs(fixedText(jFind(*it, "last"))), .sub = qs(pc(jFind(*it, "chg_pct"))),
                       .color = toneColor(tokens, toneOf(jFind(*it, "chg_pct")))});
  }
  // Looked up by root, not by contract symbol; the Contract column below uses it to add the roll.
  const Json& rolls = obj(jFind(snap, "rolls"));
  std::vector<QWidget*> parts;
  // Comes after the loop because it moves metrics away, and the index tiles have to be in it by
  // then.
  parts.push_back(metricStrip({.metrics = std::move(metrics), .cellWidth = 112}));
  parts.push_back(gap(12));
  // Makes a cell function for one price field. The inner lambda copies the pointer k, since the
  // parameter itself is gone once price returns; the literals it points to remain.
  auto price = [](const char* k) { return [k](const Json& r) { return fixedText(jFind(r, k)); }; };
  // The Change column draws its own coloured cell, so it needs a separate sort key: the number
  // behind it, not the text with its sign and percent mark.
  parts.push_back(paneFrame(
      QStringLiteral("Overnight futures and the ETFs (vs the previous close)"),
      jsonTable(env.kept,
                {.key = "futures/items",
                 .columns = {{.title = QStringLiteral("Root"), .kind = JCol::code, .cell = [](const Json& r) { return deskText(jFind(r, "root")); }},
                             {.title = QStringLiteral("Contract"), .kind = JCol::code, .cell = [&rolls](const Json& r) {
                                std::string s = deskText(jFind(r, "symbol"));
                                // An instrument without an entry in rolls shows its symbol alone.
                                // With one, the roll text is added after two spaces, as in the
                                // symbol followed by "  roll " and the value.
                                if (const Json* roll = jFind(rolls, deskText(jFind(r, "root"))))
                                  s += "  roll " + deskText(jFind(obj(roll), "roll"));
                                return s;
                              }, .flex = 2},
                             {.title = QStringLiteral("Venue"), .cell = [](const Json& r) { return deskTextOr(jFind(r, "venue"), ""); }},
                             {.title = QStringLiteral("Last"), .kind = JCol::number, .cell = price("last")},
                             {.title = QStringLiteral("Bid"), .kind = JCol::number, .cell = price("bid")},
                             {.title = QStringLiteral("Ask"), .kind = JCol::number, .cell = price("ask")},
                             {.title = QStringLiteral("Prev close"), .kind = JCol::number, .cell = price("prev_close")},
                             {.title = QStringLiteral("Change"), .kind = JCol::number,
                              .sort = [](const Json& r) { return numKey(jFind(r, "chg_pct")); },
                              .widget = [](const Json& r) { return tonedCell(pc(jFind(r, "chg_pct")), toneOf(jFind(r, "chg_pct")), true); }},
                             {.title = QStringLiteral("Range"), .kind = JCol::number, .cell = [](const Json& r) {
                                const Json* v = jFind(r, "range_pct");
                                // Checked before the percent sign is added, so that a missing
                                // range reads "—" and not a dash with a percent sign.
                                return num(v) ? fixedText(v) + "%" : std::string("\u2014");
                              }},
                             {.title = QStringLiteral("Volume"), .kind = JCol::number, .cell = [](const Json& r) {
                                auto v = num(jFind(r, "volume"));
                                // Rounded first because the compact formatter is meant for whole
                                // numbers, while the JSON may hold the volume as a fraction.
                                return v ? tnCompactInt(std::round(*v)) : std::string("\u2014");
                              }},
                             {.title = QStringLiteral("Quote"), .kind = JCol::code, .cell = [](const Json& r) {
                                const Json* q = jFind(r, "quote_time");
                                // No quote time leaves the cell blank instead of passing an empty
                                // text to the time formatter.
                                if (!q) return std::string();
                                // A named local, since etTime needs an address that stays valid
                                // during the call.
                                const Json text = isoText(q);
                                return etTime(&text);
                              }, .flex = 2}},
                 .rows = items,
                 .minWidth = 1000}),
      {}, QStringLiteral("Delayed 15 min")));
  const Json* study = jFind(snap, "study");
  // The latest study is asked for only when the snapshot has no "study" entry at all. Whichever is
  // found must be an object, or the panel is left out.
  if (!study) study = jFind(snap, "study_latest");
  if (study && study->is_object()) {
    std::vector<std::pair<QString, TnKeyValue>> kv;
    for (auto it = study->begin(); it != study->end(); ++it) {
      // Arrays and objects have no one-line form, so only plain values become rows. A study with
      // two numbers, a null and a list gives three rows, the null shown as a dash.
      if (it.value().is_structured()) continue;
      kv.push_back({qs(it.key()), it.value().is_null() ? TnKeyValue(QStringLiteral("\u2014")) : TnKeyValue(qs(deskText(&it.value())))});
    }
    // The pairs are moved into the panel, so kv is empty of use from here on.
    auto* panel = new TnPanel({.title = QStringLiteral("Overnight vs the open (study)"), .child = new TnKeyValues(std::move(kv))});
    panel->setAccessibleName(QStringLiteral("Overnight vs the open (study)"));
    // The gap is stacked together with the panel, so no blank space is left on the page when there
    // is no study.
    parts.push_back(stack({panel, gap(12)}));
  }
  // The notice on the source of the data goes last, in small, pale text, and is shown with or
  // without a study.
  parts.push_back(new Para(qs(deskTextOr(jFind(section, "badge"), "") + ". Exchange data from the IBKR paper account, internal use only."),
                           [](const TnTokens& t) { return t.text(11.5, {.color = t.ink3}); }));
  QWidget* pane = stack(parts);
  // The name by which Qt's object look-up finds this pane; the early returns above give widgets
  // without it.
  pane->setObjectName(QStringLiteral("fdFuturesPane"));
  return pane;
}

}  // namespace tn::fenwold
