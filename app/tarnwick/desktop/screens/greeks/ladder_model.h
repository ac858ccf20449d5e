// What the Greeks screen's ladder shows, computed from the dataset without widgets: the chosen underlying
// and expiry, the rows and strikes, the columns of a set, and every cell's text and tint. Also the 55
// partials of an engine answer as the screen's columns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tn_core/models.h"
#include "tn_engine/records.h"

namespace tn::desk {

// The full set as the screen keeps it: per key "d_" + five digits over (S, σ, r, q, t), the values by
// dataset row; the columns (key, heading) sorted by total order.
struct PartialColumns {
  std::map<std::string, std::map<std::size_t, double>> values;
  std::vector<std::pair<std::string, std::string>> columns;
};
// rows: the dataset index of each quote of the request, in request order. Time-odd partials are negated.
// Throws std::invalid_argument when the answer's shape does not match the request.
PartialColumns partialColumns(const Partials& answer, const std::vector<std::size_t>& rows);
// The rows whose "iv" is finite and above 0, in index order.
std::vector<std::size_t> rowsWithIv(const Dataset& dataset);

struct LadderModel {
  enum class Side { call, strike, put };
  struct Header {
    std::string text;  // upper case
    Side side;
  };
  struct Cell {
    std::string text;
    bool tint = false;   // in the money (drawn also where no contract is)
    bool atm = false;    // the strike cell within 1e-9 of S
  };

  std::string underlying, expiry;
  std::vector<std::size_t> rows;  // ladder rows in dataset order
  std::vector<double> strikes;    // ascending, distinct, finite
  std::map<std::pair<bool, double>, std::size_t> bySide;  // (call, strike) → row, the last wins
  double spot = kNaN;
  std::vector<std::pair<std::string, std::string>> columns;  // (key, heading) of the set
  std::vector<Header> header;
  std::vector<std::vector<Cell>> cells;  // one line per strike

  // sides: "both", "calls", "puts". partials: the full set's columns (used only for set "full").
  static LadderModel build(const Dataset& dataset, std::optional<std::string> underlying,
                           std::optional<std::string> expiry, std::string_view set, std::string_view sides,
                           const PartialColumns* partials);
};

}  // namespace tn::desk
