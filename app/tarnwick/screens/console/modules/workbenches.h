// The module pages that are request workbenches: their titles, tabs, hints and renderers.
#pragma once

#include <string_view>

namespace tn::app {
class AppController;
}

namespace tn::console {

class WorkbenchPage;

WorkbenchPage* ivSolver(app::AppController& app);
WorkbenchPage* american(app::AppController& app);
WorkbenchPage* exercise(app::AppController& app);
WorkbenchPage* surrogates(app::AppController& app);
WorkbenchPage* calibration(app::AppController& app);
WorkbenchPage* exposure(app::AppController& app);
WorkbenchPage* tvi(app::AppController& app);
WorkbenchPage* events(app::AppController& app);
WorkbenchPage* indicators(app::AppController& app);
WorkbenchPage* scanner(app::AppController& app);
WorkbenchPage* replay(app::AppController& app);

// The workbench of a module slug, or nullptr when the slug has none built here.
WorkbenchPage* workbenchFor(app::AppController& app, std::string_view slug);

}  // namespace tn::console
