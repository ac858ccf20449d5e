// The alerts pane: the state of the loss limit and the switches, and every alert newest first, the stream's
// own ahead of the section's until a reload brings them in.
#include <QVBoxLayout>

#include "fenwold_desk/desk_table.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/model/alerts_view.h"
#include "fenwold_desk/model/pnl_view.h"
#include "fenwold_desk/panes.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

namespace {

// The title (at most two lines) over the text (at most four), the whole text as hover text.
QWidget* detailCell(const Json& a) {
  std::vector<QWidget*> parts;
  // An alert without a title gets no empty line above its text; the cell then holds the body
  // alone.
  if (const Json* title = jFind(a, "title")) {
    auto* t = new Para(qs(deskText(title)), [](const TnTokens& t) { return t.text(12, {.w = 600}); });
    t->setMaximumHeight(2 * 18);
    parts.push_back(t);
  }
  const QString text = qs(deskTextOr(jFind(a, "text"), ""));
  auto* body = new Para(text, [](const TnTokens& t) { return t.text(12, {.color = t.ink2}); });
  body->setMaximumHeight(4 * 17);
  body->setToolTip(text);
  parts.push_back(body);
  QWidget* w = stack(parts, 2);
  // The accessible name carries the full text, since the height limit above may cut off what the
  // eye can see.
  w->setAccessibleName(text);
  return w;
}

}  // namespace

