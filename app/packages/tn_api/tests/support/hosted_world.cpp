/*
 * Registers loopback handlers for the hosted routes on an HttpDouble and answers them from
 * closed-form prices, a small lattice, simple formulas and fixed sample numbers. Apart from the
 * module list, a request passes through serve, which parses the body, calls the route's answerer
 * and stamps the result. Answerers read columns with get, at and lengthOf, so a missing key
 * becomes null, then a default, while a single number stands for a whole column. Implied
 * volatilities come from bisect run over bsPrice or crr, and both history routes share
 * historyField and columnsAnswer. Handlers keep no state between requests, and the one random path
 * is seeded from the request, so equal requests get equal answers.
 */
#include "hosted_world.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "tn_core/modules.h"
#include "tn_core/time.h"

namespace tn::testing {

namespace {

// Strings, booleans and null are not numbers here and give the fallback; a JSON true therefore
// does not read as 1.
double num(const Json& v, double fallback = 0) { return v.is_number() ? v.get<double>() : fallback; }
// Entry i of a list, or the value itself when it is one number.
double at(const Json& v, std::size_t i, double fallback = 0) {
  // An index past the end gives the fallback rather than an error, so columns of unequal length
  // can be read together. A lone number ignores i and so serves every row.
  if (v.is_array()) return i < v.size() ? num(v[i], fallback) : fallback;
  return num(v, fallback);
}
// A lone number has length 0, so a column that sets the row count must be sent as a list, even for
// one row.
std::size_t lengthOf(const Json& v) { return v.is_array() ? v.size() : 0; }
// Returns a reference into m, or to one shared null. Because that null is itself accepted as m,
// lookups can be nested without checks: get(get(b, "params"), "w") is null when "params" is
// missing. The reference is valid only while m is.
const Json& get(const Json& m, const char* k) {
  static const Json none;
  return m.is_object() && m.contains(k) ? m[k] : none;
}

// erfc keeps precision in the far left tail, where 1 + erf would cancel to nearly zero.
double ncdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double npdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI); }
// With r = q = 0 the first price argument acts as a forward and the result is undiscounted; the
// European and history routes call it that way.
double bsPrice(bool call, double S, double K, double T, double r, double q, double s) {
  // Without time or volatility d1 would divide by zero, so the undiscounted intrinsic value is
  // returned: a call with S = 105 and K = 100 gives 5.
  if (T <= 0 || s <= 0) return std::max(0.0, call ? S - K : K - S);
  const double d1 = (std::log(S / K) + (r - q + 0.5 * s * s) * T) / (s * std::sqrt(T)), d2 = d1 - s * std::sqrt(T);
  return call ? S * std::exp(-q * T) * ncdf(d1) - K * std::exp(-r * T) * ncdf(d2)
              : K * std::exp(-r * T) * ncdf(-d2) - S * std::exp(-q * T) * ncdf(-d1);
}
double bsGamma(double S, double K, double T, double r, double q, double s) {
  // Zero for inputs where the logarithm or the division is undefined, so a bad row adds nothing to
  // an exposure sum.
  if (T <= 0 || s <= 0 || S <= 0 || K <= 0) return 0;
  const double d1 = (std::log(S / K) + (r - q + 0.5 * s * s) * T) / (s * std::sqrt(T));
  return std::exp(-q * T) * npdf(d1) / (S * s * std::sqrt(T));
}
// σ by bisection on an increasing price function; null when the price is out of reach.
Json bisect(const std::function<double(double)>& price, double target) {
  // The volatility bracket runs from 0.01% to 500%.
  double lo = 1e-4, hi = 5;
  // The comparisons are negated so that a NaN price or target also ends in null. A target equal to
  // either end value is rejected too, such as an option quoted at bare intrinsic value.
  if (!(target > price(lo)) || !(target < price(hi))) return nullptr;
  // 80 halvings shrink the bracket far below the spacing of doubles, so no tolerance test is
  // needed and the cost is the same for any target that can be reached.
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    (price(mid) < target ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}
// American value on a CRR lattice with cash dividends taken off the spot (escrowed).
double crr(bool call, double S, double K, double T, double r, double s, double divPv, int steps = 150) {
  // Same expiry rule as bsPrice; it also keeps u and d apart, as they would both be 1 at zero
  // volatility and p would divide by zero.
  if (T <= 0 || s <= 0) return std::max(0.0, call ? S - K : K - S);
  const double dt = T / steps, u = std::exp(s * std::sqrt(dt)), d = 1 / u, p = (std::exp(r * dt) - d) / (u - d);
  // The lattice starts from the spot less the dividends' present value, and the exercise values
  // inside it use that reduced spot as well.
  const double disc = std::exp(-r * dt), S0 = S - divPv;
  std::vector<double> v(steps + 1);
  // Payoffs at expiry, where index j counts the up moves.
  for (int j = 0; j <= steps; ++j) {
    const double st = S0 * std::pow(u, j) * std::pow(d, steps - j);
    v[j] = std::max(0.0, call ? st - K : K - st);
  }
  // Steps back from expiry within one array. With j rising, v[j] is overwritten only after its old
  // value was used, and v[j + 1] still holds the later step's value; a falling j would mix two
  // steps.
  for (int n = steps - 1; n >= 0; --n)
    for (int j = 0; j <= n; ++j) {
      const double st = S0 * std::pow(u, j) * std::pow(d, n - j);
      // The larger of the discounted expectation and immediate exercise, which is what makes the
      // value American.
      v[j] = std::max(disc * (p * v[j + 1] + (1 - p) * v[j]), call ? st - K : K - st);
    }
  return v[0];
}
// Each dividend is a pair of time in years and cash amount. Those at or after T are left out, and
// malformed entries are skipped. With r = 0.04 and T = 0.5, a dividend of 1 at 0.25 counts as
// exp(-0.01), about 0.990.
double dividendPv(const Json& divs, double r, double T) {
  double pv = 0;
  if (divs.is_array())
    for (const Json& d : divs)
      if (d.is_array() && d.size() >= 2 && num(d[0]) < T) pv += num(d[1]) * std::exp(-r * num(d[0]));
  return pv;
}
// Lowercase hex with the high four bits of each byte first, 64 characters for the 32-byte digest.
std::string sha256Hex(const std::string& text) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) out += hex[md[i] >> 4], out += hex[md[i] & 15];
  return out;
}

