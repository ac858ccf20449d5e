// What the surface screen fits and draws, without widgets: the out-of-the-money expiries of one underlying
// (equal times merged, so the studio's market always has distinct times), the studio's market, the fit
// key, the export table and the dealer gamma by strike.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/studio/model/market.h"
#include "tn_core/models.h"
#include "tn_data/parquet/writer.h"
#include "tn_engine/records.h"

namespace tn::desk {

struct SurfaceExpiry {
  std::string key;
  double T = 0;
  std::vector<double> k, iv;
};

// Ascending by T; quotes with a bid of zero left out; groups of fewer than 5 quotes dropped; groups of equal
// mean T merged into the first.
std::vector<SurfaceExpiry> surfaceSlices(const Dataset& dataset, std::string_view symbol);
studio::Market surfaceMarket(const Dataset& dataset, std::string_view symbol, const std::vector<SurfaceExpiry>& e);
std::string surfaceFitKey(const Dataset& dataset, std::string_view symbol);

struct SurfaceFit {
  SviResult svi;
  SsviFit ssvi;
  double elapsedMs = 0;
};
struct SurfaceTable {
  std::string stem;
  std::vector<std::string> header;
  std::vector<std::vector<PqIn>> rows;
};
SurfaceTable surfaceExport(std::string_view symbol, bool ssvi, const std::vector<SurfaceExpiry>& e, const SurfaceFit& f);

struct StrikeGamma {
  std::vector<double> strikes, sums;
  double net = 0;
  std::optional<double> zeroGamma;  // the last strike where the running sum crosses 0
  std::optional<double> lastSpot;   // of the last contributing quote
};
StrikeGamma strikeGamma(const Dataset& dataset, std::string_view symbol);

}  // namespace tn::desk
