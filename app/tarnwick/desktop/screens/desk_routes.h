// The desk routes this library serves: "desk-greeks", "desk-pricer" and "desk-surface". The exposure views
// ("strike-plot", "pressure") are centre tabs of the workspace.
#pragma once

#include <string>

class QWidget;

namespace tn::desk {

class AppState;

// The screen of a route, or nullptr for a route served elsewhere.
QWidget* analysisScreen(const std::string& route, AppState& desk);

}  // namespace tn::desk
