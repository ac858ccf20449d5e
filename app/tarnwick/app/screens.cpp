/*
 * Maps each route to the widget that shows it. screens() turns the entries of routeInfos() into
 * definitions with a builder each where one exists, and buildRoutePage() picks the definition for
 * ctx.route, applies the account rules to console and module routes, and only then runs the
 * builder. The helper pages above them stand in when access or the account record is missing.
 * Pages are returned without a parent, so the caller has to place them in a layout or otherwise
 * own them.
 */
#include "app/screens.h"

#include <QVBoxLayout>

#include "app/controller.h"
#include "app/nav.h"
#include "app/routes.h"
#include "app/sign_in_seam.h"
#include "desktop/app/desk_kit.h"
#include "fenwold_desk/research.h"
#include "fenwold_desk/screens.h"
#include "screens/charts/charts_screen.h"
#include "screens/console/audit/audit_screen.h"
#include "screens/console/certificates/certificates_screen.h"
#include "screens/console/data/data_screen.h"
#include "screens/console/jobs/jobs_screen.h"
#include "screens/console/keys/keys_screen.h"
#include "screens/console/modules/modules_grid.h"
#include "screens/console/overview/overview_screen.h"
#include "screens/console/team/team_screen.h"
#include "screens/console/usage/usage_screen.h"
#include "screens/desk/desk_screen.h"
#include "tn_design_system/button.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/tokens.h"

namespace tn::app {

namespace {

QWidget* deskScreen(ScreenContext& ctx) { return new DeskScreen(ctx); }

// Gives the small heading above a placeholder's title. The navigation's own group comes first; the
// switch covers routes the navigation does not list, so "desk-jobs" falls under "Data and jobs"
// and "desk-pricer" under "Desk".
QString groupOf(const AppController& app, const std::string& id, RouteKind kind) {
  if (auto e = navEntry(app, id)) return e->group;
  switch (kind) {
    case RouteKind::desk:
      return id.starts_with("desk-data") || id == "desk-history" || id == "desk-jobs" || id == "desk-about"
                 ? QStringLiteral("Data and jobs")
                 : QStringLiteral("Desk");
    case RouteKind::console:
      return id == "usage" || id == "team" || id == "keys" || id == "audit" ? QStringLiteral("Administration")
                                                                            : QStringLiteral("Console");
    case RouteKind::module:
      return QStringLiteral("Modules");
    case RouteKind::firm:
      return QStringLiteral("Fenwold Desk");
  }
  return {};
}

QWidget* consoleNeedsAccount(ScreenContext& ctx) {
  std::vector<QWidget*> children{new TnEmpty(QStringLiteral("The console needs a Tarnwick account."))};
  // The sign-in button is added in demo mode only; in other modes the page is just the message.
  if (ctx.app.localMode() == LocalMode::demo) {
    // The handler keeps the controller's pointer, not ctx: the context belongs to the caller's
    // build and may be gone when the button is pressed.
    AppController* app = &ctx.app;
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addStretch(1);
    // The call is queued so that leaveLocal() runs after the press handler has returned, not while
    // the button is still on the call stack. With the controller as context object, Qt drops the
    // call if the controller is destroyed first.
    auto* b = new TnButton({.label = QStringLiteral("Sign in"),
                            .onPressed = [app] { QMetaObject::invokeMethod(app, [app] { app->leaveLocal(); }, Qt::QueuedConnection); },
                            .kind = TnButtonKind::primary});
    b->setAccessibleName(QStringLiteral("Sign in"));
    l->addWidget(b);
    l->addStretch(1);
    children.push_back(row);
  }
  auto* page = new TnPage(children);
  page->setObjectName(QStringLiteral("tnConsoleNeedsAccount"));
  page->setAccessibleName(QStringLiteral("The console needs a Tarnwick account."));
  return page;
}

// The console while the signed-in user's record could not be loaded: the reason and a way to load it again.
// The desk stays usable.
QWidget* accountUnavailable(ScreenContext& ctx) {
  // accountError() is dereferenced unchecked, so this page may be built only while an error is
  // set; buildRoutePage() tests that before calling.
  const QString text = QStringLiteral("Could not load your account: ") +
                       QString::fromStdString(*ctx.app.signIn().accountError());
  AppController* app = &ctx.app;
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  // Queued for the same reason as the sign-in button: a reload can change the account state, on
  // which Router::sync() deletes this page.
  TnButton* again = tn::desk::Btn(QStringLiteral("Try again"), [app] {
    QMetaObject::invokeMethod(app, [app] { app->signIn().reloadAccount(); }, Qt::QueuedConnection);
  });
  again->setAccessibleName(QStringLiteral("Try again"));
  l->addWidget(again);
  l->addStretch(1);
  QWidget* note = tn::desk::Note(text, "bad");
  note->setAccessibleName(text);
  auto* page = new TnPage({note, row});
  page->setObjectName(QStringLiteral("tnAccountUnavailable"));
  return page;
}

}  // namespace

// Builds the table in the order of routeInfos(). The tests below run one after another and a later
// match overwrites an earlier builder, so their order matters wherever two can apply to one entry.
std::vector<ScreenDef> screens(const AppController& app) {
  std::vector<ScreenDef> out;
  for (const RouteInfo& r : routeInfos()) {
    // The last value marks the routes that need an account: console and module ones. Desk and firm
    // routes skip those checks in buildRoutePage().
    ScreenDef d{r.id, r.title, r.icon, {}, r.kind == RouteKind::console || r.kind == RouteKind::module};
    if (r.kind == RouteKind::desk && r.id != "charts") d.builder = deskScreen;
    if (r.id == "charts") d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::ChartsScreen(ctx); };
    if (r.id == "keys") d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::KeysScreen(ctx); };
    if (r.id == "audit") d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::AuditScreen(ctx); };
    if (r.id == "jobs") d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::JobsScreen(ctx); };
    if (r.id == "data") d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::DataScreen(ctx); };
    if (r.id == "team") d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::TeamScreen(ctx); };
    if (r.id == "usage") d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::UsageScreen(ctx); };
    if (r.id.empty()) d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::OverviewScreen(ctx); };
    // Console: the Modules grid and the page of every module route.
    if (r.id == "modules") d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::ModulesScreen(ctx); };
    // Chosen by kind rather than id, so a module that newly appears in the catalogue gets its page
    // without a change here.
    if (r.kind == RouteKind::module)
      d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::ModuleScreen(ctx); };
    if (r.id == "certificates")
      d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::console::CertificatesScreen(ctx); };
    // The internal desk: one page frame for every desk route but research.
    if (r.kind == RouteKind::firm && r.id != "fd-research")
      d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::fenwold::FenwoldDeskScreen(ctx.route, ctx.app); };
    if (r.id == "fd-research") d.builder = [](ScreenContext& ctx) -> QWidget* { return new tn::fenwold::ResearchScreen(ctx.app); };
    out.push_back(std::move(d));
  }
  (void)app;
  return out;
}

