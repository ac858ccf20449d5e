// The Hilbert step, its constant table and the MAMA/FAMA step.
#include "hilbert.h"

#include <cmath>
#include <cstring>

#include "ma.h"

namespace tn::ta {

namespace {

// Each constant is a pair: the nearest double, then the small remainder that double misses. The
// rows stand in the order of enum HtConstant, which indexes them, so a change to one needs the
// same change to the other.
struct HtTable {
  DoubleDouble c[kHtConstantCount];
  HtTable() noexcept
      : c{{0.0962, 6.150635556423367e-18},      {0.5769, 3.161915174132446e-17},
          {0.075, 2.7755575615628915e-18},      {0.54, -3.552713678800501e-17},
          {0.2, -1.1102230246251566e-17},       {0.8, -4.4408920985006264e-17},
          {1.5, 0.0},                           {0.67, -3.9968028886505634e-17},
          {0.33, -1.5543122344752193e-17},      {0.67, -3.9968028886505634e-17},
          {0.015, 5.551115123125783e-19},       {57.29577951308232, -1.9878495670576283e-15},
          {6.283185307179586, 2.4492935982947064e-16}, {0.017453292519943295, 2.9486522708701687e-19}} {}
};

// Value j steps back from slot k, the newest, for j from 0 to 6. Adding 7 keeps the dividend from
// going negative: k = 1, j = 3 reads slot 5.
inline DoubleDouble lag(const DoubleDouble* ring, int32_t k, int32_t j) noexcept { return ring[(k + 7 - j) % 7]; }

// 0.0962·(lag0 - lag6) + 0.5769·(lag2 - lag4), times the period adjustment.
inline DoubleDouble filter(const DoubleDouble* c, const DoubleDouble* ring, int32_t k, DoubleDouble adj) noexcept {
  DoubleDouble a = dd_mul(c[HT_A], dd_add(lag(ring, k, 0), dd_neg(lag(ring, k, 6))));
  DoubleDouble b = dd_mul(c[HT_B], dd_add(lag(ring, k, 2), dd_neg(lag(ring, k, 4))));
  return dd_mul(dd_add(a, b), adj);
}

// 1 - a as two_sum(1, -a.hi), minus a.lo, renormalised.
inline DoubleDouble one_minus(DoubleDouble a) noexcept {
  DoubleDouble s = two_sum(1.0, -a.hi);
  double s2 = s.lo - a.lo;
  return fast_two_sum(s.hi, s2);
}

}  // namespace

const DoubleDouble* ta_ht_constants() noexcept {
  // The function-local static is built on the first call, and the language guards that against
  // concurrent callers.
  static const HtTable table;
  return table.c;
}

void ta_hilbert_init(HilbertState* s, int64_t warmup) noexcept {
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->warmup = warmup;
  // The step advances k before writing, so starting at 6 puts the first computed bar in slot 0.
  s->k = 6;
}

// Runs one bar. The first `warmup` calls only shift prices and leave ready at 0; later calls
// compute every field from the rings and the previous period.
void ta_hilbert_step(HilbertState* s, DoubleDouble p) noexcept {
  s->price[3] = s->price[2];
  s->price[2] = s->price[1];
  s->price[1] = s->price[0];
  s->price[0] = p;
  int64_t c = s->count;
  s->count = c + 1;
  s->ready = 0;
  if (c < s->warmup) return;
  s->ready = 1;
  const DoubleDouble* t = ta_ht_constants();
  // The slot moves once per computed bar and all four rings share it, so equal lags in different
  // rings mean the same bar.
  int32_t k = (s->k + 1) % 7;
  s->k = k;
  DoubleDouble sm = dd_add(dd_add(dd_add(dd_mul_d(s->price[0], 4.0), dd_mul_d(s->price[1], 3.0)),
                                  dd_mul_d(s->price[2], 2.0)),
                           s->price[3]);
  sm = dd_div(sm, {10.0, 0.0});
  s->smooth = sm;
  s->smooth_ring[k] = sm;
  DoubleDouble prev = s->period;
  // The adjustment uses the period of the bar before, since this bar's is not known yet: a period
  // of 20 gives 0.54 + 0.075·20 = 2.04.
  DoubleDouble adj = dd_add(t[HT_PERIOD_BASE], dd_mul(t[HT_PERIOD_SLOPE], prev));
  // The order matters from here: each filter reads lag 0 of its ring, so slot k must be written
  // before the next stage runs. Slots not reached yet hold zero.
  s->detrender_ring[k] = filter(t, s->smooth_ring, k, adj);
  s->q1 = filter(t, s->detrender_ring, k, adj);
  s->i1 = lag(s->detrender_ring, k, 3);
  s->i1_ring[k] = s->i1;
  s->q1_ring[k] = s->q1;
  DoubleDouble ji = filter(t, s->i1_ring, k, adj);
  DoubleDouble jq = filter(t, s->q1_ring, k, adj);
  DoubleDouble i2 = dd_add(s->i1, dd_neg(jq));
  DoubleDouble q2 = dd_add(s->q1, ji);
  // The old smoothed pair is kept before it is overwritten, because the products below need both
  // bars.
  DoubleDouble i2p = s->i2, q2p = s->q2;
  s->i2 = dd_add(dd_mul(t[HT_ALPHA], i2), dd_mul(t[HT_ONE_MINUS_ALPHA], i2p));
  s->q2 = dd_add(dd_mul(t[HT_ALPHA], q2), dd_mul(t[HT_ONE_MINUS_ALPHA], q2p));
  // Real and imaginary part of the previous (i2, q2) times the conjugate of the current one; the
  // angle of that product is the phase turned in one bar.
  DoubleDouble re = dd_add(dd_mul(s->i2, i2p), dd_mul(s->q2, q2p));
  DoubleDouble im = dd_add(dd_mul(s->i2, q2p), dd_neg(dd_mul(s->q2, i2p)));
  s->re = dd_add(dd_mul(t[HT_ALPHA], re), dd_mul(t[HT_ONE_MINUS_ALPHA], s->re));
  s->im = dd_add(dd_mul(t[HT_ALPHA], im), dd_mul(t[HT_ONE_MINUS_ALPHA], s->im));
  DoubleDouble per = prev;
  // A full turn divided by the angle per bar gives the period in bars. If either part is zero the
  // previous period stands, which also avoids a zero divisor.
  if (s->im.hi != 0 && s->re.hi != 0) per = dd_div(t[HT_TWO_PI], dd_atan(dd_div(s->im, s->re)));
  // Limits relative to the previous period come first and the fixed range 6 to 50 last, so the
  // fixed range wins. On the first computed bar prev is 0, both relative limits are 0, and per
  // becomes 6.
  DoubleDouble upper = dd_mul(t[HT_PERIOD_MAX_RATIO], prev);
  if (dd_less(upper, per)) per = upper;
  DoubleDouble lower = dd_mul(t[HT_PERIOD_MIN_RATIO], prev);
  if (dd_less(per, lower)) per = lower;
  if (dd_less(per, {6.0, 0.0})) {
    per = {6.0, 0.0};
  } else if (dd_less({50.0, 0.0}, per)) {
    per = {50.0, 0.0};
  }
  // Smoothing starts from zero, so the stored period can lie below 6: the first bars give 0.2·6 =
  // 1.2, then 0.2·6 + 0.8·1.2 = 2.16.
  s->period = dd_add(dd_mul(t[HT_ALPHA], per), dd_mul(t[HT_ONE_MINUS_ALPHA], prev));
  s->smooth_period = dd_add(dd_mul(t[HT_SMOOTH_NEW], s->period), dd_mul(t[HT_SMOOTH_OLD], s->smooth_period));
}

void ta_mama_init_limits(MamaState* s, DoubleDouble fast_limit, DoubleDouble slow_limit, int64_t scale) noexcept {
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  ta_hilbert_init(&s->ht, 12);
  s->fast_limit = fast_limit;
  s->slow_limit = slow_limit;
  s->scale = scale;
  s->inv_scale = dd_div({1.0, 0.0}, {static_cast<double>(scale), 0.0});
}

void ta_mama_init(MamaState* s, const TaParams* p, int64_t scale) noexcept {
  ta_mama_init_limits(s, ta_param_dd(p, 0), ta_param_dd(p, 1), scale);
}

bool ta_mama_update(MamaState* s, DoubleDouble p) noexcept {
  ta_hilbert_step(&s->ht, p);
  if (!s->ht.ready) return false;
  const DoubleDouble* t = ta_ht_constants();
  DoubleDouble phi = s->phase;
  // With a zero in-phase part the quotient is undefined, so the last phase is kept and delta
  // becomes 0.
  if (s->ht.i1.hi != 0) phi = dd_mul(dd_atan(dd_div(s->ht.q1, s->ht.i1)), t[HT_RAD_TO_DEG]);
  DoubleDouble delta = dd_add(s->phase, dd_neg(phi));
  s->phase = phi;
  // A floor of 1 degree keeps the division below defined and caps the quotient at fast_limit. A
  // phase that rises gives a negative delta and so takes the full fast_limit.
  if (dd_less(delta, {1.0, 0.0})) delta = {1.0, 0.0};
  DoubleDouble alpha = dd_div(s->fast_limit, delta);
  // With limits 0.5 and 0.05, a phase falling from 40 to 20 gives 0.5/20 = 0.025, which is raised
  // to 0.05.
  if (dd_less(alpha, s->slow_limit)) alpha = s->slow_limit;
  s->mama = dd_add(dd_mul(alpha, p), dd_mul(one_minus(alpha), s->mama));
  DoubleDouble h = dd_mul_d(alpha, 0.5);
  // FAMA follows the MAMA value just updated, at half its alpha, so these two steps cannot be
  // swapped.
  s->fama = dd_add(dd_mul(one_minus(h), s->fama), dd_mul(h, s->mama));
  return s->ht.count > 32;
}

}  // namespace tn::ta

