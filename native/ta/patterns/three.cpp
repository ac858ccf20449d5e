// The 21 patterns formed by bars t - 2, t - 1 and t (three black crows also looks at bar t - 3), with the
// star routine behind the morning and evening forms.
#include "engine.h"

namespace tn::ta {

namespace {

// Morning and evening stars, doji or not: a long body, a gapped small body, and a bar closing back into
// the first body by more than the penetration.
int32_t star_form(const CandleView& v, int64_t t, const TaParams* p, bool doji, bool evening) noexcept {
  // Each test holds one bar's body against the average taken at that same bar, and the first
  // failure ends the work with 0. No colour or gap is looked at until all three sizes fit.
  if (!above(v.body(t - 2), v.avg(kBodyLong, t - 2))) return 0;
  // The doji flag changes only which average limits the middle body. The colour of the middle bar
  // is not tested in any of the four forms.
  if (!at_most(v.body(t - 1), v.avg(doji ? kBodyDoji : kBodyShort, t - 1))) return 0;
  if (!above(v.body(t), v.avg(kBodyShort, t))) return 0;
  if (evening) {
    // The gap is between bodies, so shadows may overlap, and no gap is asked for between the
    // second and third bars. With a first bar 100 to 110, a middle body whose bottom is 112 and a
    // black close at 104, the distance given to beyond_penetration is 110 - 104 = 6 against a body
    // of 10.
    return v.white(t - 2) && v.bottom(t - 1) > v.c(t - 2) && v.black(t) &&
                   beyond_penetration(v.c(t - 2) - v.c(t), v.body(t - 2), p)
               ? -100
               : 0;
  }
  // This is the mirror of the evening case: the first close is now the bottom of a black body, so
  // the middle body's top must lie under it and the distance is counted upwards from it.
  return v.black(t - 2) && v.top(t - 1) < v.c(t - 2) && v.white(t) &&
                 beyond_penetration(v.c(t) - v.c(t - 2), v.body(t - 2), p)
             ? 100
             : 0;
}

// Bar j opens above the prior open and at most Near above the prior close (j - 1's Near average).
bool opens_within_prior(const CandleView& v, int64_t j) noexcept {
  // With a prior bar of 100 to 110 and a Near average worth 2, an open of 101 or 111 passes, while
  // 100 fails because the lower test is strict and 115 fails because it is 5 above the close.
  return v.o(j) > v.o(j - 1) && at_most(v.o(j) - v.c(j - 1), v.avg(kNear, j - 1));
}

}  // namespace

namespace cdl {

// The second bar must close above the first body, and the third must open inside the second body
// and close inside the first. For example 100 to 110, then 115 to 112, then 113 to 105 meets the
// price tests, since 112 < 113 < 115 and 100 < 105 < 110.
TN_CDL_RECOGNIZER(two_crows) {
  CandleView v{ring};
  return v.white(t - 2) && above(v.body(t - 2), v.avg(kBodyLong, t - 2)) && v.black(t - 1) &&
                 v.c(t - 1) > v.top(t - 2) && v.black(t) && v.c(t - 1) < v.o(t) && v.o(t) < v.o(t - 1) &&
                 v.o(t - 2) < v.c(t) && v.c(t) < v.c(t - 2)
             ? -100
             : 0;
}

// Bar t - 3 gives only its colour and its high, so callers must have four bars in the ring before
// t can be judged.
TN_CDL_RECOGNIZER(three_black_crows) {
  CandleView v{ring};
  if (!v.white(t - 3) || !v.black(t - 2) || !v.black(t - 1) || !v.black(t)) return 0;
  for (int64_t j = t - 2; j <= t; ++j) {
    // Each lower shadow is compared with the average at its own bar j, so the three limits can
    // differ.
    if (!below(v.lower(j), v.avg(kShadowVeryShort, j))) return 0;
  }
  // Each open must fall strictly inside the body before it while the closes keep falling. A prior
  // high of 121 followed by 120 to 110, 115 to 105 and 108 to 100 passes; an open equal to the
  // prior open or close does not.
  return v.c(t - 2) < v.o(t - 1) && v.o(t - 1) < v.o(t - 2) && v.c(t - 1) < v.o(t) && v.o(t) < v.o(t - 1) &&
                 v.h(t - 3) > v.c(t - 2) && v.c(t - 2) > v.c(t - 1) && v.c(t - 1) > v.c(t)
             ? -100
             : 0;
}

// The second bar's colour is not tested; the sign comes from the first and third bars.
TN_CDL_RECOGNIZER(three_inside) {
  CandleView v{ring};
  // Both edges are strict, so a small body that shares its top or bottom with the long one gives 0
  // here, where harami_form would give 80.
  if (!above(v.body(t - 2), v.avg(kBodyLong, t - 2)) || !at_most(v.body(t - 1), v.avg(kBodyShort, t - 1)) ||
      !(v.top(t - 1) < v.top(t - 2)) || !(v.bottom(t - 1) > v.bottom(t - 2))) {
    return 0;
  }
  // The third close has to pass the first bar's open, not merely leave the small body. After a
  // black 110 to 100 and an inside body 103 to 106, a white bar closing at 111 gives 100 and one
  // closing at 110 gives 0.
  if (v.black(t - 2) && v.white(t) && v.c(t) > v.o(t - 2)) return 100;
  if (v.white(t - 2) && v.black(t) && v.c(t) < v.o(t - 2)) return -100;
  return 0;
}

// No average is used, so the size of the bodies does not matter. The third bar counts only through
// its close: 105 to 100, then 99 to 106, then a close of 107 gives 100 whatever the third bar's
// colour.
TN_CDL_RECOGNIZER(three_outside) {
  CandleView v{ring};
  if (v.black(t - 2) && v.white(t - 1) && v.c(t - 1) > v.o(t - 2) && v.o(t - 1) < v.c(t - 2) &&
      v.c(t) > v.c(t - 1)) {
    return 100;
  }
  if (v.white(t - 2) && v.black(t - 1) && v.o(t - 1) > v.c(t - 2) && v.c(t - 1) < v.o(t - 2) &&
      v.c(t) < v.c(t - 1)) {
    return -100;
  }
  return 0;
}

// The three black bars shrink in turn. The second low may equal the first low but must be under
// the first close, so with a first close of 100 and low of 90 it may lie from 90 up to just under
// 100. The third bar's whole range then sits strictly inside the second's.
TN_CDL_RECOGNIZER(three_stars_in_south) {
  CandleView v{ring};
  return v.black(t - 2) && v.black(t - 1) && v.black(t) && above(v.body(t - 2), v.avg(kBodyLong, t - 2)) &&
                 above(v.lower(t - 2), v.avg(kShadowLong, t - 2)) && v.o(t - 1) > v.c(t - 2) &&
                 v.body(t - 1) < v.body(t - 2) && v.o(t - 1) <= v.h(t - 2) && v.l(t - 1) < v.c(t - 2) &&
                 v.l(t - 1) >= v.l(t - 2) && above(v.lower(t - 1), v.avg(kShadowVeryShort, t - 1)) &&
                 below(v.body(t), v.avg(kBodyShort, t)) && below(v.lower(t), v.avg(kShadowVeryShort, t)) &&
                 below(v.upper(t), v.avg(kShadowVeryShort, t)) && v.l(t) > v.l(t - 1) && v.h(t) < v.h(t - 1)
             ? 100
             : 0;
}

// Rising closes and controlled opens are shared with advance_block; what separates the two is that
// here the bodies must hold up and the upper shadows must be very short.
TN_CDL_RECOGNIZER(three_white_soldiers) {
  CandleView v{ring};
  if (!v.white(t - 2) || !v.white(t - 1) || !v.white(t)) return 0;
  for (int64_t j = t - 2; j <= t; ++j) {
    if (!below(v.upper(j), v.avg(kShadowVeryShort, j))) return 0;
  }
  // A body may shrink against the one before it, but by less than that earlier bar's Far average.
  // If Far is worth 3 and the earlier body is 10, a body of 8 passes because -2 is above -3, and
  // one of 6 fails because -4 is not.
  return v.c(t) > v.c(t - 1) && v.c(t - 1) > v.c(t - 2) && opens_within_prior(v, t - 1) &&
                 opens_within_prior(v, t) && above(v.body(t - 1) - v.body(t - 2), neg(v.avg(kFar, t - 2))) &&
                 above(v.body(t) - v.body(t - 1), neg(v.avg(kFar, t - 1))) &&
                 above(v.body(t), v.avg(kBodyShort, t))
             ? 100
             : 0;
}

// Unlike star_form, the gaps on both sides are measured between highs and lows, so shadows may not
// touch.
TN_CDL_RECOGNIZER(abandoned_baby) {
  CandleView v{ring};
  if (!above(v.body(t - 2), v.avg(kBodyLong, t - 2)) || !at_most(v.body(t - 1), v.avg(kBodyDoji, t - 1)) ||
      !above(v.body(t), v.avg(kBodyShort, t))) {
    return 0;
  }
  // With a first bar 110 to 100 whose low is 98 and a third bar whose low is 97, a doji with a
  // high of 96 is clear of both. A doji high of 97 would touch the third bar and give 0.
  if (v.black(t - 2) && v.white(t) && beyond_penetration(v.c(t) - v.c(t - 2), v.body(t - 2), params) &&
      v.h(t - 1) < v.l(t - 2) && v.h(t - 1) < v.l(t)) {
    return 100;
  }
  if (v.white(t - 2) && v.black(t) && beyond_penetration(v.c(t - 2) - v.c(t), v.body(t - 2), params) &&
      v.l(t - 1) > v.h(t - 2) && v.l(t - 1) > v.h(t)) {
    return -100;
  }
  return 0;
}

// The first block demands a healthy advance, and only then is loss of strength looked for, which
// is why three rising white bars end in a negative result.
TN_CDL_RECOGNIZER(advance_block) {
  CandleView v{ring};
  if (!v.white(t - 2) || !v.white(t - 1) || !v.white(t)) return 0;
  if (!(v.c(t) > v.c(t - 1) && v.c(t - 1) > v.c(t - 2)) || !opens_within_prior(v, t - 1) ||
      !opens_within_prior(v, t) || !above(v.body(t - 2), v.avg(kBodyLong, t - 2)) ||
      !below(v.upper(t - 2), v.avg(kShadowShort, t - 2))) {
    return 0;
  }
  i128 b2 = v.body(t - 2), b1 = v.body(t - 1), b0 = v.body(t);
  // One of four signs is enough: the second body falls short by more than Far and the third does
  // not regain Near; the third falls short by more than Far; bodies shrink twice with an upper
  // shadow that is not short on either later bar; or the third is smaller with a long upper
  // shadow. Bodies 10, 9 and 5 with Far worth 3 at t - 1 meet the second sign, as 5 - 9 = -4.
  bool weakening = (below(b1 - b2, neg(v.avg(kFar, t - 2))) && below(b0 - b1, v.avg(kNear, t - 1))) ||
                   below(b0 - b1, neg(v.avg(kFar, t - 1))) ||
                   (b0 < b1 && b1 < b2 &&
                    (above(v.upper(t), v.avg(kShadowShort, t)) || above(v.upper(t - 1), v.avg(kShadowShort, t - 1)))) ||
                   (b0 < b1 && above(v.upper(t), v.avg(kShadowLong, t)));
  return weakening ? -100 : 0;
}

// The two flags select the doji limit and the evening direction in that order. They are plain
// booleans, so swapping them still compiles and silently detects another pattern.
TN_CDL_RECOGNIZER(evening_doji_star) { return star_form(CandleView{ring}, t, params, true, true); }

TN_CDL_RECOGNIZER(evening_star) { return star_form(CandleView{ring}, t, params, false, true); }

TN_CDL_RECOGNIZER(morning_doji_star) { return star_form(CandleView{ring}, t, params, true, false); }

TN_CDL_RECOGNIZER(morning_star) { return star_form(CandleView{ring}, t, params, false, false); }

// Both later bars are white in either direction, so the sign reports the side of the gap and not a
// colour. Bar t - 2 may have any colour.
TN_CDL_RECOGNIZER(gap_side_side_white) {
  CandleView v{ring};
  if (!v.white(t - 1) || !v.white(t) || !within(v.body(t) - v.body(t - 1), v.avg(kNear, t - 1)) ||
      !within(v.o(t) - v.o(t - 1), v.avg(kEqual, t - 1))) {
    return 0;
  }
  // Both bodies must clear the first one; if the third falls back to touch it, the result is 0.
  if (v.bottom(t - 1) > v.top(t - 2) && v.bottom(t) > v.top(t - 2)) return 100;
  if (v.top(t - 1) < v.bottom(t - 2) && v.top(t) < v.bottom(t - 2)) return -100;
  return 0;
}

// This differs from three_black_crows in that each open must sit at the prior close instead of
// inside the prior body, and no earlier white bar is needed.
TN_CDL_RECOGNIZER(identical_three_crows) {
  CandleView v{ring};
  if (!v.black(t - 2) || !v.black(t - 1) || !v.black(t)) return 0;
  for (int64_t j = t - 2; j <= t; ++j) {
    if (!below(v.lower(j), v.avg(kShadowVeryShort, j))) return 0;
  }
  // The Equal average comes from the bar whose close is being matched: t - 2 for the second open
  // and t - 1 for the third.
  return v.c(t - 1) < v.c(t - 2) && v.c(t) < v.c(t - 1) &&
                 within(v.o(t - 1) - v.c(t - 2), v.avg(kEqual, t - 2)) &&
                 within(v.o(t) - v.c(t - 1), v.avg(kEqual, t - 1))
             ? -100
             : 0;
}

// Two long white bars are followed by a small one that still closes higher. The last body must be
// below the short average, the reverse of the final test in three_white_soldiers.
TN_CDL_RECOGNIZER(stalled_pattern) {
  CandleView v{ring};
  return v.white(t - 2) && v.white(t - 1) && v.white(t) && v.c(t - 2) < v.c(t - 1) && v.c(t - 1) < v.c(t) &&
                 above(v.body(t - 2), v.avg(kBodyLong, t - 2)) && above(v.body(t - 1), v.avg(kBodyLong, t - 1)) &&
                 below(v.upper(t - 1), v.avg(kShadowVeryShort, t - 1)) && opens_within_prior(v, t - 1) &&
                 below(v.body(t), v.avg(kBodyShort, t)) &&
                 at_least(v.o(t) + v.body(t) - v.c(t - 1), neg(v.avg(kNear, t - 1)))
             ? -100
             : 0;
}

// The two black closes must match, and the white bar between them must keep its low, not just its
// body, above the first close. Closes of 100 and 100 with a white low of 101 fit; a white low of
// 100 does not.
TN_CDL_RECOGNIZER(stick_sandwich) {
  CandleView v{ring};
  return v.black(t - 2) && v.white(t - 1) && v.black(t) && v.l(t - 1) > v.c(t - 2) &&
                 within(v.c(t) - v.c(t - 2), v.avg(kEqual, t - 2))
             ? 100
             : 0;
}

TN_CDL_RECOGNIZER(tasuki_gap) {
  CandleView v{ring};
  CandleAverage near = v.avg(kNear, t - 1);
  i128 d = v.body(t - 1) - v.body(t);
  // The bodies must differ by less than Near in either direction. With Near worth 3, bodies of 10
  // and 8 pass and bodies of 10 and 5 do not.
  if (!(above(d, neg(near)) && below(d, near))) return 0;
  // The third bar opens inside the second body and closes in the gap without filling it. With a
  // first top of 100 and a second bar 105 to 112, a third bar 110 to 102 fits, while a close at
  // 100 would have filled the gap and gives 0.
  if (v.white(t - 1) && v.bottom(t - 1) > v.top(t - 2) && v.black(t) && v.o(t - 1) < v.o(t) &&
      v.o(t) < v.c(t - 1) && v.c(t) < v.o(t - 1) && v.c(t) > v.top(t - 2)) {
    return 100;
  }
  if (v.black(t - 1) && v.top(t - 1) < v.bottom(t - 2) && v.white(t) && v.c(t - 1) < v.o(t) &&
      v.o(t) < v.o(t - 1) && v.c(t) > v.o(t - 1) && v.c(t) < v.bottom(t - 2)) {
    return -100;
  }
  return 0;
}

TN_CDL_RECOGNIZER(tristar) {
  CandleView v{ring};
  // One average, taken at the first bar, limits all three bodies, so later bars do not shift the
  // measure.
  CandleAverage doji = v.avg(kBodyDoji, t - 2);
  if (!at_most(v.body(t - 2), doji) || !at_most(v.body(t - 1), doji) || !at_most(v.body(t), doji)) return 0;
  // Only the first side needs a gap between bodies; the last bar merely has to top out below the
  // middle one.
  if (v.bottom(t - 1) > v.top(t - 2) && v.top(t) < v.top(t - 1)) return -100;
  if (v.top(t - 1) < v.bottom(t - 2) && v.bottom(t) > v.bottom(t - 1)) return 100;
  return 0;
}

// The second body lies within the first although its low is deeper. For example 120 to 100 with
// low 98, then 115 to 105 with low 90, then a small white bar opening at 95 fits, because the last
// open stays above 90.
TN_CDL_RECOGNIZER(unique_three_river) {
  CandleView v{ring};
  return v.black(t - 2) && above(v.body(t - 2), v.avg(kBodyLong, t - 2)) && v.black(t - 1) &&
                 v.c(t - 1) > v.c(t - 2) && v.o(t - 1) <= v.o(t - 2) && v.l(t - 1) < v.l(t - 2) && v.white(t) &&
                 below(v.body(t), v.avg(kBodyShort, t)) && v.o(t) > v.l(t - 1)
             ? 100
             : 0;
}

// The third bar covers the second body but leaves the gap partly open: 100 to 110, then 114 to
// 112, then 115 to 111. A close inside the first body would belong to two_crows instead.
TN_CDL_RECOGNIZER(upside_gap_two_crows) {
  CandleView v{ring};
  return v.white(t - 2) && above(v.body(t - 2), v.avg(kBodyLong, t - 2)) && v.black(t - 1) &&
                 at_most(v.body(t - 1), v.avg(kBodyShort, t - 1)) && v.bottom(t - 1) > v.top(t - 2) && v.black(t) &&
                 v.o(t) > v.o(t - 1) && v.c(t) < v.c(t - 1) && v.c(t) > v.c(t - 2)
             ? -100
             : 0;
}

TN_CDL_RECOGNIZER(xside_gap_three_methods) {
  CandleView v{ring};
  if (v.colour(t - 2) != v.colour(t - 1) || v.colour(t) == v.colour(t - 1)) return 0;
  // Opening in the second body and closing in the first makes the third bar cross the space
  // between them.
  if (!(v.bottom(t - 1) < v.o(t) && v.o(t) < v.top(t - 1)) || !(v.bottom(t - 2) < v.c(t) && v.c(t) < v.top(t - 2))) {
    return 0;
  }
  // The sign follows the first two bars, not the third. With 100 to 105, then 108 to 112, then a
  // black 110 to 103, the gap from 105 to 108 is upward and the result is 100.
  if (v.white(t - 2) && v.bottom(t - 1) > v.c(t - 2)) return 100;
  if (v.black(t - 2) && v.top(t - 1) < v.c(t - 2)) return -100;
  return 0;
}

}  // namespace cdl

}  // namespace tn::ta
