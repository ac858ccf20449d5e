// The route table: every route's title, icon and builder, and the pages the router shows for a route
// (the access rules and the placeholder of a screen that is not built yet).
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/screen_context.h"

namespace tn::app {

using ScreenBuilder = std::function<QWidget*(ScreenContext&)>;
struct ScreenDef {
  std::string id;
  QString title;
  QString icon;
  ScreenBuilder builder;  // empty: the placeholder page
  bool console;
};

// In table order, the module entries of tnModules() included.
std::vector<ScreenDef> screens(const AppController& app);

// A titled page saying the screen is not part of this build yet.
QWidget* placeholderPage(const QString& eyebrow, const QString& title);
// The page of ctx.route: the route's screen, or what the access rules show instead.
QWidget* buildRoutePage(ScreenContext& ctx);

}  // namespace tn::app
