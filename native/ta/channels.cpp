// The price channels: ICHIMOKU's four lines from three windows of highs and lows, each line one correctly
// rounded ratio of the exact extreme sums.
#include <algorithm>

#include "exact.h"
#include "ma.h"
#include "rolling.h"
#include "tr_average.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

struct IchimokuState {
  TaRollingExtreme d[6];  // max high, min low of the tenkan, kijun and senkou B windows
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    scale = s;
    for (int w = 0; w < 3; ++w) {
      int32_t n = ta_int_param(p, w);
      // Window w keeps its high at 2w and its low at 2w + 1, the layout update relies on. On
      // failure release visits all six windows, including those whose init was never reached, so a
      // window must be releasable before it is initialised.
      if (!rolling_extreme_init(&d[2 * w], n, true) || !rolling_extreme_init(&d[2 * w + 1], n, false)) {
        release();
        return false;
      }
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    for (int w = 0; w < 3; ++w) {
      rolling_extreme_push(&d[2 * w], r->high);
      rolling_extreme_push(&d[2 * w + 1], r->low);
    }
    // Each sum is high plus low, twice the midpoint, so the divisor carries a 2; the third line
    // averages two midpoints and carries a 4. With scale 100, extremes 1200 / 1000 and 1400 / 900
    // give t = 2200 and k = 2300, hence 11, 11.5 and 4500 / 400 = 11.25. Values are produced from
    // the first bar on, so the lookback must mask those with unfilled windows.
    i128 t = i128{d[0].front_value()} + d[1].front_value();
    i128 k = i128{d[2].front_value()} + d[3].front_value();
    i128 b = i128{d[4].front_value()} + d[5].front_value();
    out[0] = exact_ratio_to_double(t, i128{2} * scale);
    out[1] = exact_ratio_to_double(k, i128{2} * scale);
    out[2] = exact_ratio_to_double(t + k, i128{4} * scale);
    out[3] = exact_ratio_to_double(b, i128{2} * scale);
  }
  void release() noexcept {
    for (TaRollingExtreme& e : d) rolling_extreme_release(&e);
  }
  int32_t copy_from(const IchimokuState& src) noexcept {
    for (int i = 0; i < 6; ++i) {
      if (rolling_extreme_copy(&d[i], src.d[i]) != 0) return -4;
    }
    scale = src.scale;
    return 0;
  }
};

int32_t lookback_ichimoku(const TaParams* p) noexcept {
  // The longest window decides: periods 9, 26 and 52 give 51, the index of the first bar at which
  // all three are full.
  return std::max({ta_int_param(p, 0), ta_int_param(p, 1), ta_int_param(p, 2)}) - 1;
}

// Acceleration bands: the averages of H(1 + 4(H - L)/(H + L)) and L(1 - 4(H - L)/(H + L)), each value one
// double-double quotient of exact 128-bit terms, and the exact average close.
struct AccbandsState : TaScaleState {
  TaRingSum upper, lower;
  TaIntRing closes;
  int32_t n;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    int32_t cap = n > 1 ? n : 1;
    if (!ta_ring_sum_init(&upper, cap) || !ta_ring_sum_init(&lower, cap) || !closes.init(cap)) {
      release();
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t h = r->high, l = r->low;
    i128 den = i128{h} + l;
    DoubleDouble up{static_cast<double>(h), 0.0}, lo{static_cast<double>(l), 0.0};
    // Over the common denominator the two terms become H(5H - 3L) / (H + L) and L(5L - 3H) / (H +
    // L), so each needs one division. H = 110 and L = 90 give 110 * 280 / 200 = 154 and 90 * 120 /
    // 200 = 54. When H + L is zero the division is skipped and the plain high and low are used.
    if (den != 0) {
      DoubleDouble d = dd_from_int128(den);
      up = dd_div(dd_from_int128(i128{h} * (5 * i128{h} - 3 * i128{l})), d);
      lo = dd_div(dd_from_int128(i128{l} * (5 * i128{l} - 3 * i128{h})), d);
    }
    ta_ring_sum_push(&upper, up);
    ta_ring_sum_push(&lower, lo);
    closes.push(r->close);
    DoubleDouble dn{static_cast<double>(n), 0.0};
    // The divisor is always n, even while the rings are still filling, so these sums are averages
    // only once n bars have been pushed; earlier bars rely on the warm-up mask.
    out[0] = dd_ticks_to_double(dd_div(upper.sum, dn), scale, inv_scale);
    out[1] = exact_ratio_to_double(closes.sum, i128{n} * scale);
    out[2] = dd_ticks_to_double(dd_div(lower.sum, dn), scale, inv_scale);
  }
  void release() noexcept {
    ta_ring_sum_release(&upper);
    ta_ring_sum_release(&lower);
    closes.release();
  }
  int32_t copy_from(const AccbandsState& src) noexcept {
    if (ta_ring_sum_copy(&upper, src.upper) != 0 || ta_ring_sum_copy(&lower, src.lower) != 0 ||
        closes.copy_from(src.closes) != 0) {
      return -4;
    }
    // Copies only the base part, the scale fields. The ring copies that can fail come first, so a
    // failure leaves scale and n unchanged.
    static_cast<TaScaleState&>(*this) = src;
    n = src.n;
    return 0;
  }
};

