/*
 * Builds the usage and billing page: key figures, a chart of quotes per day, a sortable table of
 * keys and a plan panel with a button that opens a billing mail. The constructor sets up the host
 * page, subscribes to rebuilds and fills the page once. Each rebuild makes a new header and a new
 * Loaded widget, which receives the result of loadUsage together with a build function. That
 * function turns one Usage value into the whole body, and it runs apart from rebuild, so it
 * carries only the controller pointer with it.
 */
#include "usage_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/screen_frame.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/loaded.h"
#include "screens/console/common/loads.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/usage_figures.h"
#include "tn_core/format.h"
#include "tn_core/json.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/key_values.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

// Gives a table column a number to sort by. A missing field, or one that dbl cannot convert,
// yields monostate and not 0, so "no value" stays distinct from a real zero.
TnSortKey numberKey(const Json& key, const char* name) {
  const Json* v = jFind(key, name);
  if (auto d = v ? dbl(*v) : std::nullopt) return *d;
  return std::monostate{};
}

// Puts the key's name and its id on one line. The layout has no spacing, so the space added to the
// name is what separates them, and the stretch of 1 gives the spare width to the id. Missing
// fields become empty text.
QWidget* keyCell(const Json& key) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(new TextLine(q(jTextOr(key, "name", "")) + QStringLiteral(" "), [](const TnTokens& t) { return t.text(12.5); }));
  l->addWidget(new TextLine(q(jTextOr(key, "key_id", "")), [](const TnTokens& t) { return t.mono(11, t.ink3); }), 1);
  return w;
}

}  // namespace

QUrl billingMailUrl(const QString& address) {
  // DecodedMode takes the address literally, so a percent sign in it is encoded and not read as
  // the start of an escape. The query is already encoded: %20 is the space in the subject.
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(address, QUrl::DecodedMode);
  url.setQuery(QStringLiteral("subject=Tarnwick%20billing"));
  return url;
}

UsageScreen::UsageScreen(app::ScreenContext& ctx, QWidget* parent) : QWidget(parent), app_(ctx.app) {
  setObjectName(QStringLiteral("tnConsoleUsage"));
  // page_ has to be set before rebuild runs, because rebuild hands its widgets to it.
  page_ = app::hostPage(this);
  app::subscribeRebuild(&app_, this);
  rebuild();
}

