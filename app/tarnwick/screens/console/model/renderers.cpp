/*
 * Turns the console's answers into a Result: blocks in the order they are shown, a main table, and
 * a stem that names the output. A renderer reads the answer and, where the answer lacks the
 * inputs, the request it came from; both are only read. Missing keys come back as a shared null,
 * so a partial answer mostly leads to blank figures or absent charts. The rBergomi fit takes
 * several steps: rbergomiSlices splits the request, rbergomiFit reads one smile answer per slice,
 * and rbergomiChart joins the fits with the market quotes.
 */
#include "screens/console/model/renderers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "screens/console/model/helpers.h"
#include "tn_core/format.h"

namespace tn::console {

namespace {

std::string count(std::size_t n) { return tnInt(FmtValue(static_cast<double>(n))); }

// The result refers into m or to a static null, so it stays valid as long as m does and callers
// may hold it by reference.
const Json& at(const Json& m, const char* key) {
  static const Json none;
  const Json* v = jFind(m, key);
  return v ? *v : none;
}

// The request's inputs for n rows, then the named answer columns that are lists.
Json columnsOf(const Json& request, std::size_t n, const std::vector<std::string>& inputs) {
  return inputsOf(request, n, std::span<const std::string>(inputs));
}

// Runs after the inputs are in place, so a greek with the name of an existing column replaces that
// column. Entries that are not lists have no value per row and are passed over.
void addGreeks(Json& cols, const Json& answer) {
  const Json& g = obj(at(answer, "greeks"));
  for (auto it = g.begin(); it != g.end(); ++it)
    if (it.value().is_array()) cols[it.key()] = it.value();
}

// The value of a request key at contract i: the list's entry, else the key's value.
const Json& valueAt(const Json& request, const char* key, std::size_t i) {
  static const Json none;
  const Json& v = at(request, key);
  // With S = [100, 101], contract 1 gets 101 and contract 2 gets null; with S = 100 every contract
  // gets 100.
  if (v.is_array()) return i < v.size() ? v[i] : none;
  return v;
}

// The table of an exercise tab: inputs S, K, sigma, price, T, is_call, then the outputs that are lists.
TableBlock r3(const Json& answer, const Json& request, std::initializer_list<const char*> outputs) {
  // The first output named sets the row count, so it should be one the answer gives as a list;
  // otherwise the inputs are laid out for 0 rows. The list of outputs must not be empty.
  const Json& first = at(answer, *outputs.begin());
  const std::size_t n = first.is_array() ? first.size() : 0;
  Json cols = columnsOf(request, n, {"S", "K", "sigma", "price", "T", "is_call"});
  // Outputs are written after the inputs, so one that shares a name with an input, such as
  // "sigma", takes its place.
  for (const char* key : outputs)
    if (at(answer, key).is_array()) cols[key] = at(answer, key);
  return rowsOf(cols);
}

}  // namespace

// Shared by the three implied-volatility renderers, which differ only in their input columns and
// stem. The length of the volatility list sets the number of rows and quotes.
Result renderSigmaTable(const Json& answer, const Json& request, const std::vector<std::string>& inputs,
                        const std::string& stem) {
  // The volatilities are looked up as "sigma", then "iv", then "result"; the first that is not
  // null is used.
  const Json* values = &at(answer, "sigma");
  if (values->is_null()) values = &at(answer, "iv");
  if (values->is_null()) values = &at(answer, "result");
  const Json& sigma = arr(*values);
  const std::size_t n = sigma.size();
  Json cols = columnsOf(request, n, inputs);
  // Set after the request's inputs so that the solved values win over a "sigma" column.
  cols["sigma"] = sigma;
  addGreeks(cols, answer);
  // A quote counts as solved when its entry reads as a finite number: three entries of which one
  // is NaN give "2 of 3".
  std::size_t solved = 0;
  for (const Json& v : sigma)
    if (auto x = dbl(v); x && std::isfinite(*x)) ++solved;
  Result r;
  r.blocks.push_back(StatsBlock{{{"Quotes", count(n)}, {"Solved", count(solved) + " of " + count(n)}}});
  // The chart needs one strike per quote; a single K for all quotes gives no axis, so the chart is
  // left out.
  if (at(request, "K").is_array()) {
    ChartBlock c;
    c.title = "σ by strike";
    c.xLabel = "strike";
    c.percentY = true;
    c.series.push_back({"σ", pts(at(request, "K"), sigma), true, true});
    r.blocks.push_back(std::move(c));
  }
  r.table = rowsOf(cols);
  r.blocks.push_back(r.table);
  r.stem = stem;
  return r;
}

Result renderIvSpot(const Json& answer, const Json& request) {
  return renderSigmaTable(answer, request, {"price", "S", "K", "T", "r", "q", "is_call"}, "iv-spot");
}
// Forward quotes carry F in place of S, and there are no r or q columns.
Result renderIvForward(const Json& answer, const Json& request) {
  return renderSigmaTable(answer, request, {"price", "F", "K", "T", "is_call"}, "iv-forward");
}
// The same columns as the spot table; only the stem tells the two apart.
Result renderAmericanIv(const Json& answer, const Json& request) {
  return renderSigmaTable(answer, request, {"price", "S", "K", "T", "r", "q", "is_call"}, "american-iv");
}

// Lists the values with their inputs and, when the strikes are a list, draws them beside the
// payoff from exercising at once.
Result renderAmericanValue(const Json& answer, const Json& request) {
  const Json& prices = arr(at(answer, "price"));
  const std::size_t n = prices.size();
  Json cols = columnsOf(request, n, {"S", "K", "T", "r", "q", "sigma", "is_call"});
  cols["price"] = prices;
  addGreeks(cols, answer);
  Result r;
  const Json* steps = jFind(request, "steps");
  // The step count is taken from the request, not the answer; a request that names none shows
  // "default".
  r.blocks.push_back(StatsBlock{{{"Contracts", count(n)}, {"Steps", steps ? textForm(*steps) : "default"}}});
  const Json& strikes = arr(at(request, "K"));
  if (!strikes.empty()) {
    ChartBlock c;
    c.title = "Value against intrinsic";
    c.xLabel = "strike";
    c.series.push_back({"value", pts(strikes, prices), true, true});
    // Worked out here from the request, since the answer brings only prices. S and is_call may
    // each be a list or one value for all contracts, which valueAt settles.
    XYSeries intrinsic{"intrinsic", {}, false, true};
    for (std::size_t i = 0; i < strikes.size(); ++i) {
      const auto k = dbl(strikes[i]);
      if (!k) continue;  // a strike that is not a number has no place on the axis
      const double s = dbl(valueAt(request, "S", i)).value_or(0);
      const Json& flag = valueAt(request, "is_call", i);
      // The flag marks a call when it is the number 1.
      const bool call = flag.is_number() && flag.get<double>() == 1;
      // Never below zero: with S 100 and K 95 a call gives 5 and a put 0.
      intrinsic.points.push_back({*k, call ? std::max(0.0, s - *k) : std::max(0.0, *k - s)});
    }
    c.series.push_back(std::move(intrinsic));
    r.blocks.push_back(std::move(c));
  }
  r.table = rowsOf(cols);
  r.blocks.push_back(r.table);
  r.stem = "american-value";
  return r;
}

// The table is built first because its row count is the "Contracts" figure shown above it.
Result renderExerciseDecision(const Json& answer, const Json& request) {
  Result r;
  r.table = r3(answer, request, {"exercise", "hold", "boundary", "value", "delta", "should"});
  // Counts the entries that are boolean true; numbers and nulls do not add to "Exercise now".
  std::size_t now = 0;
  for (const Json& v : arr(at(answer, "should")))
    if (v.is_boolean() && v.get<bool>()) ++now;
  r.blocks.push_back(StatsBlock{{{"Contracts", count(r.table.rows.size())}, {"Exercise now", count(now)}}});
  r.blocks.push_back(r.table);
  r.stem = "exercise-decision";
  return r;
}

Result renderExerciseValue(const Json& answer, const Json& request) {
  Result r;
  r.table = r3(answer, request, {"value", "delta"});
  r.blocks.push_back(r.table);
  r.stem = "american-value";
  return r;
}

// "sigma" is both an input column and the output here; the answer's list replaces the request's.
Result renderExerciseIv(const Json& answer, const Json& request) {
  Result r;
  r.table = r3(answer, request, {"sigma"});
  r.blocks.push_back(r.table);
  r.stem = "american-iv";
  return r;
}

}  // namespace tn::console