// One option's fields of the history routes: closed-form Black–Scholes–Merton values, the higher-order ones
// by central differences of the closed-form price.
Json historyField(const std::string& f, bool call, double S, double K, double T, double s) {
  // Rates are zero for these fields. The floors keep a downward bump in time or volatility above
  // zero; otherwise bsPrice would switch to intrinsic value in the middle of a difference.
  const auto P = [&](double S1, double T1, double s1) { return bsPrice(call, S1, K, std::max(T1, 1e-6), 0, 0, std::max(s1, 1e-4)); };
  // The spot bump is relative (0.15 at a spot of 150); the bumps for volatility and time are
  // absolute, the latter about 53 minutes of a year.
  const double hS = 1e-3 * S, hs = 1e-3, hT = 1e-4;
  // Differentiates any of the functions below in spot with T and s held fixed, so vanna is vega's
  // spot slope and speed is gamma's.
  const auto dS = [&](auto g) { return (g(S + hS, T, s) - g(S - hS, T, s)) / (2 * hS); };
  const auto delta = [&](double S1, double T1, double s1) { return (P(S1 + hS, T1, s1) - P(S1 - hS, T1, s1)) / (2 * hS); };
  const auto gamma = [&](double S1, double T1, double s1) { return (P(S1 + hS, T1, s1) - 2 * P(S1, T1, s1) + P(S1 - hS, T1, s1)) / (hS * hS); };
  const auto vega = [&](double S1, double T1, double s1) { return (P(S1, T1, s1 + hs) - P(S1, T1, s1 - hs)) / (2 * hs); };
  const double mid = P(S, T, s);
  if (f == "spot") return S;
  if (f == "T") return T;
  if (f == "mid") return mid;
  if (f == "bid") return std::max(0.0, mid * 0.98 - 0.01);
  if (f == "ask") return mid * 1.02 + 0.01;
  if (f == "iv") return s;
  if (f == "dte_days") return T * 365;
  if (f == "delta") return delta(S, T, s);
  if (f == "gamma") return gamma(S, T, s);
  if (f == "vega") return vega(S, T, s);
  // The minus sign turns the slope in time to expiry into change as calendar time passes. The
  // result is per year, and charm and color follow the same convention.
  if (f == "theta") return -(P(S, T + hT, s) - P(S, T - hT, s)) / (2 * hT);
  if (f == "vanna") return dS(vega);
  if (f == "vomma") return (vega(S, T, s + hs) - vega(S, T, s - hs)) / (2 * hs);
  if (f == "charm") return -(delta(S, T + hT, s) - delta(S, T - hT, s)) / (2 * hT);
  if (f == "speed") return dS(gamma);
  if (f == "zomma") return (gamma(S, T, s + hs) - gamma(S, T, s - hs)) / (2 * hs);
  if (f == "color") return -(gamma(S, T + hT, s) - gamma(S, T - hT, s)) / (2 * hT);
  // Three nested volatility differences reach three bumps either way: at s = 0.2 prices are taken
  // from 0.197 to 0.203.
  if (f == "ultima") {
    const auto vomma = [&](double S1, double T1, double s1) { return (vega(S1, T1, s1 + hs) - vega(S1, T1, s1 - hs)) / (2 * hs); };
    return (vomma(S, T, s + hs) - vomma(S, T, s - hs)) / (2 * hs);
  }
  // An unknown field name gives null, so its column still gets one entry per row and stays aligned
  // with the others.
  return nullptr;
}

// Column-wise rows as both history routes answer them.
Json columnsAnswer(const std::vector<std::string>& names, std::map<std::string, Json>& data, std::size_t rows) {
  // The "columns" array records the order of names. The lists are moved out of data, so a caller
  // must read them from the answer afterwards.
  Json cols = Json::array(), out = Json::object();
  for (const std::string& n : names) {
    cols.push_back(n);
    out[n] = std::move(data[n]);
  }
  return Json{{"columns", cols}, {"rows", rows}, {"data", out}};
}

using Answerer = std::function<Json(const Json& request)>;

// Every answer carries its compute time and version, and the digest when a certificate is asked for.
void serve(HttpDouble& http, const std::string& route, Answerer answer) {
  // Route and answerer are captured by value because the handler runs long after serve has
  // returned.
  http.on("/hosted/" + route, [route, answer](const HttpRequest& req) {
    const Json body = req.json();
    // A body that is not an object becomes an empty one, so answerers can rely on get and their
    // defaults.
    Json a = answer(body.is_object() ? body : Json::object());
    // A constant rather than a measured time, which keeps the digest below the same for equal
    // requests.
    a["compute_ms"] = 1.5;
    a["version"] = "0.9.3-loopback";
    // Only a literal true asks for the certificate. The right side is evaluated before the key is
    // added, so the digest covers the answer with its time and version but without the certificate
    // itself.
    if (get(body, "certificate") == Json(true))
      a["certificate"] = Json{{"route", route}, {"result_digest", sha256Hex(a.dump())}};
    return HttpResponse::json(200, a);
  });
}

