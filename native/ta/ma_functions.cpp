// The exact moving averages SMA, WMA and TRIMA (integer states, one correctly rounded ratio per output),
// the catalogue EMA (plain double warm-up sum, then the double-double recurrence, coefficient first) and
// the chained exponential averages DEMA, TEMA, T3 and Wilder's RMA, each later stage fed only once the
// stage before it has a value.
#include "exact.h"
#include "ma.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

struct SmaState : TaScaleState {
  TaIntRing ring;
  int32_t n;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    return ring.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    ring.push(r->x0);
    out[0] = exact_ratio_to_double(ring.sum, i128{ring.capacity} * scale);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const SmaState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    scale = src.scale;
    inv_scale = src.inv_scale;
    n = src.n;
    return 0;
  }
};

// Weights 1 (oldest) to n (newest): the weighted sum moves by n·x minus the previous plain sum.
struct WmaState : TaScaleState {
  TaBuffer<int64_t> ring;
  int32_t capacity, write, n;
  int64_t pushes, plain;
  i128 weighted;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    capacity = n > 1 ? n : 1;
    write = 0;
    pushes = 0;
    plain = 0;
    weighted = 0;
    return ring.allocate(capacity);
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t x = r->x0;
    int64_t old = ring.data[write];
    bool filling = pushes < capacity;
    ring.data[write] = x;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    if (filling) {
      weighted += i128{pushes} * x;
      plain += x;
    } else {
      weighted = weighted + i128{capacity} * x - plain;
      plain = plain + x - old;
    }
    i128 total = i128{capacity} * (capacity + 1) / 2;
    out[0] = exact_ratio_to_double(weighted, total * scale);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const WmaState& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring)) return -4;
    TaBuffer<int64_t> keep = ring;
    *this = src;
    ring = keep;
    return 0;
  }
};

// Two stages: the exact sum of n1 ticks, whose values feed a ring of n2 128-bit sums.
struct TrimaState : TaScaleState {
  TaIntRing first;
  TaWideRing second;
  int32_t n1, n2;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    int32_t n = ta_int_param(p, 0);
    n1 = n % 2 != 0 ? (n + 1) / 2 : n / 2;
    n2 = n % 2 != 0 ? (n + 1) / 2 : n / 2 + 1;
    if (!first.init(n1) || !second.init(n2)) {
      release();
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    first.push(r->x0);
    if (first.full()) second.push(first.sum);
    out[0] = exact_ratio_to_double(second.sum, i128{first.capacity} * second.capacity * scale);
  }
  void release() noexcept {
    first.release();
    second.release();
  }
  int32_t copy_from(const TrimaState& src) noexcept {
    if (first.copy_from(src.first) != 0 || second.copy_from(src.second) != 0) return -4;
    static_cast<TaScaleState&>(*this) = src;
    n1 = src.n1;
    n2 = src.n2;
    return 0;
  }
};

struct EmaState : TaScaleState {
  DoubleDouble value, alpha, beta;
  double warm;
  int64_t pushes;
  int32_t n;

  void init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    DoubleDouble next{static_cast<double>(n) + 1.0, 0.0};
    alpha = dd_div({2.0, 0.0}, next);
    beta = dd_div({static_cast<double>(n) - 1.0, 0.0}, next);
    value = {0.0, 0.0};
    warm = 0.0;
    pushes = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    double x = static_cast<double>(r->x0);
    if (pushes < n) {
      warm += x;
      pushes += 1;
      if (pushes < n) {
        out[0] = __builtin_nan("");
        return;
      }
      value = dd_div({warm, 0.0}, {static_cast<double>(n), 0.0});
    } else {
      pushes += 1;
      value = dd_add(dd_mul(beta, value), dd_mul(alpha, {x, 0.0}));
    }
    out[0] = dd_ticks_to_double(value, scale, inv_scale);
  }
};

// K chained stages (DEMA 2, TEMA 3, T3 6, RMA 1 with Wilder weights) and their combination.
template <int K, bool Wilder = false>
struct CascadeState : TaScaleState {
  TaEmaCore e[K];
  DoubleDouble c[4];
  int32_t n;

  void init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    for (TaEmaCore& stage : e) Wilder ? ta_rma_init(&stage, n) : ta_ema_init(&stage, n);
    if (K == 6) ta_t3_coefficients(ta_param_dd(p, 1), c);
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble x{static_cast<double>(r->x0), 0.0};
    // A period of 1 is the input itself (RMA accepts it).
    if (n <= 1) {
      out[0] = dd_ticks_to_double(x, scale, inv_scale);
      return;
    }
    DoubleDouble v[K];
    for (int k = 0; k < K; ++k) {
      if (!ta_ema_core_update(&e[k], &v[k], k == 0 ? x : v[k - 1])) {
        out[0] = __builtin_nan("");
        return;
      }
    }
    DoubleDouble y;
    if constexpr (K == 1) {
      y = v[0];
    } else if constexpr (K == 2) {
      y = dd_add(dd_mul_d(v[0], 2.0), dd_neg(v[1]));
    } else if constexpr (K == 3) {
      y = dd_add(v[2], dd_add(dd_mul_d(v[0], 3.0), dd_neg(dd_mul_d(v[1], 3.0))));
    } else {
      y = dd_add(dd_add(dd_add(dd_mul(c[0], v[5]), dd_mul(c[1], v[4])), dd_mul(c[2], v[3])), dd_mul(c[3], v[2]));
    }
    out[0] = dd_ticks_to_double(y, scale, inv_scale);
  }
};

