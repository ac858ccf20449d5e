/*
 * Joins a structure's legs into one line in list order; only the sign of a side shows, so 2 and 1
 * both give a plus.
 */
#include "fenwold_desk/model/book_view.h"

#include "fenwold_desk/model/desk_format.h"

namespace tn::fenwold {

std::string legsText(const Json& structure) {
  std::string out;
  for (const Json& leg : jList(structure, "legs")) {
    const Json& l = obj(leg);
    const double side = num(jFind(l, "side")).value_or(1);
    if (!out.empty()) out += ' ';
    out += (side > 0 ? "+" : "-") + deskText(jFind(l, "symbol"));
  }
  return out;
}

}  // namespace tn::fenwold