// Prices rows for three routes. Only K and S set the row count, with a minimum of one, so a
// request made of plain numbers still gets one row.
Json americanAnswer(const Json& b, bool withDelta) {
  const std::size_t n = std::max({lengthOf(get(b, "K")), lengthOf(get(b, "S")), std::size_t(1)});
  Json value = Json::array(), delta = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    // A call is marked by the number 1; a missing entry or a JSON true counts as a put. The other
    // routes that read "is_call" through at follow this rule.
    const bool call = at(get(b, "is_call"), i) == 1;
    const double S = at(get(b, "S"), i), K = at(get(b, "K"), i), T = at(get(b, "T"), i), r = at(get(b, "r"), i);
    // The dividend list is shared by the rows, but its present value depends on each row's own r
    // and T.
    const double s = at(get(b, "sigma"), i, 0.2), pv = dividendPv(get(b, "divs"), r, T);
    value.push_back(crr(call, S, K, T, r, s, pv));
    // Central difference over 0.1% of spot either way, with the dividend value held fixed: at S =
    // 100 it prices 100.1 and 99.9 and divides by 0.2.
    if (withDelta) delta.push_back((crr(call, S * 1.001, K, T, r, s, pv) - crr(call, S * 0.999, K, T, r, s, pv)) / (0.002 * S));
  }
  return Json{{"value", value}, {"delta", delta}};
}

}  // namespace

// Builds the module list with routes in several shapes: plain strings, an object with "path" and
// an object with "route". A reader has to accept all three.
Json hostedModuleList() {
  Json modules = Json::array();
  bool first = true;
  for (const TnModule& m : builtinModules()) {
    Json routes = Json::array();
    for (const std::string& r : m.routes) {
      // The flag spans the modules, so just the very first route of the list is written as an
      // object, even if the first module has no routes.
      if (first) {
        routes.push_back(Json{{"path", r}});
        first = false;
      } else {
        routes.push_back(r);
      }
    }
    modules.push_back(Json{{"slug", m.slug}, {"title", m.title}, {"status", "Live"}, {"routes", routes}});
  }
  modules.push_back(Json{{"slug", "beta-cones"}, {"title", "Vol cones (beta)"}, {"status", "Beta"},
                         {"routes", Json::array({"v1/cones/build", Json{{"route", "v1/cones/info"}}})}});
  Json indicators = Json::array();
  for (const char* n : {"sma", "ema", "wma", "bbands", "rsi", "macd", "stoch", "atr", "adx", "keltner", "donchian", "obv", "vwap"})
    indicators.push_back(n);
  Json builtins = Json::object();
  // "dte" is null here and the other builtin has empty parameters, so a reader meets a parameter
  // without a default as well as none at all.
  builtins["iron_condor"] = Json{{"description", "Sells a 16-delta strangle and buys wings 5 strikes out."},
                                 {"params", Json{{"width", 5}, {"dte", nullptr}}}};
  builtins["short_straddle"] = Json{{"description", "Sells the at-the-money straddle and holds to expiry."},
                                    {"params", Json::object()}};
  return Json{{"modules", modules}, {"indicators", indicators}, {"replay_builtins", builtins}};
}

