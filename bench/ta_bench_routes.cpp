// The routed functions on both paths in turn: the catalogue's own routines and the exact-indicator route, at
// one symbol x 1,000,000 bars, one symbol x 5,000, 2, 4 and 8 x 10,000 and 1,000 x 10,000, one thread, so
// that the routing can take whichever path is faster for the shape (outputs are the same bits either way).
// Named TaRoute/<NAME>/<nsym>x<nbar>; own_over_routed above 1 means the route is faster.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "catalogue.h"
#include "ta_bench_harness.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;

struct Routed {
  const char* name;
  std::vector<double> params;  // empty: the defaults
};

// APO, PPO and MACDEXT route with exponential averages only.
const Routed kRouted[] = {{"SMA", {}},
                          {"EMA", {}},
                          {"WMA", {}},
                          {"RSI", {}},
                          {"ATR", {}},
                          {"ADX", {}},
                          {"PLUS_DI", {}},
                          {"MINUS_DI", {}},
                          {"MACD", {}},
                          {"VAR", {}},
                          {"STDDEV", {}},
                          {"OBV", {}},
                          {"TWAP", {}},
                          {"STOCH", {}},
                          {"CORREL", {}},
                          {"DEMA", {}},
                          {"TEMA", {}},
                          {"T3", {}},
                          {"TRIX", {}},
                          {"CMO", {}},
                          {"RMA", {}},
                          {"NATR", {}},
                          {"PLUS_DM", {}},
                          {"MINUS_DM", {}},
                          {"DX", {}},
                          {"ADXR", {}},
                          {"APO", {12, 26, 1}},
                          {"PPO", {12, 26, 1}},
                          {"MACDFIX", {}},
                          {"MACDEXT", {12, 1, 26, 1, 9, 1}},
                          {"KC", {}}};

struct Shape {
  int64_t nsym, nbar;
};
const Shape kShapes[] = {{1, 1000000}, {1, 5000}, {2, 10000}, {4, 10000}, {8, 10000}, {1000, 10000}};

void RouteCase(benchmark::State& state, const Routed* r, Shape sh) {
  const TaFunctionDef* def = ta_entry(ta_catalogue_scalar(), tn_ta_find(r->name));
  tn::ta::bench::paired_routes(state, def, r->params.empty() ? nullptr : r->params.data(),
                               static_cast<int32_t>(r->params.size()), sh.nsym, sh.nbar);
}

const bool kRegistered = [] {
  for (const Routed& r : kRouted) {
    for (const Shape& sh : kShapes) {
      const std::string name =
          std::string("TaRoute/") + r.name + "/" + std::to_string(sh.nsym) + "x" + std::to_string(sh.nbar);
      benchmark::RegisterBenchmark(name.c_str(), RouteCase, &r, sh)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
    }
  }
  return true;
}();

}  // namespace