namespace tn::ta {

namespace {

constexpr DoubleDouble kPi{3.141592653589793, 1.2246467991473532e-16};

void compute_entry(int32_t j, int32_t n, DoubleDouble* sine, DoubleDouble* cosine) noexcept {
  int32_t c = j % n;
  // Multiples of 30 degrees come from a short list of magnitudes, so zeros, halves and ones carry
  // no rounding error. For j = 5, n = 20, k is 3: 90 degrees, sine 1, cosine 0.
  if ((12 * c) % n == 0) {
    int32_t k = 12 * c / n;
    DoubleDouble half_root3 = dd_mul_d(dd_sqrt({3.0, 0.0}), 0.5);
    const DoubleDouble mags[4] = {{0.0, 0.0}, {0.5, 0.0}, half_root3, {1.0, 0.0}};
    static constexpr int kSin[12] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1};
    static constexpr int kCos[12] = {3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2};
    *sine = k >= 7 ? dd_neg(mags[kSin[k]]) : mags[kSin[k]];
    *cosine = k >= 4 && k <= 8 ? dd_neg(mags[kCos[k]]) : mags[kCos[k]];
    return;
  }
  DoubleDouble angle = dd_div(dd_mul_d(kPi, 2.0 * c), {static_cast<double>(n), 0.0});
  dd_sincos(angle, sine, cosine);
}

// Indexed directly by n and j, hence 51 rows with row 0 unused; only columns j < n are filled.
struct SinCosTable {
  DoubleDouble sine[51][50], cosine[51][50];
  SinCosTable() noexcept {
    for (int32_t n = 1; n <= 50; ++n) {
      for (int32_t j = 0; j < n; ++j) compute_entry(j, n, &sine[n][j], &cosine[n][j]);
    }
  }
};

const SinCosTable& sincos_table() noexcept {
  static const SinCosTable table;
  return table;
}

inline bool dd_is_negative(DoubleDouble v) noexcept { return v.hi < 0 || (v.hi == 0 && v.lo < 0); }
inline bool dd_is_positive(DoubleDouble v) noexcept { return v.hi > 0 || (v.hi == 0 && v.lo > 0); }

// The double-double sum of the newest m prices, oldest last, added one by one with dd_add. Prices that are
// whole ticks below 2^46 in magnitude (what the catalogue feeds) make every partial sum a whole number
// below 2^52: then each dd_add is exact, its result (the plain sum, +0), and so is a plain double sum in
// any order, which is what runs; any other price takes the double-double chain.
DoubleDouble price_sum(const DoubleDouble* history, int32_t m) noexcept {
  // The cycle kernel passes at most 50 prices, and 50·2^46 is below 2^52, which keeps both partial
  // sums exact.
  constexpr double k46 = 70368744177664.0;
  double s0 = 0.0, s1 = 0.0;
  bool whole = true;
  for (int32_t j = 0; j < m; ++j) {
    const DoubleDouble p = history[j];
    whole = whole && p.lo == 0.0 && std::fabs(p.hi) < k46 && std::floor(p.hi) == p.hi;
    if (j % 2 == 0) {
      s0 += p.hi;
    } else {
      s1 += p.hi;
    }
  }
  if (whole) return {s0 + s1, 0.0};
  DoubleDouble sum{0.0, 0.0};
  for (int32_t j = 0; j < m; ++j) sum = dd_add(sum, history[j]);
  return sum;
}

int64_t floor_dd(DoubleDouble v) noexcept {
  double f = std::floor(v.hi);
  // When hi is whole, the sign of lo decides: {3, -1e-20} floors to 2. Otherwise lo is too small
  // to carry the value across an integer.
  if (f == v.hi) return static_cast<int64_t>(f) + static_cast<int64_t>(std::floor(v.lo));
  return static_cast<int64_t>(f);
}

}  // namespace

