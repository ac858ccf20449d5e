/*
 * Builds the page of a hosted module out of the module record and the configured reference
 * address. The constructor stacks a header, a panel with one row per route, and a button, and
 * hands all three to a TnPage. The two text functions stand apart from the widget and only turn
 * data into strings. The page makes no request: what it shows is fixed when it is built, and only
 * a press of the button reads the configuration again.
 */
#include "routes_page.h"

#include <QUrl>
#include <QVBoxLayout>

#include "app/controller.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "tn_design_system/button.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

// One route as a 30-unit row of monospaced text, 14 units in from each side.
QWidget* routeRow(const std::string& route) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("tnRouteRow"));
  row->setFixedHeight(30);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(14, 0, 14, 0);
  l->addWidget(new TextLine(q(route), [](const TnTokens& t) { return t.mono(12); }), 1, Qt::AlignVCenter);
  return row;
}

}  // namespace

QString routesDescription(const TnModule& module) {
  // A status that is absent and one that is an empty string are treated alike, so the sentence
  // never starts with a blank.
  const QString status = module.status && !module.status->empty() ? q(*module.status) : QStringLiteral("Available");
  return status + QStringLiteral(" on the hosted engine. The app has no form for it yet; call it with your API key.");
}

QString referenceLabel(const std::string& docsUrl) {
  const QUrl url(q(docsUrl));
  // Text without a host, such as a bare "docs/api", is shown whole, because host and path would
  // leave out part of it or nothing would remain.
  if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("Reference: ") + q(docsUrl);
  QString shown = url.host();
  // QUrl gives -1 when the address names no port. Port 8443 and path /docs show as the host, then
  // ":8443/docs"; a query or fragment is left out.
  if (url.port() != -1) shown += QLatin1Char(':') + QString::number(url.port());
  shown += url.path();
  return QStringLiteral("Reference: ") + shown;
}

RoutesPage::RoutesPage(app::AppController& app, const TnModule& module, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tnRoutesPage"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);

  QWidget* list = nullptr;
  if (module.routes.empty()) {
    list = new TnEmpty(QStringLiteral("No routes listed."));
    list->setAccessibleName(QStringLiteral("No routes listed."));
  } else {
    list = new QWidget;
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (const std::string& r : module.routes) v->addWidget(routeRow(r));
  }
  auto* routes = new TnPanel({.title = QStringLiteral("Routes"), .child = list, .flush = true});

  app::AppController* a = &app;
  const QString label = referenceLabel(app.config().docsUrl);
  auto* reference = new TnButton({.label = label,
                                  .onPressed = [a] {
                                    // Without a URL opener on the platform a press does nothing.
                                    if (a->platform().urls)
                                      a->platform().urls->open(QUrl(QString::fromStdString(a->config().docsUrl)));
                                  },
                                  .icon = TnIcons::ext,
                                  .kind = TnButtonKind::ghost});
  reference->setAccessibleName(label);
  auto* refRow = new QWidget;
  auto* rl = new QHBoxLayout(refRow);
  rl->setContentsMargins(0, 12, 0, 0);
  rl->addWidget(reference);
  // The stretch takes the spare width, which keeps the button at the left.
  rl->addStretch(1);

  auto* header = new TnPageHeader(
      {.title = q(module.title), .eyebrow = QStringLiteral("Module"), .description = routesDescription(module)});
  // The painted header lines carry no accessible text of their own.
  header->setAccessibleName(q(module.title));
  header->setAccessibleDescription(routesDescription(module));
  l->addWidget(new TnPage({header, routes, refRow}));
}

}  // namespace tn::console
