#include "app/router.h"

#include <QVBoxLayout>

#include "app/controller.h"
#include "app/logging.h"
#include "app/screens.h"
#include "desktop/app/state.h"

namespace tn::app {

Router::Router(AppController& app, QWidget* parent) : QWidget(parent), app_(app) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
}

void Router::forget() { built_.reset(); }

bool Router::sync() {
  if (built_ && built_->first == app_.route() && built_->second == app_.params()) return false;
  built_ = std::make_pair(app_.route(), app_.params());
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
