// The sixteen route kinds 40-55: one state and one ind_route_init / ind_route_step pair per kind, over a
// lane group of L symbols. Every step first writes the quiet NaN into all its outputs, then overwrites
// the outputs defined at the bar; it reads bar k of its tiles only and never allocates.
#pragma once

#include <cstdint>

#include "common/route_stage.h"
#include "frame.h"
#include "job.h"

namespace tn::ind {

// Turns bar tiles into indicator values in double-double arithmetic, one bar at a time for L
// symbols side by side. The driver zeroes a state, calls its ind_route_init once and then
// ind_route_step for consecutive bars; states carry counts, sums and averages from bar to bar, so
// a bar may be neither skipped nor repeated. A step feeds its lanes to smoothing stages or to its
// own recurrence, then combines the results lane by lane. Price-valued kinds leave through
// route_price with the inverse scale, while ratio kinds need no scale because it cancels. Warm-up
// counters are shared by the whole group, so all lanes become defined on the same bar.
inline DD dd_negate(DD v) noexcept { return {-v.hi, -v.lo}; }

// ---- exponential cascades: DEMA, TEMA, T3, TRIX ------------------------------------------------------------

template <int L, int M>
struct CascadeStages {
  IndRouteStage<L> e[M];
  // Pushes u through the chain; false as soon as a stage has no value.
  template <int W>
  bool push(const DDLanes<L>& u) noexcept {
    if (!stage_push<W>(e[0], u)) return false;
    for (int i = 1; i < M; ++i) {
      // Stage i gets its first input on the bar where stage i - 1 first yields a value, so
      // warm-ups add up along the chain. If a stage needs 3 inputs, a chain of two needs 5 bars.
      if (!stage_push<W>(e[i], e[i - 1].value)) return false;
    }
    return true;
  }
  void init(int32_t w) noexcept {
    for (int i = 0; i < M; ++i) stage_init(e[i], w, Weighting::kExponential);
  }
};

template <int L>
struct DemaState {
  CascadeStages<L, 2> c;
  DDLanes<L> inv_scale;
};
template <int L>
struct TemaState {
  CascadeStages<L, 3> c;
  DDLanes<L> inv_scale;
};
template <int L>
struct T3State {
  CascadeStages<L, 6> c;
  // Weights of the sixth, fifth, fourth and third stage, in that order. They are the same in every
  // lane and fixed at init.
  DDLanes<L> c1, c2, c3, c4;
  DDLanes<L> inv_scale;
};
template <int L>
struct TrixState {
  CascadeStages<L, 3> c;
  // Third-stage value of the preceding defined bar; meaningful only once have_prev is set.
  DDLanes<L> prev;
  uint8_t have_prev;
};

template <int L>
void ind_route_init(DemaState<L>* s, const Job& job, const double* inv_scale) noexcept {
  s->c.init(job.w);
  s->inv_scale.load(inv_scale);
}
template <int L>
void ind_route_init(TemaState<L>* s, const Job& job, const double* inv_scale) noexcept {
  s->c.init(job.w);
  s->inv_scale.load(inv_scale);
}
template <int L>
void ind_route_init(T3State<L>* s, const Job& job, const double* inv_scale) noexcept {
  s->c.init(job.w);
  s->inv_scale.load(inv_scale);
  // The factor arrives as a fraction, so 7 / 10 is carried to double-double precision, which the
  // double 0.7 could not hold. A denominator of 1 takes d0 as it stands.
  const DD a = job.d1 == 1.0 ? DD{job.d0, 0.0} : dd_quot(job.d0, job.d1);
  const DD a2 = dd_mul(a, a);
  const DD a3 = dd_mul(a2, a);
  // The four weights add up to 1, so a constant input passes through unchanged. For a = 0.7 they
  // are -0.343, 2.499, -6.069 and 4.913.
  s->c1.fill(dd_negate(a3));
  s->c2.fill(dd_add(dd_mul_d(a2, 3.0), dd_mul_d(a3, 3.0)));
  s->c3.fill(dd_add(dd_add(dd_negate(dd_mul_d(a, 3.0)), dd_negate(dd_mul_d(a2, 6.0))), dd_negate(dd_mul_d(a3, 3.0))));
  s->c4.fill(dd_add(dd_mul_d(a2, 3.0), dd_add(a3, dd_add(dd_mul_d(a, 3.0), DD{1.0, 0.0}))));
}
template <int L>
void ind_route_init(TrixState<L>* s, const Job& job) noexcept {
  s->c.init(job.w);
  // Makes the first defined bar store a reference value only. There is no inverse scale here
  // because the output is a percentage change.
  s->have_prev = 0;
}

template <int W, int L>
void ind_route_step(DemaState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  fill_nan_lanes<L>(out, L);
  if (!s->c.template push<W>(tile_lanes<L>(buf[0], k))) return;
  for (int j = 0; j < L; ++j) {
    // 2 x e0 - e1, formed before any rounding to double. Stage values of 10 and 9 give 11.
    const DD v = dd_add(dd_mul_d(s->c.e[0].value.get(j), 2.0), dd_negate(s->c.e[1].value.get(j)));
    out[j] = route_price(v, s->inv_scale.get(j));
  }
}
template <int W, int L>
void ind_route_step(TemaState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  fill_nan_lanes<L>(out, L);
  if (!s->c.template push<W>(tile_lanes<L>(buf[0], k))) return;
  for (int j = 0; j < L; ++j) {
    // 3 x e0 - 3 x e1 + e2. Stage values of 10, 9 and 8.5 give 30 - 27 + 8.5 = 11.5.
    const DD v = dd_add(s->c.e[2].value.get(j), dd_add(dd_mul_d(s->c.e[0].value.get(j), 3.0),
                                                        dd_negate(dd_mul_d(s->c.e[1].value.get(j), 3.0))));
    out[j] = route_price(v, s->inv_scale.get(j));
  }
}
template <int W, int L>
void ind_route_step(T3State<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  fill_nan_lanes<L>(out, L);
  if (!s->c.template push<W>(tile_lanes<L>(buf[0], k))) return;
  for (int j = 0; j < L; ++j) {
    const auto& e = s->c.e;
    // Only stages 2 to 5 enter the sum; the first two just feed the chain. The nesting fixes the
    // order of the additions, and regrouping them can change the last bits of the result.
    const DD v = dd_add(dd_add(dd_add(dd_mul(s->c1.get(j), e[5].value.get(j)), dd_mul(s->c2.get(j), e[4].value.get(j))),
                               dd_mul(s->c3.get(j), e[3].value.get(j))),
                        dd_mul(s->c4.get(j), e[2].value.get(j)));
    out[j] = route_price(v, s->inv_scale.get(j));
  }
}
template <int W, int L>
void ind_route_step(TrixState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  fill_nan_lanes<L>(out, L);
  if (!s->c.template push<W>(tile_lanes<L>(buf[0], k))) return;
  for (int j = 0; j < L; ++j) {
    const DD c = s->c.e[2].value.get(j);
    if (s->have_prev != 0) {
      const DD p = s->prev.get(j);
      // A zero reference gives 0.0 instead of a division by zero. Otherwise the result is the
      // percentage change, so 200 followed by 201 gives 0.5.
      if (p.hi == 0) {
        out[j] = 0.0;
      } else {
        const DD q = dd_div(dd_mul_d(dd_add(c, dd_negate(p)), 100.0), p);
        out[j] = q.hi + q.lo;
      }
    }
    s->prev.set(j, c);
  }
  // Set after the lane loop because the lanes share the flag. Set inside it, lane 1 would take its
  // zeroed prev for a real reference on the first defined bar and output 0.0 instead of NaN.
  s->have_prev = 1;
}

// ---- Wilder kinds: CMO, NATR, PLUS_DM, MINUS_DM -----------------------------------------------------------

template <int L>
struct CmoState {
  DDLanes<L> up_avg, down_avg, alpha, beta;
  double prev[L];
  // Plain sums of the gains and losses seen before the seed bar. Init does not touch them, so they
  // rely on the driver's zeroed state.
  double up_sum[L];
  double down_sum[L];
  // 0 before the first bar, 1 to window - 1 while sums build up, window on the seed bar, and
  // window + 1 from then on.
  int64_t count;
  int32_t window;
};
template <int L>
struct NatrState {
  DDLanes<L> atr, alpha, beta;
  double tr_sum[L];
  int64_t count;
  int32_t window;
};
template <int L>
struct DmState {
  // A decayed running sum rather than an average, which is why this state has a beta but no alpha.
  DDLanes<L> dm, beta, inv_scale;
  int64_t count;
  int32_t window;
  uint8_t plus;
};

template <int L>
void ind_route_init(CmoState<L>* s, const Job& job) noexcept {
  const double n = static_cast<double>(job.w);
  s->alpha.fill(dd_quot(1.0, n));
  s->beta.fill(dd_quot(n - 1.0, n));
  s->count = 0;
  s->window = job.w;
}
template <int L>
void ind_route_init(NatrState<L>* s, const Job& job) noexcept {
  const double n = static_cast<double>(job.w);
  s->alpha.fill(dd_quot(1.0, n));
  s->beta.fill(dd_quot(n - 1.0, n));
  s->count = 0;
  s->window = job.w;
}
template <int L>
void ind_route_init(DmState<L>* s, const Job& job, const double* inv_scale, int32_t flag) noexcept {
  const double n = static_cast<double>(job.w);
  s->beta.fill(dd_quot(n - 1.0, n));
  s->inv_scale.load(inv_scale);
  s->count = 0;
  s->window = job.w;
  s->plus = flag != 0 ? 1 : 0;
}

template <int W, int L>
void ind_route_step(CmoState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  fill_nan_lanes<L>(out, L);
  const double* x = buf[0] + k * L;
  // The first bar has no predecessor to differ from, so it only supplies prev.
  if (s->count == 0) {
    for (int j = 0; j < L; ++j) s->prev[j] = x[j];
    s->count = 1;
    return;
  }
  const int64_t n = s->window;
  const DD dn{static_cast<double>(n), 0.0};
  // With n = 3, bars 1 and 2 add to the sums, bar 3 seeds the averages and gives the first value.
  // With n = 1 bar 1 is already the seed.
  const bool seeding = s->count < n;
  const bool seed = s->count == n;
  for (int j = 0; j < L; ++j) {
    const double d = x[j] - s->prev[j];
    const double up = d > 0 ? d : 0.0;
    const double down = -d > 0 ? -d : 0.0;
    s->prev[j] = x[j];
    if (seeding) {
      s->up_sum[j] = s->up_sum[j] + up;
      s->down_sum[j] = s->down_sum[j] + down;
      continue;
    }
    if (seed) {
      // The seed is the mean of n changes: the n - 1 summed ones plus this bar's. For n = 3 and
      // changes +2, -1, +4 the averages are 2 and 1/3, and the output is 100 x (5/3) / (7/3),
      // about 71.43.
      s->up_avg.set(j, dd_div(DD{up + s->up_sum[j], 0.0}, dn));
      s->down_avg.set(j, dd_div(DD{down + s->down_sum[j], 0.0}, dn));
    } else {
      s->up_avg.set(j, dd_add(dd_mul(s->beta.get(j), s->up_avg.get(j)), dd_mul(s->alpha.get(j), DD{up, 0.0})));
      s->down_avg.set(j,
                      dd_add(dd_mul(s->beta.get(j), s->down_avg.get(j)), dd_mul(s->alpha.get(j), DD{down, 0.0})));
    }
    const DD ua = s->up_avg.get(j), da = s->down_avg.get(j);
    const DD den = dd_add(ua, da);
    // No movement in either direction leaves nothing to divide by, so a flat series yields 0.0.
    if (den.hi == 0) {
      out[j] = 0.0;
    } else {
      const DD q = dd_div(dd_mul_d(dd_add(ua, dd_negate(da)), 100.0), den);
      out[j] = q.hi + q.lo;
    }
  }
  if (seeding) {
    ++s->count;
  } else {
    // Holding the count at n + 1 keeps both phase tests false for the rest of the series, so the
    // seed happens once.
    s->count = n + 1;
  }
}

template <int W, int L>
void ind_route_step(NatrState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  fill_nan_lanes<L>(out, L);
  // Bar 0 has no previous close, so its true range is left out of the seed.
  if (s->count == 0) {
    s->count = 1;
    return;
  }
  const double* c = buf[0] + k * L;
  const double* r = buf[1] + k * L;
  const int64_t n = s->window;
  if (s->count < n) {
    for (int j = 0; j < L; ++j) s->tr_sum[j] = s->tr_sum[j] + r[j];
    ++s->count;
    return;
  }
  const bool seed = s->count == n;
  const DD dn{static_cast<double>(n), 0.0};
  for (int j = 0; j < L; ++j) {
    if (seed) {
      // For n = 3 and ranges 2, 3, 4 the seed is 9 / 3 = 3, and a close of 150 gives 2. A next
      // range of 7 moves the average to 3 x 2/3 + 7/3, about 4.33.
      s->atr.set(j, dd_div(DD{r[j] + s->tr_sum[j], 0.0}, dn));
    } else {
      s->atr.set(j, dd_add(dd_mul(s->beta.get(j), s->atr.get(j)), dd_mul(s->alpha.get(j), DD{r[j], 0.0})));
    }
    // The average has already advanced here, so a zero close affects this bar's output but not
    // later bars.
    if (c[j] == 0) {
      out[j] = 0.0;
    } else {
      const DD q = dd_div(dd_mul_d(s->atr.get(j), 100.0), DD{c[j], 0.0});
      out[j] = q.hi + q.lo;
    }
  }
  s->count = n + 1;
}

template <int W, int L>
void ind_route_step(DmState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  const int64_t c = s->count;
  s->count = c + 1;
  fill_nan_lanes<L>(out, L);
  if (c == 0) return;
  // The gather puts upward movement in tile 0 and downward movement in tile 1.
  const double* m = (s->plus != 0 ? buf[0] : buf[1]) + k * L;
  const int64_t n = s->window;
  for (int j = 0; j < L; ++j) {
    const DD is = s->inv_scale.get(j);
    if (n == 1) {
      out[j] = route_price(DD{m[j], 0.0}, is);
    } else if (c < n) {
      // The first output is a sum of n - 1 movements at bar n - 1, since bar 0 has none. With n =
      // 3, movements 3 and 6 give 9 at bar 2; a movement of 1 at bar 3 then gives 9 x 2/3 + 1 = 7.
      s->dm.set(j, dd_add_d(s->dm.get(j), m[j]));
      if (c == n - 1) out[j] = route_price(s->dm.get(j), is);
    } else {
      s->dm.set(j, dd_add_d(dd_mul(s->beta.get(j), s->dm.get(j)), m[j]));
      out[j] = route_price(s->dm.get(j), is);
    }
  }
}

// ---- directional engine: DX, ADXR --------------------------------------------------------------------------

template <int L>
struct DxState {
  // The first three are decayed sums, not averages; their common factor cancels in the ratio.
  // dx_sum, adx and alpha matter in ADX mode only.
  DDLanes<L> plus_dm, minus_dm, true_range, dx_sum, adx, alpha, beta;
  int64_t count;
  int32_t window;
  int32_t mode;  // bit 1 set: ADX mode
};
template <int L>
struct AdxrState {
  DxState<L> e;
  // Owned by the state: init allocates it and route_release frees it, finding it by the member
  // name ring. A rename would silently drop that release.
  DDLanes<L>* ring;
  int32_t ring_len;
  // Next slot to write, which is also the oldest entry once the ring is full.
  int32_t ring_head;
  int64_t ring_count;
};

template <int L>
void dx_engine_init(DxState<L>* s, int32_t w, int32_t mode) noexcept {
  const double n = static_cast<double>(w);
  s->alpha.fill(dd_quot(1.0, n));
  s->beta.fill(dd_quot(n - 1.0, n));
  s->count = 0;
  s->window = w;
  s->mode = mode;
}
template <int L>
void ind_route_init(DxState<L>* s, const Job& job, const double* /*inv_scale: DX is a ratio*/) noexcept {
  dx_engine_init(s, job.w, 0);
}
// 0, or -4 when the ring cannot be allocated (the step must then never run).
template <int L>
int32_t ind_route_init(AdxrState<L>* s, const Job& job, const double* /*inv_scale: ADXR is a ratio*/) noexcept {
  dx_engine_init(&s->e, job.w, 2);
  s->ring_len = job.w;
  s->ring_head = 0;
  s->ring_count = 0;
  // Widening before the addition keeps the largest 32-bit window from overflowing, and a window
  // below 1 still gets a positive size.
  const int64_t entries = job.w < 1 ? 2 : int64_t{job.w} + 1;
  s->ring = static_cast<DDLanes<L>*>(xaligned_alloc(64, static_cast<size_t>(entries) * sizeof(DDLanes<L>)));
  return s->ring == nullptr ? -4 : 0;
}

// The engine's bar: true with out written (DX mode) or with the ADX advanced (ADX mode) at this bar.
template <int L>
bool dx_engine_step(DxState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  const int64_t c = s->count;
  fill_nan_lanes<L>(out, L);
  s->count = c + 1;
  if (c == 0) return false;
  const int64_t w = s->window;
  const double* pdm = buf[0] + k * L;
  const double* mdm = buf[1] + k * L;
  const double* tr = buf[2] + k * L;
  const bool adx_mode = (s->mode & 2) != 0;
  for (int j = 0; j < L; ++j) {
    // Bars 1 to w - 1 only build the sums. Bar w is the first to decay them and to produce a DX.
    if (c < w) {
      s->plus_dm.set(j, dd_add_d(s->plus_dm.get(j), pdm[j]));
      s->minus_dm.set(j, dd_add_d(s->minus_dm.get(j), mdm[j]));
      s->true_range.set(j, dd_add_d(s->true_range.get(j), tr[j]));
      continue;
    }
    const DD b = s->beta.get(j);
    s->plus_dm.set(j, dd_add_d(dd_mul(b, s->plus_dm.get(j)), pdm[j]));
    s->minus_dm.set(j, dd_add_d(dd_mul(b, s->minus_dm.get(j)), mdm[j]));
    s->true_range.set(j, dd_add_d(dd_mul(b, s->true_range.get(j)), tr[j]));
    const DD p = s->plus_dm.get(j), m = s->minus_dm.get(j);
    DD den = dd_add(p, m);
    const bool undefined = s->true_range.hi[j] == 0 || den.hi == 0;
    // ADX mode divides before it looks at the undefined flag, so the divisor is set to 1 and the
    // quotient is then discarded.
    if (undefined) den = DD{1.0, 0.0};
    DD diff = dd_add(p, dd_negate(m));
    if (diff.hi < 0) diff = dd_negate(diff);
    const DD num = dd_mul_d(diff, 100.0);
    if (!adx_mode) {
      if (undefined) {
        out[j] = 0.0;
      } else {
        const DD dx = dd_div(num, den);
        out[j] = dx.hi + dx.lo;
      }
      continue;
    }
    // The ADX is fed the two-digit reciprocal quotient, which may differ from DX's in the last bit.
    const DD dx = dd_div_recip(num, den);
    if (c <= 2 * w - 1) {
      // Seeding covers the w bars from w to 2w - 1; for w = 3 these are bars 3, 4 and 5. An
      // undefined bar adds nothing, yet the sum is still divided by w.
      if (!undefined) s->dx_sum.set(j, dd_add(s->dx_sum.get(j), dx));
      if (c == 2 * w - 1) s->adx.set(j, dd_mul(s->dx_sum.get(j), s->alpha.get(j)));
    } else if (!undefined) {
      s->adx.set(j, dd_add(dd_mul(b, s->adx.get(j)), dd_mul(s->alpha.get(j), dx)));
    }
  }
  return adx_mode && c >= 2 * w - 1;
}

template <int W, int L>
void ind_route_step(DxState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  dx_engine_step(s, buf, k, out);
}
template <int W, int L>
void ind_route_step(AdxrState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  if (!dx_engine_step(&s->e, buf, k, out)) return;
  // The current ADX goes in before the old one is read, so the full ring spans this bar and the w
  // - 1 before it. For w = 3 the third value is averaged with the first, at bar 7: the ADX starts
  // at bar 5 and two more are needed.
  s->ring[s->ring_head] = s->e.adx;
  s->ring_head = s->ring_head + 1 == s->ring_len ? 0 : s->ring_head + 1;
  ++s->ring_count;
  if (s->ring_count < s->ring_len) return;
  const DDLanes<L>& old = s->ring[s->ring_head];
  for (int j = 0; j < L; ++j) {
    const DD r = dd_div(dd_add(s->e.adx.get(j), old.get(j)), DD{2.0, 0.0});
    out[j] = r.hi + r.lo;
  }
}

// ---- price oscillators: APO, PPO ---------------------------------------------------------------------------

template <int L>
struct OscState {
  IndRouteStage<L> fast, slow;
  DDLanes<L> inv_scale;
  uint8_t percent;
};

template <int L>
void ind_route_init(OscState<L>* s, const Job& job, const double* inv_scale, int32_t flag) noexcept {
  // Sorting the two windows makes the shorter one fast whichever way the job lists them, so the
  // sign of the result does not depend on their order.
  const int32_t lo = job.w < job.p1 ? job.w : job.p1;
  const int32_t hi = job.w < job.p1 ? job.p1 : job.w;
  stage_init(s->fast, lo, Weighting::kExponential);
  stage_init(s->slow, hi, Weighting::kExponential);
  s->inv_scale.load(inv_scale);
  s->percent = flag != 0 ? 1 : 0;
}
template <int W, int L>
void ind_route_step(OscState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  fill_nan_lanes<L>(out, L);
  const DDLanes<L> u = tile_lanes<L>(buf[0], k);
  const bool f = stage_push<W>(s->fast, u);
  // Both pushes are separate statements on purpose of state: joined by &&, the slow stage would
  // miss every bar on which the fast one has no value.
  const bool sl = stage_push<W>(s->slow, u);
  if (!f || !sl) return;
  for (int j = 0; j < L; ++j) {
    const DD sv = s->slow.value.get(j);
    const DD d = dd_add(s->fast.value.get(j), dd_negate(sv));
    if (s->percent == 0) {
      out[j] = route_price(d, s->inv_scale.get(j));
    } else if (sv.hi == 0) {
      out[j] = 0.0;
    } else {
      const DD q = dd_div(dd_mul_d(d, 100.0), sv);
      out[j] = q.hi + q.lo;
    }
  }
}

// ---- MACD lines: MACDFIX, MACDEXT --------------------------------------------------------------------------

template <int L>
struct MacdRouteState {
  IndRouteStage<L> fast, slow, signal;
  DDLanes<L> inv_scale;
  int64_t bars;
  // Bars withheld from the fast stage at the start of the series.
  int32_t delay;
};

template <int L>
void ind_route_init(MacdRouteState<L>* s, const Job& job, const double* inv_scale, int32_t flag) noexcept {
  if (flag != 0) {
    stage_init_fixed(s->fast, 12, 3.0, 20.0);  // the weights 0.15 and 0.075, exactly
    stage_init_fixed(s->slow, 26, 3.0, 40.0);
    stage_init(s->signal, job.w, Weighting::kExponential);
    // 26 - 12, matching the hi - lo of the other branch. In this branch job.w is the signal
    // window; in the other it is one of the two line windows and job.p2 is the signal's.
    s->delay = 14;
  } else {
    const int32_t lo = job.w < job.p1 ? job.w : job.p1;
    const int32_t hi = job.w < job.p1 ? job.p1 : job.w;
    stage_init(s->fast, lo, Weighting::kExponential);
    stage_init(s->slow, hi, Weighting::kExponential);
    stage_init(s->signal, job.p2, Weighting::kExponential);
    s->delay = hi - lo;
  }
  s->inv_scale.load(inv_scale);
  s->bars = 0;
}
template <int W, int L>
void ind_route_step(MacdRouteState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  const int64_t t = s->bars;
  s->bars = t + 1;
  fill_nan_lanes<L>(out, 3 * L);
  const DDLanes<L> u = tile_lanes<L>(buf[0], k);
  // The bar test must come before the push, or the fast stage would take in the withheld bars.
  // With 12 and 26 the fast stage starts at bar 14, so its first 12 inputs and the slow stage's
  // first 26 both end at bar 25.
  const bool f = t >= s->delay && stage_push<W>(s->fast, u);
  const bool sl = stage_push<W>(s->slow, u);
  if (!f || !sl) return;
  DDLanes<L> m;
  for (int j = 0; j < L; ++j) m.set(j, dd_add(s->fast.value.get(j), dd_negate(s->slow.value.get(j))));
  // The signal is fed only from the first bar that has both averages. Until it has a value the
  // line stays NaN too, so all three outputs start together.
  if (!stage_push<W>(s->signal, m)) return;
  for (int j = 0; j < L; ++j) {
    const DD is = s->inv_scale.get(j);
    const DD sg = s->signal.value.get(j);
    out[j] = route_price(m.get(j), is);
    out[L + j] = route_price(sg, is);
    // The histogram is subtracted in double-double and converted once, so it can differ in the
    // last bit from the difference of the two published outputs.
    out[2 * L + j] = route_price(dd_add(m.get(j), dd_negate(sg)), is);
  }
}

// ---- Wilder moving average: RMA ----------------------------------------------------------------------------

template <int L>
struct RmaState {
  IndRouteStage<L> stage;
  DDLanes<L> inv_scale;
};

template <int L>
void ind_route_init(RmaState<L>* s, const Job& job, const double* inv_scale) noexcept {
  stage_init(s->stage, job.w, Weighting::kWilder);
  s->inv_scale.load(inv_scale);
}
template <int W, int L>
void ind_route_step(RmaState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  fill_nan_lanes<L>(out, L);
  if (!stage_push<W>(s->stage, tile_lanes<L>(buf[0], k))) return;
  for (int j = 0; j < L; ++j) out[j] = route_price(s->stage.value.get(j), s->inv_scale.get(j));
}

// ---- Keltner channel: KC -----------------------------------------------------------------------------------

template <int L>
struct KcState {
  // middle smooths high + low + close, three times the typical price; range smooths the true
  // range.
  IndRouteStage<L> middle, range;
  DDLanes<L> mult, inv_scale;
  int32_t w, p1, lookback;
  int64_t bars;
};

template <int L>
void ind_route_init(KcState<L>* s, const Job& job, const double* inv_scale) noexcept {
  s->w = job.w;
  s->p1 = job.p1;
  // The range window counts one bar more because the true range of bar 0, which has no previous
  // close, is never used. Windows of 20 and 10 give 19; windows of 5 and 10 give 10.
  s->lookback = job.w - 1 > job.p1 ? job.w - 1 : job.p1;
  stage_init(s->middle, job.w, Weighting::kExponential);
  stage_init(s->range, job.p1, Weighting::kWilder);
  s->mult.fill(job.d1 == 1.0 ? DD{job.d0, 0.0} : dd_quot(job.d0, job.d1));
  s->inv_scale.load(inv_scale);
  s->bars = 0;
}
template <int W, int L>
void ind_route_step(KcState<L>* s, const double* const* buf, int32_t k, double* out) noexcept {
  const int64_t t = s->bars;
  s->bars = t + 1;
  fill_nan_lanes<L>(out, 3 * L);
  const int64_t lb = s->lookback;
  // Each stage starts just early enough to receive exactly its window of inputs by the lookback
  // bar. Windows of 20 and 10 start at bars 0 and 10; windows of 5 and 10 start at bars 6 and 1.
  const bool m = t >= lb + 1 - s->w && stage_push<W>(s->middle, tile_lanes<L>(buf[0], k));
  const bool r = t >= lb + 1 - s->p1 && stage_push<W>(s->range, tile_lanes<L>(buf[1], k));
  if (!m || !r) return;
  for (int j = 0; j < L; ++j) {
    const DD is = s->inv_scale.get(j);
    // Dividing by 3 after smoothing lets the stage work on whole-tick sums instead of rounded
    // thirds.
    const DD mid = dd_div(s->middle.value.get(j), DD{3.0, 0.0});
    const DD band = dd_mul(s->mult.get(j), s->range.value.get(j));
    // Output order is upper band, middle, lower band, each L lanes wide as the driver copies them.
    out[j] = route_price(dd_add(mid, band), is);
    out[L + j] = route_price(mid, is);
    out[2 * L + j] = route_price(dd_add(mid, dd_negate(band)), is);
  }
}

}  // namespace tn::ind