// Kaufman's adaptive average: the efficiency ratio of the last n changes moves the smoothing constant
// between 2/31 and 2/3.
struct KamaState : TaScaleState {
  TaBuffer<DoubleDouble> prices;  // the last n + 1 inputs
  int32_t capacity, write, n;
  TaRingSum changes;
  DoubleDouble kama, previous;
  int64_t seen;

  static constexpr DoubleDouble kSlow{0.06451612903225806, 1.7906822977825105e-18};
  static constexpr DoubleDouble kFastMinusSlow{0.6021505376344086, -2.029439937486846e-17};

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    capacity = (n > 0 ? n : 0) + 1;
    write = 0;
    seen = 0;
    kama = previous = {0.0, 0.0};
    if (!prices.allocate(capacity) || !ta_ring_sum_init(&changes, n)) {
      release();
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble x{static_cast<double>(r->x0), 0.0};
    if (seen > 0) ta_ring_sum_push(&changes, dd_abs(dd_sub(x, previous)));
    previous = x;
    prices.data[write] = x;
    write = write + 1 == capacity ? 0 : write + 1;
    int64_t k = seen++;
    out[0] = __builtin_nan("");
    if (k < n - 1) return;
    if (k == n - 1) {
      kama = x;
      return;
    }
    // The oldest of the n + 1 stored inputs is the one n bars back.
    DoubleDouble change = dd_abs(dd_sub(x, prices.data[write]));
    DoubleDouble volatility = changes.sum;
    DoubleDouble er = volatility.hi != 0 || volatility.lo != 0 ? dd_div(change, volatility) : DoubleDouble{1.0, 0.0};
    DoubleDouble t = dd_add(dd_mul(er, kFastMinusSlow), kSlow);
    DoubleDouble sc = dd_mul(t, t);
    kama = dd_add(kama, dd_mul(sc, dd_sub(x, kama)));
    out[0] = dd_ticks_to_double(kama, scale, inv_scale);
  }
  void release() noexcept {
    prices.release();
    ta_ring_sum_release(&changes);
  }
  int32_t copy_from(const KamaState& src) noexcept {
    if (!ta_take_buffer(&prices, src.prices) || ta_ring_sum_copy(&changes, src.changes) != 0) return -4;
    static_cast<TaScaleState&>(*this) = src;
    capacity = src.capacity;
    write = src.write;
    n = src.n;
    kama = src.kama;
    previous = src.previous;
    seen = src.seen;
    return 0;
  }
};

// The zero-lag average: EMA of 2·x minus the input lag = floor((n - 1) / 2) bars back, first fed at bar lag.
struct ZlemaState : TaScaleState {
  TaBuffer<DoubleDouble> lagged;  // the last lag + 1 inputs
  int32_t capacity, write, n, lag;
  int64_t seen;
  TaEmaCore ema;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    lag = n > 1 ? (n - 1) / 2 : 0;
    capacity = lag + 1;
    write = 0;
    seen = 0;
    ta_ema_init(&ema, n);
    return lagged.allocate(capacity);
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble x{static_cast<double>(r->x0), 0.0};
    if (n <= 1) {
      out[0] = dd_ticks_to_double(x, scale, inv_scale);
      return;
    }
    lagged.data[write] = x;
    write = write + 1 == capacity ? 0 : write + 1;
    int64_t before = seen++;
    out[0] = __builtin_nan("");
    if (before < lag) return;
    // The oldest stored input is lag bars back.
    DoubleDouble y = dd_sub(dd_mul_d(x, 2.0), lagged.data[write]);
    DoubleDouble v;
    if (ta_ma_ema_update(&ema, &v, y)) out[0] = dd_ticks_to_double(v, scale, inv_scale);
  }
  void release() noexcept { lagged.release(); }
  int32_t copy_from(const ZlemaState& src) noexcept {
    if (!ta_take_buffer(&lagged, src.lagged)) return -4;
    TaBuffer<DoubleDouble> keep = lagged;
    *this = src;
    lagged = keep;
    return 0;
  }
};

int32_t lookback_zlema(const TaParams* p) noexcept {
  int32_t n = ta_int_param(p, 0);
  return n < 2 ? 0 : (n - 1) + (n - 1) / 2;
}

// The weighted ring of double-doubles (weights 1 oldest to n newest): re-summed on every push up to 64
// slots, otherwise moved by n·x minus the previous plain sum and re-summed once every n pushes.
struct WeightedRing {
  TaBuffer<DoubleDouble> buf;
  int32_t n, write, resync;
  int64_t pushes;
  DoubleDouble weighted, plain, total;