// A ring of the last q double-double candidates.
struct StopRing {
  TaBuffer<DoubleDouble> buf;
  int32_t capacity, write;
  int64_t pushes;
  bool init(int32_t q) noexcept {
    capacity = q > 1 ? q : 1;
    write = 0;
    pushes = 0;
    return buf.allocate(capacity);
  }
  void push(DoubleDouble v) noexcept {
    buf.data[write] = v;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
  }
  // Scans the whole buffer, which costs q steps per call but needs no order among the slots. It
  // also reads slots that were never pushed, so callers must wait until pushes reaches capacity.
  DoubleDouble extreme(bool maximum) const noexcept {
    DoubleDouble e = buf.data[0];
    for (int32_t i = 1; i < capacity; ++i) {
      if (maximum ? dd_less(e, buf.data[i]) : dd_less(buf.data[i], e)) e = buf.data[i];
    }
    return e;
  }
  int32_t copy_from(const StopRing& src) noexcept {
    if (!ta_take_buffer(&buf, src.buf)) return -4;
    capacity = src.capacity;
    write = src.write;
    pushes = src.pushes;
    return 0;
  }
};

// Chande-Kroll stop: the highest (lowest) of the last q stops set x true-range averages below the p-bar
// high (above the p-bar low).
struct CkspState : TaScaleState {
  TaTrAverage atr;
  TaRollingExtreme highs, lows;
  StopRing high_stops, low_stops;
  DoubleDouble x;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    int32_t period = ta_int_param(p, 0);
    ta_tr_average_init(&atr, period);
    x = ta_param_dd(p, 1);
    int32_t q = ta_int_param(p, 2);
    if (!rolling_extreme_init(&highs, period, true) || !rolling_extreme_init(&lows, period, false) ||
        !high_stops.init(q) || !low_stops.init(q)) {
      release();
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    // The extremes are fed before the early return below, so that they cover the last p bars by
    // the time the average is ready.
    rolling_extreme_push(&highs, r->high);
    rolling_extreme_push(&lows, r->low);
    out[0] = out[1] = __builtin_nan("");
    DoubleDouble avg;
    if (!ta_tr_average_update(&atr, r->high, r->low, r->close, &avg)) return;
    DoubleDouble band = dd_mul(x, avg);
    // With x = 1.5 and an average of 20 the band is 30: a highest high of 1000 gives a stop at
    // 970, a lowest low of 950 one at 980. Both rings are pushed together, so testing one of them
    // for fullness covers both.
    high_stops.push(dd_sub({static_cast<double>(highs.front_value()), 0.0}, band));
    low_stops.push(dd_add({static_cast<double>(lows.front_value()), 0.0}, band));
    if (high_stops.pushes < high_stops.capacity) return;
    out[0] = dd_ticks_to_double(high_stops.extreme(true), scale, inv_scale);
    out[1] = dd_ticks_to_double(low_stops.extreme(false), scale, inv_scale);
  }
  void release() noexcept {
    rolling_extreme_release(&highs);
    rolling_extreme_release(&lows);
    high_stops.buf.release();
    low_stops.buf.release();
  }
  int32_t copy_from(const CkspState& src) noexcept {
    if (rolling_extreme_copy(&highs, src.highs) != 0 || rolling_extreme_copy(&lows, src.lows) != 0 ||
        high_stops.copy_from(src.high_stops) != 0 || low_stops.copy_from(src.low_stops) != 0) {
      return -4;
    }
    static_cast<TaScaleState&>(*this) = src;
    atr = src.atr;
    x = src.x;
    return 0;
  }
};

