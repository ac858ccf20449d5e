// The console surface builder's rules without widgets: the out-of-the-money quotes of one underlying per
// expiry, the request both fits share, the fit built from the two answers, the SVI and SSVI total variances,
// and the figures, tables and export of a fit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/console/model/chain.h"
#include "screens/console/model/result.h"
#include "tn_core/json.h"

namespace tn::console {

struct SurfaceExpiry {
  std::string label;
  double meanT = 0;
  std::vector<double> k, iv;  // k = ln(K/F) ascending
};

struct SurfaceFit {
  std::vector<SurfaceExpiry> exps;  // ascending by meanT
  Json sviFits = Json::array();     // one map per expiry
  Json ssviFit = Json::object();
  std::vector<double> theta;
  Json violations;
  double computeMs = 0;
};

// Expiries of the underlying with at least 5 out-of-the-money quotes (calls at K ≥ F, puts at K < F, finite iv
// > 0, finite k), ascending by mean T. Throws the "Not enough out-of-the-money quotes" text when none is left.
std::vector<SurfaceExpiry> surfaceExpiries(const ResultsTable& t, const std::string& underlying);
Json surfaceRequest(const std::vector<SurfaceExpiry>& exps);
// Throws "The SSVI answer has a θ that is not a number." for such an entry.
SurfaceFit surfaceFit(std::vector<SurfaceExpiry> exps, const Json& svi, const Json& ssvi);

double sviW(const Json& fit, double k);  // a missing parameter counts 0
// None when eta, gamma or rho is not a number.
std::optional<double> ssviW(const Json& fit, double theta, double k);
double ivFromW(double w, double T);  // √(max(w, 0) / T); NaN stays NaN
// The shown model's implied volatility of expiry j at k.
double modelIv(const SurfaceFit& f, bool ssvi, std::size_t j, double k);
bool ssviDrawable(const SurfaceFit& f);

StatsBlock surfaceFigures(const SurfaceFit& f, bool ssvi);
std::vector<TableBlock> surfaceTables(const SurfaceFit& f, bool ssvi);
std::string surfaceExport(const SurfaceFit& f, bool ssvi);  // JSON indented by two

}  // namespace tn::console
