/*
 * Keeps one page widget for the current route and swaps it when its key changes. sync() compares
 * route, parameters and account state with those of the last build; on a difference it destroys
 * the old page, gets another from buildRoutePage() and puts it in the layout. A builder that
 * throws a std::exception leaves a placeholder page instead.
 */
#include "app/router.h"

#include <QVBoxLayout>

#include "app/controller.h"
#include "app/logging.h"
#include "app/routes.h"
#include "app/sign_in_seam.h"
#include "app/screens.h"
#include "desktop/app/state.h"

namespace tn::app {

Router::Router(AppController& app, QWidget* parent) : QWidget(parent), app_(app) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
}

void Router::forget() { built_.reset(); }

std::string Router::accountState() const {
  const auto info = routeInfo(app_.route());
  if (!info || (info->kind != RouteKind::console && info->kind != RouteKind::module)) return {};
  if (app_.me()) return {};
  if (auto error = app_.signIn().accountError()) return "failed " + *error;
  return "loading";
}

bool Router::sync() {
  const std::string account = accountState();
  if (built_ && built_->first == app_.route() && built_->second == app_.params() && builtAccount_ == account)
    return false;
  // Recorded before the build, so a page that failed to build is tried again only after the key
  // changes or forget() is called.
  built_ = std::make_pair(app_.route(), app_.params());
  builtAccount_ = account;
  delete page_;
  page_ = nullptr;
  ScreenContext ctx{app_, app_.desk(), app_.platform(), app_.config(), app_.route(), app_.params()};
  try {
    page_ = buildRoutePage(ctx);
  } catch (const std::exception& e) {
    qCWarning(lcApp, "The page of a route could not be built (%s).", e.what());
    page_ = placeholderPage(QString(), QStringLiteral("This screen could not be shown."));
  }
  layout()->addWidget(page_);
  qCInfo(lcRoute, "route \"%s\"", app_.route().c_str());
  return true;
}

}  // namespace tn::app
