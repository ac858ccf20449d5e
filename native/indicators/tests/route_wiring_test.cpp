// The technical-analysis routing with the shared library's registered targets: every routed function and
// MA type reaches ind_run_ta_route with its kind, periods, exact fractions and route window, and gives the
// bits of a direct call.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "indicators/route.h"
#include "ta/route.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;

// One routed call and the direct call it must equal: name and params go through the catalogue and
// the parser, while kind, ip, dp and window are handed straight to ind_run_ta_route. Entries of ip
// and dp that a row leaves out are zero.
struct Case {
  const char* name;
  std::vector<double> params;
  int32_t kind;
  int32_t ip[4];
  double dp[4];
  int64_t window;
};

TEST(RouteWiring, RoutedCallsEqualDirectCalls) {
  ASSERT_EQ(ta_route_targets()->route, &tn::ind::ind_run_ta_route);
  const int64_t nsym = 3, nbar = 200, n = nsym * nbar;
  std::mt19937_64 rng(5);
  std::vector<int64_t> h(n), l(n), c(n);
  int64_t x = 100000;
  for (int64_t i = 0; i < n; ++i) {
    // Steps lie in [-100, 100], highs add 0 to 39 and lows take off 0 to 39, so low <= close <=
    // high on each bar.
    x += static_cast<int64_t>(rng() % 201) - 100;
    c[i] = x, h[i] = x + static_cast<int64_t>(rng() % 40), l[i] = x - static_cast<int64_t>(rng() % 40);
  }
  // Fractions arrive as a numerator and a denominator: 0.7 as 7 and 10, 1.5 as 15 and 10. The
  // second number of MA picks the kind, so type 3 lands on 40 like DEMA.
  const Case cases[] = {
      {"DEMA", {5}, 40, {5}, {}, 0},
      {"TEMA", {4}, 41, {4}, {}, 0},
      {"T3", {3, 0.7}, 42, {3}, {7, 10}, 0},
      {"MA", {7, 8}, 42, {7}, {7, 10}, 0},
      {"MA", {6, 3}, 40, {6}, {}, 0},
      {"MA", {6, 4}, 41, {6}, {}, 0},
      {"MA", {6, 13}, 53, {6}, {}, 0},
      {"TRIX", {4}, 43, {4}, {}, 0},
      {"CMO", {6}, 44, {6}, {}, 6},
      {"NATR", {5}, 45, {5}, {}, 12},
      {"PLUS_DM", {5}, 46, {5}, {}, 0},
      {"MINUS_DM", {5}, 47, {5}, {}, 0},
      {"DX", {5}, 48, {5}, {}, 12},
      {"ADXR", {4}, 49, {4}, {}, 10},
      {"APO", {5, 9, 1}, 50, {5, 9}, {}, 0},
      {"PPO", {9, 5, 1}, 51, {9, 5}, {}, 0},
      {"MACDFIX", {4}, 52, {4}, {}, 0},
      {"RMA", {6}, 53, {6}, {}, 0},
      {"MACDEXT", {5, 1, 9, 1, 3, 1}, 54, {5, 9, 3}, {}, 0},
      {"KC", {6, 4, 1.5}, 55, {6, 4}, {15, 10}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const TaFunctionDef* d = &ta_catalogue()->entries[tn_ta_find(k.name)];
    TaParams tp;
    ASSERT_EQ(ta_parse_params(d, k.params.data(), static_cast<int32_t>(k.params.size()), &tp), 0) << tn_last_error();
    const IndShape shape{nsym, nbar, 100, 2};
    TaBoundColumns in{};
    in.high = h.data(), in.low = l.data(), in.close = c.data(), in.x0 = c.data();
    // Equal fills keep unwritten planes equal, and the route gets three planes even for a
    // one-output function, so a stray write into a plane that is null in the direct call shows up.
    std::vector<double> got(3 * n, -1.0), want(3 * n, -1.0);
    double* go[4] = {got.data(), got.data() + n, got.data() + 2 * n, nullptr};
    double* const wo[3] = {want.data(), d->noutputs > 1 ? want.data() + n : nullptr,
                           d->noutputs > 2 ? want.data() + 2 * n : nullptr};
    ASSERT_EQ(ta_route_exact(d, &tp, &shape, &in, go), 0) << tn_last_error();
    ASSERT_EQ(tn::ind::ind_run_ta_route(k.kind, nsym, nbar, 100, 1, h.data(), l.data(), c.data(), k.ip, k.dp, wo,
                                        k.window),
              0);
    // Compared as bytes, because a NaN never equals itself under ==.
    ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0);
  }
}

}  // namespace