void ta_ht_sincos_entry(int32_t j, int32_t n, DoubleDouble* sine, DoubleDouble* cosine) noexcept {
  compute_entry(j, n, sine, cosine);
}

void ta_ht_cycle_init(TaHtCycleState* s) noexcept {
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  ta_hilbert_init(&s->hilbert, 37);
  s->trend = 1;
}

void ta_ht_cycle_update(TaHtCycleState* s, DoubleDouble price, uint32_t parts) noexcept {
  // Trend mode reads every other part and the sine needs the phase, so the flags are widened
  // before any part is tested.
  if (parts & kHtCycleTrendMode) parts = kHtCycleAll;
  if (parts & kHtCycleSine) parts |= kHtCyclePhase;
  // Prices are recorded during the warm-up too, so the first average already has history behind
  // it.
  if (parts & kHtCycleTrendline) {
    std::memmove(&s->price_history[1], &s->price_history[0], 49 * sizeof(DoubleDouble));
    s->price_history[0] = price;
  }
  ta_hilbert_step(&s->hilbert, price);
  if (!s->hilbert.ready) return;
  const DoubleDouble* t = ta_ht_constants();
  DoubleDouble sp = s->hilbert.smooth_period;
  // Rounds the smoothed period half up, so 14.5 gives 15. On the first computed bar it is 0.33·1.2
  // = 0.396, so z is 0 and the window sums are skipped.
  int64_t z = floor_dd(dd_add(sp, {0.5, 0.0}));
  int32_t m = z < 50 ? static_cast<int32_t>(z) : 50;
  DoubleDouble r{0.0, 0.0};
  if (parts & kHtCyclePhase) {
    std::memmove(&s->smooth_history[1], &s->smooth_history[0], 49 * sizeof(DoubleDouble));
    s->smooth_history[0] = s->hilbert.smooth;
    s->previous_phase = s->phase;
    bool neg = false;
    DoubleDouble x0 = s->smooth_history[0];
    // A one-bar window has only the term j = 0, with sine 0 and cosine 1. The general loop would
    // lose it, as it subtracts x0.
    if (z == 1) {
      if (x0.hi != 0) {
        s->phase = dd_mul(dd_atan(dd_div({0.0, 0.0}, x0)), t[HT_RAD_TO_DEG]);
        neg = dd_is_negative(x0);
      }
    } else if (z >= 2) {
      const SinCosTable& tab = sincos_table();
      DoubleDouble re{0.0, 0.0}, im{0.0, 0.0};
      for (int32_t j = 1; j < m; ++j) {
        // Sines and cosines over a full cycle of m >= 2 bars sum to zero, so subtracting x0 leaves
        // the result unchanged in exact arithmetic. A flat window then gives exact zeros and keeps
        // the phase.
        DoubleDouble d = dd_sub(s->smooth_history[j], x0);
        re = dd_add(re, dd_mul(tab.sine[m][j], d));
        im = dd_add(im, dd_mul(tab.cosine[m][j], d));
      }
      if (im.hi != 0) {
        s->phase = dd_mul(dd_atan(dd_div(re, im)), t[HT_RAD_TO_DEG]);
        neg = dd_is_negative(im);
      } else if (dd_is_negative(re)) {
        s->phase = dd_add(s->phase, {-90.0, 0.0});
      } else if (dd_is_positive(re)) {
        s->phase = dd_add(s->phase, {90.0, 0.0});
      }
    }
    // Degrees turned per bar: 18 for a period of 20. The trend test below reads it again.
    r = dd_div({360.0, 0.0}, sp);
    s->phase = dd_add(dd_add(s->phase, {90.0, 0.0}), r);
    // atan covers only half a turn, so a negative cosine sum adds the other half. With atan 45 and
    // r 18: 45 + 90 + 18 + 180 = 333, which wraps to -27.
    if (neg) s->phase = dd_add(s->phase, {180.0, 0.0});
    if (dd_less({315.0, 0.0}, s->phase)) s->phase = dd_add(s->phase, {-360.0, 0.0});
  }
  if (parts & kHtCycleSine) {
    // The old values must be saved before the new ones are written, as the crossing test compares
    // both bars.
    s->previous_sine = s->sine;
    s->previous_lead_sine = s->lead_sine;
    DoubleDouble c;
    dd_sincos(dd_mul(s->phase, t[HT_DEG_TO_RAD]), &s->sine, &c);
    dd_sincos(dd_mul(dd_add(s->phase, {45.0, 0.0}), t[HT_DEG_TO_RAD]), &s->lead_sine, &c);
  }
  if (parts & kHtCycleTrendline) {
    DoubleDouble value = price;
    if (z >= 1) value = dd_div(price_sum(s->price_history, m), {static_cast<double>(m), 0.0});
    std::memmove(&s->trend_history[1], &s->trend_history[0], 3 * sizeof(DoubleDouble));
    s->trend_history[0] = value;
    const DoubleDouble* h = s->trend_history;
    s->trendline =
        dd_div(dd_add(dd_add(dd_add(dd_mul_d(h[0], 4.0), dd_mul_d(h[1], 3.0)), dd_mul_d(h[2], 2.0)), h[3]),
               {10.0, 0.0});
  }
  if (!(parts & kHtCycleTrendMode)) return;
  int32_t trend = 1;
  // A crossing needs a strict order now and its absence one bar ago, so lines that were equal
  // before count as not yet crossed.
  bool down = dd_less(s->lead_sine, s->sine) && !dd_less(s->previous_lead_sine, s->previous_sine);
  bool up = dd_less(s->sine, s->lead_sine) && !dd_less(s->previous_sine, s->previous_lead_sine);
  if (down || up) {
    s->days_in_trend = 0;
    trend = 0;
  }
  s->days_in_trend += 1;
  // For a period of 20, bars 1 to 9 after a crossing clear the trend flag.
  if (dd_less({static_cast<double>(s->days_in_trend), 0.0}, dd_mul_d(sp, 0.5))) trend = 0;
  DoubleDouble d = dd_sub(s->phase, s->previous_phase);
  // A phase step near the expected one also clears it: with r = 18, between 12.06 and 27 degrees.
  if (dd_less(dd_mul(t[HT_PERIOD_MIN_RATIO], r), d) && dd_less(d, dd_mul(t[HT_PERIOD_MAX_RATIO], r))) trend = 0;
  if (s->trendline.hi != 0) {
    DoubleDouble gap = dd_abs(dd_sub(s->hilbert.smooth, s->trendline));
    // This test comes last and overrides the others: a gap of at least 1.5% of the trendline, such
    // as 3 at 200, sets the trend flag.
    if (!dd_less(gap, dd_mul(t[HT_TREND_BAND], dd_abs(s->trendline)))) trend = 1;
  }
  s->trend = trend;
}

}  // namespace tn::ta
