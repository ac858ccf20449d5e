#include "screens/console/model/renderers.h"

#include <cmath>

#include "screens/console/model/helpers.h"
#include "tn_core/src/format.h"

namespace tn::console {

namespace {

std::string count(std::size_t n) { return tnInt(FmtValue(static_cast<double>(n))); }

const Json& at(const Json& m, const char* key) {
  static const Json none;
  const Json* v = jFind(m, key);
  return v ? *v : none;
}

// The request's inputs for n rows, then the named answer columns that are lists.
Json columnsOf(const Json& request, std::size_t n, const std::vector<std::string>& inputs) {
  return inputsOf(request, n, std::span<const std::string>(inputs));
}

void addGreeks(Json& cols, const Json& answer) {
  const Json& g = obj(at(answer, "greeks"));
  for (auto it = g.begin(); it != g.end(); ++it)
    if (it.value().is_array()) cols[it.key()] = it.value();
}

// The value of a request key at contract i: the list's entry, else the key's value.
const Json& valueAt(const Json& request, const char* key, std::size_t i) {
  static const Json none;
  const Json& v = at(request, key);
  if (v.is_array()) return i < v.size() ? v[i] : none;
  return v;
}

// The table of an exercise tab: inputs S, K, sigma, price, T, is_call, then the outputs that are lists.
TableBlock r3(const Json& answer, const Json& request, std::initializer_list<const char*> outputs) {
  const Json& first = at(answer, *outputs.begin());
  const std::size_t n = first.is_array() ? first.size() : 0;
  Json cols = columnsOf(request, n, {"S", "K", "sigma", "price", "T", "is_call"});
  for (const char* key : outputs)
    if (at(answer, key).is_array()) cols[key] = at(answer, key);
  return rowsOf(cols);
}

}  // namespace

Result renderSigmaTable(const Json& answer, const Json& request, const std::vector<std::string>& inputs,
                        const std::string& stem) {
  const Json* values = &at(answer, "sigma");
  if (values->is_null()) values = &at(answer, "iv");
  if (values->is_null()) values = &at(answer, "result");
  const Json& sigma = arr(*values);
  const std::size_t n = sigma.size();
  Json cols = columnsOf(request, n, inputs);
  cols["sigma"] = sigma;
  addGreeks(cols, answer);
  std::size_t solved = 0;
  for (const Json& v : sigma)
    if (auto x = dbl(v); x && std::isfinite(*x)) ++solved;
  Result r;
  r.blocks.push_back(StatsBlock{{{"Quotes", count(n)}, {"Solved", count(solved) + " of " + count(n)}}});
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
Result renderIvForward(const Json& answer, const Json& request) {
  return renderSigmaTable(answer, request, {"price", "F", "K", "T", "is_call"}, "iv-forward");
}
Result renderAmericanIv(const Json& answer, const Json& request) {
  return renderSigmaTable(answer, request, {"price", "S", "K", "T", "r", "q", "is_call"}, "american-iv");
}

Result renderAmericanValue(const Json& answer, const Json& request) {
  const Json& prices = arr(at(answer, "price"));
  const std::size_t n = prices.size();
  Json cols = columnsOf(request, n, {"S", "K", "T", "r", "q", "sigma", "is_call"});
  cols["price"] = prices;
  addGreeks(cols, answer);
  Result r;
  const Json* steps = jFind(request, "steps");
  r.blocks.push_back(StatsBlock{{{"Contracts", count(n)}, {"Steps", steps ? textForm(*steps) : "default"}}});
  const Json& strikes = arr(at(request, "K"));
  if (!strikes.empty()) {
    ChartBlock c;
    c.title = "Value against intrinsic";
    c.xLabel = "strike";
    c.series.push_back({"value", pts(strikes, prices), true, true});
    XYSeries intrinsic{"intrinsic", {}, false, true};
    for (std::size_t i = 0; i < strikes.size(); ++i) {
      const auto k = dbl(strikes[i]);
      if (!k) continue;  // a strike that is not a number has no place on the axis
      const double s = dbl(valueAt(request, "S", i)).value_or(0);
      const Json& flag = valueAt(request, "is_call", i);
      const bool call = flag.is_number() && flag.get<double>() == 1;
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

Result renderExerciseDecision(const Json& answer, const Json& request) {
  Result r;
  r.table = r3(answer, request, {"exercise", "hold", "boundary", "value", "delta", "should"});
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

Result renderExerciseIv(const Json& answer, const Json& request) {
  Result r;
  r.table = r3(answer, request, {"sigma"});
  r.blocks.push_back(r.table);
  r.stem = "american-iv";
  return r;
}

}  // namespace tn::console
