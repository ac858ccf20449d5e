/*
 * Holds the list of modules the app shows, reads such a list from JSON, and builds an example
 * request for each API route it knows. The list starts as the built-in one and can be replaced
 * whole; a parsed list borrows text from the built-in entry with the same id. The examples are
 * priced from one made-up smile with the library's own pricers, so their prices and volatilities
 * agree with each other. Random-looking numbers come from a generator seeded anew on each call,
 * which makes a route's example the same each time.
 */
#include "tn_core/modules.h"

#include <algorithm>
#include <cmath>

#include "tn_core/closed_form.h"
#include "tn_core/expiry.h"
#include "tn_core/format.h"
#include "tn_core/osi.h"
#include "tn_core/rng.h"

namespace tn {

namespace {

// The one stored list, built on first use. Readers and the setter share it through this reference,
// so the built-in list is in place whichever is called first.
std::vector<TnModule>& catalogue() {
  static std::vector<TnModule> modules = builtinModules();
  return modules;
}

TnModule builtin(const char* id, const char* icon, const char* title, const char* blurb,
                 std::vector<std::string> routes) {
  // The id doubles as the slug here, while a module known only from a served list gets a different
  // slug in tnModulesFrom.
  TnModule m;
  m.id = id;
  m.slug = id;
  m.icon = icon;
  m.title = title;
  m.blurb = blurb;
  m.hosted = std::string_view(id) != "certificates";
  m.routes = std::move(routes);
  return m;
}

}  // namespace

// Builds a new list on each call, so the result does not reflect setTnModules. The ids are what
// tnModulesFrom compares served slugs with: renaming one turns a served module of the old name
// into an unknown one.
std::vector<TnModule> builtinModules() {
  return {
      builtin(
          "greeks", "greeks", "Greeks Engine",
          "σ inversion and every partial derivative to third order for each contract in your file. European "
          "and American exercise, documented accuracy, the same numbers on every machine.",
          {"v1/greeks/european"}),
      builtin("pricer", "pricer", "Theoretical Option Pricer",
              "Theoretical value and sensitivities for one option or a batch, with European or American "
              "exercise; "
              "or σ for a market price.",
              {"v1/iv/european/spot", "v1/iv/american", "v1/greeks/named"}),
      builtin("surface", "surface", "Volatility Surface Builder",
              "Raw SVI per expiry and an arbitrage-free SSVI surface across expiries, fitted to the "
              "out-of-the-money σ in your file.",
              {"v1/surface/svi", "v1/surface/ssvi"}),
      builtin("history", "history", "Option History",
              "Every contract's price, σ and sensitivities through time: query one contract or a whole chain "
              "over a "
              "date range, chart any field, export CSV or Parquet.",
              {"v1/history/synthetic", "v1/history/compute"}),
      builtin(
          "certificates", "cert", "Reproducibility Certificates",
          "A signed record of exactly what was computed: SHA-256 of the dataset and of the output, the "
          "engine "
          "version and build hash, and every recorded call, signed with Ed25519 by a key the Tarnwick root "
          "endorses. Ask for one with certificate: true on any POST route; batch jobs always carry one.",
          {}),
      builtin(
          "iv", "sigma", "Implied Volatility Solver",
          "σ inversion of European option prices, on the forward (undiscounted prices) or from spot with "
          "rate "
          "and dividend yield; AVX-512, AVX2, NEON and scalar paths give the same bits. A price outside the "
          "no-arbitrage bounds has no σ and comes back empty.",
          {"v1/iv/european/spot", "v1/iv/european"}),
      builtin(
          "american", "lattice", "American Option Pricer",
          "Early-exercise value and its sensitivities, and σ inverted from American prices. Lattice steps, "
          "Richardson extrapolation and the accuracy setting are request options.",
          {"v1/price/american", "v1/iv/american"}),
      builtin("exercise", "exercise", "Early-Exercise Monitor",
              "Exercise or hold for American options with the exact discrete cash-dividend schedule: calls "
              "before "
              "an ex-date, puts deep in the money; plus American value, delta and σ with dividends.",
              {"v1/exercise/decision", "v1/exercise/value", "v1/exercise/iv"}),
      builtin(
          "surrogates", "surrogate", "Surrogate Pricers",
          "Trained pricers for American options with a discrete cash dividend, Asian options, and Heston and "
          "rough Bergomi implied volatilities, with their sensitivities or the exact parameter Jacobian. "
          "Weights ship with the engine; every answer carries the weights' SHA-256.",
          {"v1/surrogate/price", "v1/surrogate/iv"}),
      builtin("calibration", "calib", "Model Calibrator",
              "Heston, SABR and rough Bergomi fits to your option prices or implied volatilities, with exact "
              "parameter Jacobians. Rough Bergomi runs on the packaged surrogate weights.",
              {"v1/calib/heston", "v1/calib/sabr", "v1/calib/rbergomi"}),
      builtin(
          "exposure", "exposure", "Dealer Exposure",
          "Dealer gamma, delta, vanna and charm exposure (GEX, DEX, VEX, CEX) from open interest, with call "
          "and put walls, the gamma flip, a 0DTE block, and per-strike and per-expiry tables. The dealer "
          "book "
          "is an assumption you choose; every answer records it.",
          {"v1/gex/exposure", "v1/gex/max_pain"}),
      builtin(
          "tvi", "tvi", "Implied Variance Index",
          "The Tarnwick Vol Index (TVI): model-free variance strips per expiry and a constant-maturity index "
          "in vol points, on your own option quotes.",
          {"v1/ivix/strip", "v1/ivix/constant_maturity"}),
      builtin("events", "event", "Event Move Calculator",
              "The move the options market implies for an event (earnings, a data release) from the term "
              "structure around it: base and event variance, the implied move, and the straddle move.",
              {"v1/event/implied", "v1/event/atm"}),
      builtin(
          "indicators", "indicators", "Indicators",
          "Trading indicators on integer price ticks: exact rolling sums, so values never drift and are the "
          "same on every machine, batch or streaming. Plus option-chain indicators per snapshot.",
          {"v1/indicators/compute", "v1/indicators/chain"}),
      builtin(
          "scanner", "scanner", "Rich/Cheap Scanner",
          "Arbitrage-free smiles fitted to your quotes, the quotes that sit off them by more than a "
          "half-spread, whether they revert at the next snapshot, and a static-arbitrage log. Measurement "
          "only: nothing here sends an order.",
          {"v1/scanner/scan"}),
      builtin(
          "replay", "replay", "Strategy Replay",
          "Replay a built-in strategy over your own captured quotes or over Tarnwick's synthetic history, "
          "with "
          "the engine's σ and sensitivities, and see the P/L attribution for every position. Never sends an "
          "order.",
          {"v1/replay/run"}),
  };
}

// The reference stays tied to the stored list, but references to its entries do not outlive a call
// of setTnModules.
const std::vector<TnModule>& tnModules() {
  return catalogue();
}

// Replaces the whole list with no merging and no check for emptiness; the fallback to the built-in
// modules is in tnModulesFrom.
void setTnModules(std::vector<TnModule> modules) {
  catalogue() = std::move(modules);
}

// Merges a served list with the built-in entries. The served list decides which modules appear,
// their order and their routes; for a known slug the icon, blurb and hosted flag stay built in.
// Entries that are not objects are skipped, and the built-in list comes back when nothing usable
// is left.
std::vector<TnModule> tnModulesFrom(const Json& list) {
  if (!list.is_array() || list.empty()) return builtinModules();
  const std::vector<TnModule> builtins = builtinModules();
  std::vector<TnModule> out;
  std::vector<std::string> seen;
  for (const Json& m : list) {
    if (!m.is_object()) continue;
    const std::string slug = jTextOr(m, "slug", "");
    // No slug gives no route; a repeated slug would give two routes with one id: the first wins.
    if (slug.empty() || std::find(seen.begin(), seen.end(), slug) != seen.end()) continue;
    // Recorded once the slug has been accepted, so the check above sees each slug already in the
    // result.
    seen.push_back(slug);
    std::vector<std::string> routes;
    for (const Json& r : jList(m, "routes")) {
      if (r.is_object()) {
        // A route object gives its path, or failing that its route text, or an empty string when
        // it has neither. Each item therefore adds exactly one entry.
        if (auto p = jText(r, "path")) {
          routes.push_back(*p);
        } else {
          routes.push_back(jTextOr(r, "route", ""));
        }
      } else {
        routes.push_back(textForm(r));
      }
    }
    const auto title = jText(m, "title");
    const auto status = jText(m, "status");
    // Points into builtins, which outlives the loop; null means the slug has no built-in entry.
    const TnModule* known = nullptr;
    for (const auto& b : builtins)
      if (b.id == slug) known = &b;
    TnModule e;
    if (known) {
      // A copy, so the served title and status change this entry and leave the built-in one alone.
      // A missing title or status keeps what the copy has.
      e = *known;
      if (title) e.title = *title;
      if (status) e.status = status;
    } else {
      // A module with no built-in entry is listed as not hosted, under a slug of its own: a served
      // "foo" keeps the id foo and gets the slug module/foo. Its title falls back to the slug and
      // its blurb to the status text.
      e.id = slug;
      e.slug = "module/" + slug;
      e.icon = "doc";
      e.title = title ? *title : slug;
      e.blurb = status ? *status : "";
      e.status = status;
      e.hosted = false;
    }
    // Applies to known modules too: a served entry without routes ends up with none, not with the
    // built-in ones.
    e.routes = std::move(routes);
    out.push_back(std::move(e));
  }
  if (out.empty()) return builtinModules();
  return out;
}

// Looks in a fixed table, not in the stored list, so a title changed by a served list does not
// show here. No slug or an empty one gives the Greeks Engine, and a slug outside the table comes
// back unchanged.
std::string tnModuleName(std::optional<std::string_view> slug) {
  if (!slug || slug->empty()) return "Greeks Engine";
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"greeks", "Greeks Engine"},
      {"pricer", "Theoretical Option Pricer"},
      {"surface", "Volatility Surface Builder"},
      {"surfaces", "Volatility Surface Builder"},
      {"history", "Option History"},
      {"surrogates", "Surrogate Pricers"},
      {"calibration", "Model Calibrator"},
      {"exposure", "Dealer Exposure"},
      {"tvi", "Implied Variance Index"},
      {"events", "Event Move Calculator"},
      {"exercise", "Early-Exercise Monitor"},
      {"indicators", "Indicators"},
      {"scanner", "Rich/Cheap Scanner"},
      {"replay", "Strategy Replay"},
  };
  for (const auto& [k, v] : kNames)
    if (k == *slug) return std::string(v);
  return std::string(*slug);
}

