// Hands the technical-analysis routing its exact-indicator targets when the shared library loads: the two
// engines meet only here, so neither archive depends on the other.
#include "indicators/route.h"
#include "ta/route.h"
#include "tarnwick.h"

namespace {

tn::ta::TaRouteTargets make_targets() noexcept {
  tn::ta::TaRouteTargets t{};
  t.route = tn::ind::ind_run_ta_route;
  // The moving averages.
  t.sma = tn_indicators_sma;
  t.ema = tn_indicators_ema;
  t.wma = tn_indicators_wma;
  // The momentum, volume and statistics twins.
  t.rsi = tn_indicators_rsi;
  t.atr = tn_indicators_atr;
  t.adx = tn_indicators_adx;
  t.macd = tn_indicators_macd;
  t.rolling_var = tn_indicators_rolling_var;
  t.obv = tn_indicators_obv;
  t.twap = tn_indicators_twap;
  t.stoch = tn_indicators_stoch;
  t.correl = tn_indicators_correl;
  return t;
}

const tn::ta::TaRouteTargets kTargets = make_targets();
[[maybe_unused]] const bool kRegistered = (tn::ta::ta_register_route_targets(&kTargets), true);

}  // namespace
