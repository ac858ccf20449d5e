// What a screen builder gets: the controller, the desk state, the platform services, the settings and the
// route it was built for.
#pragma once

#include <string>

#include "app/config.h"
#include "app/start_options.h"
#include "tn/platform.h"

namespace tn::desk {
class AppState;
}

namespace tn::app {

class AppController;

struct ScreenContext {
  AppController& app;
  tn::desk::AppState& desk;
  PlatformServices& platform;
  const AppConfig& config;
  std::string route;
  Params params;
};

}  // namespace tn::app
