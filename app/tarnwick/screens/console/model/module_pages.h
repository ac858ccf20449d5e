// Which page a module route shows, and how the Modules grid fits its cards to a width.
#pragma once

#include <string_view>

namespace tn::console {

// The page kind of a module slug; the comparison is exact, so every "module/..." slug lists its routes.
enum class ModulePage { greeks, pricer, surface, history, certificates, workbench, routes };
ModulePage modulePageOf(std::string_view slug);

struct ModuleGrid {
  int columns;
  int cardWidth;
};
// Cards of at least 300 units, 8 units apart; one column as wide as the window below 300.
ModuleGrid moduleGrid(int width);

}  // namespace tn::console
