// The generic moving-average state: one component per MA type behind a small table of operations, so that
// init, update, release, copy and the byte count of every type come from the same definitions.
#include "ma_state.h"

#include <cmath>
#include <cstring>
#include <new>

#include "exact.h"
#include "hilbert.h"
#include "rolling.h"

namespace tn::ta {

// ---- shared components -------------------------------------------------------------------------------------

bool TaWeightedRing::init(int32_t period) noexcept {
  // Periods below 1 are treated as 1, so the ring has at least one slot and total is at least 1,
  // never a zero divisor. For n = 5 total is 15.
  n = period > 1 ? period : 1;
  write = resync = 0;
  pushes = 0;
  weighted = plain = {0.0, 0.0};
  total = {static_cast<double>(n) * (static_cast<double>(n) + 1.0) / 2.0, 0.0};
  return buf.allocate(n);
}

// Runs in three modes: while filling, the sums only grow; once full, a window of up to 64 slots is
// summed afresh on each push; a longer one slides both sums in constant time. Nothing is written
// to *out until n values are in.
bool TaWeightedRing::push(DoubleDouble x, DoubleDouble* out) noexcept {
  // Expects write to have moved on already, so that it indexes the oldest value: k = 0 gets weight
  // 1 and the value just stored gets weight n.
  auto resum = [this] {
    weighted = plain = {0.0, 0.0};
    for (int32_t k = 0; k < n; ++k) {
      int32_t at = write + k < n ? write + k : write + k - n;
      plain = dd_add(plain, buf.data[at]);
      weighted = dd_add(weighted, dd_mul_d(buf.data[at], static_cast<double>(k + 1)));
    }
  };
  // The leaving value must be read before x overwrites its slot, because the sliding branch
  // subtracts it from plain.
  DoubleDouble old = buf.data[write];
  bool filling = pushes < n;
  buf.data[write] = x;
  write = write + 1 == n ? 0 : write + 1;
  pushes += 1;
  if (filling) {
    // pushes is already incremented, so the first input gets weight 1 and the n-th gets weight n,
    // which are the weights a full window needs.
    weighted = dd_add(weighted, dd_mul_d(x, static_cast<double>(pushes)));
    plain = dd_add(plain, x);
    if (pushes < n) return false;
  } else if (n <= 64) {
    resum();
  } else if (++resync == n) {
    resync = 0;
    resum();
  } else {
    // Subtracting the old plain sum lowers each weight by one, which also drops the oldest value,
    // whose weight was 1. Values 1, 2, 3 have weighted 14 and plain 6; pushing 4 gives 14 + 3·4 -
    // 6 = 20 = 1·2 + 2·3 + 3·4. This line has to run before plain is updated.
    weighted = dd_sub(dd_add(weighted, dd_mul_d(x, static_cast<double>(n))), plain);
    plain = dd_sub(dd_add(plain, x), old);
  }
  *out = dd_div(weighted, total);
  return true;
}

int32_t TaWeightedRing::copy_from(const TaWeightedRing& src) noexcept {
  if (!ta_take_buffer(&buf, src.buf)) return -4;
  // The struct assignment also copies src's buffer handle, so this ring's own buffer is set aside
  // and put back afterwards; otherwise both rings would refer to one allocation.
  TaBuffer<DoubleDouble> keep = buf;
  *this = src;
  buf = keep;
  return 0;
}

bool ta_ma_sma_init(TaSmaCore* c, int32_t n) noexcept {
  c->n = n;
  return ta_ring_sum_init(&c->ring, n);
}

// Takes out before x, the reverse of the component methods' order; SmaComp::update swaps them.
bool ta_ma_sma_update(TaSmaCore* c, DoubleDouble* out, DoubleDouble x) noexcept {
  ta_ring_sum_push(&c->ring, x);
  if (c->ring.pushes < c->n) return false;
  *out = dd_div(c->ring.sum, {static_cast<double>(c->n), 0.0});
  return true;
}

int32_t ta_ma_sma_copy(TaSmaCore* dst, const TaSmaCore& src) noexcept {
  dst->n = src.n;
  return ta_ring_sum_copy(&dst->ring, src.ring);
}

namespace {
// Each constant is a high and a low part. In TaKamaCore::update they make the unsquared smoothing
// factor run from about 0.0645 at an efficiency ratio of 0 to about 0.6667 at a ratio of 1.
constexpr DoubleDouble kKamaSlow{0.06451612903225806, 1.7906822977825105e-18};
constexpr DoubleDouble kKamaFastMinusSlow{0.6021505376344086, -2.029439937486846e-17};
}  // namespace

bool TaKamaCore::init(int32_t period) noexcept {
  n = period;
  // One slot more than the period, because the net change spans n bars and so needs n + 1 inputs.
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

// Keeps two windows in step: n + 1 inputs for the net change and n absolute bar-to-bar changes for
// the path length. Their ratio sets how fast the average follows x.
bool TaKamaCore::update(DoubleDouble x, DoubleDouble* out) noexcept {
  // The first input has no predecessor, so no change is pushed for it; after n + 1 inputs exactly
  // n changes have come in.
  if (seen > 0) ta_ring_sum_push(&changes, dd_abs(dd_sub(x, previous)));
  previous = x;
  prices.data[write] = x;
  write = write + 1 == capacity ? 0 : write + 1;
  int64_t k = seen++;
  if (k < n - 1) return false;
  // The n-th input only seeds the average and gives no output. With n = 10, k = 9 seeds and k =
  // 10, the eleventh input, is the first to return true.
  if (k == n - 1) {
    kama = x;
    return false;
  }
  // The oldest of the n + 1 stored inputs is the one n bars back.
  DoubleDouble change = dd_abs(dd_sub(x, prices.data[write]));
  DoubleDouble volatility = changes.sum;
  // A window without movement would divide zero by zero, so the ratio is set to 1 there. Otherwise
  // a net change of 2 over a path of 4 gives 0.5, t is about 0.3656 and the squared factor sc
  // about 0.1337.
  DoubleDouble er = volatility.hi != 0 || volatility.lo != 0 ? dd_div(change, volatility) : DoubleDouble{1.0, 0.0};
  DoubleDouble t = dd_add(dd_mul(er, kKamaFastMinusSlow), kKamaSlow);
  DoubleDouble sc = dd_mul(t, t);
  kama = dd_add(kama, dd_mul(sc, dd_sub(x, kama)));
  *out = kama;
  return true;
}

int32_t TaKamaCore::copy_from(const TaKamaCore& src) noexcept {
  if (!ta_take_buffer(&prices, src.prices) || ta_ring_sum_copy(&changes, src.changes) != 0) return -4;
  capacity = src.capacity;
  write = src.write;
  n = src.n;
  kama = src.kama;
  previous = src.previous;
  seen = src.seen;
  return 0;
}

void TaKamaCore::release() noexcept {
  prices.release();
  ta_ring_sum_release(&changes);
}

bool TaZlemaCore::init(int32_t period) noexcept {
  n = period;
  // For n = 10 the lag is 4 and five inputs are stored; for n of 1 or less the lag is 0 and the
  // single slot holds the current input.
  lag = n > 1 ? (n - 1) / 2 : 0;
  capacity = lag + 1;
  write = 0;
  seen = 0;
  ta_ema_init(&ema, n);
  return lagged.allocate(capacity);
}

bool TaZlemaCore::update(DoubleDouble x, DoubleDouble* out) noexcept {
  lagged.data[write] = x;
  write = write + 1 == capacity ? 0 : write + 1;
  int64_t before = seen++;
  // The average is not fed until an input lag bars back exists, so its own warm-up starts at bar
  // lag. With lag 0, y is simply x.
  if (before < lag) return false;
  // The oldest stored input is lag bars back.
  DoubleDouble y = dd_sub(dd_mul_d(x, 2.0), lagged.data[write]);
  return ta_ma_ema_update(&ema, out, y);
}

int32_t TaZlemaCore::copy_from(const TaZlemaCore& src) noexcept {
  if (!ta_take_buffer(&lagged, src.lagged)) return -4;
  // Same exchange as in TaWeightedRing::copy_from: the assignment brings over the scalars and the
  // EMA state, then this core's own buffer is restored.
  TaBuffer<DoubleDouble> keep = lagged;
  *this = src;
  lagged = keep;
  return 0;
}

bool TaHmaCore::init(int32_t n) noexcept {
  // The half and root periods are cut to whole numbers: n = 16 gives windows of 8, 16 and 4. If
  // one allocation fails, all three rings are released.
  if (!half.init(n / 2) || !full.init(n) || !root.init(ta_isqrt(n))) {
    release();
    return false;
  }
  return true;
}

bool TaHmaCore::update(DoubleDouble x, DoubleDouble* out) noexcept {
  DoubleDouble w1, w2;
  // Both rings are pushed before either result is tested. Combining the calls in one short-circuit
  // condition would keep inputs from the full ring while the half ring is still filling.
  bool a = half.push(x, &w1);
  bool b = full.push(x, &w2);
  if (!a || !b) return false;
  // The root ring gets its first value on the n-th input, so output starts isqrt(n) - 1 bars
  // later: at the 19th input for n = 16.
  return root.push(dd_sub(dd_mul_d(w1, 2.0), w2), out);
}

int32_t TaHmaCore::copy_from(const TaHmaCore& src) noexcept {
  if (half.copy_from(src.half) != 0 || full.copy_from(src.full) != 0 || root.copy_from(src.root) != 0) return -4;
  return 0;
}

void TaHmaCore::release() noexcept {
  half.release();
  full.release();
  root.release();
}


namespace {
inline DoubleDouble dd_positive_part(DoubleDouble d) noexcept {
  // The sign comes from hi, and lo decides only when hi is zero. TaVidyaCore::update calls this
  // with d and with -d, so a change counts as a rise or as a fall, not both.
  return d.hi > 0 || (d.hi == 0 && d.lo > 0) ? d : DoubleDouble{0.0, 0.0};
}
}  // namespace

// Halves round up: n = 10 gives floor(8.0) = 8 and n = 14 gives floor(11.0) = 11.
int32_t TaVidyaCore::momentum_period(int32_t n) noexcept { return static_cast<int32_t>(std::floor(0.75 * n + 0.5)); }

bool TaVidyaCore::init(int32_t n, int32_t momentum) noexcept {
  m = momentum;
  alpha = dd_div({2.0, 0.0}, {static_cast<double>(n) + 1.0, 0.0});
  value = previous = {0.0, 0.0};
  bars = 0;
  // The rings get at least one slot even when m is 0, while m itself keeps its value because the
  // ready test uses it.
  int32_t cap = m > 1 ? m : 1;
  if (!ta_ring_sum_init(&up, cap) || !ta_ring_sum_init(&down, cap)) {
    release();
    return false;
  }
  return true;
}

// Writes *out on each call, ready or not, so callers have to go by the return value.
bool TaVidyaCore::update(DoubleDouble x, DoubleDouble* out) noexcept {
  // The first bar has no change to measure; it seeds the average and is ready at once only if m is
  // below 1.
  if (bars == 0) {
    value = previous = x;
    bars = 1;
    *out = value;
    return m < 1;
  }
  DoubleDouble d = dd_sub(x, previous);
  previous = x;
  ta_ring_sum_push(&up, dd_positive_part(d));
  ta_ring_sum_push(&down, dd_positive_part(dd_neg(d)));
  DoubleDouble u = up.sum, dn = down.sum;
  DoubleDouble total = dd_add(u, dn);
  DoubleDouble r{0.0, 0.0};
  // With no movement in the window r stays 0 and the average holds its value, where TaKamaCore
  // would use its fastest factor instead.
  if (total.hi != 0) r = dd_div(dd_abs(dd_sub(u, dn)), total);
  // With n = 9 alpha is 0.2; rises of 3 and falls of 1 give r = 0.5, so the average moves a tenth
  // of the way towards x.
  value = dd_add(value, dd_mul(dd_mul(alpha, r), dd_sub(x, value)));
  bars += 1;
  *out = value;
  // bars already includes this input, so m = 8 is ready from the ninth bar, when eight changes
  // have come in.
  return m < bars;
}

int32_t TaVidyaCore::copy_from(const TaVidyaCore& s) noexcept {
  if (ta_ring_sum_copy(&up, s.up) != 0 || ta_ring_sum_copy(&down, s.down) != 0) return -4;
  alpha = s.alpha;
  value = s.value;
  previous = s.previous;
  bars = s.bars;
  m = s.m;
  return 0;
}

void TaVidyaCore::release() noexcept {
  ta_ring_sum_release(&up);
  ta_ring_sum_release(&down);
}

namespace {

// ---- the remaining type components -------------------------------------------------------------------------

struct SmaComp : TaSmaCore {
  bool init(int32_t p) noexcept { return ta_ma_sma_init(this, p); }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept { return ta_ma_sma_update(this, out, x); }
  int32_t copy_from(const SmaComp& s) noexcept { return ta_ma_sma_copy(this, s); }
  void release() noexcept { ta_ring_sum_release(&ring); }
  // A DoubleDouble is two doubles, 16 bytes. Each buffer_bytes has to follow the sizes its init
  // allocates, as ta_ma_state_bytes reports them without building anything.
  static int64_t buffer_bytes(int32_t p) noexcept { return int64_t{p > 1 ? p : 1} * 16; }
};

// Chains K exponential averages, each fed by the one before: K = 1 is the plain or Wilder average,
// K = 2 the double and K = 3 the triple form.
template <int K, bool Wilder>
struct EmaChainComp {
  TaEmaCore e[K];
  bool init(int32_t n) noexcept {
    for (TaEmaCore& c : e) Wilder ? ta_rma_init(&c, n) : ta_ema_init(&c, n);
    return true;
  }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept {
    DoubleDouble v[K];
    for (int k = 0; k < K; ++k) {
      // Returning here keeps later averages unfed until the earlier one is ready, so their
      // warm-ups run one after another instead of overlapping.
      if (!ta_ema_core_update(&e[k], &v[k], k == 0 ? x : v[k - 1])) return false;
    }
    // The weights add up to 1 in each form, so a constant input comes out unchanged: 2, -1 for K =
    // 2 and 3, -3, 1 for K = 3. Averages of 10, 9 and 8 give 3·10 - 3·9 + 8 = 11.
    if constexpr (K == 1) {
      *out = v[0];
    } else if constexpr (K == 2) {
      *out = dd_add(dd_mul_d(v[0], 2.0), dd_neg(v[1]));
    } else {
      *out = dd_add(v[2], dd_add(dd_mul_d(v[0], 3.0), dd_neg(dd_mul_d(v[1], 3.0))));
    }
    return true;
  }
  // Plain assignment is a full copy because the averages hold their state inline and no buffer is
  // owned; that is also why release is empty.
  int32_t copy_from(const EmaChainComp& s) noexcept {
    *this = s;
    return 0;
  }
  void release() noexcept {}
  static int64_t buffer_bytes(int32_t) noexcept { return 0; }
};

struct WmaComp {
  TaWeightedRing ring;
  bool init(int32_t n) noexcept { return ring.init(n); }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept { return ring.push(x, out); }
  int32_t copy_from(const WmaComp& s) noexcept { return ring.copy_from(s.ring); }
  void release() noexcept { ring.release(); }
  static int64_t buffer_bytes(int32_t n) noexcept { return int64_t{n > 1 ? n : 1} * 16; }
};

struct TrimaComp {
  SmaComp first, second;
  // The two periods add up to n + 1, so the first output comes on the n-th input: n = 5 gives 3
  // and 3, n = 6 gives 3 and 4.
  static void periods(int32_t n, int32_t* n1, int32_t* n2) noexcept {
    *n1 = n % 2 != 0 ? (n + 1) / 2 : n / 2;
    *n2 = n % 2 != 0 ? (n + 1) / 2 : n / 2 + 1;
  }
  bool init(int32_t n) noexcept {
    int32_t n1, n2;
    periods(n, &n1, &n2);
    if (!first.init(n1) || !second.init(n2)) {
      release();
      return false;
    }
    return true;
  }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept {
    DoubleDouble s1;
    // Only finished means reach the second average; feeding it earlier would pass on an unset s1.
    if (!first.update(x, &s1)) return false;
    return second.update(s1, out);
  }
  int32_t copy_from(const TrimaComp& s) noexcept {
    return first.copy_from(s.first) != 0 || second.copy_from(s.second) != 0 ? -4 : 0;
  }
  void release() noexcept {
    first.release();
    second.release();
  }
  static int64_t buffer_bytes(int32_t n) noexcept {
    int32_t n1, n2;
    periods(n, &n1, &n2);
    return SmaComp::buffer_bytes(n1) + SmaComp::buffer_bytes(n2);
  }
};

struct KamaComp {
  TaKamaCore core;
  bool init(int32_t n) noexcept { return core.init(n); }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept { return core.update(x, out); }
  int32_t copy_from(const KamaComp& s) noexcept { return core.copy_from(s.core); }
  void release() noexcept { core.release(); }
  static int64_t buffer_bytes(int32_t n) noexcept {
    // Counts the n + 1 stored inputs and the ring of n changes: n = 10 gives 176 + 160 = 336
    // bytes.
    return (int64_t{n > 0 ? n : 0} + 1) * 16 + int64_t{n > 1 ? n : 1} * 16;
  }
};

// The MESA average with the default limits 0.5 and 0.05; the period is not used.
struct MamaComp {
  MamaState m;
  bool init(int32_t) noexcept {
    ta_mama_init_limits(&m, {0.5, 0.0}, {0.05, -2.7755575615628915e-18}, 1);
    return true;
  }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept {
    // The current average is copied out even when the state is not ready yet; the return value
    // tells whether it counts.
    bool ready = ta_mama_update(&m, x);
    *out = m.mama;
    return ready;
  }
  int32_t copy_from(const MamaComp& s) noexcept {
    std::memcpy(static_cast<void*>(this), &s, sizeof(*this));
    return 0;
  }
  void release() noexcept {}
  static int64_t buffer_bytes(int32_t) noexcept { return 0; }
};

struct T3Comp {
  TaEmaCore e[6];
  DoubleDouble c[4];
  bool init(int32_t n) noexcept {
    for (TaEmaCore& k : e) ta_ema_init(&k, n);
    ta_t3_coefficients({0.7, 4.4408920985006264e-17}, c);
    return true;
  }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept {
    DoubleDouble v[6];
    for (int k = 0; k < 6; ++k) {
      // As in EmaChainComp, each average starts warming up only when the one before it delivers.
      // All six must be ready, although only the last four enter the result.
      if (!ta_ema_core_update(&e[k], &v[k], k == 0 ? x : v[k - 1])) return false;
    }
    *out = dd_add(dd_add(dd_add(dd_mul(c[0], v[5]), dd_mul(c[1], v[4])), dd_mul(c[2], v[3])), dd_mul(c[3], v[2]));
    return true;
  }
  int32_t copy_from(const T3Comp& s) noexcept {
    *this = s;
    return 0;
  }
  void release() noexcept {}
  static int64_t buffer_bytes(int32_t) noexcept { return 0; }
};

struct HmaComp {
  TaHmaCore core;
  bool init(int32_t n) noexcept { return core.init(n); }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept { return core.update(x, out); }
  int32_t copy_from(const HmaComp& s) noexcept { return core.copy_from(s.core); }
  void release() noexcept { core.release(); }
  static int64_t buffer_bytes(int32_t n) noexcept {
    auto ring = [](int32_t p) { return int64_t{p > 1 ? p : 1} * 16; };
    // Has to use the same three periods as TaHmaCore::init: n = 16 gives 8 + 16 + 4 = 28 slots, or
    // 448 bytes.
    return ring(n / 2) + ring(n) + ring(ta_isqrt(n));
  }
};

struct ZlemaComp {
  TaZlemaCore core;
  bool init(int32_t n) noexcept { return core.init(n); }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept { return core.update(x, out); }
  int32_t copy_from(const ZlemaComp& s) noexcept { return core.copy_from(s.core); }
  void release() noexcept { core.release(); }
  static int64_t buffer_bytes(int32_t n) noexcept { return (int64_t{n > 1 ? (n - 1) / 2 : 0} + 1) * 16; }
};

struct VidyaComp {
  TaVidyaCore core;
  bool init(int32_t n) noexcept { return core.init(n, TaVidyaCore::momentum_period(n)); }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept { return core.update(x, out); }
  int32_t copy_from(const VidyaComp& s) noexcept { return core.copy_from(s.core); }
  void release() noexcept { core.release(); }
  static int64_t buffer_bytes(int32_t n) noexcept {
    int32_t m = TaVidyaCore::momentum_period(n);
    // 32 bytes per slot cover the two rings of rises and falls, with the same minimum of one slot
    // as in TaVidyaCore::init.
    return int64_t{m > 1 ? m : 1} * 32;
  }
};

}  // namespace

// Arnaud Legoux's Gaussian-weighted window (sigma 6, offset 0.85 for type 15).
bool TaAlmaWindow::init(int32_t period, DoubleDouble c, int64_t m) noexcept {
  n = period;
  write = 0;
  pushes = 0;
  total = {0.0, 0.0};
  if (!ring.allocate(n) || !weights.allocate(n)) {
    release();
    return false;
  }
  // The weights are left unnormalised and their sum is kept as the divisor for push. Position m
  // has the peak weight of 1.
  for (int32_t i = 0; i < n; ++i) {
    double d = static_cast<double>(i - m);
    weights.data[i] = dd_exp(dd_neg(dd_div({d * d, 0.0}, c)));
    total = dd_add(total, weights.data[i]);
  }
  return true;
}

bool TaAlmaWindow::push(DoubleDouble x, DoubleDouble* out) noexcept {
  ring.data[write] = x;
  write = write + 1 == n ? 0 : write + 1;
  pushes += 1;
  if (pushes < n) return false;
  // The sum is rebuilt from all n slots on each push, since fixed weights that differ by position
  // allow no simple slide. It costs n multiplications but carries no rounding from one push to the
  // next.
  DoubleDouble acc{0.0, 0.0};
  for (int32_t i = 0; i < n; ++i) {
    int32_t at = write + i < n ? write + i : write + i - n;
    acc = dd_add(acc, dd_mul(weights.data[i], ring.data[at]));
  }
  *out = dd_div(acc, total);
  return true;
}

int32_t TaAlmaWindow::copy_from(const TaAlmaWindow& s) noexcept {
  if (!ta_take_buffer(&ring, s.ring) || !ta_take_buffer(&weights, s.weights)) return -4;
  n = s.n;
  write = s.write;
  pushes = s.pushes;
  total = s.total;
  return 0;
}

void TaAlmaWindow::release() noexcept {
  ring.release();
  weights.release();
}

int64_t ta_floor_dd(DoubleDouble v) noexcept {
  double f = std::floor(v.hi);
  // A fractional hi settles the floor alone, as lo is too small to cross a whole number. When hi
  // is whole, the sign of lo matters: 5 with a tiny negative lo gives 5 + (-1) = 4.
  if (f == v.hi) {
    double g = std::floor(v.lo);
    return static_cast<int64_t>(f) + static_cast<int64_t>(g);
  }
  return static_cast<int64_t>(f);
}

namespace {

struct AlmaComp {
  TaAlmaWindow w;
  bool init(int32_t n) noexcept {
    DoubleDouble s = dd_div({static_cast<double>(n), 0.0}, {6.0, 0.0});
    DoubleDouble c = dd_mul_d(dd_mul(s, s), 2.0);
    // The peak sits near the newest end. For n = 10, m = floor(7.65) = 7 and c = 2·(10/6)², about
    // 5.56, so the newest value at position 9 weighs exp(-4/5.56), about 0.49.
    int64_t m = ta_floor_dd(dd_mul({0.85, 2.2204460492503132e-17}, {static_cast<double>(n - 1), 0.0}));
    return w.init(n, c, m);
  }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept { return w.push(x, out); }
  int32_t copy_from(const AlmaComp& s) noexcept { return w.copy_from(s.w); }
  void release() noexcept { w.release(); }
  static int64_t buffer_bytes(int32_t n) noexcept { return int64_t{n} * 32; }
};

// ---- the table of operations -------------------------------------------------------------------------------

struct CompOps {
  // Decides how much new_component allocates, so it must be the size of the same type the function
  // pointers cast to.
  size_t size;
  bool (*init)(void*, int32_t) noexcept;
  bool (*update)(void*, DoubleDouble, DoubleDouble*) noexcept;
  void (*release)(void*) noexcept;
  int32_t (*copy)(void*, const void*) noexcept;
  int64_t (*buffer_bytes)(int32_t) noexcept;
};

// Turns a component class into plain functions over void*. The casts are unchecked, so a component
// may only be used with the operations of the type it was built for.
template <class C>
struct OpsOf {
  static bool init(void* c, int32_t n) noexcept { return static_cast<C*>(c)->init(n); }
  static bool update(void* c, DoubleDouble x, DoubleDouble* out) noexcept {
    return static_cast<C*>(c)->update(x, out);
  }
  static void release(void* c) noexcept { static_cast<C*>(c)->release(); }
  static int32_t copy(void* d, const void* s) noexcept {
    return static_cast<C*>(d)->copy_from(*static_cast<const C*>(s));
  }
  static constexpr CompOps ops{sizeof(C), init, update, release, copy, C::buffer_bytes};
};

const CompOps* ops_of(int32_t type) noexcept {
  switch (type) {
    case 0: return &OpsOf<SmaComp>::ops;
    case 1: return &OpsOf<EmaChainComp<1, false>>::ops;
    case 2: return &OpsOf<WmaComp>::ops;
    case 3: return &OpsOf<EmaChainComp<2, false>>::ops;
    case 4: return &OpsOf<EmaChainComp<3, false>>::ops;
    case 5: return &OpsOf<TrimaComp>::ops;
    case 6: return &OpsOf<KamaComp>::ops;
    case 7: return &OpsOf<MamaComp>::ops;
    case 8: return &OpsOf<T3Comp>::ops;
    case 9: return &OpsOf<HmaComp>::ops;
    case 12: return &OpsOf<ZlemaComp>::ops;
    case 13: return &OpsOf<EmaChainComp<1, true>>::ops;
    case 14: return &OpsOf<VidyaComp>::ops;
    case 15: return &OpsOf<AlmaComp>::ops;
    // NULL means that no component exists and the input passes straight through; types 10 and 11
    // end up here too.
    default: return nullptr;
  }
}

int32_t stored_type(int32_t type, int32_t n) noexcept {
  if (ops_of(type) == nullptr) return 10;
  // An average over one bar is the input itself, so no component is built. Types 6, 7 and 14 are
  // kept because they do not reduce to that: type 6 with n = 1 gives its first output on the
  // second input.
  if (n <= 1 && type != 6 && type != 7 && type != 14) return 10;
  return type;
}

// A zero-filled component record of the type's size; NULL when memory runs out.
void* new_component(const CompOps* ops) noexcept { return ta_calloc(1, ops->size); }

void drop_component(int32_t type, void* c) noexcept {
  // This test also covers type 10, for which ops_of returns NULL and must not be dereferenced.
  if (c == nullptr) return;
  ops_of(type)->release(c);
  ta_free(c);
}

}  // namespace

bool ta_ma_state_init(TaMaState* s, int32_t type, int32_t n) noexcept {
  s->type = stored_type(type, n);
  s->period = n;
  s->seen = 0;
  // Taken from the requested type and period, not from the stored type, so a state reduced to type
  // 10 still observes the lookback of what was asked for.
  s->lookback = ta_ma_lookback(type, n);
  s->component = nullptr;
  const CompOps* ops = ops_of(s->type);
  if (ops == nullptr) return true;
  void* c = new_component(ops);
  if (c == nullptr) return false;
  if (!ops->init(c, n)) {
    // Several init methods have already released their buffers when they fail, so a component's
    // release has to tolerate a second run and a partly built record.
    ops->release(c);
    ta_free(c);
    return false;
  }
  s->component = c;
  return true;
}

bool ta_ma_update(TaMaState* s, DoubleDouble* out, DoubleDouble x) noexcept {
  int64_t before = s->seen++;
  bool ready;
  if (s->component == nullptr) {
    *out = x;
    ready = true;
  } else {
    ready = ops_of(s->type)->update(s->component, x, out);
  }
  // Two conditions must hold: the component has a value and enough bars came before. With a
  // lookback of 19 the 20th call is the first that can return true. The component is fed in either
  // case, and *out may be written although the result is false.
  return ready && before >= s->lookback;
}

void ta_ma_state_free(TaMaState* s) noexcept {
  drop_component(s->type, s->component);
  // Clearing the pointer makes a second free do nothing.
  s->component = nullptr;
}

bool ta_ma_state_clone(TaMaState* dst, const TaMaState& src) noexcept {
  *dst = src;
  // The struct assignment copied src's pointer; it is cleared before anything can fail, so that
  // dst never appears to own src's component.
  dst->component = nullptr;
  if (src.component == nullptr) return true;
  const CompOps* ops = ops_of(src.type);
  void* c = new_component(ops);
  if (c == nullptr) return false;
  // The new record is only zero-filled and init has not run, so each copy_from must set up the
  // buffers and every scalar by itself.
  if (ops->copy(c, src.component) != 0) {
    ops->release(c);
    ta_free(c);
    return false;
  }
  dst->component = c;
  return true;
}

int32_t ta_ma_state_copy(TaMaState* dst, const TaMaState& src) noexcept {
  if (dst == &src) return 0;
  // Periods are not compared: the same type with another n still takes this path, and the
  // component's copy_from has to bring over the new sizes.
  if (dst->type == src.type && (dst->component == nullptr) == (src.component == nullptr)) {
    if (src.component != nullptr && ops_of(src.type)->copy(dst->component, src.component) != 0) return -4;
    // The component's contents are already copied; the assignment then brings over the other
    // fields, and restoring the pointer keeps the two states from sharing one component.
    void* keep = dst->component;
    *dst = src;
    dst->component = keep;
    return 0;
  }
  TaMaState fresh;
  // The clone is finished before dst's old component is freed, so running out of memory here
  // leaves dst as it was.
  if (!ta_ma_state_clone(&fresh, src)) return -4;
  ta_ma_state_free(dst);
  *dst = fresh;
  return 0;
}

int64_t ta_ma_state_bytes(int32_t type, int32_t n) noexcept {
  const CompOps* ops = ops_of(stored_type(type, n));
  if (ops == nullptr) return 0;
  // Covers the component record and its buffers, not the TaMaState itself. Type 0 with n = 20
  // gives the record size plus 320 bytes.
  return static_cast<int64_t>(ops->size) + ops->buffer_bytes(n);
}

bool ta_scaled_ma_init(TaScaledMa* s, int32_t type, int32_t n, int64_t scale) noexcept {
  s->scale = scale;
  // The reciprocal is worked out once here, so that users of the state can multiply by it instead
  // of dividing by the scale for each value.
  s->inv_scale = dd_reciprocal(static_cast<double>(scale));
  return ta_ma_state_init(&s->ma, type, n);
}

}  // namespace tn::ta
