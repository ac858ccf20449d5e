// The 15 patterns formed by the prior bar t - 1 and the current bar t. Every Equal average is taken at
// bar t - 1 (window t - 6 .. t - 2).
#include "engine.h"

namespace tn::ta {

namespace {

// Harami and harami cross: a small (or doji) body inside a long one; 80 when an edge is shared.
int32_t harami_form(const CandleView& v, int64_t t, bool cross) noexcept {
  // The sign depends only on the long prior bar, and the colour of the inner bar is not tested.
  if (!above(v.body(t - 1), v.avg(kBodyLong, t - 1))) return 0;
  if (!at_most(v.body(t), v.avg(cross ? kBodyDoji : kBodyShort, t))) return 0;
  int32_t sign = v.black(t - 1) ? 1 : -1;
  // The strict test must come first, because the inclusive one below also accepts its cases.
  // Inside a black 110 to 100, a body from 103 to 106 gives 100 and one from 100 to 106 gives 80.
  if (v.top(t) < v.top(t - 1) && v.bottom(t) > v.bottom(t - 1)) return sign * 100;
  if (v.top(t) <= v.top(t - 1) && v.bottom(t) >= v.bottom(t - 1)) return sign * 80;
  return 0;
}

// The kicking conditions: opposite colours, two marubozu and a candle gap in the new direction.
bool kicking_form(const CandleView& v, int64_t t) noexcept {
  // Rejecting equal colours first lets the last line choose the gap direction from the prior bar
  // alone.
  if (v.colour(t - 1) == v.colour(t)) return false;
  if (!cdl_marubozu_shape(v, t - 1) || !cdl_marubozu_shape(v, t)) return false;
  // The gap lies between whole ranges: the new low must exceed the old high, or the new high must
  // be under the old low.
  return v.black(t - 1) ? v.l(t) > v.h(t - 1) : v.h(t) < v.l(t - 1);
}

// A long black bar, then a white bar opening below its low: the start of in-neck, on-neck, piercing and
// thrusting.
bool long_black_then_white_below(const CandleView& v, int64_t t) noexcept {
  // The open is compared with the prior low, so opening merely below the prior close is not
  // enough.
  return v.black(t - 1) && above(v.body(t - 1), v.avg(kBodyLong, t - 1)) && v.white(t) && v.o(t) < v.l(t - 1);
}

}  // namespace

namespace cdl {

// Two long bars of opposite colour meet at the close, such as 110 to 100 followed by 90 to 100,
// and the current bar's colour gives the sign.
TN_CDL_RECOGNIZER(counterattack) {
  CandleView v{ring};
  return v.colour(t - 1) != v.colour(t) && above(v.body(t - 1), v.avg(kBodyLong, t - 1)) &&
                 above(v.body(t), v.avg(kBodyLong, t)) && within(v.c(t) - v.c(t - 1), v.avg(kEqual, t - 1))
             ? v.colour(t) * 100
             : 0;
}

// The close must stay above the prior open, which keeps this apart from an engulfing bar. After
// 100 to 110 with a high of 111, a black 112 to 104 has a distance of 6 to test against the body
// of 10.
TN_CDL_RECOGNIZER(dark_cloud_cover) {
  CandleView v{ring};
  return v.white(t - 1) && above(v.body(t - 1), v.avg(kBodyLong, t - 1)) && v.black(t) && v.o(t) > v.h(t - 1) &&
                 v.c(t) > v.o(t - 1) && beyond_penetration(v.c(t - 1) - v.c(t), v.body(t - 1), params)
             ? -100
             : 0;
}

TN_CDL_RECOGNIZER(doji_star) {
  CandleView v{ring};
  if (!above(v.body(t - 1), v.avg(kBodyLong, t - 1)) || !at_most(v.body(t), v.avg(kBodyDoji, t))) return 0;
  // The prior colour is known here, so its close is the body edge that faces the gap.
  if (v.black(t - 1) && v.top(t) < v.c(t - 1)) return 100;
  if (v.white(t - 1) && v.bottom(t) > v.c(t - 1)) return -100;
  return 0;
}

TN_CDL_RECOGNIZER(engulfing) {
  CandleView v{ring};
  if (v.black(t - 1)) {
    if (!v.white(t) || v.c(t) < v.o(t - 1) || v.o(t) > v.c(t - 1)) return 0;
    // After the rejections above, each edge is level with the prior body or beyond it, so this
    // counts the edges that are strictly beyond. Over a black 110 to 100, a white 99 to 112 gives
    // 100, 100 to 112 gives 80 and 100 to 110 gives 0.
    int beyond = (v.c(t) > v.o(t - 1)) + (v.o(t) < v.c(t - 1));
    return beyond == 2 ? 100 : beyond == 1 ? 80 : 0;
  }
  if (!v.black(t) || v.o(t) < v.c(t - 1) || v.c(t) > v.o(t - 1)) return 0;
  int beyond = (v.o(t) > v.c(t - 1)) + (v.c(t) < v.o(t - 1));
  return beyond == 2 ? -100 : beyond == 1 ? -80 : 0;
}

TN_CDL_RECOGNIZER(harami) { return harami_form(CandleView{ring}, t, false); }

TN_CDL_RECOGNIZER(harami_cross) { return harami_form(CandleView{ring}, t, true); }

// Like a harami with two black bars, but both edges must be strictly inside, with no weaker score
// for a shared one.
TN_CDL_RECOGNIZER(homing_pigeon) {
  CandleView v{ring};
  return v.black(t - 1) && v.black(t) && above(v.body(t - 1), v.avg(kBodyLong, t - 1)) &&
                 at_most(v.body(t), v.avg(kBodyShort, t)) && v.o(t) < v.o(t - 1) && v.c(t) > v.c(t - 1)
             ? 100
             : 0;
}

// in_neck, thrusting and piercing split the white close by height. After a black 120 to 100 with
// Equal worth 1, a close of 100 is in_neck, 105 is thrusting and 112 can be piercing.
TN_CDL_RECOGNIZER(in_neck) {
  CandleView v{ring};
  return long_black_then_white_below(v, t) && at_most(v.c(t) - v.c(t - 1), v.avg(kEqual, t - 1)) &&
                 v.c(t) >= v.c(t - 1)
             ? -100
             : 0;
}

TN_CDL_RECOGNIZER(kicking) {
  CandleView v{ring};
  return kicking_form(v, t) ? v.colour(t) * 100 : 0;
}

TN_CDL_RECOGNIZER(kicking_by_length) {
  CandleView v{ring};
  if (!kicking_form(v, t)) return 0;
  // The longer body decides the sign, and equal lengths fall to the prior bar.
  return (v.body(t) > v.body(t - 1) ? v.colour(t) : v.colour(t - 1)) * 100;
}

// It is the closes that must match, not the lows, and neither body's size is tested.
TN_CDL_RECOGNIZER(matching_low) {
  CandleView v{ring};
  return v.black(t - 1) && v.black(t) && within(v.c(t) - v.c(t - 1), v.avg(kEqual, t - 1)) ? 100 : 0;
}

TN_CDL_RECOGNIZER(on_neck) {
  CandleView v{ring};
  // The target is the prior low, where in_neck uses the prior close.
  return long_black_then_white_below(v, t) && within(v.c(t) - v.l(t - 1), v.avg(kEqual, t - 1)) ? -100 : 0;
}

TN_CDL_RECOGNIZER(piercing) {
  CandleView v{ring};
  // Doubling the distance avoids halving an odd body: for a body of 15, a rise of 8 passes as 16 >
  // 15 and a rise of 7 fails. The current bar must be long as well.
  return long_black_then_white_below(v, t) && above(v.body(t), v.avg(kBodyLong, t)) && v.c(t) < v.o(t - 1) &&
                 2 * (v.c(t) - v.c(t - 1)) > v.body(t - 1)
             ? 100
             : 0;
}

TN_CDL_RECOGNIZER(separating_lines) {
  CandleView v{ring};
  // Only the current body has to be long; the prior bar just supplies the opposite colour and the
  // matching open.
  if (v.colour(t - 1) == v.colour(t) || !within(v.o(t) - v.o(t - 1), v.avg(kEqual, t - 1)) ||
      !above(v.body(t), v.avg(kBodyLong, t))) {
    return 0;
  }
  // The shadow tested is the one on the opening side: below a white body and above a black one.
  if (v.white(t) && below(v.lower(t), v.avg(kShadowVeryShort, t))) return 100;
  if (v.black(t) && below(v.upper(t), v.avg(kShadowVeryShort, t))) return -100;
  return 0;
}

TN_CDL_RECOGNIZER(thrusting) {
  CandleView v{ring};
  // The half-body limit is inclusive here and strict in piercing, so a close exactly at the
  // midpoint counts as thrusting and not as both.
  return long_black_then_white_below(v, t) && above(v.c(t) - v.c(t - 1), v.avg(kEqual, t - 1)) &&
                 2 * (v.c(t) - v.c(t - 1)) <= v.body(t - 1)
             ? -100
             : 0;
}

}  // namespace cdl

}  // namespace tn::ta
