/*
 * Turns the quotes of one underlying into out-of-the-money smiles per expiry, builds the fit
 * request from them, and evaluates and tabulates the SVI and SSVI answers. Control runs from
 * surfaceExpiries through surfaceRequest to surfaceFit, and the later functions read the
 * SurfaceFit it returns. Answers are joined to expiries purely by position, so surfaceFit must get
 * the same list in the same order as the request.
 */
#include "screens/console/model/surface_math.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "screens/console/model/helpers.h"
#include "tn_core/format.h"

namespace tn::console {

namespace {

// Missing or non-numeric members read as 0, so an empty SVI fit evaluates to zero variance instead
// of failing; numOpt is for callers that must tell absence apart.
double num(const Json& m, const char* k) {
  const Json* v = jFind(m, k);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

std::optional<double> numOpt(const Json& m, const char* k) {
  const Json* v = jFind(m, k);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

}  // namespace

std::vector<SurfaceExpiry> surfaceExpiries(const ResultsTable& t, const std::string& underlying) {
  std::vector<SurfaceExpiry> out;
  for (const UnderlyingGroup& u : groupChain(t)) {
    if (u.underlying != underlying) continue;
    std::vector<const ChainGroup*> groups;
    for (const ChainGroup& g : u.expiries) groups.push_back(&g);
    std::stable_sort(groups.begin(), groups.end(), [](auto* a, auto* b) { return a->expiry < b->expiry; });
    for (const ChainGroup* g : groups) {
      struct P {
        double k, iv, T;
      };
      std::vector<P> pts;
      for (std::size_t r : g->rows) {
        const double iv = num0(t, r, "iv");
        if (!std::isfinite(iv) || iv <= 0) continue;
        const double S = num0(t, r, "S"), K = num0(t, r, "K"), T = num0(t, r, "T"), rr = num0(t, r, "r"), q = num0(t, r, "q");
        // With S = 100, r = 0.05, q = 0.01 and T = 0.5 the forward is 100·exp(0.02), about 102.02.
        const double F = S * std::exp((rr - q) * T);
        if (!std::isfinite(F)) continue;  // neither K ≥ F nor K < F holds
        const bool call = isCall(t, r);
        // Keeps calls at or above the forward and puts below it: with F = 102.02, strike 100 comes
        // from the put and 105 from the call. The negated comparisons also drop a NaN strike.
        if (call ? !(K >= F) : !(K < F)) continue;
        const double k = std::log(K / F);
        if (!std::isfinite(k)) continue;  // no request carries a NaN or an infinity
        pts.push_back({k, iv, T});
      }
      std::stable_sort(pts.begin(), pts.end(), [](const P& a, const P& b) { return a.k < b.k; });
      // A thin expiry is dropped whole and silently; the throw below fires only when no expiry is
      // left.
      if (pts.size() < 5) continue;
      SurfaceExpiry e;
      e.label = g->expiry;
      double sum = 0;
      for (const P& p : pts) {
        e.k.push_back(p.k);
        e.iv.push_back(p.iv);
        sum += p.T;
      }
      // Rows may differ in T, and each k used its own row's T, but the fit takes a single maturity
      // per expiry.
      e.meanT = sum / static_cast<double>(pts.size());
      out.push_back(std::move(e));
    }
  }
  if (out.empty()) throw std::runtime_error("Not enough out-of-the-money quotes (at least 5 per expiry) to fit a surface.");
  // Time order, which label order need not match, fixes the index that fits and θ are matched by.
  std::stable_sort(out.begin(), out.end(), [](const SurfaceExpiry& a, const SurfaceExpiry& b) { return a.meanT < b.meanT; });
  return out;
}

Json surfaceRequest(const std::vector<SurfaceExpiry>& exps) {
  Json list = Json::array();
  for (const SurfaceExpiry& e : exps) list.push_back(Json{{"k", e.k}, {"iv", e.iv}, {"T", e.meanT}});
  return Json{{"expiries", list}};
}

SurfaceFit surfaceFit(std::vector<SurfaceExpiry> exps, const Json& svi, const Json& ssvi) {
  SurfaceFit f;
  f.exps = std::move(exps);
  // A static null lets member return a reference for an absent key without it dangling.
  static const Json none;
  auto member = [](const Json& m, const char* k) -> const Json& { return jFind(m, k) ? *jFind(m, k) : none; };
  const Json& fits = arr(member(svi, "fits"));
  // Padding with empty objects keeps sviFits as long as exps, which modelIv and surfaceTables rely
  // on when indexing.
  for (std::size_t i = 0; i < f.exps.size(); ++i) f.sviFits.push_back(i < fits.size() ? obj(fits[i]) : Json::object());
  f.ssviFit = obj(member(ssvi, "fit"));
  for (const Json& v : arr(member(ssvi, "theta"))) {
    // Skipping a bad entry would shift every later θ onto the wrong expiry, so the whole answer is
    // rejected.
    if (!v.is_number()) throw std::runtime_error("The SSVI answer has a θ that is not a number.");
    f.theta.push_back(v.get<double>());
  }
  if (const Json* v = jFind(svi, "calendar_violations_on_grid")) f.violations = *v;
  f.computeMs = num(svi, "compute_ms") + num(ssvi, "compute_ms");
  return f;
}

double sviW(const Json& fit, double k) {
  const double a = num(fit, "a"), b = num(fit, "b"), rho = num(fit, "rho"), m = num(fit, "m"), s = num(fit, "s");
  return a + b * (rho * (k - m) + std::sqrt((k - m) * (k - m) + s * s));
}

std::optional<double> ssviW(const Json& fit, double theta, double k) {
  const auto eta = numOpt(fit, "eta"), gamma = numOpt(fit, "gamma"), rho = numOpt(fit, "rho");
  if (!eta || !gamma || !rho) return std::nullopt;
  const double phi = *eta / (std::pow(theta, *gamma) * std::pow(1 + theta, 1 - *gamma));
  // At k = 0 the root is 1, so the result is θ itself, the at-the-money total variance.
  return theta / 2 * (1 + *rho * phi * k + std::sqrt((phi * k + *rho) * (phi * k + *rho) + 1 - *rho * *rho));
}

double ivFromW(double w, double T) {
  if (std::isnan(w)) return w;
  // Negative variance is floored to zero volatility; w = 0.04 with T = 0.25 gives 0.4.
  return std::sqrt(std::max(w, 0.0) / T);
}

// The θ and k here are only a probe: the outcome depends solely on eta, gamma and rho being
// numbers.
bool ssviDrawable(const SurfaceFit& f) { return ssviW(f.ssviFit, 0.04, 0).has_value(); }

double modelIv(const SurfaceFit& f, bool ssvi, std::size_t j, double k) {
  if (j >= f.exps.size()) return NAN;
  const double T = f.exps[j].meanT;
  if (!ssvi) return ivFromW(sviW(f.sviFits[j], k), T);
  // The answer may hold fewer θ than there are expiries; those without one evaluate to NaN.
  if (j >= f.theta.size()) return NAN;
  const auto w = ssviW(f.ssviFit, f.theta[j], k);
  return w ? ivFromW(*w, T) : NAN;
}

StatsBlock surfaceFigures(const SurfaceFit& f, bool ssvi) {
  std::size_t points = 0;
  for (const SurfaceExpiry& e : f.exps) points += e.k.size();
  double rmse = 0;
  if (ssvi) {
    rmse = num(f.ssviFit, "rmse");
  } else {
    for (const Json& fit : f.sviFits) rmse += num(fit, "rmse");
    // A plain mean over expiries, not weighted by quote count: 0.002 and 0.004 give 0.003.
    rmse = f.sviFits.empty() ? 0 : rmse / static_cast<double>(f.sviFits.size());
  }
  StatsBlock s;
  s.items = {{"Expiries fitted", std::to_string(f.exps.size())},
             {"Quotes used", tnInt(FmtValue(static_cast<double>(points)))},
             {"RMSE (vol)", tnPct(FmtValue(rmse), 3)}};
  if (ssvi)
    s.items.push_back({"Arbitrage", "Free by construction"});
  else
    s.items.push_back({"Calendar crossings (SVI)", f.violations.is_null() ? "" : textForm(f.violations)});
  s.items.push_back({"Fit time", tnNum(FmtValue(f.computeMs), 1) + " ms"});
  return s;
}

std::vector<TableBlock> surfaceTables(const SurfaceFit& f, bool ssvi) {
  // Absent parameters become null cells here, not the 0 that num would give.
  auto val = [](const Json& m, const char* k) { return jFind(m, k) ? *jFind(m, k) : Json(); };
  if (!ssvi) {
    TableBlock t;
    t.columns = {"Expiry", "T", "a", "b", "ρ", "m", "σ", "RMSE"};
    for (std::size_t j = 0; j < f.exps.size(); ++j) {
      const Json& fit = f.sviFits[j];
      t.rows.push_back({Json(f.exps[j].label), Json(f.exps[j].meanT), val(fit, "a"), val(fit, "b"), val(fit, "rho"),
                        val(fit, "m"), val(fit, "s"), val(fit, "rmse")});
    }
    return {t};
  }
  TableBlock params;
  params.columns = {"ρ", "η", "γ", "RMSE"};
  params.rows.push_back({val(f.ssviFit, "rho"), val(f.ssviFit, "eta"), val(f.ssviFit, "gamma"), val(f.ssviFit, "rmse")});
  TableBlock per;
  per.columns = {"Expiry", "T", "θ (ATM total variance)", "ATM vol"};
  for (std::size_t j = 0; j < f.exps.size(); ++j) {
    const double th = j < f.theta.size() ? f.theta[j] : NAN;
    // A missing θ is NaN, which carries through the root and ends as a blank cell; θ = 0.04 at T =
    // 0.25 shows 40 percent.
    const double vol = std::sqrt(th / f.exps[j].meanT) * 100;
    per.rows.push_back({Json(f.exps[j].label), Json(f.exps[j].meanT), j < f.theta.size() ? Json(th) : Json(),
                        Json(std::isfinite(vol) ? tnFixed(vol, 3) + "%" : std::string())});
  }
  return {params, per};
}

std::string surfaceExport(const SurfaceFit& f, bool ssvi) {
  Json exps = Json::array();
  for (const SurfaceExpiry& e : f.exps) exps.push_back(Json{{"expiry", e.label}, {"T", e.meanT}});
  Json out = Json::object();
  // Only this field depends on the chosen model; both fits are exported either way.
  out["model"] = ssvi ? "ssvi" : "svi";
  out["expiries"] = exps;
  out["svi"] = f.sviFits;
  out["ssvi"] = f.ssviFit;
  out["theta"] = f.theta;
  return out.dump(2);
}

}  // namespace tn::console