void UsageScreen::rebuild() {
  auto* header = new TnPageHeader(
      {.title = QStringLiteral("Usage and billing"),
       .description = QStringLiteral("Metered usage for every key of your firm over the last 31 days. We meter requests, "
                                     "quotes and compute time; we never keep your inputs or results beyond the 7-day "
                                     "results window.")});
  header->setAccessibleName(QStringLiteral("Usage and billing"));
  // build outlives this call, so it copies a plain pointer to the controller; capturing a local by
  // reference would leave it dangling.
  app::AppController* a = &app_;
  auto build = [a](const Usage& usage) -> QWidget* {
    std::vector<TnKpi> kpis;
    for (const Kpi& k : usageFigures(usage))
      kpis.push_back({.label = q(k.label), .value = q(k.value), .fraction = k.meter});
    auto* strip = new TnKpiStrip(std::move(kpis));
    strip->setObjectName(QStringLiteral("tnUsageFigures"));

    QWidget* chart = nullptr;
    const std::vector<UsageDay> days = usage.days();
    // With no days there is nothing to plot, so a message takes the chart's place in the same
    // panel.
    if (days.empty()) {
      chart = new TnEmpty(QStringLiteral("No metered usage in the last 31 days."));
    } else {
      // The two lists run in parallel: entry i of both belongs to the same day, so they must be
      // filled in the same loop.
      std::vector<double> values;
      QStringList labels;
      for (const UsageDay& d : days) {
        values.push_back(double(d.quotes()));
        labels << q(dayLabel(d.day()));
      }
      auto* line = new TnLineChart({.series = {{.name = QStringLiteral("Quotes"), .values = values}},
                                    .labels = labels,
                                    .height = 220,
                                    .format = [](double v) { return q(tnCompact(v)); },
                                    .dots = true});
      line->setObjectName(QStringLiteral("tnUsageChart"));
      // Also stores the day labels as a dynamic property, where they can be read through the
      // widget without access to the chart's internals.
      line->setProperty("tnLabels", labels);
      chart = line;
    }

    std::vector<Json> keys;
    // If "keys" is not an array, the list stays empty and the table is built with no rows.
    if (usage.keys().is_array())
      for (const Json& k : usage.keys()) keys.push_back(k);
    std::vector<TnColumn<Json>> cols;
    cols.push_back({.title = QStringLiteral("Key"), .cell = keyCell, .flex = 4});
    cols.push_back({.title = QStringLiteral("Status"), .text = [](const Json& k) { return q(jTextOr(k, "status", "")); },
                    .flex = 2});
    // Shown text and sort order are separate: as text "1,200" would come before "900", while
    // numberKey compares 1200 with 900. A missing count is passed to tnInt as a JSON null.
    cols.push_back({.title = QStringLiteral("Requests"),
                    .text = [](const Json& k) { return q(tnInt(FmtValue(jFind(k, "requests") ? *jFind(k, "requests") : Json()))); },
                    .sortKey = [](const Json& k) { return numberKey(k, "requests"); },
                    .numeric = true,
                    .flex = 2});
    cols.push_back({.title = QStringLiteral("Quotes"),
                    .text = [](const Json& k) { return q(tnInt(FmtValue(jFind(k, "quotes") ? *jFind(k, "quotes") : Json()))); },
                    .sortKey = [](const Json& k) { return numberKey(k, "quotes"); },
                    .numeric = true,
                    .flex = 2});
    // The cell shows the text from computeSeconds, but the order follows the raw compute_ms
    // number, so the way the text is rounded has no effect on sorting.
    cols.push_back({.title = QStringLiteral("Compute (s)"),
                    .text = [](const Json& k) { return q(computeSeconds(k)); },
                    .sortKey = [](const Json& k) { return numberKey(k, "compute_ms"); },
                    .numeric = true,
                    .flex = 2});
    auto* table = new TnTable<Json>({.columns = std::move(cols), .rows = keys, .rowHeight = 24});
    table->setObjectName(QStringLiteral("tnUsageKeys"));

    std::vector<std::pair<QString, TnKeyValue>> pairs;
    for (const auto& [k, v] : planPairs(usage)) pairs.emplace_back(q(k), q(v));
    auto* plan = new QWidget;
    auto* pv = new QVBoxLayout(plan);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);
    auto* billing = new QLabel(q(usage.billing()));
    // Without this QLabel would guess the format, and billing text that looks like markup would be
    // rendered as rich text.
    billing->setTextFormat(Qt::PlainText);
    billing->setWordWrap(true);
    QPalette pal = billing->palette();
    // The colour is read once, while the label is being built, so a change of theme reaches it
    // only through another rebuild.
    pal.setColor(QPalette::WindowText, TnTokens::of(plan).ink2);
    billing->setPalette(pal);
    pv->addWidget(billing);
    pv->addSpacing(12);
    pv->addWidget(new TnKeyValues(pairs));
    pv->addSpacing(12);
    const std::string support = usage.support(a->config().supportAddress);
    auto* mail = new TnButton({.label = QStringLiteral("Write about billing"),
                               .onPressed = [a, support] {
                                 if (a->platform().urls) a->platform().urls->open(billingMailUrl(q(support)));
                               },
                               .icon = TnIcons::mail,
                               .kind = TnButtonKind::ghost,
                               .small = true});
    mail->setAccessibleName(QStringLiteral("Write about billing"));
    auto* mailRow = new QWidget;
    auto* ml = new QHBoxLayout(mailRow);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->addWidget(mail);
    // The stretch takes the rest of the row, so the button keeps its natural width at the left.
    ml->addStretch(1);
    pv->addWidget(mailRow);

    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(strip);
    v->addWidget(new TnSplit({.mainChildren = {new TnPanel({.title = QStringLiteral("Quotes per day"), .child = chart}),
                                               new TnPanel({.title = QStringLiteral("By key"), .child = table})},
                              .sideChildren = {new TnPanel({.title = QStringLiteral("Plan"), .child = plan})},
                              .sideWidth = 420}));
    return box;
  };
  // The header sits outside Loaded, so the title and description do not depend on the usage having
  // arrived.
  page_->setChildren({header, new Loaded<Usage>(loadUsage(app_), build, QStringLiteral("Loading usage"))});
}

}  // namespace tn::console