namespace tn::console {

namespace {

// A value beyond the known names is still shown, under its position: with three names, index 3
// becomes "p3".
std::string paramName(const std::vector<std::string>& names, std::size_t j) {
  return j < names.size() ? names[j] : "p" + std::to_string(j);
}

const Json& key(const Json& m, const char* k) {
  static const Json none;
  const Json* v = jFind(m, k);
  return v ? *v : none;
}

// A missing key gives an empty text; a key that is present goes through textForm whatever its
// type.
std::string textOr(const Json& m, const char* k) {
  const Json* v = jFind(m, k);
  return v ? textForm(*v) : std::string();
}

std::string plain(std::size_t n) { return std::to_string(n); }

}  // namespace

// Builds the table from every entry of the request's "inputs", whatever their names, then adds the
// prices and the greeks that are lists. Both come after the inputs and win where names are equal.
Result renderSurrogatePrices(const Json& answer, const Json& request) {
  const Json& prices = arr(key(answer, "price"));
  const std::size_t n = prices.size();
  Json cols = Json::object();
  const Json& inputs = obj(key(request, "inputs"));
  // A single value is repeated for each price so that all columns have rows to match: T = 0.5 with
  // three prices becomes [0.5, 0.5, 0.5].
  for (auto it = inputs.begin(); it != inputs.end(); ++it)
    cols[it.key()] = it.value().is_array() ? it.value() : Json(std::vector<Json>(n, it.value()));
  cols["price"] = prices;
  const Json& g = obj(key(answer, "greeks"));
  for (auto it = g.begin(); it != g.end(); ++it)
    if (it.value().is_array()) cols[it.key()] = it.value();
  Result r;
  r.blocks.push_back(StatsBlock{{{"Model", textOr(answer, "model")},
                                 {"Prices", tnInt(FmtValue(static_cast<double>(n)))},
                                 {"Weights", jFind(answer, "weights_sha256") ? shortText(key(answer, "weights_sha256")) : ""}}});
  // The axis is the input "m", so without a list of it there is nothing to plot against and the
  // chart is left out.
  if (key(inputs, "m").is_array()) {
    ChartBlock c;
    c.title = "Price";
    c.xLabel = "S / K";
    c.series.push_back({"price / K", pts(key(inputs, "m"), prices), true, true});
    r.blocks.push_back(std::move(c));
  }
  r.table = rowsOf(cols);
  r.blocks.push_back(r.table);
  r.stem = "surrogate-prices";
  return r;
}

// Lists one row per volatility in the answer and, when a jacobian came back, one further column
// per request parameter.
Result renderSurrogateIv(const Json& answer, const Json& request) {
  const Json& iv = arr(key(answer, "iv"));
  const std::size_t n = iv.size();
  const Json& k = arr(key(request, "k"));
  const Json& T = key(request, "T");
  const Json& jac = arr(key(answer, "jacobian"));
  // The width comes from the request's params, not from the jacobian, so the column count is fixed
  // before the rows are read.
  const std::size_t m = arr(key(request, "params")).size();
  TableBlock t;
  t.columns = {"k", "T", "iv"};
  if (!jac.empty())
    for (std::size_t j = 0; j < m; ++j) t.columns.push_back("d_iv/d_p" + std::to_string(j));
  for (std::size_t i = 0; i < n; ++i) {
    // A missing k or T entry becomes null and the row is kept. T may be one value for all quotes,
    // in which case it is repeated.
    std::vector<Json> row = {i < k.size() ? k[i] : Json(), T.is_array() ? (i < T.size() ? T[i] : Json()) : T, iv[i]};
    // The condition must match the one that added the headings, and gaps are filled with null, so
    // that each row has as many cells as there are columns.
    if (!jac.empty())
      for (std::size_t j = 0; j < m; ++j)
        row.push_back(i < jac.size() && jac[i].is_array() && j < jac[i].size() ? jac[i][j] : Json());
    t.rows.push_back(std::move(row));
  }
  Result r;
  r.blocks.push_back(StatsBlock{{{"Model", textOr(answer, "model")},
                                 {"Quotes", tnInt(FmtValue(static_cast<double>(n)))},
                                 {"Weights", jFind(answer, "weights_sha256") ? shortText(key(answer, "weights_sha256")) : ""}}});
  ChartBlock c;
  c.title = "Smile";
  c.xLabel = "ln(K/F)";
  c.percentY = true;
  c.series.push_back({"iv", pts(k, iv), true, true});
  r.blocks.push_back(std::move(c));
  // The copy has to come before the move on the next line, which empties t.
  r.table = t;
  r.blocks.push_back(std::move(t));
  r.stem = "surrogate-iv";
  return r;
}

// Labels the fitted values by position alone, so names must be in the order in which the answer
// lists its parameters.
TableBlock fitTable(const Json& answer, const std::vector<std::string>& names) {
  const Json* v = &key(answer, "params");
  if (v->is_null()) v = &key(answer, "result");
  const Json& values = arr(*v);
  TableBlock t;
  t.columns = {"name", "value"};
  // The first entry decides the shape: a list means one parameter set per maturity, anything else
  // one flat set.
  if (!values.empty() && values[0].is_array()) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      // An entry that is not a list is skipped but still counted, so the maturity numbers stay the
      // positions in the answer.
      if (!values[i].is_array()) continue;
      // For names {alpha, rho, nu}, entry 1 of set 0 is labelled "rho (maturity 0)".
      for (std::size_t j = 0; j < values[i].size(); ++j)
        t.rows.push_back({Json(paramName(names, j) + " (maturity " + std::to_string(i) + ")"), values[i][j]});
    }
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) t.rows.push_back({Json(paramName(names, i)), values[i]});
  }
  return t;
}