// Periods 10 and 9 give 18: that fits an average first ready at bar 10 and nine stops collected
// over bars 10 to 18.
int32_t lookback_cksp(const TaParams* p) noexcept { return ta_int_param(p, 0) + ta_int_param(p, 2) - 1; }

// Keltner channels: EMA of H + L + C over 3, bands k true-range averages away; the two averages start late
// enough to become ready together at max(n - 1, a).
struct KcState : TaScaleState {
  TaEmaCore middle, range;
  int32_t n, a, lookback;
  int64_t seen, prev_close;
  DoubleDouble k;

  void init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    a = ta_int_param(p, 1);
    lookback = n - 1 > a ? n - 1 : a;
    ta_ema_init(&middle, n);
    ta_rma_init(&range, a);
    k = ta_param_dd(p, 2);
    seen = 0;
    prev_close = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t b = seen++;
    int64_t h = r->high, l = r->low, c = r->close;
    int64_t tr = 0;
    // The first bar has no previous close, so its range stays 0. Later the largest of three
    // distances counts: previous close 100, high 108 and low 103 give max(5, 8, 3) = 8.
    if (b >= 1) {
      int64_t up = h - prev_close, down = l - prev_close;
      up = up < 0 ? -up : up;
      down = down < 0 ? -down : down;
      tr = std::max({h - l, up, down});
    }
    prev_close = c;
    DoubleDouble ema, atr;
    bool m_ready = false, r_ready = false;
    // Each average skips its early bars so that both have received a full period at bar lookback.
    // With n = 5 and a = 10 the lookback is 10: the middle starts at bar 6 and the range at bar 1.
    // Since lookback is at least a, the range never starts before bar 1, which keeps the first
    // bar's made-up 0 out of it.
    if (b >= lookback - n + 1) m_ready = ta_ma_ema_update(&middle, &ema, {static_cast<double>(h + l + c), 0.0});
    if (b >= lookback - a + 1) r_ready = ta_ma_rma_update(&range, &atr, {static_cast<double>(tr), 0.0});
    if (!m_ready || !r_ready) {
      out[0] = out[1] = out[2] = __builtin_nan("");
      return;
    }
    // The EMA runs on the undivided sum H + L + C, an exact integer, and the division by 3 is made
    // once at the end.
    DoubleDouble mid = dd_div(ema, {3.0, 0.0});
    DoubleDouble band = dd_mul(k, atr);
    out[0] = dd_ticks_to_double(dd_add(mid, band), scale, inv_scale);
    out[1] = dd_ticks_to_double(mid, scale, inv_scale);
    out[2] = dd_ticks_to_double(dd_add(mid, dd_neg(band)), scale, inv_scale);
  }
};

int32_t lookback_kc(const TaParams* p) noexcept { return std::max(ta_int_param(p, 0) - 1, ta_int_param(p, 1)); }

// SuperTrend: doubled bands (H + L) ± 2·x·ATR ratcheted against the previous close; the trend flips when the
// close crosses the active band.
struct SupertrendState : TaScaleState {
  TaTrAverage atr;
  DoubleDouble x, upper, lower;
  int32_t trend;
  bool bands_set;
  int64_t prev_close;

  void init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    ta_tr_average_init(&atr, ta_int_param(p, 0));
    x = ta_param_dd(p, 1);
    upper = lower = {0.0, 0.0};
    trend = 1;
    bands_set = false;
    prev_close = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble avg;
    if (!ta_tr_average_update(&atr, r->high, r->low, r->close, &avg)) {
      out[0] = __builtin_nan("");
      out[1] = 0.0;
      // The close is kept during the warm-up too, because the band ratchet compares against the
      // close of the bar before.
      prev_close = r->close;
      return;
    }
    DoubleDouble mid2{static_cast<double>(r->high + r->low), 0.0};
    DoubleDouble band2 = dd_mul_d(dd_mul(x, avg), 2.0);
    DoubleDouble u = dd_add(mid2, band2), d = dd_sub(mid2, band2);
    if (!bands_set) {
      upper = u;
      lower = d;
      trend = 1;
      bands_set = true;
    } else {
      // The upper band only moves down and the lower only up, unless the previous close had
      // already passed the band, which resets it. With upper at 210 and a candidate of 220, a
      // doubled previous close of 200 keeps 210, while 212 lets 220 in.
      DoubleDouble cp2{2.0 * static_cast<double>(prev_close), 0.0};
      if (dd_less(u, upper) || dd_less(upper, cp2)) upper = u;
      if (dd_less(lower, d) || dd_less(cp2, lower)) lower = d;
    }
    // The close is doubled to match the doubled bands. The test also runs on the bar that first
    // sets them, and a close exactly on the band does not flip the trend.
    DoubleDouble c2{2.0 * static_cast<double>(r->close), 0.0};
    if (trend == -1 && dd_less(upper, c2)) {
      trend = 1;
    } else if (trend == 1 && dd_less(c2, lower)) {
      trend = -1;
    }
    // Reports the active band, the lower one in an uptrend and the upper one in a downtrend,
    // halved back to price.
    out[0] = dd_ticks_to_double(dd_mul_d(trend == 1 ? lower : upper, 0.5), scale, inv_scale);
    out[1] = trend == 1 ? 1.0 : -1.0;
    prev_close = r->close;
  }
};