  bool init(int32_t period) noexcept {
    n = period > 1 ? period : 1;
    write = resync = 0;
    pushes = 0;
    weighted = plain = {0.0, 0.0};
    total = {static_cast<double>(n) * (static_cast<double>(n) + 1.0) / 2.0, 0.0};
    return buf.allocate(n);
  }
  void resum() noexcept {
    weighted = plain = {0.0, 0.0};
    for (int32_t k = 0; k < n; ++k) {
      int32_t at = write + k < n ? write + k : write + k - n;
      plain = dd_add(plain, buf.data[at]);
      weighted = dd_add(weighted, dd_mul_d(buf.data[at], static_cast<double>(k + 1)));
    }
  }
  bool push(DoubleDouble x, DoubleDouble* out) noexcept {
    DoubleDouble old = buf.data[write];
    bool filling = pushes < n;
    buf.data[write] = x;
    write = write + 1 == n ? 0 : write + 1;
    pushes += 1;
    if (filling) {
      weighted = dd_add(weighted, dd_mul_d(x, static_cast<double>(pushes)));
      plain = dd_add(plain, x);
      if (pushes < n) return false;
    } else if (n <= 64) {
      resum();
    } else if (++resync == n) {
      resync = 0;
      resum();
    } else {
      weighted = dd_sub(dd_add(weighted, dd_mul_d(x, static_cast<double>(n))), plain);
      plain = dd_sub(dd_add(plain, x), old);
    }
    *out = dd_div(weighted, total);
    return true;
  }
  int32_t copy_from(const WeightedRing& src) noexcept {
    if (!ta_take_buffer(&buf, src.buf)) return -4;
    TaBuffer<DoubleDouble> keep = buf;
    *this = src;
    buf = keep;
    return 0;
  }
};

// Hull's average: the weighted average over floor(sqrt n) bars of 2·WMA(n/2) - WMA(n).
struct HmaState : TaScaleState {
  WeightedRing half, full, root;
  int32_t n;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    if (!half.init(n / 2) || !full.init(n) || !root.init(ta_isqrt(n))) {
      release();
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble x{static_cast<double>(r->x0), 0.0};
    if (n <= 1) {
      out[0] = dd_ticks_to_double(x, scale, inv_scale);
      return;
    }
    DoubleDouble w1, w2, v;
    bool a = half.push(x, &w1);
    bool b = full.push(x, &w2);
    out[0] = __builtin_nan("");
    if (!a || !b) return;
    if (root.push(dd_sub(dd_mul_d(w1, 2.0), w2), &v)) out[0] = dd_ticks_to_double(v, scale, inv_scale);
  }
  void release() noexcept {
    half.buf.release();
    full.buf.release();
    root.buf.release();
  }
  int32_t copy_from(const HmaState& src) noexcept {
    if (half.copy_from(src.half) != 0 || full.copy_from(src.full) != 0 || root.copy_from(src.root) != 0) return -4;
    static_cast<TaScaleState&>(*this) = src;
    n = src.n;
    return 0;
  }
};

int32_t lookback_hma(const TaParams* p) noexcept {
  int32_t n = ta_int_param(p, 0);
  int32_t r = ta_isqrt(n);
  return n < 2 ? 0 : n + (r > 1 ? r : 1) - 2;
}

int32_t lookback_dema(const TaParams* p) noexcept { return 2 * ta_int_param(p, 0) - 2; }
int32_t lookback_tema(const TaParams* p) noexcept { return 3 * ta_int_param(p, 0) - 3; }
int32_t lookback_t3(const TaParams* p) noexcept { return 6 * ta_int_param(p, 0) - 6; }

constexpr TaSlotRow kRows[] = {
    {"DEMA", TaFlatStateSlots<CascadeState<2>>::slots(lookback_dema), nullptr},
    {"HMA", ta_state_slots<HmaState>(lookback_hma), nullptr},
    {"KAMA", ta_state_slots<KamaState>(ta_lookback_period<0>), nullptr},
    {"RMA", TaFlatStateSlots<CascadeState<1, true>>::slots(ta_lookback_period<-1>), nullptr},
    {"T3", TaFlatStateSlots<CascadeState<6>>::slots(lookback_t3), nullptr},
    {"TEMA", TaFlatStateSlots<CascadeState<3>>::slots(lookback_tema), nullptr},
    {"EMA", TaFlatStateSlots<EmaState>::slots(ta_lookback_period<-1>), nullptr},
    {"SMA", ta_state_slots<SmaState>(ta_lookback_period<-1>), nullptr},
    {"TRIMA", ta_state_slots<TrimaState>(ta_lookback_period<-1>), nullptr},
    {"ZLEMA", ta_state_slots<ZlemaState>(lookback_zlema), nullptr},
    {"WMA", ta_state_slots<WmaState>(ta_lookback_period<-1>), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsMaFunctions = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
