// The broker-versus-engine pane: the latest report of IBKR's implied volatilities against the engine's, by
// underlying, days to expiry and moneyness, and the contracts with the largest gaps.
#include <QHBoxLayout>
#include <cmath>

#include "fenwold_desk/desk_table.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/panes.h"
#include "tn_core/format.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/note.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

namespace {

// Vol points: a fraction of volatility × 100 with two decimals.
std::string vp(const Json* v) {
  // A missing or non-numeric value gives a dash, not 0.00, which would read as a perfect match.
  // For example 0.0123 becomes "1.23" and -0.005 becomes "-0.50".
  auto x = num(v);
  return x ? tnFixed(*x * 100, 2) : "\u2014";
}

// Builds a column that shows one statistic of each member in vol points. The lambda keeps only the
// key's pointer, not a copy of its characters, so the key must outlive the column; the string
// literals passed below do.
MCol statCol(const char* title, const char* key) {
  return {.title = QString::fromUtf8(title), .cell = [key](const Member& m) { return vp(jFind(stat(m), key)); }};
}
// The column for the member's own name, which is the key in the report's object and not a field
// inside it. It is marked as not numeric because it holds labels.
MCol nameCol(const char* title, bool mono, int flex) {
  return {.title = QString::fromUtf8(title), .numeric = false, .mono = mono, .cell = [](const Member& m) { return m.name; }, .flex = flex};
}
// The count goes through deskText and not through vp, which would multiply it: a count of 12 would
// read "1200.00".
MCol countCol() {
  return {.title = QStringLiteral("n"), .cell = [](const Member& m) { return deskText(jFind(stat(m), "n")); }};
}

}  // namespace

