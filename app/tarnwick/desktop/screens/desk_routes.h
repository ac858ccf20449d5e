// The desk routes this library serves: "desk-greeks", "desk-pricer", "desk-surface" and the exposure views "strike-plot" and "pressure"
// (over the current dataset's first underlying; the workspace shows the same views as centre tabs).
#pragma once

#include <string>

class QWidget;

namespace tn::desk {

class AppState;

// The screen of a route, or nullptr for a route served elsewhere.
QWidget* analysisScreen(const std::string& route, AppState& desk);

}  // namespace tn::desk