Result renderHeston(const Json& answer, const Json&) {
  Result r;
  r.blocks.push_back(StatsBlock{{{"Options", jFind(answer, "n") ? tnInt(FmtValue(key(answer, "n"))) : ""}}});
  r.table = fitTable(answer, {"v0", "kappa", "theta", "xi", "rho"});
  r.blocks.push_back(r.table);
  // The solver block appears only when the answer has a non-null "info".
  if (const Json* info = jFind(answer, "info"); info && !info->is_null()) r.blocks.push_back(kv(*info, "Solver"));
  r.stem = "heston-fit";
  return r;
}

Result renderSabr(const Json& answer, const Json&) {
  Result r;
  r.blocks.push_back(StatsBlock{{{"Options", jFind(answer, "n") ? tnInt(FmtValue(key(answer, "n"))) : ""}}});
  r.table = fitTable(answer, {"alpha", "rho", "nu"});
  r.blocks.push_back(r.table);
  r.stem = "sabr-fit";
  return r;
}

// The parameter names come from the answer itself, since their number grows with the slices; a
// parameter without a name is shown as "p" and its position.
Result renderRBergomi(const Json& answer, const Json&) {
  const Json& params = arr(key(answer, "params"));
  const Json& names = arr(key(answer, "names"));
  const Json& used = arr(key(answer, "used"));
  const Json& info = obj(key(answer, "info"));
  TableBlock t;
  t.columns = {"name", "value"};
  for (std::size_t j = 0; j < params.size(); ++j)
    t.rows.push_back({j < names.size() ? Json(textForm(names[j])) : Json("p" + std::to_string(j)), params[j]});
  std::size_t on = 0;
  // Only a boolean true counts, and the total is the length of "used", not the number of quotes in
  // the request.
  for (const Json& u : used)
    if (u.is_boolean() && u.get<bool>()) ++on;
  Result r;
  r.blocks.push_back(StatsBlock{{{"Quotes used", plain(on) + " of " + plain(used.size())},
                                 {"Iterations", textOr(info, "iterations")},
                                 {"Status", textOr(info, "status")}}});
  r.table = t;
  r.blocks.push_back(std::move(t));
  r.stem = "rbergomi-fit";
  return r;
}

