// Hands the technical-analysis routing its exact-indicator targets when the shared library loads: the two
// engines meet only here, so neither archive depends on the other.
#include "indicators/route.h"
#include "ta/route.h"

namespace {

tn::ta::TaRouteTargets make_targets() noexcept {
  tn::ta::TaRouteTargets t{};
  t.route = tn::ind::ind_run_ta_route;
  return t;
}

const tn::ta::TaRouteTargets kTargets = make_targets();
[[maybe_unused]] const bool kRegistered = (tn::ta::ta_register_route_targets(&kTargets), true);

}  // namespace
