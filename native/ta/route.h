// Routing of batch calls to the exact-indicator engine: 32 functions have an exact twin there. A row
// whose target is not registered, or whose call the exact engine would refuse although the catalogue
// accepts it (windows beyond its bounds, ticks of 2^46 or more, recurrence bounds, inexact multipliers),
// answers -1 and the catalogue routine runs instead.
#pragma once

#include <cstdint>

#include "catalogue.h"

namespace tn::ta {

struct TaRouteTargets {
  int32_t (*sma)(const IndShape*, const int64_t* x, int32_t w, double* out);
  int32_t (*ema)(const IndShape*, const int64_t*, int32_t, double*);
  int32_t (*wma)(const IndShape*, const int64_t*, int32_t, double*);
  int32_t (*rsi)(const IndShape*, const int64_t*, int32_t, double*);
  int32_t (*atr)(const IndShape*, const int64_t* high, const int64_t* low, const int64_t* close, int32_t w,
                 double* out);
  int32_t (*adx)(const IndShape*, const int64_t*, const int64_t*, const int64_t*, int32_t w, double*, double*,
                 double*);
  int32_t (*macd)(const IndShape*, const int64_t* close, int32_t fast, int32_t slow, int32_t signal, double*,
                  double*, double*);
  int32_t (*rolling_var)(const IndShape*, const int64_t* x, int32_t w, int32_t ddof, double*, double*, double*);
  int32_t (*obv)(const IndShape*, const int64_t* close, const int64_t* volume, double* out);
  int32_t (*twap)(const IndShape*, const int64_t* price, const int32_t* session, double* out);
  int32_t (*stoch)(const IndShape*, const int64_t*, const int64_t*, const int64_t*, int32_t w1, int32_t w2,
                   int32_t w3, double*, double*);
  int32_t (*correl)(const IndShape*, const int64_t* x, const int64_t* y, int32_t y_shared, int32_t w, double*,
                    double*);
  int32_t (*route)(int32_t kind, int64_t nsym, int64_t nbar, int64_t scale, int32_t threads, const int64_t* high,
                   const int64_t* low, const int64_t* x, const int32_t ip[4], const double dp[4],
                   double* const outs[3], int64_t recurrence_window);
};

// The registered targets (all NULL until the exact-indicator engine fills them in).
const TaRouteTargets* ta_route_targets() noexcept;
// Installs the exact engine's targets (the shared library does it once at load; NULL unregisters).
void ta_register_route_targets(const TaRouteTargets* targets) noexcept;

// TN_TA_NO_ROUTES read once: unset, or a text whose leading number is 0, keeps routing on.
bool ta_routes_disabled() noexcept;
// The reading of one TN_TA_NO_ROUTES text (NULL: unset): true when routing is off.
bool ta_routes_off_text(const char* text) noexcept;

// -1 when not routed (the outputs may hold what a refused exact call left: the catalogue's routine writes
// them all again); else the target's status (0: outputs computed, every NaN the quiet pattern).
int32_t ta_route_exact(const TaFunctionDef* def, const TaParams* p, const IndShape* shape, const TaBoundColumns* in,
                       double* const* outputs) noexcept;

namespace testing {
// Replaces the target table (NULL restores the registered one).
void set_route_targets(const TaRouteTargets* targets) noexcept;
}  // namespace testing

}  // namespace tn::ta
