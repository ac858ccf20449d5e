// The shape tests several recognizers share, and the 17 patterns judged on the shape of the current bar
// (hammer, hanging man, inverted hammer and shooting star also place it against the prior bar).
#include "engine.h"

namespace tn::ta {

// Judges a bar by comparing its body and shadows with averages held as exact fractions, so no
// rounding decides a tie. Most averages cover earlier bars, while the long-shadow settings measure
// the bar against its own body. The shape helpers come first and are combined by the recognizers
// with a sign or a placement test. A result of 0 means no match; otherwise the sign is fixed by
// the pattern or follows the bar's colour.
bool cdl_hammer_shape(const CandleView& v, int64_t j) noexcept {
  // With a body of 4, the lower shadow needs at least 5 ticks. If the ten prior ranges sum to 200,
  // the upper shadow must satisfy upper * 100 < 200, so 0 or 1 tick.
  return below(v.body(j), v.avg(kBodyShort, j)) && above(v.lower(j), v.avg(kShadowLong, j)) &&
         below(v.upper(j), v.avg(kShadowVeryShort, j));
}

bool cdl_inverted_hammer_shape(const CandleView& v, int64_t j) noexcept {
  return below(v.body(j), v.avg(kBodyShort, j)) && above(v.upper(j), v.avg(kShadowLong, j)) &&
         below(v.lower(j), v.avg(kShadowVeryShort, j));
}

bool cdl_marubozu_shape(const CandleView& v, int64_t j) noexcept {
  return above(v.body(j), v.avg(kBodyLong, j)) && below(v.upper(j), v.avg(kShadowVeryShort, j)) &&
         below(v.lower(j), v.avg(kShadowVeryShort, j));
}

// The comparison is strict: after ten bars of zero range the average is 0, and even a missing
// shadow fails.
bool cdl_shadows_very_short(const CandleView& v, int64_t j) noexcept {
  return below(v.upper(j), v.avg(kShadowVeryShort, j)) && below(v.lower(j), v.avg(kShadowVeryShort, j));
}

namespace cdl {

TN_CDL_RECOGNIZER(belt_hold) {
  CandleView v{ring};
  if (!above(v.body(t), v.avg(kBodyLong, t))) return 0;
  // For a white bar the lower shadow lies beyond the open, so this tests the opening end;
  // closing_marubozu tests the closing end.
  if (v.white(t) && below(v.lower(t), v.avg(kShadowVeryShort, t))) return 100;
  if (v.black(t) && below(v.upper(t), v.avg(kShadowVeryShort, t))) return -100;
  return 0;
}

TN_CDL_RECOGNIZER(closing_marubozu) {
  CandleView v{ring};
  if (!above(v.body(t), v.avg(kBodyLong, t))) return 0;
  if (v.white(t) && below(v.upper(t), v.avg(kShadowVeryShort, t))) return 100;
  if (v.black(t) && below(v.lower(t), v.avg(kShadowVeryShort, t))) return -100;
  return 0;
}

TN_CDL_RECOGNIZER(doji) {
  CandleView v{ring};
  // Inclusive, so a zero body passes even when the average range is 0. Ranges summing to 250 allow
  // a body of up to 2.
  return at_most(v.body(t), v.avg(kBodyDoji, t)) ? 100 : 0;
}

TN_CDL_RECOGNIZER(dragonfly_doji) {
  CandleView v{ring};
  return at_most(v.body(t), v.avg(kBodyDoji, t)) && below(v.upper(t), v.avg(kShadowVeryShort, t)) &&
                 above(v.lower(t), v.avg(kShadowVeryShort, t))
             ? 100
             : 0;
}

TN_CDL_RECOGNIZER(gravestone_doji) {
  CandleView v{ring};
  return at_most(v.body(t), v.avg(kBodyDoji, t)) && below(v.lower(t), v.avg(kShadowVeryShort, t)) &&
                 above(v.upper(t), v.avg(kShadowVeryShort, t))
             ? 100
             : 0;
}

TN_CDL_RECOGNIZER(hammer) {
  CandleView v{ring};
  // The near average belongs to the prior bar and spans t - 6 to t - 2. With a prior low of 100
  // and an average of 2, the body's bottom may be at most 102.
  return cdl_hammer_shape(v, t) && at_most(v.bottom(t) - v.l(t - 1), v.avg(kNear, t - 1)) ? 100 : 0;
}

TN_CDL_RECOGNIZER(hanging_man) {
  CandleView v{ring};
  return cdl_hammer_shape(v, t) && at_least(v.bottom(t) - v.h(t - 1), neg(v.avg(kNear, t - 1))) ? -100 : 0;
}

TN_CDL_RECOGNIZER(high_wave) {
  CandleView v{ring};
  return below(v.body(t), v.avg(kBodyShort, t)) && above(v.upper(t), v.avg(kShadowVeryLong, t)) &&
                 above(v.lower(t), v.avg(kShadowVeryLong, t))
             ? v.colour(t) * 100
             : 0;
}

TN_CDL_RECOGNIZER(inverted_hammer) {
  CandleView v{ring};
  // Only the bodies must gap, and touching is not enough; the upper shadow may reach back into the
  // prior body.
  return cdl_inverted_hammer_shape(v, t) && v.top(t) < v.bottom(t - 1) ? 100 : 0;
}

TN_CDL_RECOGNIZER(long_legged_doji) {
  CandleView v{ring};
  return at_most(v.body(t), v.avg(kBodyDoji, t)) &&
                 (above(v.lower(t), v.avg(kShadowLong, t)) || above(v.upper(t), v.avg(kShadowLong, t)))
             ? 100
             : 0;
}

TN_CDL_RECOGNIZER(long_line) {
  CandleView v{ring};
  // The short-shadow average is per side, as its denominator is doubled: shadows summing to 120
  // over ten bars give 120 / 20 = 6.
  return above(v.body(t), v.avg(kBodyLong, t)) && below(v.upper(t), v.avg(kShadowShort, t)) &&
                 below(v.lower(t), v.avg(kShadowShort, t))
             ? v.colour(t) * 100
             : 0;
}

TN_CDL_RECOGNIZER(marubozu) {
  CandleView v{ring};
  return cdl_marubozu_shape(v, t) ? v.colour(t) * 100 : 0;
}

TN_CDL_RECOGNIZER(rickshaw_man) {
  CandleView v{ring};
  if (!at_most(v.body(t), v.avg(kBodyDoji, t)) || !above(v.lower(t), v.avg(kShadowLong, t)) ||
      !above(v.upper(t), v.avg(kShadowLong, t))) {
    return 0;
  }
  // The body near the middle of the range, on doubled values so that nothing is halved.
  CandleAverage near = v.avg(kNear, t);
  i128 m2 = v.h(t) + v.l(t);
  // Bottom <= middle + near and top >= middle - near, both times two. With high 11, low 0 and near
  // 1, the bottom may be at most 6 and the top at least 5.
  return (2 * v.bottom(t) - m2) * near.den <= 2 * near.num && (2 * v.top(t) - m2) * near.den >= -2 * near.num
             ? 100
             : 0;
}

TN_CDL_RECOGNIZER(shooting_star) {
  CandleView v{ring};
  return cdl_inverted_hammer_shape(v, t) && v.bottom(t) > v.top(t - 1) ? -100 : 0;
}

TN_CDL_RECOGNIZER(short_line) {
  CandleView v{ring};
  return below(v.body(t), v.avg(kBodyShort, t)) && below(v.upper(t), v.avg(kShadowShort, t)) &&
                 below(v.lower(t), v.avg(kShadowShort, t))
             ? v.colour(t) * 100
             : 0;
}

TN_CDL_RECOGNIZER(spinning_top) {
  CandleView v{ring};
  // Shadows are compared with the body itself, so a zero body needs just one tick on each side and
  // counts as white.
  return below(v.body(t), v.avg(kBodyShort, t)) && v.upper(t) > v.body(t) && v.lower(t) > v.body(t)
             ? v.colour(t) * 100
             : 0;
}

TN_CDL_RECOGNIZER(takuri) {
  CandleView v{ring};
  // Twice the bar's own body is the measure here, unlike the range average in dragonfly_doji; with
  // a zero body, one tick of lower shadow suffices.
  return at_most(v.body(t), v.avg(kBodyDoji, t)) && below(v.upper(t), v.avg(kShadowVeryShort, t)) &&
                 above(v.lower(t), v.avg(kShadowVeryLong, t))
             ? 100
             : 0;
}

}  // namespace cdl

}  // namespace tn::ta