// Splits a joint fit into one smile request per slice, each with the quotes of that slice and
// their positions in the full request. The fit's params are read as three shared values followed
// by one value per slice.
std::vector<RBergomiSlice> rbergomiSlices(const Json& answer, const Json& request) {
  const Json& params = arr(key(answer, "params"));
  const Json& k = arr(key(request, "k"));
  const Json& T = arr(key(request, "T"));
  std::vector<int> sliceOf;
  if (const Json& s = key(request, "slice_idx"); s.is_array()) {
    for (const Json& v : s) {
      const auto x = dbl(v);
      if (!x || !std::isfinite(*x)) throw std::runtime_error("A slice number of the request is not a number.");
      // The fraction is dropped before the range check, so 2.7 is slice 2. The limits keep the
      // cast to int defined and bound the number of slices built below.
      const double whole = std::trunc(*x);
      if (whole < 0 || whole > 9999) throw std::runtime_error("Slice numbers run from 0 to 9999.");
      sliceOf.push_back(static_cast<int>(whole));
    }
  } else {
    // Without slice numbers there is one slice, 0, holding as many quotes as T has entries.
    sliceOf.assign(T.size(), 0);
  }
  int last = 0;
  for (int s : sliceOf) last = std::max(last, s);
  // The highest slice number decides, not how many distinct ones occur: slices 0 and 2 make last =
  // 2 and need 3 + 2 + 1 = 6 parameters.
  const std::size_t need = 3 + static_cast<std::size_t>(last) + 1;
  // Must come before the loop, which reads params[3 + i] without a check of its own.
  if (params.size() < need)
    throw std::runtime_error("The fit has " + std::to_string(params.size()) + " parameters; " +
                             std::to_string(last + 1) + " slices need " + std::to_string(need) + ".");
  std::vector<RBergomiSlice> out;
  // Runs over every number up to the last, so a slice without quotes is still returned, with empty
  // lists, and entry i of the result is slice i.
  for (int i = 0; i <= last; ++i) {
    RBergomiSlice s{i, Json::object(), {}};
    Json ks = Json::array(), ts = Json::array();
    for (std::size_t j = 0; j < sliceOf.size(); ++j) {
      if (sliceOf[j] != i) continue;
      const Json kj = j < k.size() ? k[j] : Json();
      // Each k is checked here as it is collected; a quote whose k is missing stops the split as
      // well.
      if (!kj.is_number()) throw std::runtime_error("A k of the request is not a number.");
      // Keeps the quote's place in the full request, which rbergomiFit needs to find its k again.
      s.quotes.push_back(j);
      ks.push_back(kj);
      ts.push_back(j < T.size() ? T[j] : Json());
    }
    s.body["model"] = "rbergomi";
    // Slice 1 gets params 0, 1, 2 and 4: the shared three and its own.
    s.body["params"] = Json::array({params[0], params[1], params[2], params[3 + static_cast<std::size_t>(i)]});
    s.body["k"] = std::move(ks);
    s.body["T"] = std::move(ts);
    out.push_back(std::move(s));
  }
  return out;
}

// One series for the quotes of all slices, straight from the original request.
XYSeries rbergomiMarket(const Json& request) {
  return {"market", pts(key(request, "k"), key(request, "iv_mkt")), true, false};
}

// Here answer is the reply to slice.body, while request is still the full one the slice was cut
// from. Value p of the smile belongs to quote slice.quotes[p], so the request must be the same one
// rbergomiSlices read.
XYSeries rbergomiFit(const RBergomiSlice& slice, const Json& request, const Json& answer) {
  const Json& iv = arr(key(answer, "iv"));
  // Too few values would leave quotes without a partner and the loop would read past the list.
  // Extra values are ignored.
  if (iv.size() < slice.quotes.size())
    throw std::runtime_error("The smile of slice " + std::to_string(slice.slice) + " came back with " +
                             std::to_string(iv.size()) + " values for " + std::to_string(slice.quotes.size()) +
                             " quotes.");
  const Json& k = arr(key(request, "k"));
  XYSeries s{"fit, slice " + std::to_string(slice.slice), {}, true, true};
  for (std::size_t p = 0; p < slice.quotes.size(); ++p) {
    const auto x = dbl(k[slice.quotes[p]]);
    const auto y = dbl(iv[p]);
    // A quote whose k or value is not readable is left out, and the others keep their own k.
    if (x && y) s.points.push_back({*x, *y});
  }
  // Quotes may come in any strike order; sorting by x makes the fit run from left to right, and
  // equal strikes keep their order.
  std::stable_sort(s.points.begin(), s.points.end(), [](const XYPoint& a, const XYPoint& b) { return a.x < b.x; });
  return s;
}

// The market series goes first, followed by the fits in the order given.
ChartBlock rbergomiChart(XYSeries market, std::vector<XYSeries> fits) {
  ChartBlock c;
  c.title = "Fit";
  c.xLabel = "ln(K/F)";
  c.percentY = true;
  c.series.push_back(std::move(market));
  for (XYSeries& f : fits) c.series.push_back(std::move(f));
  return c;
}

}  // namespace tn::console

