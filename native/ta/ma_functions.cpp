// The exact moving averages SMA, WMA and TRIMA (integer states, one correctly rounded ratio per output),
// the catalogue EMA (plain double warm-up sum, then the double-double recurrence, coefficient first) and
// the chained exponential averages DEMA, TEMA, T3 and Wilder's RMA, each later stage fed only once the
// stage before it has a value.
#include "exact.h"
#include "ma.h"
#include "ma_fn.h"
#include "ma_state.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Keeps the last n ticks and their exact integer sum, so the only rounding is in the final ratio.
// Dividing by n times scale turns ticks into price units: with n 3, scale 100 and ticks 300, 600,
// 900 the output is 1800 / 300 = 6.0.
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
  // Takes the ring first and returns -4 before the scalar fields change.
  int32_t copy_from(const SmaState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    scale = src.scale;
    inv_scale = src.inv_scale;
    n = src.n;
    return 0;
  }
};

// SMA's fast batch: the state's window sum without the ring (the value leaving is x0 n bars back) and its
// one rounding as a single IEEE quotient wherever both operands are exact doubles, which is the correctly
// rounded ratio the state gives. Declines, as every fast batch, without x0 or output 0 or when 2 scale
// reaches 2^53.
bool sma_fast(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
  const int64_t* x = s->x0;
  double* out = s->out[0];
  if (x == nullptr || out == nullptr || 2.0 * static_cast<double>(scale) >= 9007199254740992.0) return false;
  const int32_t w = ta_int_param(p, 0);
  // A window below 1 counts as 1, so the divisor is never zero or negative for a positive scale.
  const int64_t n = w > 1 ? w : 1;
  constexpr int64_t kMax53 = (int64_t{1} << 53) - 1;
  // The product is formed in 128 bits because n times scale may not fit 64.
  const i128 den = i128{n} * scale;
  const bool den_exact = den <= kMax53;
  const double dd = static_cast<double>(den);
  int64_t sum = 0;
  for (int64_t i = 0; i < nbar; ++i) {
    // While i < n nothing leaves the window, so the first n - 1 bars hold a partial sum over the
    // full divisor, not NaN. With n 3, scale 100 and ticks 300, 600, 900, 1200, bar 3 gives 1800 +
    // 1200 - 300 = 2700, and 2700 / 300 = 9.0.
    sum = wrap_add(sum, x[i], i >= n ? x[i - n] : 0);
    // Integers up to 2^53 - 1 in magnitude convert to double without loss, so one division rounds
    // once. A larger sum or divisor would be rounded in the conversion and again in the quotient,
    // hence the exact ratio in the other branch. The test is made per bar because the sum can move
    // in and out of the range.
    if (den_exact && sum <= kMax53 && sum >= -kMax53) {
      out[i] = static_cast<double>(sum) / dd;
    } else {
      out[i] = exact_ratio_to_double(i128{sum}, den);
    }
  }
  // Unused output columns receive 0, as the generic batch writes them.
  for (int k = 1; k < kTaMaxOutputs; ++k) {
    if (s->out[k]) {
      for (int64_t i = 0; i < nbar; ++i) s->out[k][i] = 0.0;
    }
  }
  return true;
}