// ---- example requests ----------------------------------------------------------------------------------

namespace {

// The example smile around spot s: σ = 0.20 − 0.10·x + 0.30·x² with x = K/s − 1.
double smile(double K, double s = 100) {
  // At s = 100 a strike of 80 gives x = −0.2 and σ = 0.232, and a strike of 120 gives 0.192. The
  // lowest value is about 0.1917, at x = 1/6, so σ stays positive for any strike. Passing the spot
  // keeps the shape the same at other price levels.
  const double x = K / s - 1;
  return 0.20 - 0.10 * x + 0.30 * x * x;
}

// Whole open interest from 100 to 4999 for a draw in [0, 1). Each call advances the generator, so
// the order of calls decides which row gets which number.
double oiDraw(SplitMix64& g) {
  return 100 + std::floor(4900 * g.u());
}

// 21 strikes from 80 to 120 in steps of 2, calls from 100 up.
struct Quotes21 {
  // The two columns run in step: isCall[i] belongs to K[i].
  std::vector<double> K;
  std::vector<int> isCall;
};
Quotes21 quotes21() {
  Quotes21 q;
  for (int i = 0; i <= 20; ++i) {
    // Whole-number arithmetic, so i = 10 gives exactly 100 and the switch to calls falls there:
    // ten puts, then eleven calls.
    double k = 80 + 2 * i;
    q.K.push_back(k);
    q.isCall.push_back(k >= 100 ? 1 : 0);
  }
  return q;
}

Json list(const std::vector<double>& v) {
  return Json(v);
}

// One row per strike, with spot, expiry, rate and yield repeated down their columns. Both exercise
// styles use the same smile and inputs, and only the pricer differs. The numbers passed to the
// pricers must equal those pushed below, or the prices would no longer imply the smile.
Json spotQuotes(bool american) {
  const Quotes21 q = quotes21();
  std::vector<double> price, S, T, r, qy;
  for (size_t i = 0; i < q.K.size(); ++i) {
    const bool call = q.isCall[i] == 1;
    const double sigma = smile(q.K[i]);
    price.push_back(american ? crrAmerican(call, 100, q.K[i], 0.25, 0.04, 0.01, sigma)
                             : bsmPrice(call, 100, q.K[i], 0.25, 0.04, 0.01, sigma));
    S.push_back(100);
    T.push_back(0.25);
    r.push_back(0.04);
    qy.push_back(0.01);
  }
  Json j = Json::object();
  j["price"] = list(price);
  j["S"] = list(S);
  j["K"] = list(q.K);
  j["T"] = list(T);
  j["r"] = list(r);
  j["q"] = list(qy);
  j["is_call"] = q.isCall;
  return j;
}

// Bid and ask around a model mid: half-spread max(0.05, 1 % of the price), cents.
std::pair<double, double> sides(double mid) {
  // The two terms meet at a price of 5. A mid of 10 gives 9.90 and 10.10. A mid of 0.02 gives a
  // half-spread of 0.05, so the bid is held at 0 and the ask is 0.07.
  const double half = std::max(0.05, 0.01 * mid);
  return {roundCents(std::max(0.0, mid - half)), roundCents(mid + half)};
}

// Calls and puts both get their keys here, so a strike is spelled the same in both maps.
std::string strikeText(double k) {
  return textForm(Json(k));
}

// Prices one side of a chain as a map from strike text to price in cents, with no dividend yield.
// T must be above zero, as the extra variance is divided by it.
Json strikeMap(const std::vector<double>& strikes, bool call, double S, double T, double r, double extraVar) {
  Json m = Json::object();
  for (double k : strikes) {
    const double s = smile(k, S);
    // extraVar is a total over the life of the option, so it is spread over T before it joins the
    // yearly variance. With s = 0.2, T = 3/365 and extraVar = 0.0009 the sum is 0.04 + 0.1095, and
    // σ is about 0.387.
    const double sigma = std::sqrt(s * s + extraVar / T);
    m[strikeText(k)] = roundCents(bsmPrice(call, S, k, T, r, 0, sigma));
  }
  return m;
}

// Picks the example by exact route text. A route that matches no branch gives an empty object, not
// an error.
Json buildSample(std::string_view route) {
  // A new generator with a fixed seed on each call, so an example does not depend on what was
  // asked for before.
  SplitMix64 g(7);
  Json j = Json::object();
  if (route == "v1/iv/european") {
    const Quotes21 q = quotes21();
    std::vector<double> price, F, T;
    for (size_t i = 0; i < q.K.size(); ++i) {
      // With rate and yield at zero the spot argument acts as the forward and nothing is
      // discounted, which fits the F column sent with these prices.
      price.push_back(bsmPrice(q.isCall[i] == 1, 100, q.K[i], 0.25, 0, 0, smile(q.K[i])));
      F.push_back(100);
      T.push_back(0.25);
    }
    j["price"] = list(price);
    j["F"] = list(F);
    j["K"] = list(q.K);
    j["T"] = list(T);
    j["is_call"] = q.isCall;
  } else if (route == "v1/iv/european/spot") {
    j = spotQuotes(false);
  } else if (route == "v1/iv/american") {
    j = spotQuotes(true);
  } else if (route == "v1/price/american") {
    const Quotes21 q = quotes21();
    std::vector<double> S, T, r, qy, sigma;
    for (double k : q.K) {
      S.push_back(100);
      T.push_back(0.25);
      r.push_back(0.04);
      qy.push_back(0.01);
      // This request sends σ and asks for prices, so the smile goes out as it is and no pricer
      // runs here.
      sigma.push_back(smile(k));
    }
    j["S"] = list(S);
    j["K"] = list(q.K);
    j["T"] = list(T);
    j["r"] = list(r);
    j["q"] = list(qy);
    j["sigma"] = list(sigma);
    j["is_call"] = q.isCall;
    j["greeks"] = true;
    j["accuracy"] = "fast";
  } else if (route == "v1/exercise/decision") {
    j["S"] = 100;
    j["K"] = {80, 90, 100};
    j["sigma"] = 0.25;
    j["r"] = 0.04;
    j["T"] = 0.4;
    j["is_call"] = 1;
    // Times here are in years, as T is: h is one day and d_ovn half a day.
    j["h"] = 1.0 / 365;
    j["d_ovn"] = 0.5 / 365;
    // Each inner array is a time in years and a cash amount: 1.5 paid after two days. The outer
    // array is needed even for a single dividend, so that divs stays a list of pairs.
    j["divs"] = Json::array({Json::array({2.0 / 365, 1.5})});
    j["steps"] = 400;
  } else if (route == "v1/exercise/value") {
    j["S"] = 100;
    j["K"] = {90, 100, 110};
    j["sigma"] = 0.3;
    j["r"] = 0.04;
    j["T"] = 0.5;
    j["is_call"] = 0;
    j["divs"] = Json::array({Json::array({0.1, 0.8}), Json::array({0.35, 0.8})});
    j["steps"] = 400;
  } else if (route == "v1/exercise/iv") {
    j["price"] = {12.6, 6.1, 2.4};
    j["S"] = 100;
    j["K"] = {90, 100, 110};
    j["r"] = 0.04;
    j["T"] = 0.5;
    j["is_call"] = 1;
    j["divs"] = Json::array({Json::array({0.1, 0.8})});
    j["steps"] = 300;
  } else if (route == "v1/surrogate/price") {
    std::vector<double> m, T, t1;
    for (int i = 0; i < 32; ++i) {
      // Dividing by 31 puts the 32 points on both ends of the range: strikes run from 80 to 120
      // and, on the next line, expiries from 0.05 to 1.
      const double k = 80 + 40.0 * i / 31;
      const double t = 0.05 + 0.95 * i / 31;
      // Spot over strike, so the column falls from 1.25 to about 0.83 as the strike rises.
      m.push_back(100 / k);
      T.push_back(t);
      // At most half of the expiry, so t1 stays inside the option's life: t = 0.05 gives 0.025,
      // and t = 1 gives the cap of 0.2.
      t1.push_back(std::min(0.2, t / 2));
    }
    j["model"] = "american_put";
    j["greeks"] = true;
    Json in = Json::object();
    in["m"] = list(m);
    in["T"] = list(T);
    in["sigma"] = 0.25;
    in["r"] = 0.04;
    in["d"] = 0.004;
    in["t1"] = list(t1);
    j["inputs"] = in;
  } else if (route == "v1/surrogate/iv") {
    std::vector<double> k;
    // Runs from −0.2 to 0.1, both ends included.
    for (int i = 0; i < 32; ++i) k.push_back(-0.2 + 0.3 * i / 31);
    j["model"] = "heston";
    j["params"] = {0.04, 1.5, 0.05, 0.6, -0.6};
    j["k"] = list(k);
    j["T"] = 0.5;
    j["jacobian"] = true;
  } else if (route == "v1/calib/heston" || route == "v1/calib/sabr") {
    // Both calibrations start from the same 27 rows, nine strikes for each of three expiries. One
    // sends discounted prices and the other the volatilities behind them.
    const std::vector<double> T = {0.25, 0.5, 1.0}, F = {100.5, 101.0, 102.0};
    std::vector<double> D, atm, K, price, iv;
    std::vector<int> mat, isCall;
    for (size_t i = 0; i < T.size(); ++i) {
      D.push_back(std::exp(-0.04 * T[i]));
      atm.push_back(0.18);
      for (int s = 0; s < 9; ++s) {
        const double k = 85 + 30.0 * s / 8;
        // Takes the out-of-the-money side of the forward. Strikes go from 85 to 115 in steps of
        // 3.75, so for F = 100.5 the strike 100 is a put and 103.75 a call.
        const bool call = k >= F[i];
        const double sigma = smile(k);
        // Ties the row to its expiry by position in T and F, so those lists must keep their order.
        mat.push_back(static_cast<int>(i));
        K.push_back(k);
        isCall.push_back(call ? 1 : 0);
        // The pricer runs on the forward with no rate and gives an undiscounted price; D turns it
        // into today's money. At T = 0.25 the factor is about 0.990.
        price.push_back(D[i] * bsmPrice(call, F[i], k, T[i], 0, 0, sigma));
        iv.push_back(sigma);
      }
    }
    j["T"] = list(T);
    j["F"] = list(F);
    if (route == "v1/calib/heston") {
      j["D"] = list(D);
      j["atm_vol"] = list(atm);
      j["mat_idx"] = mat;
      j["K"] = list(K);
      j["is_call"] = isCall;
      j["price_mkt"] = list(price);
      j["p0"] = {0.04, 1.0, 0.05, 0.5, -0.5};
    } else {
      j["mat_idx"] = mat;
      j["K"] = list(K);
      j["iv_mkt"] = list(iv);
      Json p = Json::array();
      // One row of three starting values for each expiry, so p must end up as long as T.
      for (size_t i = 0; i < T.size(); ++i) p.push_back({0.2, -0.3, 0.8});
      j["params0"] = p;
      j["beta"] = 1.0;
    }
  } else if (route == "v1/calib/rbergomi") {
    std::vector<int> slice;
    std::vector<double> T, k, iv;
    for (double t : {0.25, 0.5, 1.0}) {
      for (int s = 0; s < 9; ++s) {
        const double x = -0.2 + 0.0375 * s;
        slice.push_back(0);
        T.push_back(t);
        k.push_back(x);
        // smile takes a strike, so x, the log of strike over 100, is turned back into one: x =
        // −0.2 gives about 81.87.
        iv.push_back(smile(100 * std::exp(x)));
      }
    }
    j["slice_idx"] = slice;
    j["T"] = list(T);
    j["k"] = list(k);
    j["iv_mkt"] = list(iv);
  } else if (route == "v1/gex/exposure") {
    std::vector<double> strike, T, iv, oi;
    std::vector<int> isCall;
    // All 32 calls come first, then 32 puts at the same strikes and expiries, with their own open
    // interest: 64 rows in each column.
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < 32; ++i) {
        const double k = 80 + 40.0 * i / 31;
        strike.push_back(k);
        T.push_back(0.05 + 0.95 * i / 31);
        iv.push_back(smile(k));
        oi.push_back(oiDraw(g));
        isCall.push_back(side == 0 ? 1 : 0);
      }
    }
    j["spot"] = 100;
    j["flip"] = true;
    Json rows = Json::object();
    rows["strike"] = list(strike);
    rows["T"] = list(T);
    rows["r"] = 0.04;
    rows["q"] = 0.01;
    rows["iv"] = list(iv);
    rows["oi"] = list(oi);
    rows["is_call"] = isCall;
    j["rows"] = rows;
    j["convention"] = "dealer_long_calls_short_puts";
  } else if (route == "v1/gex/max_pain") {
    std::vector<double> K, oc, op;
    for (int i = 0; i < 32; ++i) K.push_back(80 + 40.0 * i / 31);
    // The call column is drawn in full before the put column. Putting both draws in one loop would
    // hand out the same sequence differently and change the example.
    for (int i = 0; i < 32; ++i) oc.push_back(oiDraw(g));
    for (int i = 0; i < 32; ++i) op.push_back(oiDraw(g));
    j["K"] = list(K);
    j["oi_call"] = list(oc);
    j["oi_put"] = list(op);
  } else if (route == "v1/ivix/strip") {
    const double S = 6000, R = 0.042;
    Json terms = Json::array();
    // Two expiries, one on each side of 30 days.
    for (int days : {23, 37}) {
      const double T = days / 365.0;
      std::vector<double> K, cb, ca, pb, pa;
      for (int i = 0; i <= 40; ++i) {
        // 41 strikes from 4800 to 7200, which is 0.8 to 1.2 times the spot.
        const double k = 4800 + 60 * i;
        const double sigma = smile(k, S);
        // Call and put at a strike share one σ, so put-call parity holds between the mids, before
        // the spread and the rounding to cents.
        auto [cbid, cask] = sides(bsmPrice(true, S, k, T, R, 0, sigma));
        auto [pbid, pask] = sides(bsmPrice(false, S, k, T, R, 0, sigma));
        K.push_back(k);
        cb.push_back(cbid);
        ca.push_back(cask);
        pb.push_back(pbid);
        pa.push_back(pask);
      }
      Json t = Json::object();
      t["K"] = list(K);
      t["call_bid"] = list(cb);
      t["call_ask"] = list(ca);
      t["put_bid"] = list(pb);
      t["put_ask"] = list(pa);
      t["T"] = T;
      t["R"] = R;
      // 23 days give 33120 and 37 days give 53280, the same counts the constant-maturity example
      // below carries.
      t["minutes"] = days * 1440;
      terms.push_back(t);
    }
    j["terms"] = terms;
  } else if (route == "v1/ivix/constant_maturity") {
    j["T1"] = 23.0 / 365;
    j["sigma2_1"] = 0.03;
    j["M1"] = 33120;
    j["T2"] = 37.0 / 365;
    j["sigma2_2"] = 0.034;
    j["M2"] = 53280;
  } else if (route == "v1/event/implied") {
    const double S = 600, rate = 0.042;
    // Read without a check, so the text must be a valid time. These two must also match the
    // event_ts and now strings sent below, or the prices would belong to another moment.
    const Time now = *parseIso("2026-12-14T15:00:00+00:00");
    const Time event = *parseIso("2026-12-16T20:00:00+00:00");
    std::vector<double> strikes;
    // 13 strikes from 564 to 636, centred on the spot of 600.
    for (int i = 0; i < 13; ++i) strikes.push_back(564 + 6 * i);
    j["event_ts"] = "2026-12-16T20:00:00+00:00";
    j["now"] = "2026-12-14T15:00:00+00:00";
    j["spot"] = 600;
    j["rate"] = rate;
    Json ex = Json::object();
    for (const char* e : {"2026-12-15", "2026-12-17", "2026-12-18"}) {
      const double T = *yearFraction(now, e);
      // Expiries after the event carry a 3 % move's extra variance.
      const double extra = *expiryInstant(e) > event ? 0.03 * 0.03 : 0.0;
      Json c = Json::object();
      c["C"] = strikeMap(strikes, true, S, T, rate, extra);
      c["P"] = strikeMap(strikes, false, S, T, rate, extra);
      ex[e] = c;
    }
    j["expiries"] = ex;
  } else if (route == "v1/event/atm") {
    const double S = 600, T = 3.0 / 365, rate = 0.042;
    std::vector<double> strikes;
    for (int i = 0; i < 13; ++i) strikes.push_back(564 + 6 * i);
    Json chain = Json::object();
    chain["C"] = strikeMap(strikes, true, S, T, rate, 0);
    chain["P"] = strikeMap(strikes, false, S, T, rate, 0);
    j["spot"] = 600;
    j["chains"] = Json::array({chain});
    // The braces make lists of one entry, one for the single chain in chains.
    j["T_cal"] = {T};
    j["T_tr"] = {2.5 / 252};
    j["r"] = {rate};
  } else if (route == "v1/indicators/compute") {
    std::vector<int64_t> close;
    int64_t tick = 10000;
    for (int i = 0; i < 300; ++i) {
      // Moves by a whole number of ticks from −25 to 25 for a draw in [0, 1). The first bar keeps
      // 10000, and even 299 falls of 25 would leave 2525, so the price stays positive.
      if (i > 0) tick += static_cast<int64_t>(std::floor(51 * g.u())) - 25;
      close.push_back(tick);
    }
    j["indicator"] = "bbands";
    // The double braces make an object with one key; a single pair of braces would make a
    // two-element array.
    j["inputs"] = {{"close", close}};
    j["scale"] = 100;
    j["params"] = {{"w", 20}};
  } else if (route == "v1/indicators/chain") {
    Json contracts = Json::array();
    int index = 0;
    for (int days : {7, 30, 60, 90}) {
      for (int s = 0; s < 8; ++s) {
        const double k = 80 + 40.0 * s / 7;
        const double T = days / 365.0;
        // The index runs on across expiries, but each has eight strikes, so even s is a call and
        // odd s a put in each of them.
        const int call = index % 2 == 0 ? 1 : 0;
        const double mid = bsmPrice(call == 1, 100, k, T, 0.04, 0, smile(k));
        // Fields are read by position here, having no names, so their order matters. The fifth one
        // grows with the row, from 100 to 410 over the 32 contracts.
        contracts.push_back(Json::array({k, T, call, mid, 100 + 10 * index, 10}));
        ++index;
      }
    }
    Json snap = Json::object();
    snap["S"] = 100;
    snap["r"] = 0.04;
    snap["q"] = 0;
    snap["contracts"] = contracts;
    j["snapshots"] = Json::array({snap});
  } else if (route == "v1/scanner/scan") {
    std::vector<int64_t> ts;
    std::vector<int> snapIdx;
    std::vector<std::string> und, expiry, right, contract;
    std::vector<double> strike, bid, ask, spot;
    const Time t0 = *parseIso("2026-12-01T15:00:00Z");
    // Two snapshots five minutes apart with the spot moving from 600 to 601. T is worked out again
    // for each, so the prices reflect both the move and the time passed.
    for (int snap = 0; snap < 2; ++snap) {
      const Time t = t0 + std::chrono::minutes(5 * snap);
      const double S = 600 + snap;
      const double T = *yearFraction(t, "2026-12-31");
      for (int i = 0; i < 15; ++i) {
        const double k = 565 + 5 * i;
        // A call row and a put row for each of 15 strikes: 30 rows a snapshot, 60 in all. Each
        // pass must push to all ten columns to keep them in step.
        for (bool call : {true, false}) {
          auto [b, a] = sides(bsmPrice(call, S, k, T, 0.04, 0, smile(k, S)));
          ts.push_back(t.time_since_epoch().count() * 1000);
          snapIdx.push_back(snap);
          und.push_back("SPY");
          expiry.push_back("20261231");
          right.push_back(call ? "C" : "P");
          strike.push_back(k);
          bid.push_back(b);
          ask.push_back(a);
          // Built from the same date, side and strike in both snapshots, so a contract keeps its
          // name from one to the next. The dashed date here, the one given to yearFraction and the
          // compact expiry text must name the same day.
          contract.push_back(formatOsi("SPY", "2026-12-31", call, k));
          spot.push_back(S);
        }
      }
    }
    Json q = Json::object();
    q["ts"] = ts;
    q["snap"] = snapIdx;
    q["underlying"] = und;
    q["expiry"] = expiry;
    q["right"] = right;
    q["strike"] = list(strike);
    q["bid"] = list(bid);
    q["ask"] = list(ask);
    q["contract"] = contract;
    q["spot"] = list(spot);
    j["quotes"] = q;
    j["with_ssvi"] = false;
    j["label"] = "app synthetic example";
  } else if (route == "v1/replay/run") {
    // Json::object() makes params an object although it has no entries.
    j["strategy"] = {{"name", "iron_condor"}, {"params", Json::object()}};
    j["synthetic"] = {{"sym", "SPX"}, {"days", 2}, {"seed", 7}};
    j["fill"] = {{"kind", "natural"}};
    j["label"] = "app synthetic example";
  } else if (route == "v1/history/compute") {
    // Two contracts of four rows each, with T falling by 0.01 a row as time passes.
    const std::vector<double> K = {100, 100, 100, 100, 105, 105, 105, 105};
    const std::vector<double> T = {0.25, 0.24, 0.23, 0.22, 0.25, 0.24, 0.23, 0.22};
    std::vector<double> price;
    // The spot of 100, zero rate and yield, and call side used here are repeated below as single
    // values for all rows. Changed in one place alone, the prices would no longer imply σ = 0.2.
    for (size_t i = 0; i < K.size(); ++i) price.push_back(bsmPrice(true, 100, K[i], T[i], 0, 0, 0.2));
    Json rows = Json::object();
    rows["ts"] = {0, 1, 2, 3, 4, 5, 6, 7};
    rows["contract"] = {"X1", "X1", "X1", "X1", "X2", "X2", "X2", "X2"};
    rows["S"] = 100.0;
    // The same strikes as K above, written out again, so the two lists must be changed together.
    rows["K"] = {100, 100, 100, 100, 105, 105, 105, 105};
    rows["T"] = list(T);
    rows["r"] = 0;
    rows["q"] = 0;
    rows["is_call"] = 1;
    rows["price"] = list(price);
    j["rows"] = rows;
    j["fields"] = "iv,delta,gamma,vega,theta";
  }
  return j;
}

}  // namespace

// Builds the request anew on each call, so the caller may change the result freely. An unknown
// route gives an empty object.
Json sampleRequest(std::string_view route) {
  return buildSample(route);
}

}  // namespace tn