// Zig zag: the extreme of the leg in progress; a leg reverses once price moves s percent against its pivot
// and the leg is at least m bars long. The tests are exact 128-bit cross-multiplications.
struct ZigzagState {
  int64_t pivot, pivot_bar, seen, scale;
  i128 hundred_d, n;
  int32_t trend, m;

  void init(const TaParams* p, int64_t s) noexcept {
    scale = s;
    n = p->mantissa[0];
    // The percentage is held as mantissa over denominator, so s / 100 becomes n / hundred_d and no
    // rounding enters the tests. With ticks below 2^46 and denominators up to 2^62 the products
    // stay well inside 128 bits.
    hundred_d = i128{100} * p->denominator[0];
    m = ta_int_param(p, 1);
    pivot = pivot_bar = seen = 0;
    trend = -1;
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t i = seen++;
    int64_t h = r->high, l = r->low;
    if (i == 0) {
      pivot = l;
      pivot_bar = 0;
      trend = -1;
    } else if (trend == 1) {
      // For s = 5 read as 5 / 1 and a pivot of 200, a low of 190 gives 19000 > 19000, which is
      // false, so reaching the threshold exactly reverses the leg. The m-bar wait counts from
      // pivot_bar, not from the start of the leg, so each new extreme restarts it.
      bool go_on = i128{l} * hundred_d > i128{pivot} * (hundred_d - n) || i - pivot_bar < m;
      if (go_on) {
        // An equal high also moves the pivot bar forward. While the m-bar wait alone blocks a
        // reversal, the extreme can still be extended here.
        if (h >= pivot) pivot = h, pivot_bar = i;
      } else {
        trend = -1, pivot = l, pivot_bar = i;
      }
    } else {
      bool go_on = i128{h} * hundred_d < i128{pivot} * (hundred_d + n) || i - pivot_bar < m;
      if (go_on) {
        if (l <= pivot) pivot = l, pivot_bar = i;
      } else {
        trend = 1, pivot = h, pivot_bar = i;
      }
    }
    if (i < m) {
      out[0] = __builtin_nan("");
      out[1] = out[2] = 0.0;
      return;
    }
    out[0] = exact_ratio_to_double(pivot, scale);
    out[1] = trend == 1 ? 1.0 : -1.0;
    out[2] = static_cast<double>(pivot_bar);
  }
};

// At least 1 even when m is smaller, so the first bar, which only seeds the pivot with its low, is
// always masked.
int32_t lookback_zigzag(const TaParams* p) noexcept { return std::max(ta_int_param(p, 1), 1); }

// States that own buffers use ta_state_slots and supply release and copy_from; the flat ones hold
// plain values and define neither. A state that gains a buffer has to change sides.
constexpr TaSlotRow kRows[] = {
    {"ACCBANDS", ta_state_slots<AccbandsState>(ta_lookback_period<-1>), nullptr},
    {"CKSP", ta_state_slots<CkspState>(lookback_cksp), nullptr},
    {"KC", TaFlatStateSlots<KcState>::slots(lookback_kc), nullptr},
    {"SUPERTREND", TaFlatStateSlots<SupertrendState>::slots(ta_lookback_period<0>), nullptr},
    {"ZIGZAG", TaFlatStateSlots<ZigzagState>::slots(lookback_zigzag), nullptr},
    {"ICHIMOKU", ta_state_slots<IchimokuState>(lookback_ichimoku), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsChannels = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