// Weights 1 (oldest) to n (newest): the weighted sum moves by n·x minus the previous plain sum.
struct WmaState : TaScaleState {
  // Holds the raw ticks; they are needed only to take the leaving one out of the plain sum, since
  // the weighted sum never reads them back.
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
    // Both the leaving tick and the filling flag must be read before the slot is overwritten and
    // pushes is raised.
    int64_t old = ring.data[write];
    bool filling = pushes < capacity;
    ring.data[write] = x;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    if (filling) {
      // pushes is already raised here, so the first tick gets weight 1 and the n-th gets weight n.
      weighted += i128{pushes} * x;
      plain += x;
    } else {
      // Subtracting the plain sum lowers every old weight by one and drops the oldest tick, whose
      // weight was 1. It must be the sum before this tick, so plain is updated afterwards. With n
      // 3 and ticks 1, 2, 3 the sums are 14 and 6; tick 4 gives 14 + 12 - 6 = 20, which is 1·2 +
      // 2·3 + 3·4.
      weighted = weighted + i128{capacity} * x - plain;
      plain = plain + x - old;
    }
    // The sum of the weights 1 to n; 6 for n 3. The product of two neighbouring integers is even,
    // so the halving is exact.
    i128 total = i128{capacity} * (capacity + 1) / 2;
    out[0] = exact_ratio_to_double(weighted, total * scale);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const WmaState& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring)) return -4;
    // The whole-struct assignment also overwrites ring with the source's pointer. Saving this
    // state's own buffer and putting it back keeps the two states from sharing, and later both
    // freeing, one buffer.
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
    // The two lengths always satisfy n1 + n2 - 1 = n, so the second ring fills on the n-th tick.
    // For n 5 both are 3, giving weights 1 2 3 2 1 with sum 9; for n 6 they are 3 and 4, giving 1
    // 2 3 3 2 1 with sum 12. ta_ma_fn_state_bytes repeats this split and must change with it.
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
    // Partial sums must not enter the second ring: they would stay in it for n2 pushes and distort
    // the first ready values.
    if (first.full()) second.push(first.sum);
    // The sum of the triangular weights is n1 times n2, so this single ratio replaces two
    // successive divisions and rounds once.
    out[0] = exact_ratio_to_double(second.sum, i128{first.capacity} * second.capacity * scale);
  }
  void release() noexcept {
    first.release();
    second.release();
  }
  int32_t copy_from(const TrimaState& src) noexcept {
    if (first.copy_from(src.first) != 0 || second.copy_from(src.second) != 0) return -4;
    // The cast limits the assignment to the scale fields of the base; the rings were copied above
    // and must keep their own buffers.
    static_cast<TaScaleState&>(*this) = src;
    n1 = src.n1;
    n2 = src.n2;
    return 0;
  }
};

// The average is held in ticks as a double-double and converted to price units only on output, so
// the rounding of an output never feeds back into the recurrence. It owns no buffer, and a plain
// assignment copies it completely.
struct EmaState : TaScaleState {
  DoubleDouble value;
  DdSmoothing weights;
  double warm;
  int64_t pushes;
  int32_t n;

  void init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    // The smoothing weight is 2 / (n + 1), for example 0.5 for n 3.
    weights = dd_smoothing(2.0, static_cast<double>(n) + 1.0);
    value = {0.0, 0.0};
    warm = 0.0;
    pushes = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    double x = static_cast<double>(r->x0);
    // The first n - 1 ticks give NaN and the n-th seeds the recurrence with the plain mean. With n
    // 3, ticks 1, 2, 3 seed 6 / 3 = 2, and a following tick 4 gives 0.5·2 + 0.5·4 = 3.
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
      value = dd_smooth(value, {x, 0.0}, weights);
    }
    out[0] = dd_ticks_to_double(value, scale, inv_scale);
  }
};

// K chained stages (DEMA 2, TEMA 3, T3 6, RMA 1 with Wilder weights) and their combination.
template <int K, bool Wilder = false>
struct CascadeState : TaScaleState {
  TaEmaCore e[K];
  // Filled and read only when K is 6.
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
      // The early return keeps later stages from seeing a stage that is not ready. Each stage's
      // first value goes on to the next stage within the same bar, so every stage adds n - 1 bars
      // of delay and the chain is ready after K(n - 1) bars.
      if (!ta_ema_core_update(&e[k], &v[k], k == 0 ? x : v[k - 1])) {
        out[0] = __builtin_nan("");
        return;
      }
    }
    DoubleDouble y;
    if constexpr (K == 1) {
      y = v[0];
    } else if constexpr (K == 2) {
      // Twice the first stage minus the second: 10 and 9 give 11. The order of the double-double
      // operations in these branches can affect the last bits of the result.
      y = dd_add(dd_mul_d(v[0], 2.0), dd_neg(v[1]));
    } else if constexpr (K == 3) {
      // Three times the first minus three times the second plus the third: 10, 9 and 8.5 give 30 -
      // 27 + 8.5 = 11.5.
      y = dd_add(v[2], dd_add(dd_mul_d(v[0], 3.0), dd_neg(dd_mul_d(v[1], 3.0))));
    } else {
      // T3 combines only stages three to six; the first two matter just as input to the later
      // ones.
      y = dd_add(dd_add(dd_add(dd_mul(c[0], v[5]), dd_mul(c[1], v[4])), dd_mul(c[2], v[3])), dd_mul(c[3], v[2]));
    }
    out[0] = dd_ticks_to_double(y, scale, inv_scale);
  }
};