QWidget* analyticsPane(const PaneEnv& env) {
  // Must stay in scope to the end of the function: report, bs and conv are all references reached
  // through it.
  const auto held = env.live.model().section("analytics");
  const Json& section = obj(held.get());
  if (section.empty()) return loadingView();
  const Json* available = jFind(section, "available");
  // The type is tested before the value because get<bool>() throws on a JSON value that is not a
  // boolean. The order of the three tests therefore matters. A missing flag, a 1 or the string
  // "true" all lead to the note; only a real true goes on to the report.
  if (!available || !available->is_boolean() || !available->get<bool>()) {
    const QString text = qs(deskTextOr(jFind(section, "note"), "Not available yet.") +
                            " It appears here as soon as the IBKR loop writes it.");
    auto* note = new TnNote({.text = text, .tone = TnTone::neutral});
    // The accessible name is the same text as the note shows, including the fixed closing
    // sentence.
    note->setAccessibleName(text);
    return note;
  }
  const Json& report = obj(jFind(section, "report"));
  const std::string key = deskTextOr(jFind(section, "key"), "");
  const Json& bs = obj(jFind(report, "bs_like"));
  // The first tile's caption is the part of the key after its last slash: "a/b/report.json" gives
  // "report.json", and a key without a slash is shown whole. The count of options falls back to a
  // dash, but the counts of BS-like rows fall back to "0".
  std::vector<TnMetric> metrics{
      {.label = QStringLiteral("Report"), .value = qs(deskTextOr(jFind(report, "generated"), "")),
       .sub = qs(key.substr(key.find_last_of('/') == std::string::npos ? 0 : key.find_last_of('/') + 1))},
      {.label = QStringLiteral("Options compared"), .value = qs(deskTextOr(jFind(report, "n"), "\u2014")),
       .sub = QString::number(jList(report, "snapshots").size()) + QStringLiteral(" snapshots")},
      {.label = QStringLiteral("BS-like IBKR rows"), .value = qs(deskTextOr(jFind(bs, "n"), "0")),
       .sub = qs("Black-Scholes closer: " + deskTextOr(jFind(bs, "bs_better"), "0"))}};
  // The report decides how many tiles follow the three fixed ones: each entry of conventions adds
  // one, with its key as the label. A new convention therefore appears without a change here.
  const Json& conv = obj(jFind(report, "conventions"));
  for (auto it = conv.begin(); it != conv.end(); ++it)
    metrics.push_back({.label = qs(it.key()), .value = qs(deskText(&it.value()))});
  std::vector<QWidget*> parts;
  // Has to come after the loop, since metrics is moved from and the convention tiles would
  // otherwise be lost.
  parts.push_back(metricStrip({.metrics = std::move(metrics), .cellWidth = 112}));
  parts.push_back(new Para(QStringLiteral("IV gaps in vol points (IBKR minus Tarnwick); the waterfall splits each gap into time, "
                                          "rate residual, exercise (d1), dividend (d2), underlying (d3) and quote (d4)."),
                           [](const TnTokens& t) { return t.text(11.5, {.color = t.ink3}); }));
  parts.push_back(gap(8));
  // One label shared by the four framed tables of this pane, so their notice on the age of the
  // data cannot drift apart.
  const QString delayed = QStringLiteral("Delayed 15 min");
  // The columns from Time to Quote show the parts of the gap that the sentence above explains, and
  // they use the same vol-point format as the gap itself.
  parts.push_back(paneFrame(
      QStringLiteral("Gap by underlying (median / p90, vol points)"),
      memberTable(env.kept, "analytics/summary",
                  {nameCol("Und", true, 1), countCol(), statCol("Gap med", "gap_med"), statCol("Gap p90", "gap_p90"),
                   statCol("Model med", "model_med"), statCol("Model p90", "model_p90"), statCol("Time", "d_time_med"),
                   statCol("Rate", "r_resid_med"), statCol("Exercise", "d1_med"), statCol("Dividend", "d2_med"),
                   statCol("Underlying", "d3_med"), statCol("Quote", "d4_med")},
                  obj(jFind(report, "summary")), 1100),
      {}, delayed));
  // A plain widget holds the two narrower tables side by side. Its layout is created on it, so Qt
  // makes it the parent of the frames added below and deletes them with it.
  auto* halves = new QWidget;
  auto* hl = new QHBoxLayout(halves);
  // Without the margins set to zero, the layout's default ones would indent this pair against the
  // full-width frames above and below.
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(12);
  // Both frames get the stretch factor 1, so they share the width equally. The top alignment keeps
  // the shorter one at its own height instead of stretching it to match its neighbour.
  hl->addWidget(paneFrame(QStringLiteral("By days to expiry"),
                          memberTable(env.kept, "analytics/dte",
                                      {nameCol("DTE", false, 2), countCol(), statCol("Gap med", "gap_med"),
                                       statCol("Gap p90", "gap_p90"), statCol("Time med", "time_med")},
                                      obj(jFind(report, "by_dte")), 420),
                          {}, delayed),
                1, Qt::AlignTop);
  hl->addWidget(paneFrame(QStringLiteral("By moneyness"),
                          memberTable(env.kept, "analytics/moneyness",
                                      {nameCol("Moneyness", false, 2), countCol(), statCol("Gap med", "gap_med"),
                                       statCol("Gap p90", "gap_p90")},
                                      obj(jFind(report, "by_moneyness")), 340),
                          {}, delayed),
                1, Qt::AlignTop);
  parts.push_back(halves);
  // The Gap column shows the signed value but sorts by its size, so -2.10 ranks as larger than
  // 1.50 and large gaps of either sign come together. A gap that is missing or not a number shows
  // a dash and sorts as 0.
  parts.push_back(paneFrame(
      QStringLiteral("Largest differences (top 25) and the main cause"),
      jsonTable(env.kept,
                {.key = "analytics/suspects",
                 .columns = {{.title = QStringLiteral("Contract"), .kind = JCol::code, .cell = [](const Json& r) {
                                // The strike has one decimal and the right follows it without a
                                // space: symbol SPY, strike 500 and right C end in "500.0C", after
                                // the symbol and the expiry.
                                return deskText(jFind(r, "sym")) + " " + deskText(jFind(r, "expiry")) + " " +
                                       fixedText(jFind(r, "K"), 1) + deskText(jFind(r, "right"));
                              }, .flex = 3},
                             {.title = QStringLiteral("DTE"), .kind = JCol::number, .cell = [](const Json& r) { return deskText(jFind(r, "dte")); }},
                             {.title = QStringLiteral("Time"), .kind = JCol::code, .cell = [](const Json& r) { return deskText(jFind(r, "stamp")); }},
                             {.title = QStringLiteral("Mid"), .kind = JCol::number, .cell = [](const Json& r) { return fixedText(jFind(r, "mid"), 3); }},
                             {.title = QStringLiteral("IBKR \u03c3"), .kind = JCol::number, .cell = [](const Json& r) { return vp(jFind(r, "iv_ib")); }},
                             {.title = QStringLiteral("Our \u03c3"), .kind = JCol::number, .cell = [](const Json& r) { return vp(jFind(r, "iv_tn")); }},
                             {.title = QStringLiteral("Gap"), .kind = JCol::number,
                              .cell = [](const Json& r) { return vp(jFind(r, "gap")); },
                              .sort = [](const Json& r) -> TnSortKey { return std::fabs(num(jFind(r, "gap")).value_or(0)); }},
                             {.title = QStringLiteral("Main cause"), .cell = [](const Json& r) { return deskTextOr(jFind(r, "main_cause"), ""); }, .flex = 6}},
                 .rows = rowsOf(report, "suspects"),
                 .minWidth = 1100}),
      {}, delayed));
  QWidget* pane = stack(parts);
  pane->setObjectName(QStringLiteral("fdAnalyticsPane"));
  return pane;
}

}  // namespace tn::fenwold
