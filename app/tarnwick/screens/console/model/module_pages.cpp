/*
 * Picks the page kind for a module slug, with the route list as the fallback for unknown slugs,
 * and computes the card grid for a window width.
 */
#include "module_pages.h"

#include <algorithm>
#include <array>

namespace tn::console {

ModulePage modulePageOf(std::string_view slug) {
  if (slug == "greeks") return ModulePage::greeks;
  if (slug == "pricer") return ModulePage::pricer;
  if (slug == "surface") return ModulePage::surface;
  if (slug == "history") return ModulePage::history;
  if (slug == "certificates") return ModulePage::certificates;
  static constexpr std::array<std::string_view, 11> benches = {"iv",       "american", "exercise",   "surrogates",
                                                               "calibration", "exposure", "tvi",   "events",
                                                               "indicators", "scanner", "replay"};
  for (std::string_view b : benches)
    if (slug == b) return ModulePage::workbench;
  return ModulePage::routes;
}

// Width 1000 gives 3 columns with two gaps, so cards of (1000 - 16) / 3 = 328; a negative width
// gives one column of 0.
ModuleGrid moduleGrid(int width) {
  const int w = std::max(0, width);
  const int columns = std::max(1, w / 300);
  return {columns, std::max(0, (w - (columns - 1) * 8) / columns)};
}

}  // namespace tn::console