// Kaufman's adaptive average: the efficiency ratio of the last n changes moves the smoothing constant
// between 2/31 and 2/3.
struct KamaState : TaScaleState {
  TaKamaCore core;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    return core.init(ta_int_param(p, 0));
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble v;
    // The core runs on ticks. The efficiency ratio has no unit, so the smoothing constant is the
    // same as it would be on prices, and only the result needs scaling. The bounds 2/31 and 2/3
    // are the EMA weights of periods 30 and 2.
    bool ready = core.update({static_cast<double>(r->x0), 0.0}, &v);
    out[0] = ready ? dd_ticks_to_double(v, scale, inv_scale) : __builtin_nan("");
  }
  void release() noexcept { core.release(); }
  int32_t copy_from(const KamaState& src) noexcept {
    if (core.copy_from(src.core) != 0) return -4;
    static_cast<TaScaleState&>(*this) = src;
    return 0;
  }
};

// The zero-lag average (ZLEMA) and Hull's average (HMA); a period of 1 is the input itself.
template <class Core>
struct CoreState : TaScaleState {
  Core core;
  int32_t n;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    return core.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble x{static_cast<double>(r->x0), 0.0}, v;
    // The core is not fed at all in this case, so its own readiness never matters and the first
    // bar already has a value.
    if (n <= 1) {
      out[0] = dd_ticks_to_double(x, scale, inv_scale);
      return;
    }
    out[0] = core.update(x, &v) ? dd_ticks_to_double(v, scale, inv_scale) : __builtin_nan("");
  }
  void release() noexcept { core.release(); }
  int32_t copy_from(const CoreState& src) noexcept {
    if (core.copy_from(src.core) != 0) return -4;
    static_cast<TaScaleState&>(*this) = src;
    n = src.n;
    return 0;
  }
};
using ZlemaState = CoreState<TaZlemaCore>;
using HmaState = CoreState<TaHmaCore>;

int32_t lookback_zlema(const TaParams* p) noexcept {
  int32_t n = ta_int_param(p, 0);
  // The n - 1 bars of the average plus a lag of (n - 1) / 2, rounded down: n 10 gives 9 + 4 = 13.
  return n < 2 ? 0 : (n - 1) + (n - 1) / 2;
}

int32_t lookback_hma(const TaParams* p) noexcept {
  int32_t n = ta_int_param(p, 0);
  int32_t r = ta_isqrt(n);
  // The n - 1 bars of the longest weighted average plus r - 1 bars of the final smoothing over r,
  // the integer square root of n: n 16 gives r 4 and 15 + 3 = 18.
  return n < 2 ? 0 : n + (r > 1 ? r : 1) - 2;
}

// The generic scaled state behind MA for types other than 0, 1, 2 and 5.
struct GenericMaFn {
  TaScaledMa s;

  bool init(int32_t type, int32_t n, int64_t scale) noexcept { return ta_scaled_ma_init(&s, type, n, scale); }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble v;
    bool ready = ta_ma_update(&s.ma, &v, {static_cast<double>(r->x0), 0.0});
    out[0] = ready ? dd_ticks_to_double(v, s.scale, s.inv_scale) : __builtin_nan("");
  }
  void release() noexcept { ta_ma_state_free(&s.ma); }
  int32_t copy_from(const GenericMaFn& src) noexcept {
    // The nested state is copied by its own routine because it may own buffers; the scale fields
    // follow only on success.
    if (ta_ma_state_copy(&s.ma, src.s.ma) != 0) return -4;
    s.scale = src.s.scale;
    s.inv_scale = src.s.inv_scale;
    return 0;
  }
};

// Adds to EmaState the bool init, release and copy_from that MaFnOpsOf and the switch in
// ta_ma_fn_init expect. There is no buffer, so init cannot fail and release has nothing to do.
struct EmaFn : EmaState {
  bool init(const TaParams* p, int64_t s) noexcept {
    EmaState::init(p, s);
    return true;
  }
  void release() noexcept {}
  int32_t copy_from(const EmaFn& src) noexcept {
    *this = src;
    return 0;
  }
};

// The operations of one kind over an opaque state pointer.
struct MaFnOps {
  size_t size;
  void (*update)(void*, const TaRow*, double*) noexcept;
  void (*release)(void*) noexcept;
  int32_t (*copy)(void*, const void*) noexcept;
};

// Restores the concrete type from the void pointer. The cast is unchecked, so a pointer may only
// be used with the table of the type it was built as.
template <class S>
struct MaFnOpsOf {
  static void update(void* s, const TaRow* r, double* out) noexcept { static_cast<S*>(s)->update(r, out); }
  static void release(void* s) noexcept { static_cast<S*>(s)->release(); }
  static int32_t copy(void* d, const void* s) noexcept {
    return static_cast<S*>(d)->copy_from(*static_cast<const S*>(s));
  }
  static constexpr MaFnOps ops{sizeof(S), update, release, copy};
};