QWidget* alertsPane(const PaneEnv& env) {
  // Kept in a local for the whole function, because section and the references taken from it below
  // point into this object.
  const auto held = env.live.model().section("alerts");
  const Json& section = obj(held.get());
  // An empty section means there is nothing to show yet, so the loading view is returned before
  // any tile could present fallback values as real ones.
  if (section.empty()) return loadingView();
  // These rows feed both the count of alerts that need a look and the table, so the tiles and the
  // list describe the same set.
  const std::vector<JRow> rows = alertRows(env.live.model(), section);
  const Json limit = limitOf(env.live.model(), obj(jFind(section, "limit")));
  const Json& sw = obj(jFind(section, "e2_switch"));
  const Json& kill = obj(jFind(section, "kill_switch"));
  const std::string mode = deskText(jFind(limit, "mode"));
  // No widget of this pane exists yet, so the tokens are asked for without one.
  const TnTokens& tokens = TnTokens::of(nullptr);
  int needLook = 0;
  // Everything that is not exactly "info" counts, including an alert with no level, which the
  // table shows as "warn". Levels info, warn, error and a missing one give 3.
  for (JRow r : rows)
    if (deskText(jFind(*r, "level")) != "info") ++needLook;
  // The tile shows the reverse of this flag: trading true reads "Not on", because the switch it
  // describes is the one that stops E2.
  const bool trading = jFlag(sw, "trading");
  const bool killOn = jFlag(kill, "on");
  // The loss limit has three outcomes, not two. A mode other than "reduce_only" and "normal" reads
  // "Not checked" and gets no colour, so an unknown state is not painted as a good one. The value
  // and the colour test the same mode string in separate expressions, so a new mode has to be
  // added to both.
  std::vector<TnMetric> metrics{
      {.label = QStringLiteral("Daily loss limit (E2)"),
       .value = mode == "reduce_only" ? QStringLiteral("Reduce-only") : mode == "normal" ? QStringLiteral("Normal") : QStringLiteral("Not checked"),
       .sub = qs(alertLimitCaption(limit)),
       .tooltip = qs(deskTextOr(jFind(limit, "headline"), "") + " " + deskTextOr(jFind(limit, "detail"), "")),
       .color = mode == "reduce_only" ? std::optional<QColor>(tokens.accent) : mode == "normal" ? std::optional<QColor>(tokens.ok) : std::nullopt},
      {.label = QStringLiteral("Manual off switch"), .value = trading ? QStringLiteral("Not on") : QStringLiteral("On"),
       .sub = trading ? QStringLiteral("Owner only \u00b7 E2 may trade") : QStringLiteral("Owner only \u00b7 E2 stopped by the owner"),
       .tooltip = qs("Manual off switch (owner only). " + deskTextOr(jFind(sw, "text"), "") + " " + deskTextOr(jFind(sw, "why"), "")),
       .color = trading ? tokens.ok : tokens.bad},
      {.label = QStringLiteral("IBKR alerts today"), .value = qs(deskTextOr(jFind(section, "ibkr_alerts"), "0")),
       .sub = QStringLiteral("From the E2 loop and the gateway watchdog")},
      {.label = QStringLiteral("Need a look now"), .value = QString::number(needLook),
       .sub = QString::number(rows.size()) + QStringLiteral(" lines in all")},
      {.label = QStringLiteral("Alpaca kill switch"), .value = killOn ? QStringLiteral("ON") : QStringLiteral("off"),
       .sub = QStringLiteral("Alpaca is only the quote feed now; it does not trade"),
       .tooltip = qs(deskTextOr(jFind(kill, "why"), ""))}};
  // The parts are stacked in the order they are pushed: the explanation, the tiles, a gap, then
  // the list.
  std::vector<QWidget*> parts;
  parts.push_back(aboutView(QStringLiteral(
      "Everything that needs a look, in plain words: the daily loss limit, the IBKR gateway (disconnects and "
      "reconnects, with how long it was down), the manual off switch, reconciliation gaps and late recorders. Newest first.")));
  // The tiles are moved out here, so metrics must be complete by now and must not be read
  // afterwards.
  parts.push_back(metricStrip({.metrics = std::move(metrics), .cellWidth = 200, .large = true}));
  parts.push_back(gap(12));
  // The table takes env.kept together with a key, because the pane itself is built anew. Changing
  // the key would cut the table off from what is kept under the old one.
  parts.push_back(paneFrame(
      QStringLiteral("Alerts (newest first)"),
      jsonTable(env.kept,
                {.key = "alerts/list",
                 .columns = {{.title = QStringLiteral("Level"), .kind = JCol::badge, .widget = [](const Json& a) -> QWidget* {
                                // A missing level becomes "warn", in line with the count above. An
                                // unknown level keeps its own word but takes the warn tone:
                                // "critical" would show as "critical" in the colour of a warning.
                                const std::string level = deskTextOr(jFind(a, "level"), "warn");
                                auto* b = new TnBadge({.text = qs(level),
                                                       .tone = level == "error" ? TnTone::bad : level == "info" ? TnTone::neutral : TnTone::warn,
                                                       .dot = true});
                                // The name repeats the level in words, so the meaning does not
                                // rest on the badge's colour.
                                b->setAccessibleName(qs(level));
                                return b;
                              }, .tooltip = QStringLiteral("info = for the record; warn = worth a look; error = act now")},
                             {.title = QStringLiteral("Broker"), .kind = JCol::badge,
                              .widget = [](const Json& a) { return brokerBadge(jFind(a, "broker")); }},
                             {.title = QStringLiteral("What"), .cell = [](const Json& a) { return kindLabel(a); },
                              .tooltip = QStringLiteral("The kind of alert"), .flex = 2},
                             {.title = QStringLiteral("When"), .kind = JCol::code, .cell = [](const Json& a) {
                                // An alert without a time stamp reads "now" instead of going
                                // through the time formatter.
                                const Json* ts = jFind(a, "ts");
                                return ts ? etTime(ts) : std::string("now");
                              }, .tooltip = QStringLiteral("New York time"), .flex = 2},
                             {.title = QStringLiteral("Detail"), .kind = JCol::badge, .widget = detailCell, .flex = 9}},
                 .rows = rows,
                 .emptyText = QStringLiteral("Nothing to report."),
                 .minWidth = 900,
                 .rowHeight = 64})));
  QWidget* pane = stack(parts);
  // The object name lets the pane be found with findChild or addressed in a style sheet, so
  // renaming it affects whoever looks it up.
  pane->setObjectName(QStringLiteral("fdAlertsPane"));
  return pane;
}

}  // namespace tn::fenwold