QWidget* placeholderPage(const QString& eyebrow, const QString& title) {
  auto* header = new TnPageHeader({.title = title, .eyebrow = eyebrow});
  auto* page = new TnPage({header, new TnEmpty(QStringLiteral("This screen is not part of this build yet."))});
  page->setObjectName(QStringLiteral("tnPlaceholder"));
  page->setAccessibleName(title);
  return page;
}

// Settles the route first, then access, then the account, then the builder. A route without a
// builder ends at the placeholder page.
QWidget* buildRoutePage(ScreenContext& ctx) {
  // The table must stay alive to the end of the function, since def points into it.
  const std::vector<ScreenDef> table = screens(ctx.app);
  const ScreenDef* def = nullptr;
  for (const ScreenDef& d : table)
    if (d.id == ctx.route) def = &d;
  if (def == nullptr) return new DeskScreen(ctx);  // the unknown-route rule
  if (def->console) {
    if (ctx.app.access() != Access::console) return consoleNeedsAccount(ctx);
    // me() is empty both while loading and after a failure, so the error is tested first; the
    // other way round a failed load would show the loading line for good.
    if (!ctx.app.me() && ctx.app.signIn().accountError()) return accountUnavailable(ctx);
    if (!ctx.app.me()) {
      auto* page = new TnPage({new TnLoading(QStringLiteral("Loading your account"))});
      page->setObjectName(QStringLiteral("tnLoadingAccount"));
      return page;
    }
  }
  if (def->builder) return def->builder(ctx);
  const auto info = routeInfo(def->id);
  return placeholderPage(groupOf(ctx.app, def->id, info ? info->kind : RouteKind::desk), def->title);
}


}  // namespace tn::app