// The pairing of kind and type here must match the switch in ta_ma_fn_init; otherwise a state
// would be updated and released as a different struct.
const MaFnOps* ma_fn_ops(int32_t kind) noexcept {
  switch (kind) {
    case 0: return &MaFnOpsOf<SmaState>::ops;
    case 1: return &MaFnOpsOf<EmaFn>::ops;
    case 2: return &MaFnOpsOf<WmaState>::ops;
    case 5: return &MaFnOpsOf<TrimaState>::ops;
    default: return &MaFnOpsOf<GenericMaFn>::ops;
  }
}

// Type 1 with period 14 gives kind 1, type 3 gives -1, and period 1 gives -1 whatever the type.
int32_t ma_fn_kind(int32_t type, int32_t n) noexcept {
  return n > 1 && (type == 0 || type == 1 || type == 2 || type == 5) ? type : -1;
}

// No destructor runs for these records, so release must hand back the inner buffers before the
// record itself is freed.
void drop_ma_fn(int32_t kind, void* st) noexcept {
  if (st == nullptr) return;
  ma_fn_ops(kind)->release(st);
  ta_free(st);
}

// MA: the state chosen by the MA type.
struct MaFnSlotState {
  TaMaFnState fn;
  bool init(const TaParams* p, int64_t scale) noexcept {
    // The parameters hold the period first and the MA type second, the reverse of the order
    // ta_ma_fn_init takes them in.
    return ta_ma_fn_init(&fn, ta_int_param(p, 1), ta_int_param(p, 0), scale);
  }
  void update(const TaRow* r, double* out) noexcept { ta_ma_fn_update(&fn, r, out); }
  void release() noexcept { ta_ma_fn_free(&fn); }
  int32_t copy_from(const MaFnSlotState& src) noexcept {
    // A null state marks a fresh record, which needs a new allocation; otherwise the existing one
    // is reused where the kinds match.
    if (fn.state == nullptr) return ta_ma_fn_clone(&fn, src.fn) ? 0 : -4;
    return ta_ma_fn_copy(&fn, src.fn);
  }
};

int32_t lookback_ma(const TaParams* p) noexcept { return ta_ma_lookback(ta_int_param(p, 1), ta_int_param(p, 0)); }

// MAVP: one MA state per period of [minperiod, maxperiod], each started late enough to become ready at the
// common lookback; the row's period value picks the output.
constexpr int64_t kMavpBudget = int64_t{1} << 29;

const char* check_mavp(const TaParams* p) noexcept {
  int32_t a = ta_int_param(p, 0), b = ta_int_param(p, 1), t = ta_int_param(p, 2);
  if (b < a) return "maxperiod < minperiod";
  // This test comes before the loop below and bounds it to 4097 periods.
  if (b - a > 4096) return "period range above 4096";
  int64_t total = 0;
  // Adds up what init would allocate, without allocating. For SMA the rings alone cost 8 bytes per
  // period step, so periods 2 to 101 need 8·5150 = 41200 bytes besides the records.
  for (int32_t q = a; q <= b; ++q) total += ta_ma_fn_state_bytes(t, q);
  if (total > kMavpBudget) return "period range needs more than 512 MiB per series";
  return nullptr;
}

int32_t lookback_mavp(const TaParams* p) noexcept { return ta_ma_lookback(ta_int_param(p, 2), ta_int_param(p, 1)); }

// Entry i of states and delays belongs to period first + i, and the two arrays have the same
// length.
struct MavpState {
  int32_t first, last, type, lookback;
  TaBuffer<TaMaFnState> states;
  TaBuffer<int32_t> delays;
  int64_t seen;