namespace tn::console {

namespace {

// Does the same as at and key above. These blocks reopen one unnamed namespace, so a second
// function with the same name and parameters would not compile.
const Json& field(const Json& m, const char* k) {
  static const Json none;
  const Json* v = jFind(m, k);
  return v ? *v : none;
}

// A figure's number text; empty (so not shown) for anything but a number.
std::string f4(const Json& v, int digits = 4) { return v.is_number() ? tnNum(FmtValue(v), digits) : std::string(); }
std::string pct(const Json& v) { return v.is_number() ? tnPct(FmtValue(v), 2) : std::string(); }

}  // namespace

// Here "per_strike" is an object of columns that run in step with its "strike" list. It feeds both
// the chart and the table, while the headline figures come from "totals" and "flip".
Result renderExposure(const Json& answer, const Json&) {
  const Json& per = obj(field(answer, "per_strike"));
  const Json& totals = obj(field(answer, "totals"));
  const Json& flip = obj(field(answer, "flip"));
  Result r;
  const Json* convention = jFind(answer, "convention");
  r.blocks.push_back(StatsBlock{{{"GEX ($)", f4(field(totals, "GEX"))},
                                 {"DEX ($)", f4(field(totals, "DEX"))},
                                 {"VEX ($)", f4(field(totals, "VEX"))},
                                 {"CEX ($)", f4(field(totals, "CEX"))},
                                 {"Gamma flip", f4(field(flip, "flip"), 2)},
                                 {"Convention", convention ? textForm(*convention) : ""}}});
  const Json& strikes = arr(field(per, "strike"));
  // The chart is dropped when there are no strikes; the figures, the walls and the table are still
  // shown.
  if (!strikes.empty()) {
    ChartBlock c;
    c.title = "Exposure by strike";
    c.xLabel = "strike";
    c.series.push_back({"GEX calls", pts(strikes, field(per, "GEX_C")), false, true});
    c.series.push_back({"GEX puts", pts(strikes, field(per, "GEX_P")), false, true});
    c.series.push_back({"net GEX", pts(strikes, field(per, "GEX")), false, true});
    r.blocks.push_back(std::move(c));
  }
  r.blocks.push_back(kv(field(answer, "walls"), "Walls"));
  r.table = rowsOf(per, "By strike");
  r.blocks.push_back(r.table);
  r.stem = "dealer-exposure-by-strike";
  return r;
}

// "K" and "pain" are used twice, as the table's columns and as the chart's axes, so entry i of one
// must belong to entry i of the other.
Result renderMaxPain(const Json& answer, const Json&) {
  Json cols = Json::object();
  cols["K"] = field(answer, "K");
  cols["pain"] = field(answer, "pain");
  Result r;
  r.table = rowsOf(cols);
  r.blocks.push_back(StatsBlock{{{"Max pain", f4(field(answer, "max_pain"), 2)}}});
  ChartBlock c;
  c.title = "Pain";
  c.xLabel = "strike";
  c.series.push_back({"pain", pts(field(answer, "K"), field(answer, "pain")), false, true});
  r.blocks.push_back(std::move(c));
  r.blocks.push_back(r.table);
  r.stem = "max-pain";
  return r;
}

Result renderTviStrip(const Json& answer, const Json&) {
  Result r;
  r.table = recs(field(answer, "terms"), {"strip"});
  const Json& tvi = field(answer, "tvi");
  // Three cases: null shows "n/a", a number is formatted, and any other value is shown as its
  // text.
  r.blocks.push_back(StatsBlock{{{"TVI", tvi.is_null() ? "n/a" : (tvi.is_number() ? f4(tvi) : textForm(tvi))},
                                 {"Terms", std::to_string(arr(field(answer, "terms")).size())}}});
  r.blocks.push_back(r.table);
  r.stem = "tvi-terms";
  return r;
}

Result renderTviConstant(const Json& answer, const Json&) {
  const Json& tvi = field(answer, "tvi");
  // A single value is wrapped in a list so that both shapes of answer give a table; 0.2 becomes
  // [0.2], one row.
  Json values = tvi.is_array() ? tvi : Json::array({tvi});
  Result r;
  // Reads the first value before the list is moved into the columns below; with several values the
  // rest appear only in the table.
  r.blocks.push_back(StatsBlock{{{"TVI", values.empty() ? "" : f4(values[0])}}});
  Json cols = Json::object();
  cols["tvi"] = std::move(values);
  r.table = rowsOf(cols);
  r.blocks.push_back(r.table);
  r.stem = "tvi";
  return r;
}

// A null "result" is an outcome of its own: the answer's reason is shown as a warning in place of
// the figures. The table of facts is added in both cases.
Result renderEventImplied(const Json& answer, const Json&) {
  const Json& result = field(answer, "result");
  const Json& facts = obj(result);
  Result r;
  r.table = kv(facts);
  if (result.is_null()) {
    const Json* reason = jFind(answer, "reason");
    r.blocks.push_back(NoteBlock{reason && !reason->is_null() ? textForm(*reason) : "No result.", BlockTone::warn});
  } else {
    const Json* status = jFind(facts, "status");
    r.blocks.push_back(StatsBlock{{{"Implied move (abs)", pct(field(facts, "implied_move_abs"))},
                                   {"Straddle move", pct(field(facts, "straddle_move"))},
                                   {"Event variance", f4(field(facts, "event_var"), 6)},
                                   {"Status", status ? textForm(*status) : ""}}});
  }
  r.blocks.push_back(r.table);
  r.stem = "event-move";
  return r;
}

Result renderEventAtm(const Json& answer, const Json&) {
  Json cols = Json::object();
  // A key whose value is not a list is left out of the table and gets no empty column.
  for (const char* k : {"F", "iv_atm", "straddle", "status"})
    if (field(answer, k).is_array()) cols[k] = field(answer, k);
  Result r;
  r.table = rowsOf(cols);
  r.blocks.push_back(r.table);
  r.stem = "event-atm";
  return r;
}

}  // namespace tn::console

