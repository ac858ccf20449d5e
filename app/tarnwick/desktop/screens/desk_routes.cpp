/*
 * Maps a route name, matched exactly, to a new screen. Each call builds a fresh widget without a
 * parent, so the caller has to take ownership of it.
 */
#include "desktop/screens/desk_routes.h"

#include "desktop/app/state.h"
#include "desktop/screens/greeks/greeks_screen.h"
#include "desktop/screens/indicators/indicators_screen.h"
#include "desktop/screens/pricer/pricer_screen.h"
#include "desktop/screens/surface/surface_screen.h"

namespace tn::desk {

QWidget* analysisScreen(const std::string& route, AppState&) {
  if (route == "desk-greeks") return new GreeksScreen;
  if (route == "desk-pricer") return new PricerScreen;
  if (route == "desk-surface") return new SurfaceScreen;
  if (route == "desk-indicators") return new IndicatorsScreen;
  return nullptr;
}

}  // namespace tn::desk