  bool init(const TaParams* p, int64_t scale) noexcept {
    first = ta_int_param(p, 0);
    last = ta_int_param(p, 1);
    type = ta_int_param(p, 2);
    lookback = ta_ma_lookback(type, last);
    seen = 0;
    int32_t count = last - first + 1;
    if (!states.allocate(count) || !delays.allocate(count)) {
      release();
      return false;
    }
    for (int32_t i = 0; i < count; ++i) {
      // For SMA with periods 2 to 4 the lookbacks are 1, 2, 3, so the delays are 2, 1, 0 and all
      // three become ready at bar 3. The start matters for averages that remember their seed, such
      // as the EMA: feeding one earlier would change its later values.
      delays.data[i] = lookback - ta_ma_lookback(type, first + i);
      if (!ta_ma_fn_init(&states.data[i], type, first + i, scale)) {
        // release walks the whole array. ta_ma_fn_init leaves a null state when it fails, which is
        // skipped, and the entries not reached yet also have to hold null.
        release();
        return false;
      }
    }
    return true;
  }
  // Clamps before the cast, so the conversion always stays in range, and drops the fraction. With
  // first 5 and last 20, the values 3, 7.9 and 25 give 5, 7 and 20.
  int32_t requested(double v) const noexcept {
    if (!(v >= first)) return first;  // NaN too
    if (v > last) return last;
    return static_cast<int32_t>(v);
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t k = seen++;
    int32_t want = requested(r->periods) - first;
    double result = __builtin_nan("");
    double v[kTaMaxOutputs];
    // Every started state is fed on every row, although only one is output, because a state that
    // missed rows would be wrong when its period is asked for later.
    for (int32_t i = 0; i < static_cast<int32_t>(states.len); ++i) {
      if (delays.data[i] > k) continue;
      ta_ma_fn_update(&states.data[i], r, v);
      if (i == want) result = v[0];
    }
    out[0] = result;
  }
  void release() noexcept {
    // The inner states must go before the array that holds their pointers.
    for (int64_t i = 0; i < states.len; ++i) ta_ma_fn_free(&states.data[i]);
    states.release();
    delays.release();
  }
  int32_t copy_from(const MavpState& src) noexcept {
    if (states.len == 0) {
      // A fresh record (clone): every state built from the source.
      if (!states.allocate(src.states.len) || !ta_take_buffer(&delays, src.delays)) {
        release();
        return -4;
      }
      for (int64_t i = 0; i < src.states.len; ++i) {
        if (!ta_ma_fn_clone(&states.data[i], src.states.data[i])) {
          release();
          return -4;
        }
      }
    } else {
      // States are matched by position, so copying into a live record requires the same number of
      // periods.
      if (states.len != src.states.len) return -4;
      for (int64_t i = 0; i < src.states.len; ++i) {
        if (ta_ma_fn_copy(&states.data[i], src.states.data[i]) != 0) return -4;
      }
      if (!ta_take_buffer(&delays, src.delays)) return -4;
    }
    first = src.first;
    last = src.last;
    type = src.type;
    lookback = src.lookback;
    seen = src.seen;
    return 0;
  }
};

// Each of the K stages needs n - 1 bars after the one before it: for n 10, DEMA gives 18, TEMA 27
// and T3 54.
int32_t lookback_dema(const TaParams* p) noexcept { return 2 * ta_int_param(p, 0) - 2; }
int32_t lookback_tema(const TaParams* p) noexcept { return 3 * ta_int_param(p, 0) - 3; }
int32_t lookback_t3(const TaParams* p) noexcept { return 6 * ta_int_param(p, 0) - 6; }

// The states under TaFlatStateSlots own no buffers and define no release or copy_from; a state
// that gains a buffer needs both and has to move to ta_state_slots. SMA alone supplies a fast
// batch.
constexpr TaSlotRow kRows[] = {
    {"DEMA", TaFlatStateSlots<CascadeState<2>>::slots(lookback_dema), nullptr},
    {"HMA", ta_state_slots<HmaState>(lookback_hma), nullptr},
    {"KAMA", ta_state_slots<KamaState>(ta_lookback_period<0>), nullptr},
    {"MA", ta_state_slots<MaFnSlotState>(lookback_ma), nullptr},
    {"MAVP", ta_state_slots<MavpState>(lookback_mavp, check_mavp), nullptr},
    {"RMA", TaFlatStateSlots<CascadeState<1, true>>::slots(ta_lookback_period<-1>), nullptr},
    {"T3", TaFlatStateSlots<CascadeState<6>>::slots(lookback_t3), nullptr},
    {"TEMA", TaFlatStateSlots<CascadeState<3>>::slots(lookback_tema), nullptr},
    {"EMA", TaFlatStateSlots<EmaState>::slots(ta_lookback_period<-1>), nullptr},
    {"SMA", ta_state_slots<SmaState>(ta_lookback_period<-1>, nullptr, sma_fast), nullptr},
    {"TRIMA", ta_state_slots<TrimaState>(ta_lookback_period<-1>), nullptr},
    {"ZLEMA", ta_state_slots<ZlemaState>(lookback_zlema), nullptr},
    {"WMA", ta_state_slots<WmaState>(ta_lookback_period<-1>), nullptr},
};

}  // namespace

