// The six patterns spanning four or five bars, and the two Hikkake patterns: they report a pattern when it
// forms and, doubled, when one of the next three bars confirms it. The pending pattern lives in the ring,
// so clone and copy carry it and a peek on a scratch ring leaves the live one alone.
#include "engine.h"

namespace tn::ta {

namespace {

// Bar j opens within Near of bar j - 1's body (j - 1's Near average).
bool opens_near_prior_body(const CandleView& v, int64_t j) noexcept {
  CandleAverage near = v.avg(kNear, j - 1);
  return at_least(v.o(j) - v.bottom(j - 1), neg(near)) && at_most(v.o(j) - v.top(j - 1), near);
}

// Bar j lies inside bar j - 1 (strictly lower high and strictly higher low).
bool inside_bar(const CandleView& v, int64_t j) noexcept { return v.h(j) < v.h(j - 1) && v.l(j) > v.l(j - 1); }

int32_t hikkake_step(const CandleRing* ring, int64_t t, HikkakeState* hk, bool modified) noexcept {
  CandleView v{ring};
  if (t < (modified ? 3 : 2)) return 0;
  bool setup = modified ? t > 6 && inside_bar(v, t - 2) && inside_bar(v, t - 1) : inside_bar(v, t - 1);
  if (setup) {
    // The modified form also wants bar t - 2 closing near its low (bullish) or its high (bearish).
    if (v.h(t) < v.h(t - 1) && v.l(t) < v.l(t - 1) &&
        (!modified || at_most(v.c(t - 2) - v.l(t - 2), v.avg(kNear, t - 2)))) {
      *hk = {t, 100};
      return 100;
    }
    if (v.h(t) > v.h(t - 1) && v.l(t) > v.l(t - 1) &&
        (!modified || at_least(v.c(t - 2) - v.h(t - 2), neg(v.avg(kNear, t - 2))))) {
      *hk = {t, -100};
      return -100;
    }
  }
  int64_t b = hk->bar;
  if (b >= 0 && t <= b + 3) {
    if (hk->signal > 0 && v.c(t) > v.h(b - 1)) {
      hk->bar = -10;
      return 200;
    }
    if (hk->signal < 0 && v.c(t) < v.l(b - 1)) {
      hk->bar = -10;
      return -200;
    }
  }
  return 0;
}

}  // namespace

namespace cdl {

TN_CDL_RECOGNIZER(three_line_strike) {
  CandleView v{ring};
  if (v.colour(t - 3) != v.colour(t - 2) || v.colour(t - 2) != v.colour(t - 1) || v.colour(t) == v.colour(t - 1)) {
    return 0;
  }
  if (!opens_near_prior_body(v, t - 2) || !opens_near_prior_body(v, t - 1)) return 0;
  if (v.white(t - 1) && v.c(t - 3) < v.c(t - 2) && v.c(t - 2) < v.c(t - 1) && v.o(t) > v.c(t - 1) &&
      v.c(t) < v.o(t - 3)) {
    return 100;
  }
  if (v.black(t - 1) && v.c(t - 3) > v.c(t - 2) && v.c(t - 2) > v.c(t - 1) && v.o(t) < v.c(t - 1) &&
      v.c(t) > v.o(t - 3)) {
    return -100;
  }
  return 0;
}

TN_CDL_RECOGNIZER(breakaway) {
  CandleView v{ring};
  if (!above(v.body(t - 4), v.avg(kBodyLong, t - 4)) || v.colour(t - 4) != v.colour(t - 3) ||
      v.colour(t - 3) != v.colour(t - 1) || v.colour(t) == v.colour(t - 1)) {
    return 0;
  }
  if (v.black(t - 4)) {
    return v.top(t - 3) < v.c(t - 4) && v.h(t - 2) < v.h(t - 3) && v.l(t - 2) < v.l(t - 3) &&
                   v.h(t - 1) < v.h(t - 2) && v.l(t - 1) < v.l(t - 2) && v.o(t - 3) < v.c(t) && v.c(t) < v.c(t - 4)
               ? 100
               : 0;
  }
  return v.bottom(t - 3) > v.c(t - 4) && v.h(t - 2) > v.h(t - 3) && v.l(t - 2) > v.l(t - 3) &&
                 v.h(t - 1) > v.h(t - 2) && v.l(t - 1) > v.l(t - 2) && v.c(t - 4) < v.c(t) && v.c(t) < v.o(t - 3)
             ? -100
             : 0;
}

TN_CDL_RECOGNIZER(conceal_baby_swallow) {
  CandleView v{ring};
  return v.black(t - 3) && v.black(t - 2) && v.black(t - 1) && v.black(t) && cdl_shadows_very_short(v, t - 3) &&
                 cdl_shadows_very_short(v, t - 2) && v.top(t - 1) < v.bottom(t - 2) &&
                 above(v.upper(t - 1), v.avg(kShadowVeryShort, t - 1)) && v.h(t - 1) > v.c(t - 2) &&
                 v.h(t) > v.h(t - 1) && v.l(t) < v.l(t - 1)
             ? 100
             : 0;
}

TN_CDL_RECOGNIZER(ladder_bottom) {
  CandleView v{ring};
  return v.black(t - 4) && v.black(t - 3) && v.black(t - 2) && v.o(t - 4) > v.o(t - 3) && v.o(t - 3) > v.o(t - 2) &&
                 v.c(t - 4) > v.c(t - 3) && v.c(t - 3) > v.c(t - 2) && v.black(t - 1) &&
                 above(v.upper(t - 1), v.avg(kShadowVeryShort, t - 1)) && v.white(t) && v.o(t) > v.o(t - 1) &&
                 v.c(t) > v.h(t - 1)
             ? 100
             : 0;
}

TN_CDL_RECOGNIZER(mat_hold) {
  CandleView v{ring};
  if (!above(v.body(t - 4), v.avg(kBodyLong, t - 4))) return 0;
  for (int64_t j = t - 3; j <= t - 1; ++j) {
    if (!below(v.body(j), v.avg(kBodyShort, j))) return 0;
  }
  if (!v.white(t - 4) || !v.black(t - 3) || !v.white(t) || !(v.c(t - 3) > v.c(t - 4))) return 0;
  i128 c4 = v.c(t - 4), b4 = v.body(t - 4);
  // The reaction bodies stay inside the first body, above its close less the penetration.
  for (int64_t j = t - 2; j <= t - 1; ++j) {
    if (!(v.bottom(j) < c4) || !beyond_penetration(v.bottom(j) - c4, -b4, params)) return 0;
  }
  i128 high = v.h(t - 3);
  if (v.h(t - 2) > high) high = v.h(t - 2);
  if (v.h(t - 1) > high) high = v.h(t - 1);
  return v.o(t) > v.c(t - 1) && v.top(t - 2) < v.o(t - 3) && v.top(t - 1) < v.top(t - 2) && v.c(t) > high ? 100 : 0;
}

TN_CDL_RECOGNIZER(rise_fall_three_methods) {
  CandleView v{ring};
  if (!above(v.body(t - 4), v.avg(kBodyLong, t - 4))) return 0;
  for (int64_t j = t - 3; j <= t - 1; ++j) {
    if (!below(v.body(j), v.avg(kBodyShort, j))) return 0;
  }
  if (!above(v.body(t), v.avg(kBodyLong, t))) return 0;
  int32_t c = v.colour(t - 4);
  if (v.colour(t) != c) return 0;
  for (int64_t j = t - 3; j <= t - 1; ++j) {
    if (v.colour(j) != -c || !(v.bottom(j) < v.h(t - 4)) || !(v.top(j) > v.l(t - 4))) return 0;
  }
  return c * v.c(t - 2) < c * v.c(t - 3) && c * v.c(t - 1) < c * v.c(t - 2) && c * v.o(t) > c * v.c(t - 1) &&
                 c * v.c(t) > c * v.c(t - 4)
             ? c * 100
             : 0;
}

TN_CDL_RECOGNIZER(hikkake) { return hikkake_step(ring, t, hikkake, false); }

TN_CDL_RECOGNIZER(hikkake_mod) { return hikkake_step(ring, t, hikkake, true); }

}  // namespace cdl

}  // namespace tn::ta