namespace tn::console {

namespace {

const Json& member(const Json& m, const char* k) {
  static const Json none;
  const Json* v = jFind(m, k);
  return v ? *v : none;
}

// Strict on purpose of type: 1 or the text "true" does not count, and a missing key is false.
bool isTrue(const Json& m, const char* k) {
  const Json& v = member(m, k);
  return v.is_boolean() && v.get<bool>();
}

}  // namespace

// Shows one input series beside the indicator's outputs, bar by bar. When the request holds
// several series, the first of them and the first list of each output are shown.
Result renderIndicators(const Json& answer, const Json& request) {
  const Json& inputs = obj(member(request, "inputs"));
  const Json* pick = jFind(inputs, "close");
  if (!pick) pick = jFind(inputs, "price");
  // With neither "close" nor "price", the first input of the object stands in. The pointer refers
  // into the request, so nothing is copied.
  if (!pick && !inputs.empty()) pick = &inputs.begin().value();
  const Json& series = pick ? arr(*pick) : arr(Json());
  // The first element tells the shape: a number means one series, a list means a list of series.
  const bool single = series.empty() || !series[0].is_array();
  std::vector<const Json*> outputs;
  for (const Json& e : arr(member(answer, "outputs"))) {
    if (single)
      outputs.push_back(&arr(e));
    else
      outputs.push_back(e.is_array() && !e.empty() ? &arr(e[0]) : &arr(Json()));
  }
  // Unless the request says its inputs are prices already, they are divided by its scale: with
  // scale 100 an input of 10050 is shown as 100.5.
  double divisor = 1;
  if (!isTrue(request, "prices"))
    if (auto s = dbl(member(request, "scale"))) divisor = *s;
  const Json& values = single ? series : arr(series[0]);
  std::vector<double> input;
  input.reserve(values.size());
  // An unreadable bar becomes NaN and is not dropped, so positions still match the bars of the
  // outputs.
  for (const Json& v : values) input.push_back(dbl(v) ? *dbl(v) / divisor : std::numeric_limits<double>::quiet_NaN());

  Result r;
  // t is the result's own table; the copy among the blocks must wait until the rows are filled.
  TableBlock& t = r.table;
  t.columns = {"bar", "input"};
  for (std::size_t o = 0; o < outputs.size(); ++o) t.columns.push_back("out" + std::to_string(o));
  for (std::size_t b = 0; b < input.size(); ++b) {
    std::vector<Json> row = {Json(static_cast<std::int64_t>(b)), Json(input[b])};
    // An output shorter than the input gets nulls, so each row keeps its full width.
    for (const Json* out : outputs) row.push_back(b < out->size() ? (*out)[b] : Json());
    t.rows.push_back(std::move(row));
  }
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double x : input)
    if (std::isfinite(x)) lo = std::min(lo, x), hi = std::max(hi, x);
  // Tells whether an output lies on the input's scale, within one input range beyond either end.
  // For an input from 90 to 110 the output must stay between 70 and 130; one that drops to 5
  // fails. An output without a finite value fails too.
  auto near = [&](const Json& out) {
    double a = std::numeric_limits<double>::infinity(), z = -a;
    for (const Json& v : out)
      if (auto x = dbl(v); x && std::isfinite(*x)) a = std::min(a, *x), z = std::max(z, *x);
    if (!std::isfinite(a)) return false;
    const double span = hi - lo;
    return a > lo - span && z < hi + span;
  };
  // One distant output is enough to keep the input line off the chart, where the two would not
  // share a useful axis. The input stays in the table either way.
  bool allNear = true;
  for (const Json* out : outputs) allNear = allNear && near(*out);

  const std::string name = textForm(member(answer, "indicator"));
  r.blocks.push_back(StatsBlock{{{"Indicator", name},
                                 {"Lookback", textForm(member(answer, "lookback"))},
                                 {"Digest", shortText(member(answer, "digest"))}}});
  ChartBlock c;
  c.title = name;
  c.xLabel = "bar";
  if (allNear) {
    XYSeries in{"input", {}, false, true};
    // x is the bar's index, so a skipped bar leaves the later ones in their place.
    for (std::size_t b = 0; b < input.size(); ++b)
      if (std::isfinite(input[b])) in.points.push_back({static_cast<double>(b), input[b]});
    c.series.push_back(std::move(in));
  }
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    XYSeries s{"out" + std::to_string(o), {}, false, true};
    // Limits an output to the bars of the input, so a longer list adds no points.
    const std::size_t n = std::min(input.size(), outputs[o]->size());
    for (std::size_t b = 0; b < n; ++b)
      if (auto y = dbl((*outputs[o])[b])) s.points.push_back({static_cast<double>(b), *y});
    c.series.push_back(std::move(s));
  }
  r.blocks.push_back(std::move(c));
  r.blocks.push_back(r.table);
  r.stem = "indicator-" + exportStem(name);
  return r;
}

// The block shows the first snapshot as names and values, while the result's table holds all
// snapshots. With no snapshots the block is built from an empty object.
Result renderChainIndicators(const Json& answer, const Json&) {
  const Json& snapshots = arr(member(answer, "snapshots"));
  Result r;
  r.blocks.push_back(kv(snapshots.empty() ? Json::object() : snapshots[0]));
  r.table = recs(snapshots);
  r.stem = "chain-indicators";
  return r;
}

