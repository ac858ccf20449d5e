// The application's root window offscreen at 1440 × 900 in the dark theme, over a controller that has
// started: what the benchmarks of whole screens drive. The caller sets the environment (home, offline mode,
// the engine's path) first.
#pragma once

#include "app/controller.h"
#include "app/root.h"
#include "tn_design_system/tokens.h"

namespace tn::bench {

struct OffscreenDesk {
  explicit OffscreenDesk(PlatformServices& services) : app(services, app::AppConfig::builtIn()), root(app) {
    TnTokens::setOverride(&root, &TnTokens::darkSet());
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.resize(1440, 900);
    root.show();
    app.start();
  }
  app::AppController app;
  app::TarnwickApp root;
};

}  // namespace tn::bench