// A const at namespace scope has internal linkage by default; extern makes the table visible to
// other translation units.
extern const TaSlotTable kTaSlotsMaFunctions = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};


bool ta_ma_fn_init(TaMaFnState* s, int32_t type, int32_t n, int64_t scale) noexcept {
  s->kind = ma_fn_kind(type, n);
  s->state = nullptr;
  const MaFnOps* ops = ma_fn_ops(s->kind);
  void* mem = ta_calloc(1, ops->size);
  if (mem == nullptr) return false;
  bool ok;
  TaParams p{};
  // Each exact state reads its period from parameter 0, so the other parameters can stay zero.
  p.value[0] = n;
  switch (s->kind) {
    case 0: ok = (new (mem) SmaState{})->init(&p, scale); break;
    case 1: ok = (new (mem) EmaFn{})->init(&p, scale); break;
    case 2: ok = (new (mem) WmaState{})->init(&p, scale); break;
    case 5: ok = (new (mem) TrimaState{})->init(&p, scale); break;
    // For a period of 1 or less the requested type is replaced by 10. ta_ma_fn_state_bytes makes
    // the same substitution, and the two must agree for the MAVP budget to hold.
    default: ok = (new (mem) GenericMaFn{})->init(n > 1 ? type : 10, n, scale); break;
  }
  if (!ok) {
    drop_ma_fn(s->kind, mem);
    return false;
  }
  // Set only after init succeeds, so a failed call leaves a null state that ta_ma_fn_free accepts.
  s->state = mem;
  return true;
}

void ta_ma_fn_update(TaMaFnState* s, const TaRow* row, double* out) noexcept {
  ma_fn_ops(s->kind)->update(s->state, row, out);
}

void ta_ma_fn_free(TaMaFnState* s) noexcept {
  drop_ma_fn(s->kind, s->state);
  s->state = nullptr;
}

bool ta_ma_fn_clone(TaMaFnState* dst, const TaMaFnState& src) noexcept {
  dst->kind = src.kind;
  dst->state = nullptr;
  if (src.state == nullptr) return true;
  const MaFnOps* ops = ma_fn_ops(src.kind);
  void* mem = ta_calloc(1, ops->size);
  if (mem == nullptr) return false;
  // A zero-filled record owns no buffer, so copying into it builds every buffer anew.
  if (ops->copy(mem, src.state) != 0) {
    drop_ma_fn(src.kind, mem);
    return false;
  }
  dst->state = mem;
  return true;
}

int32_t ta_ma_fn_copy(TaMaFnState* dst, const TaMaFnState& src) noexcept {
  if (dst == &src) return 0;
  if (dst->kind != src.kind || dst->state == nullptr) {
    // The clone is built before the old state is freed, so running out of memory leaves dst as it
    // was.
    TaMaFnState fresh;
    if (!ta_ma_fn_clone(&fresh, src)) return -4;
    ta_ma_fn_free(dst);
    *dst = fresh;
    return 0;
  }
  return ma_fn_ops(src.kind)->copy(dst->state, src.state);
}

int64_t ta_ma_fn_state_bytes(int32_t type, int32_t p) noexcept {
  int64_t record = sizeof(MaFnSlotState);
  auto at_least_one = [](int32_t v) { return int64_t{v > 1 ? v : 1}; };
  switch (ma_fn_kind(type, p)) {
    case 0: return record + static_cast<int64_t>(sizeof(SmaState)) + 8 * at_least_one(p);
    case 1: return record + static_cast<int64_t>(sizeof(EmaFn));
    case 2: return record + static_cast<int64_t>(sizeof(WmaState)) + 8 * at_least_one(p);
    case 5: {
      int32_t n1 = p % 2 != 0 ? (p + 1) / 2 : p / 2, n2 = p % 2 != 0 ? (p + 1) / 2 : p / 2 + 1;
      // First-stage sums take 8 bytes per slot and the 128-bit second stage 16: period 6 gives 8·3
      // + 16·4 = 88 bytes of buffers.
      return record + static_cast<int64_t>(sizeof(TrimaState)) + 8 * at_least_one(n1) + 16 * at_least_one(n2);
    }
    default: return record + static_cast<int64_t>(sizeof(GenericMaFn)) + ta_ma_state_bytes(p > 1 ? type : 10, p);
  }
}

}  // namespace tn::ta