// Collects the fitted quotes and, among them, those with at least one of the three flags set; the
// figures, the table and the smile chart are drawn from these two lists.
Result renderScan(const Json& answer, const Json&) {
  Json rows = Json::array(), flagged = Json::array();
  for (const Json& e : arr(member(answer, "flags"))) {
    rows.push_back(obj(e));
    if (isTrue(e, "flag_loo") || isTrue(e, "flag_svi") || isTrue(e, "flag_nb")) flagged.push_back(obj(e));
  }
  Result r;
  // The flagged quotes are shown when there are some, otherwise all fitted ones; the title says
  // which.
  r.table = flagged.empty() ? recs(rows, {"svi_params"}, "Fitted quotes") : recs(flagged, {"svi_params"}, "Flagged quotes");
  const Json& fits = obj(member(answer, "fits"));
  const Json& arbitrage = arr(member(answer, "arbitrage"));
  const Json& e2 = arr(member(answer, "e2"));
  const Json* nFitted = jFind(answer, "n_fitted");
  const Json* ok = jFind(fits, "ok");
  const Json* failed = jFind(fits, "failed");
  // The answer's own "n_fitted" is preferred, and the number of listed rows stands in when it is
  // missing.
  r.blocks.push_back(StatsBlock{{{"Quotes fitted", tnInt(nFitted ? FmtValue(*nFitted) : FmtValue(static_cast<double>(rows.size())))},
                                 {"Flagged", tnInt(FmtValue(static_cast<double>(flagged.size())))},
                                 {"Fits ok", ok ? textForm(*ok) : ""},
                                 {"Fits failed", failed ? textForm(*failed) : ""},
                                 {"Arbitrage entries", std::to_string(arbitrage.size())},
                                 {"Result", shortText(member(answer, "result_sha256"))}}});
  if (!rows.empty()) {
    // The chart covers a single snapshot, the one of the first row; mixing snapshots would lay
    // several smiles over each other.
    const Json snap = member(rows[0], "snap");
    XYSeries mid{"mid IV", {}, true, false}, fit{"SVI fit (leave one out)", {}, false, true};
    for (const Json& row : rows) {
      if (member(row, "snap") != snap) continue;
      const auto k = dbl(member(row, "k"));
      if (!k) continue;
      if (auto iv = dbl(member(row, "iv"))) mid.points.push_back({*k, *iv});
      // The leave-one-out value is used where there is one; a null falls back to the full fit's
      // "svi_iv".
      const Json& loo = member(row, "loo_iv");
      if (auto f = dbl(loo.is_null() ? member(row, "svi_iv") : loo)) fit.points.push_back({*k, *f});
    }
    // Sorted by k so the fit runs from left to right; the mid quotes keep the order of the rows.
    std::stable_sort(fit.points.begin(), fit.points.end(), [](const XYPoint& a, const XYPoint& b) { return a.x < b.x; });
    ChartBlock c;
    c.title = "First snapshot smile";
    c.xLabel = "ln(K/F)";
    c.percentY = true;
    c.series = {std::move(mid), std::move(fit)};
    r.blocks.push_back(std::move(c));
  }
  if (!e2.empty())
    r.blocks.push_back(recs(e2, {}, "Reversion (E2)"));
  else
    r.blocks.push_back(NoteBlock{"Reversion (E2) needs two or more snapshots of the same contracts.", BlockTone::neutral});
  r.blocks.push_back(r.table);
  // The arbitrage table comes last and only when there are entries; the figure above gives their
  // number even when it is 0.
  if (!arbitrage.empty()) r.blocks.push_back(recs(arbitrage, {}, "Static arbitrage"));
  r.stem = "scanner-flags";
  return r;
}

}  // namespace tn::console

