/*
 * Hosts the desk screens and decides from the route and the desk state which one can be shown. The
 * constructor subscribes to the desk and starts it; rebuild then asks viewFor for the view and
 * swaps the inner widget when that view changes. buildInner turns the view, and for a working
 * screen the route, into a widget.
 */
#include "screens/desk/desk_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/go.h"
#include "app/routes.h"
#include "app/screens.h"
#include "app/stacks.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/screens/about/about_screen.h"
#include "desktop/screens/data/data_screen.h"
#include "desktop/screens/desk_routes.h"
#include "desktop/screens/history/history_screen.h"
#include "desktop/screens/jobs/jobs_screen.h"
#include "desktop/screens/workspace/workspace_screen.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/page.h"

namespace tn::app {

namespace {

// These routes skip the state checks in viewFor and carry the group title "Data and jobs" on a
// placeholder.
bool alwaysShown(const std::string& r) {
  return r == "desk-data" || r == "desk-history" || r == "desk-jobs" || r == "desk-about";
}

}  // namespace

// The subscription is made before the start, and the last call builds a first view from whatever
// state the desk has by then.
DeskScreen::DeskScreen(ScreenContext ctx, QWidget* parent) : QWidget(parent), ctx_(std::move(ctx)) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  subscribeRebuild(&ctx_.desk, this);
  // The future is dropped because the outcome is read from the desk itself, through startError()
  // and engine().
  QFuture<void> start = ctx_.app.startDesk();
  (void)start;
  rebuild();
}

// The order of the tests matters: a start error wins over a missing engine, which would otherwise
// show as an endless spinner.
DeskScreen::View DeskScreen::viewFor(const std::string& route, const tn::desk::AppState& desk) {
  if (alwaysShown(route)) return View::screen;
  if (desk.startError()) return View::failed;
  if (desk.engine() == nullptr) return View::spinner;
  // Indicators need the engine but no open data, so this test sits between the two.
  if (route == "desk-indicators") return View::screen;
  const auto ds = desk.current();
  // A dataset without series counts as no data.
  if (ds == nullptr || ds->series().empty()) return View::noData;
  return View::screen;
}

void DeskScreen::rebuild() {
  const View v = viewFor(ctx_.route, ctx_.desk);
  // built_ lets the first call through, since view_ already starts as spinner. A failure is built
  // again each time because its text comes from the desk and may differ.
  if (built_ && v == view_ && v != View::failed) return;
  view_ = v;
  built_ = true;
  // On the first call inner_ is null and the delete does nothing; later it also takes the old
  // widget out of the layout.
  delete inner_;
  inner_ = buildInner();
  layout()->addWidget(inner_);
}

QWidget* DeskScreen::buildInner() {
  switch (view_) {
    case View::spinner:
      return centred(new TnSpinner({.size = 16}));
    case View::failed:
      return new TnPage(
          {tn::desk::Note(QString::fromStdString("The engine could not start: " + *ctx_.desk.startError()), "bad")});
    case View::noData: {
      tn::desk::AppState* desk = &ctx_.desk;
      auto* buttons = new QWidget;
      auto* bl = new QHBoxLayout(buttons);
      bl->setContentsMargins(0, 0, 0, 0);
      bl->setSpacing(8);
      bl->addWidget(tn::desk::Btn(QStringLiteral("Open the synthetic sample"), [desk] { desk->openDemo(); }, true));
      // The guarded pointer turns null with the screen, so a late click does nothing.
      QPointer<DeskScreen> self(this);
      bl->addWidget(tn::desk::Btn(QStringLiteral("Go to Data"), [self] {
        if (self) Shell::go(self, "Data");
      }));
      bl->addStretch(1);
      auto* column = new QWidget;
      auto* cl = new QVBoxLayout(column);
      cl->setContentsMargins(0, 0, 0, 0);
      cl->setSpacing(12);
      cl->addWidget(tn::desk::Note(QStringLiteral("Open data first: a sample, a file, or your Alpaca or IBKR feed."), ""));
      cl->addWidget(buttons);
      return new TnPage({column});
    }
    case View::screen:
      break;
  }
  const std::string& r = ctx_.route;
  if (r == "desk-jobs") return new tn::desk::JobsScreen(ctx_);
  if (r == "workspace") return new tn::workspace::WorkspaceScreen(ctx_, QStringLiteral("chain"));
  if (r == "strike-plot") return new tn::workspace::WorkspaceScreen(ctx_, QStringLiteral("strike"));
  if (r == "pressure") return new tn::workspace::WorkspaceScreen(ctx_, QStringLiteral("pressure"));
  // A null result means the route is not an analysis one, and the search goes on below.
  if (QWidget* analysis = tn::desk::analysisScreen(r, ctx_.desk)) return analysis;
  if (r == "desk-data") return new tn::desk::DataScreen(ctx_);
  if (r == "desk-about") return new tn::desk::AboutScreen(ctx_);
  if (r == "desk-history") return new tn::desk::HistoryScreen(ctx_);
  const auto info = routeInfo(r);
  // A route without an entry still gets a page, under the general title.
  if (!info) return placeholderPage(QStringLiteral("Data and jobs"), QStringLiteral("Data"));
  const QString group = alwaysShown(r) ? QStringLiteral("Data and jobs") : QStringLiteral("Desk");
  return placeholderPage(group, info->title);
}

}  // namespace tn::app