// The double keeps the handlers, so whatever they use from this function must be captured by
// value.
void addHostedWorld(HttpDouble& http) {
  // Registered directly rather than through serve, so this answer has no compute time, version or
  // certificate.
  http.on("/hosted/v1/modules", [](const HttpRequest&) { return HttpResponse::json(200, hostedModuleList()); });

  // Rows are counted by "price". F is a forward and rates are zero, so prices are taken as
  // undiscounted. An unreachable price gives null in its place, and "n" counts it too.
  serve(http, "v1/iv/european", [](const Json& b) {
    Json sigma = Json::array();
    for (std::size_t i = 0; i < lengthOf(get(b, "price")); ++i) {
      const bool call = at(get(b, "is_call"), i) == 1;
      const double F = at(get(b, "F"), i), K = at(get(b, "K"), i), T = at(get(b, "T"), i);
      sigma.push_back(bisect([&](double s) { return bsPrice(call, F, K, T, 0, 0, s); }, at(get(b, "price"), i)));
    }
    return Json{{"sigma", sigma}, {"n", sigma.size()}};
  });
  // The same lattice numbers as v1/exercise/value, under other names.
  serve(http, "v1/price/american", [](const Json& b) {
    const Json a = americanAnswer(b, true);
    return Json{{"price", a["value"]}, {"greeks", Json{{"delta", a["delta"]}}}, {"n", a["value"].size()}};
  });
  serve(http, "v1/exercise/value", [](const Json& b) { return americanAnswer(b, true); });
  serve(http, "v1/exercise/decision", [](const Json& b) {
    Json a = americanAnswer(b, true);
    Json exercise = Json::array(), should = Json::array(), boundary = Json::array();
    for (std::size_t i = 0; i < a["value"].size(); ++i) {
      const bool call = at(get(b, "is_call"), i) == 1;
      const double S = at(get(b, "S"), i), K = at(get(b, "K"), i);
      const double intrinsic = std::max(0.0, call ? S - K : K - S);
      exercise.push_back(intrinsic);
      // The lattice never lets a node fall below its exercise value, so equality means exercising
      // now is best; the 1e-9 absorbs rounding.
      should.push_back(intrinsic >= a["value"][i].get<double>() - 1e-9);
      // A fixed multiple of the strike, not taken from the lattice: 120 for a call and 80 for a
      // put at K = 100.
      boundary.push_back(call ? K * 1.2 : K * 0.8);
    }
    return Json{{"exercise", exercise}, {"hold", a["value"]}, {"boundary", boundary}, {"value", a["value"]},
                {"delta", a["delta"]}, {"should", should}};
  });
  // Uses 60 lattice steps instead of 150 because a quote can need 82 lattices; that is 1,830 nodes
  // to roll back per lattice instead of 11,325. A price made by the 150-step routes therefore
  // comes back with a slightly different volatility.
  serve(http, "v1/exercise/iv", [](const Json& b) {
    Json sigma = Json::array();
    for (std::size_t i = 0; i < lengthOf(get(b, "price")); ++i) {
      const bool call = at(get(b, "is_call"), i) == 1;
      const double S = at(get(b, "S"), i), K = at(get(b, "K"), i), T = at(get(b, "T"), i), r = at(get(b, "r"), i);
      const double pv = dividendPv(get(b, "divs"), r, T);
      sigma.push_back(bisect([&](double s) { return crr(call, S, K, T, r, s, pv, 60); }, at(get(b, "price"), i)));
    }
    return Json{{"sigma", sigma}};
  });

  // Prices a put with strike 1 and m as its spot, so the price is per unit of strike. The model
  // name does not change the numbers; it is echoed and hashed, giving one stable digest per name.
  serve(http, "v1/surrogate/price", [](const Json& b) {
    const Json& in = get(b, "inputs");
    const std::size_t n = std::max<std::size_t>(lengthOf(get(in, "m")), 1);
    Json price = Json::array(), delta = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
      const double m = at(get(in, "m"), i, 1), T = at(get(in, "T"), i, 0.5), s = at(get(in, "sigma"), i, 0.2);
      const double r = at(get(in, "r"), i, 0.04);
      price.push_back(bsPrice(false, m, 1, T, r, 0, s));
      delta.push_back((bsPrice(false, m * 1.001, 1, T, r, 0, s) - bsPrice(false, m * 0.999, 1, T, r, 0, s)) / (0.002 * m));
    }
    const std::string model = get(b, "model").is_string() ? get(b, "model").get<std::string>() : "american_put";
    return Json{{"price", price}, {"greeks", Json{{"delta", delta}}}, {"model", model}, {"weights_sha256", sha256Hex(model)}};
  });
  // The smile is a fixed quadratic in k: k = 0.1 gives 0.2 - 0.01 + 0.005 = 0.195. "params"
  // affects just the width of the jacobian, which has one row per k and one column per parameter.
  serve(http, "v1/surrogate/iv", [](const Json& b) {
    Json iv = Json::array(), jac = Json::array();
    const std::size_t m = lengthOf(get(b, "params"));
    for (std::size_t i = 0; i < lengthOf(get(b, "k")); ++i) {
      const double k = at(get(b, "k"), i);
      iv.push_back(0.2 - 0.1 * k + 0.5 * k * k);
      Json row = Json::array();
      for (std::size_t j = 0; j < m; ++j) row.push_back(0.01 * static_cast<double>(j + 1) * (1 + k));
      jac.push_back(row);
    }
    const std::string model = get(b, "model").is_string() ? get(b, "model").get<std::string>() : "heston";
    Json a{{"iv", iv}, {"model", model}, {"weights_sha256", sha256Hex(model)}};
    if (get(b, "jacobian") == Json(true)) a["jacobian"] = jac;
    return a;
  });
  // Shared by two calibration routes, each holding its own copy since this local ends with the
  // function.
  const Json info{{"iterations", 14}, {"status", "converged"}, {"solver", Json{{"name", "levenberg-marquardt"}}}};
  // No fit is run: the starting point comes back as the result, or null when "p0" is missing.
  serve(http, "v1/calib/heston", [info](const Json& b) {
    return Json{{"params", get(b, "p0")}, {"n", lengthOf(get(b, "K"))}, {"info", info}};
  });
  // One parameter triple per entry of "T": the caller's starting triple where there is one, else
  // the default.
  serve(http, "v1/calib/sabr", [](const Json& b) {
    Json params = Json::array();
    for (std::size_t i = 0; i < lengthOf(get(b, "T")); ++i)
      params.push_back(lengthOf(get(b, "params0")) > i ? get(b, "params0")[i] : Json::array({0.2, -0.3, 0.8}));
    return Json{{"params", params}, {"n", lengthOf(get(b, "K"))}};
  });
  // The largest slice index plus one sets the number of slices, at least one. Indices 0 and 2 give
  // three slices, so three shared parameters are followed by 0.04, 0.042 and 0.044.
  serve(http, "v1/calib/rbergomi", [info](const Json& b) {
    int slices = 1;
    for (std::size_t i = 0; i < lengthOf(get(b, "slice_idx")); ++i)
      slices = std::max(slices, static_cast<int>(at(get(b, "slice_idx"), i)) + 1);
    Json params = Json::array({0.1, 1.9, -0.9}), names = Json::array({"H", "eta", "rho"});
    for (int s = 0; s < slices; ++s) {
      params.push_back(0.04 + 0.002 * s);
      names.push_back("xi0_" + std::to_string(s));
    }
    Json used = Json::array();
    const std::size_t n = lengthOf(get(b, "k"));
    // The last point is reported as unused, so a reader sees both values once there are two
    // points.
    for (std::size_t i = 0; i < n; ++i) used.push_back(i + 1 < n);
    return Json{{"params", params}, {"names", names}, {"used", used}, {"info", info}};
  });

  serve(http, "v1/gex/exposure", [](const Json& b) {
    const double spot = num(get(b, "spot"), 100);
    const Json& rows = get(b, "rows");
    // Rows with the same strike are added together, and the map's order makes the answer's strikes
    // ascend.
    std::map<double, std::pair<double, double>> byStrike;  // strike -> (calls, puts)
    double total = 0;
    for (std::size_t i = 0; i < lengthOf(get(rows, "strike")); ++i) {
      const double K = at(get(rows, "strike"), i), T = at(get(rows, "T"), i, 0.1), iv = at(get(rows, "iv"), i, 0.2);
      // The two factors of 100 cancel, leaving gamma times open interest times spot squared: 0.02,
      // 10 and 100 give 2,000.
      const double g = bsGamma(spot, K, T, at(get(rows, "r"), i), at(get(rows, "q"), i), iv) * at(get(rows, "oi"), i) *
                       100 * spot * spot / 100;
      // Calls add to exposure and puts subtract. Without the column the rows count as puts.
      const bool call = get(rows, "is_call").is_null() ? false : at(get(rows, "is_call"), i) == 1;
      (call ? byStrike[K].first : byStrike[K].second) += call ? g : -g;
      total += call ? g : -g;
    }
    Json strike = Json::array(), c = Json::array(), p = Json::array(), net = Json::array();
    // Walls are the strikes with the largest call and the most negative put exposure. A tie stays
    // with the lower strike, and a side without exposure reports 0.
    double callWall = 0, putWall = 0, best = 0, worst = 0;
    for (const auto& [k, v] : byStrike) {
      strike.push_back(k), c.push_back(v.first), p.push_back(v.second), net.push_back(v.first + v.second);
      if (v.first > best) best = v.first, callWall = k;
      if (v.second < worst) worst = v.second, putWall = k;
    }
    // The other totals are fixed multiples of GEX and the flip is 98.5% of spot, so they do not
    // respond separately to the rows.
    return Json{{"per_strike", Json{{"strike", strike}, {"GEX_C", c}, {"GEX_P", p}, {"GEX", net}}},
                {"totals", Json{{"GEX", total}, {"DEX", total * 0.01}, {"VEX", total * 0.002}, {"CEX", -total * 0.001}}},
                {"flip", Json{{"flip", spot * 0.985}}},
                {"walls", Json{{"call_wall", callWall}, {"put_wall", putWall}}},
                {"convention", get(b, "convention").is_string() ? get(b, "convention") : Json("dealer_long_calls_short_puts")}};
  });
  // Tries each listed strike as the settlement price and sums what holders would be paid. With
  // strikes 90 and 100, calls 5 and 5 and puts 0 and 10, settling at 90 costs 100 and at 100 costs
  // 50, so the answer is 100. A tie keeps the strike listed first.
  serve(http, "v1/gex/max_pain", [](const Json& b) {
    Json pain = Json::array();
    double best = INFINITY, at0 = 0;
    const std::size_t n = lengthOf(get(b, "K"));
    for (std::size_t i = 0; i < n; ++i) {
      const double s = at(get(b, "K"), i);
      double total = 0;
      for (std::size_t j = 0; j < n; ++j) {
        const double k = at(get(b, "K"), j);
        total += at(get(b, "oi_call"), j) * std::max(0.0, s - k) + at(get(b, "oi_put"), j) * std::max(0.0, k - s);
      }
      pain.push_back(total);
      if (total < best) best = total, at0 = s;
    }
    return Json{{"K", get(b, "K")}, {"pain", pain}, {"max_pain", at0}};
  });
  serve(http, "v1/ivix/strip", [](const Json& b) {
    Json terms = Json::array();
    double tvi = 0;
    // The empty list as alternative makes the loop run over a temporary, which the range-for keeps
    // alive; a missing "terms" gives no passes.
    for (const Json& t : get(b, "terms").is_array() ? get(b, "terms") : Json::array()) {
      const double T = num(get(t, "T"), 0.1), R = num(get(t, "R"));
      const std::size_t n = lengthOf(get(t, "K"));
      double sum = 0;
      // The strike spacing needs a neighbour on both sides, so the end strikes add nothing and
      // fewer than three strikes give zero. For 95, 100 and 105 the one spacing is 5.
      for (std::size_t i = 1; i + 1 < n; ++i) {
        const double K = at(get(t, "K"), i), dK = 0.5 * (at(get(t, "K"), i + 1) - at(get(t, "K"), i - 1));
        const double call = 0.5 * (at(get(t, "call_bid"), i) + at(get(t, "call_ask"), i));
        const double put = 0.5 * (at(get(t, "put_bid"), i) + at(get(t, "put_ask"), i));
        // The cheaper of the two mids stands for the out-of-the-money side, so no forward is
        // needed to choose it.
        sum += dK / (K * K) * std::min(call, put);
      }
      const double var = 2 / T * std::exp(R * T) * sum;
      // Overwritten on each pass, so the top-level figure belongs to the last term listed. A
      // variance of 0.04 gives 20.
      tvi = 100 * std::sqrt(std::max(0.0, var));
      terms.push_back(Json{{"T", T}, {"sigma2", var}, {"strikes", n}, {"strip", get(b, "strip") == Json(true) ? get(t, "K") : Json()}});
    }
    return Json{{"tvi", tvi}, {"terms", terms}};
  });
  serve(http, "v1/ivix/constant_maturity", [](const Json& b) {
    // A missing second term copies the first, so the average reduces to that term's own
    // volatility: 0.04 at 0.1 years gives 20.
    const double v1 = num(get(b, "sigma2_1")) * num(get(b, "T1")), v2 = num(get(b, "sigma2_2"), num(get(b, "sigma2_1"))) * num(get(b, "T2"), num(get(b, "T1")));
    // Averages total variance and maturity separately before dividing. The floor of 1e-9 covers a
    // request without maturities.
    return Json{{"tvi", 100 * std::sqrt(std::max(0.0, 0.5 * (v1 + v2) / std::max(1e-9, 0.5 * (num(get(b, "T1")) + num(get(b, "T2"), num(get(b, "T1")))))))}};
  });
  serve(http, "v1/event/implied", [](const Json& b) {
    // Expiries must be an object with at least two members; otherwise the result is null with a
    // reason, still as a 200 answer.
    if (!get(b, "expiries").is_object() || get(b, "expiries").size() < 2)
      return Json{{"result", nullptr}, {"reason", "The event needs an expiry on each side."}};
    return Json{{"result", Json{{"implied_move_abs", 0.0342}, {"straddle_move", 0.0371}, {"event_var", 0.000123},
                                {"base_var", 0.00021}, {"status", "ok"}}}};
  });
  // The forward is simply the spot, and volatility rises by 0.01 with a chain's position, whatever
  // the chain holds.
  serve(http, "v1/event/atm", [](const Json& b) {
    Json F = Json::array(), iv = Json::array(), straddle = Json::array(), status = Json::array();
    for (std::size_t i = 0; i < lengthOf(get(b, "chains")); ++i) {
      F.push_back(num(get(b, "spot"))), iv.push_back(0.18 + 0.01 * static_cast<double>(i));
      straddle.push_back(8.6), status.push_back("ok");
    }
    return Json{{"F", F}, {"iv_atm", iv}, {"straddle", straddle}, {"status", status}};
  });

  serve(http, "v1/indicators/compute", [](const Json& b) {
    const Json& in = get(b, "inputs");
    // Takes "close", or else the first input of the object. The conditional yields a temporary
    // copy, and binding it to the reference keeps it alive for the rest of the handler.
    const Json& close = get(in, "close").is_array() ? get(in, "close") : (in.is_object() && !in.empty() ? in.begin().value() : Json::array());
    const int w = std::max(1, static_cast<int>(num(get(get(b, "params"), "w"), 10)));
    // Inputs flagged as prices are used as they are; others are divided by the scale, so 1012500
    // with scale 10000 reads as 101.25.
    const double scale = get(b, "prices") == Json(true) ? 1 : num(get(b, "scale"), 1);
    Json mid = Json::array(), up = Json::array(), lo = Json::array();
    for (std::size_t i = 0; i < lengthOf(close); ++i) {
      // Null until a full window exists, which keeps outputs aligned with inputs. A window of 3
      // gives two nulls, the same number as "lookback".
      if (i + 1 < static_cast<std::size_t>(w)) {
        mid.push_back(nullptr), up.push_back(nullptr), lo.push_back(nullptr);
        continue;
      }
      double s = 0, s2 = 0;
      for (std::size_t j = i + 1 - w; j <= i; ++j) s += at(close, j) / scale, s2 += std::pow(at(close, j) / scale, 2);
      // Population deviation from the running sums; the floor stops rounding on flat prices from
      // putting a negative under the root. Closes 1, 2, 3 give mean 2 and deviation about 0.816.
      const double m = s / w, sd = std::sqrt(std::max(0.0, s2 / w - m * m));
      mid.push_back(m), up.push_back(m + 2 * sd), lo.push_back(m - 2 * sd);
    }
    const std::string name = get(b, "indicator").is_string() ? get(b, "indicator").get<std::string>() : "sma";
    // The band order is upper, middle, lower. Any other indicator name gets the moving average
    // alone.
    Json outputs = name == "bbands" ? Json::array({up, mid, lo}) : Json::array({mid});
    return Json{{"indicator", name}, {"lookback", w - 1}, {"digest", sha256Hex(outputs.dump())}, {"outputs", outputs}};
  });
  serve(http, "v1/indicators/chain", [](const Json& b) {
    Json snaps = Json::array();
    for (std::size_t i = 0; i < lengthOf(get(b, "snapshots")); ++i)
      snaps.push_back(Json{{"atm_vol_30d", 0.19}, {"skew_25d", -0.031}, {"butterfly_25d", 0.004}, {"term_slope", 0.012},
                           {"expected_move", Json{{"abs", 3.1}, {"pct", 0.031}}}, {"put_call_oi", 0.94}, {"gex", 1.2e6}});
    return Json{{"snapshots", snaps}};
  });
  serve(http, "v1/scanner/scan", [](const Json& b) {
    const Json& q = get(b, "quotes");
    Json flags = Json::array();
    std::map<double, int> snaps;
    const std::size_t n = lengthOf(get(q, "strike"));
    for (std::size_t i = 0; i < n; ++i) {
      const double spot = at(get(q, "spot"), i, 100), K = at(get(q, "strike"), i, 100);
      const double k = std::log(K / spot), snap = at(get(q, "snap"), i);
      // Counts rows per snapshot; the number of distinct snapshots becomes the "ok" fits and
      // decides whether "e2" is filled.
      ++snaps[snap];
      const double svi = 0.2 - 0.1 * k + 0.6 * k * k;
      // Rows 3, 10, 17 and so on are flagged and sit 0.012 above the curve; the rest stay within
      // 0.001 of it.
      const bool flagged = i % 7 == 3;
      flags.push_back(Json{{"snap", snap}, {"contract", get(q, "contract").is_array() && i < get(q, "contract").size() ? get(q, "contract")[i] : Json()},
                           {"k", k}, {"iv", svi + (flagged ? 0.012 : 0.001 * std::sin(static_cast<double>(i)))},
                           {"svi_iv", svi}, {"loo_iv", svi + 0.0005}, {"flag_loo", flagged}, {"flag_svi", false},
                           {"flag_nb", false}, {"svi_params", Json::array({0.01, 0.1, -0.3, 0, 0.1})}});
    }
    Json e2 = Json::array();
    // Reversion needs a later snapshot, hence at least two. The loop visits the same rows as the
    // flags above, and odd indices revert: 3 does, 10 does not.
    if (snaps.size() >= 2)
      for (std::size_t i = 3; i < n; i += 7) e2.push_back(Json{{"index", i}, {"reverted", i % 2 == 1}});
    return Json{{"flags", flags}, {"n_fitted", n}, {"fits", Json{{"ok", snaps.size()}, {"failed", 0}}},
                {"arbitrage", Json::array()}, {"e2", e2}, {"result_sha256", sha256Hex(flags.dump())}};
  });
  // Both surface fits from each expiry's at-the-money total variance, with the RMSE against its points.
  const auto atmW = [](const Json& e) {
    // Picks the point with k closest to zero, the first on a tie. Without points the volatility
    // falls back to 0.2.
    const Json& k = get(e, "k");
    const Json& iv = get(e, "iv");
    std::size_t best = 0;
    for (std::size_t i = 0; i < lengthOf(k); ++i)
      if (std::abs(at(k, i)) < std::abs(at(k, best))) best = i;
    return at(iv, best, 0.2) * at(iv, best, 0.2) * num(get(e, "T"), 0.1);
  };
  serve(http, "v1/surface/svi", [atmW](const Json& b) {
    Json fits = Json::array();
    for (const Json& e : get(b, "expiries").is_array() ? get(b, "expiries") : Json::array()) {
      const double w = atmW(e), T = num(get(e, "T"), 0.1), bb = 0.1 * std::sqrt(T);
      // Chosen so that the curve passes through w at k = 0, where its root term is 0.1. With
      // volatility 0.2 and T = 0.25, w is 0.01, bb 0.05 and a 0.005.
      const double a = w - bb * 0.1;
      double sse = 0;
      for (std::size_t i = 0; i < lengthOf(get(e, "k")); ++i) {
        const double k = at(get(e, "k"), i);
        // Must use the same rho, m and s as the fit returned below (0.01 is s squared), or the
        // RMSE would describe another curve.
        const double model = std::sqrt(std::max(0.0, a + bb * (-0.4 * k + std::sqrt(k * k + 0.01))) / T);
        sse += std::pow(model - at(get(e, "iv"), i), 2);
      }
      fits.push_back(Json{{"a", a}, {"b", bb}, {"rho", -0.4}, {"m", 0.0}, {"s", 0.1},
                          {"rmse", std::sqrt(sse / std::max<std::size_t>(1, lengthOf(get(e, "k"))))}});
    }
    return Json{{"fits", fits}, {"calendar_violations_on_grid", 0}};
  });
  serve(http, "v1/surface/ssvi", [atmW](const Json& b) {
    Json theta = Json::array();
    for (const Json& e : get(b, "expiries").is_array() ? get(b, "expiries") : Json::array()) theta.push_back(atmW(e));
    return Json{{"fit", Json{{"rho", -0.35}, {"eta", 1.2}, {"gamma", 0.45}, {"rmse", 0.004}}}, {"theta", theta}};
  });

  // A seeded random walk of the spot, sampled "steps" times a trading session over "days" days, and each
  // contract's closed-form fields at every sample (one contract, or ten strikes around the first spot).
  serve(http, "v1/history/synthetic", [](const Json& b) {
    // The clamps bound the row count: at most 730 days of 78 samples, times ten strikes for a
    // chain.
    const int days = std::clamp(static_cast<int>(num(get(b, "days"), 1)), 1, 730);
    const int steps = std::clamp(static_cast<int>(num(get(b, "steps"), 13)), 1, 78);
    // The side defaults to a call unless "call" is literally false, whereas a chain must be asked
    // for with a literal true.
    const bool call = get(b, "call") != Json(false), chain = get(b, "chain") == Json(true);
    const std::string sym = get(b, "sym").is_string() ? get(b, "sym").get<std::string>() : "XYZ";
    // The same seed, days and steps repeat the same path, whichever fields or strikes are asked
    // for. The normal draws can differ between standard libraries.
    std::mt19937_64 rng(static_cast<std::uint64_t>(num(get(b, "seed"), 7)));
    std::normal_distribution<double> step(0, 1);
    // Expiry lies 30 days beyond the sampled span, so T stays positive up to the last sample.
    const double S0 = 150, sigma = 0.24, expiryDays = days + 30;
    std::vector<double> strikes;
    if (chain)
      for (int i = 0; i < 10; ++i) strikes.push_back(std::round(S0 * (0.8 + 0.05 * i)));
    else
      strikes.push_back(num(get(b, "K"), 150));
    std::vector<std::string> fields;
    for (const Json& f : get(b, "fields").is_array() ? get(b, "fields") : Json::array())
      if (f.is_string()) fields.push_back(f.get<std::string>());
    std::vector<std::string> names = {"ts", "contract", "strike"};
    names.insert(names.end(), fields.begin(), fields.end());
    std::map<std::string, Json> data;
    for (const std::string& n : names) data[n] = Json::array();
    const Time start = *parseIso("2026-01-05T14:30:00Z");
    double S = S0;
    std::size_t rows = 0;
    for (int d = 0; d < days; ++d)
      for (int k = 0; k < steps; ++k) {
        // Samples span the 390 minutes with both ends included: 13 steps are 32.5 minutes apart. A
        // single step is placed at the end, which also avoids dividing by zero.
        const double minutes = steps == 1 ? 390 : 390.0 * k / (steps - 1);
        const Time t = start + std::chrono::hours(24 * d) + std::chrono::microseconds(static_cast<std::int64_t>(minutes * 60e6));
        // Driftless steps scaled so that 252 days of samples add up to the yearly volatility. The
        // move comes before the rows are written, so even the first sample differs from 150.
        S *= std::exp(sigma * std::sqrt(1.0 / (252.0 * steps)) * step(rng));
        // Time to expiry runs in calendar days, unlike the 252-day scaling of the walk. For one
        // day the first sample has 31 / 365.
        const double T = (expiryDays - d - minutes / 1440.0) / 365.0;
        for (double K : strikes) {
          // A smile around the current spot: 0.24 where K equals S, recomputed as the spot moves.
          const double k = std::log(K / S), iv = sigma + 0.9 * k * k - 0.15 * k;
          data["ts"].push_back(isoUtc(t));
          data["contract"].push_back(sym + " " + std::to_string(static_cast<int>(K)) + (call ? "C" : "P"));
          data["strike"].push_back(K);
          for (const std::string& f : fields) data[f].push_back(historyField(f, call, S, K, T, iv));
          ++rows;
        }
      }
    return columnsAnswer(names, data, rows);
  });
  // Each quote's σ by bisection on its price, and the asked fields at that σ; CSV text when asked for.
  serve(http, "v1/history/compute", [](const Json& b) {
    const Json& rows = get(b, "rows");
    std::size_t n = 0;
    // The longest list in any column sets the row count; shorter ones run out into null, and
    // single values repeat.
    if (rows.is_object())
      for (const auto& [k, v] : rows.items()) n = std::max(n, lengthOf(v));
    // Unlike at, this keeps the value's own JSON type, so timestamps and contract names pass
    // through unchanged.
    const auto cell = [&](const char* k, std::size_t i) -> Json {
      const Json& v = get(rows, k);
      return v.is_array() ? (i < v.size() ? v[i] : Json()) : v;
    };
    std::vector<std::string> fields;
    // Here "fields" is one comma-separated string, while the synthetic route takes a list.
    std::string wanted = get(b, "fields").is_string() ? get(b, "fields").get<std::string>() : "iv";
    for (std::size_t at0 = 0; at0 <= wanted.size();) {
      // Without a further comma the piece ends at the string's end, and the next start lies past
      // it, which stops the loop. Empty pieces are dropped: "iv,,delta" gives two fields.
      const std::size_t comma = std::min(wanted.find(',', at0), wanted.size());
      if (comma > at0) fields.push_back(wanted.substr(at0, comma - at0));
      at0 = comma + 1;
    }
    std::vector<std::string> names = {"ts", "contract", "price"};
    names.insert(names.end(), fields.begin(), fields.end());
    std::map<std::string, Json> data;
    // Columns start as empty lists so that a request without rows answers with lists, not nulls.
    for (const std::string& c : names) data[c] = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
      const Json right = cell("right", i);
      // A text "right" decides first; otherwise "is_call" does, and a row with neither counts as a
      // call.
      const bool call = right.is_string() ? (right == "C" || right == "call") : num(cell("is_call", i), 1) == 1;
      const double S = num(cell("S", i)), K = num(cell("K", i)), T = num(cell("T", i)), price = num(cell("price", i));
      // Rates are zero, matching historyField, so the "mid" field gives the quoted price back.
      // When no volatility fits, the row stays but its asked fields are null, even spot and T.
      const Json sigma = bisect([&](double s) { return bsPrice(call, S, K, T, 0, 0, s); }, price);
      data["ts"].push_back(cell("ts", i));
      data["contract"].push_back(cell("contract", i));
      data["price"].push_back(price);
      for (const std::string& f : fields)
        data[f].push_back(sigma.is_number() ? historyField(f, call, S, K, T, sigma.get<double>()) : Json());
    }
    Json a = columnsAnswer(names, data, n);
    if (get(b, "output") != Json("csv")) return a;
    std::string csv;
    for (std::size_t c = 0; c < names.size(); ++c) csv += (c ? "," : "") + names[c];
    csv += "\n";
    for (std::size_t i = 0; i < n; ++i) {
      // Cells are read from the answer because columnsAnswer has moved the lists out of data.
      for (std::size_t c = 0; c < names.size(); ++c) csv += (c ? "," : "") + textForm(a["data"][names[c]][i]);
      csv += "\n";
    }
    return Json{{"csv", csv}};
  });

  serve(http, "v1/replay/run", [](const Json& b) {
    // The name labels the positions and keys the summary; it does not change any figure.
    const std::string strategy = get(get(b, "strategy"), "name").is_string() ? get(get(b, "strategy"), "name").get<std::string>() : "iron_condor";
    Json positions = Json::array(), per = Json::array();
    // These sum to 151.75, the realized total below, and the win rate of 0.667 is two out of
    // three. Changing one means changing those as well.
    const double pnl[] = {124.5, -61.0, 88.25};
    for (int i = 0; i < 3; ++i) {
      positions.push_back(Json{{"id", i + 1}, {"strategy", strategy}, {"status", "closed"}, {"underlying", "SPX"},
                               {"expiry", "2026-12-18"}, {"qty", 1}, {"opened_ts", "2026-12-1" + std::to_string(4 + i) + "T15:00:00Z"},
                               {"closed_ts", "2026-12-1" + std::to_string(4 + i) + "T20:30:00Z"}, {"entry_price", 3.2 + i},
                               {"realized_pnl", pnl[i]}, {"exit_reason", i == 1 ? "stop" : "target"}});
      per.push_back(Json{{"id", i + 1}, {"delta", pnl[i] * 0.4}, {"theta", pnl[i] * 0.5}, {"realized_pnl", pnl[i]}});
    }
    // The terms from delta to residual add up to the realized 151.75; spread cost, commission and
    // hedge stand outside that sum.
    const Json totals{{"delta", 60.7}, {"gamma", -18.2}, {"theta", 95.9}, {"vega", -12.4}, {"vanna", 3.1},
                      {"charm", -1.6}, {"residual", 24.25}, {"realized_pnl", 151.75}, {"spread_cost", -9.5},
                      {"commission", -3.9}, {"hedge", 0}};
    // The summary puts a plain number beside the strategy's object, and a nested "_debug" inside
    // it, so a reader cannot assume that members share one shape.
    return Json{{"attribution", Json{{"totals", totals}, {"per_position", per}}},
                {"positions", positions},
                {"summary", Json{{strategy, Json{{"trades", 3}, {"win_rate", 0.667}, {"_debug", Json{{"x", 1}}}}}, {"quote_rows", 5760}}},
                {"data", Json{{"source", "synthetic SPX, 2 days, seed 7"}}},
                {"result_sha256", sha256Hex(positions.dump())},
                {"warnings", Json::array()}};
  });
}

}  // namespace tn::testing