namespace tn::console {

namespace {

const Json& entry(const Json& m, const char* k) {
  static const Json none;
  const Json* v = jFind(m, k);
  return v ? *v : none;
}

}  // namespace

// Lays out a replay: headline figures, profit and loss by sensitivity and over the positions, the
// attribution totals, the strategy summary, the positions, and the warnings. The main table is the
// attribution per position and is not among the blocks.
Result renderReplay(const Json& answer, const Json&) {
  const Json& attribution = obj(entry(answer, "attribution"));
  const Json& totals = obj(entry(attribution, "totals"));
  // The answer names its own buckets; the fixed list stands in when it does not. Their order is
  // used for both the chart and the totals table.
  std::vector<std::string> buckets;
  if (const Json& b = entry(attribution, "buckets"); b.is_array())
    for (const Json& x : b) buckets.push_back(textForm(x));
  else
    buckets = {"delta", "gamma", "theta", "vega", "vanna", "charm", "residual"};

  // These headings are matched to the cells below by position, so the names, the cells and the
  // loop limit of 11 must change together.
  static const char* kFields[] = {"id", "strategy", "status", "underlying", "expiry", "qty",
                                  "opened", "closed", "entry_price", "realized_pnl", "exit_reason"};
  std::vector<std::vector<Json>> positions;
  for (const Json& p : arr(entry(answer, "positions"))) {
    const Json& o = obj(p);
    // The opening time is "opened_ts", or "ts" for a position that has none.
    const Json& opened = entry(o, "opened_ts").is_null() ? entry(o, "ts") : entry(o, "opened_ts");
    positions.push_back({entry(o, "id"), entry(o, "strategy"), entry(o, "status"), entry(o, "underlying"),
                         entry(o, "expiry"), entry(o, "qty"), opened, entry(o, "closed_ts"), entry(o, "entry_price"),
                         entry(o, "realized_pnl"), entry(o, "exit_reason")});
  }
  TableBlock positionTable;
  positionTable.title = "Positions";
  // Keeps the columns in which at least one position has a value. The break adds such a column
  // once; a column of nulls alone is dropped.
  std::vector<std::size_t> keep;
  for (std::size_t c = 0; c < 11; ++c)
    for (const auto& row : positions)
      if (!row[c].is_null()) {
        keep.push_back(c);
        positionTable.columns.push_back(kFields[c]);
        break;
      }
  for (const auto& row : positions) {
    std::vector<Json> out;
    // A list or object inside a cell is written out as JSON text, so that a cell holds a plain
    // value.
    for (std::size_t c : keep) out.push_back(row[c].is_structured() ? Json(row[c].dump()) : row[c]);
    positionTable.rows.push_back(std::move(out));
  }

  const Json& summary = obj(entry(answer, "summary"));
  Json summaryRows = Json::array();
  for (auto it = summary.begin(); it != summary.end(); ++it) {
    // The summary mixes per-strategy objects with plain entries such as "quote_rows"; only the
    // objects become rows.
    if (!it.value().is_object()) continue;
    Json row = Json::object();
    row["strategy"] = it.key();
    // Names that start with "_" are left out of the table.
    for (auto f = it.value().begin(); f != it.value().end(); ++f)
      if (!f.key().starts_with("_")) row[f.key()] = f.value();
    summaryRows.push_back(std::move(row));
  }

  Result r;
  r.table = recs(entry(attribution, "per_position"));
  // A total that is missing or not a number gives an empty text and is not shown as 0.
  auto money = [&](const char* k) {
    const Json& v = entry(totals, k);
    return v.is_number() ? tnNum(FmtValue(v), 2) : std::string();
  };
  const Json* quoteRows = jFind(summary, "quote_rows");
  const Json* source = jFind(obj(entry(answer, "data")), "source");
  r.blocks.push_back(StatsBlock{{{"Positions", tnInt(FmtValue(static_cast<double>(positions.size())))},
                                 {"Realised P/L", money("realized_pnl")},
                                 {"Spread cost", money("spread_cost")},
                                 {"Commission", money("commission")},
                                 {"Quote rows", quoteRows ? tnInt(FmtValue(*quoteRows)) : ""},
                                 {"Data", source ? textForm(*source) : ""},
                                 {"Result", shortText(entry(answer, "result_sha256"))}}});
  ChartBlock bySensitivity;
  bySensitivity.title = "P/L by sensitivity";
  bySensitivity.height = 200;
  XYSeries pl{"P/L", {}, true, true};
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    // A bucket without a number is drawn at 0 so that every position on the axis is filled; the
    // totals table below leaves a missing one null.
    const Json* v = jFind(totals, buckets[i]);
    pl.points.push_back({static_cast<double>(i), v && v->is_number() ? v->get<double>() : 0.0});
  }
  bySensitivity.series.push_back(std::move(pl));
  // buckets is captured by copy because the chart calls this after the function has returned and
  // the local list is gone.
  bySensitivity.xFormat = [buckets](double x) -> std::optional<std::string> {
    const double i = std::round(x);
    // Labels only positions within 0.01 of a whole index: with the fixed list 1.004 reads "gamma",
    // while 1.5 and anything outside the list get no label.
    if (i < 0 || i >= static_cast<double>(buckets.size()) || std::abs(x - i) > 0.01) return std::nullopt;
    return buckets[static_cast<std::size_t>(i)];
  };
  r.blocks.push_back(std::move(bySensitivity));

  ChartBlock cumulative;
  cumulative.title = "Cumulative P/L";
  cumulative.xLabel = "position";
  cumulative.height = 200;
  XYSeries cum{"P/L", {}, true, true};
  double sum = 0;
  const Json& perPosition = arr(entry(attribution, "per_position"));
  for (std::size_t i = 0; i < perPosition.size(); ++i) {
    // A position without a profit adds 0 and still gets its point. Profits of 5, -2 and 4 give 5,
    // 3 and 7 at positions 1, 2 and 3.
    sum += dbl(entry(perPosition[i], "realized_pnl")).value_or(0);
    cum.points.push_back({static_cast<double>(i + 1), sum});
  }
  cumulative.series.push_back(std::move(cum));
  r.blocks.push_back(std::move(cumulative));

  TableBlock totalsTable;
  totalsTable.title = "Attribution totals";
  totalsTable.columns = {"bucket", "pnl"};
  // The buckets come first, then the costs, the hedge and the realised total, which are fixed
  // names and appear even when null.
  for (const std::string& b : buckets) totalsTable.rows.push_back({Json(b), jFind(totals, b) ? *jFind(totals, b) : Json()});
  for (const char* k : {"spread_cost", "commission", "hedge", "realized_pnl"})
    totalsTable.rows.push_back({Json(k), entry(totals, k)});
  r.blocks.push_back(std::move(totalsTable));
  if (!summaryRows.empty()) r.blocks.push_back(recs(summaryRows, {}, "Summary"));
  if (!positions.empty())
    r.blocks.push_back(std::move(positionTable));
  else
    r.blocks.push_back(NoteBlock{"No trades: the strategy found no entry in these quotes.", BlockTone::neutral});
  if (const Json& w = entry(answer, "warnings"); w.is_array() && !w.empty()) {
    std::string text;
    // At most the first 20 warnings are shown, one per line; an entry that is not a string is
    // written as JSON.
    for (std::size_t i = 0; i < w.size() && i < 20; ++i) {
      if (i) text += "\n";
      text += w[i].is_string() ? w[i].get<std::string>() : w[i].dump();
    }
    r.blocks.push_back(NoteBlock{text, BlockTone::warn});
  }
  r.stem = "replay-attribution";
  return r;
}

}  // namespace tn::console
