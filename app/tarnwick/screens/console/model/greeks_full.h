// The console Greeks page's columns without widgets: the named sets, and the full set of every partial
// derivative to third order from the hosted answer, reordered from the engine's variables (S, σ, T, r, q)
// to the page's (S, σ, r, q, t), with time derivatives of odd order negated.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "screens/console/model/chain.h"
#include "tn_core/json.h"

namespace tn::console {

struct GreekColumn {
  std::string key, label;
  std::optional<std::string> tip;
  int order = 0;
};

// The row keys of a named set ("core", "first", "second", "third"); empty for another key.
const std::vector<std::string>& greekSetKeys(const std::string& set);
std::string greekLabel(const std::string& key);
// The named set's columns that the first row of the chain holds.
std::vector<GreekColumn> namedColumns(const ResultsTable& t, const std::vector<std::size_t>& chain, const std::string& set);

// The rows of the chain with a finite iv above 0.
std::vector<std::size_t> fullSetRows(const ResultsTable& t, const std::vector<std::size_t>& chain);
Json fullSetRequest(const ResultsTable& t, const std::vector<std::size_t>& used);

struct FullSet {
  std::vector<GreekColumn> columns;          // sorted by order; equal orders in the answer's order
  std::vector<std::vector<double>> values;   // [used row][column], NaN where the answer had none
  bool missing = false;                      // a derivative row was missing, not a list or short
};
FullSet fullSetFrom(const Json& answer, std::size_t usedRows);
std::string fullSetCaption(std::size_t usedRows, bool missing);

}  // namespace tn::console
