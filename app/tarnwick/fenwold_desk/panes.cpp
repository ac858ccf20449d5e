/*
 * Picks the pane builder by comparing the route id exactly with one name after another, and hands
 * the caller's env to that builder unchanged.
 */
#include "fenwold_desk/panes.h"

namespace tn::fenwold {

QWidget* paneFor(const std::string& route, const PaneEnv& env) {
  if (route == "fd-positions") return positionsPane(env);
  if (route == "fd-fills") return fillsPane(env);
  if (route == "fd-strategy") return strategyPane(env);
  if (route == "fd-data") return dataPane(env);
  if (route == "fd-futures") return futuresPane(env);
  if (route == "fd-analytics") return analyticsPane(env);
  if (route == "fd-alerts") return alertsPane(env);
  return pnlPane(env);
}

}  // namespace tn::fenwold
