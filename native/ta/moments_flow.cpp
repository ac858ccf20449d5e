// STDERR, ZSCORE and SKEW on an anchored deviation window (exact sums; SKEW's third powers in 256 bits),
// VOLATILITY (annualised double-double returns), VOSC, OFI (exact window sums), TWAP (the session's mean)
// and IVRANK (rank and percentile of an implied-volatility series, NaN-aware).
#include <cmath>

#include "exact.h"
#include "rolling.h"
#include "ta_family.h"
#include "var_window.h"

namespace tn::ta {

namespace {

constexpr double kNaN = __builtin_nan("");

// Modes: 0 STDERR, 1 ZSCORE.
template <int Mode>
struct DeviationState {
  TaVarWindow w;
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    scale = s;
    return ta_var_window_init(&w, ta_int_param(p, 0));
  }
  void update(const TaRow* r, double* out) noexcept {
    ta_var_window_push(&w, r->x0);
    TaWide v = ta_var_window_value(&w);
    // The window value is n·Σd² - (Σd)² for deviations d from the anchor. STDERR is the root of
    // that over n³·scale²: ticks 2, 4, 6 at scale 1 give 24 / 27, whose root is about 0.943.
    if (Mode == 0) {
      // n³·scale² as n²·scale times n·scale.
      i128 n = w.n, ns = n * scale, nns, den;
      // The 128-bit path needs both a denominator that does not overflow and a narrow window
      // value; anything else is computed in 256 bits.
      if (!__builtin_mul_overflow(n, ns, &nns) && !__builtin_mul_overflow(nns, ns, &den) && !v.wide) {
        out[0] = exact_sqrt_ratio(v.narrow, den);
      } else {
        out[0] = exact_sqrt_ratio(v.big(), i256(n) * i256(ns) * i256(ns));
      }
      return;
    }
    // The deviation from the mean times n. The z-score is this over the root of the window value,
    // as n and scale cancel: for ticks 2, 4, 6 it is (3·4 - 6) / √24, about 1.22. The anchor is
    // read after the push so that it matches the sum.
    i128 num = i128{w.n} * (r->x0 - w.anchor) - w.sum;
    if (v.wide ? !v.wide_value.is_negative() && !v.wide_value.is_zero() : v.narrow > 0) {
      DoubleDouble q = dd_div(dd_from_int128(num), dd_sqrt(v.dd()));
      out[0] = q.hi + q.lo;
    } else {
      // A window of equal values has no spread and a zero numerator, and gives 0 instead of 0 / 0.
      out[0] = num == 0 ? 0.0 : kNaN;
    }
  }
  void release() noexcept { ta_var_window_release(&w); }
  int32_t copy_from(const DeviationState& src) noexcept {
    if (ta_var_window_copy(&w, src.w) != 0) return -4;
    scale = src.scale;
    return 0;
  }
};

// Skewness does not change when all values are shifted or scaled, so the sums run on differences
// from the first value seen, which keeps them small, and the price scale is ignored.
struct SkewState {
  TaRing<int64_t> ring;
  int64_t anchor;
  i128 s1, s2;
  i256 s3;
  double n;
  uint8_t anchored;

  bool init(const TaParams* p, int64_t) noexcept {
    int32_t period = ta_int_param(p, 0);
    n = static_cast<double>(period);
    anchor = 0;
    s1 = s2 = 0;
    s3 = i256(0);
    anchored = 0;
    return ring.init(period);
  }
  void update(const TaRow* r, double* out) noexcept {
    if (!anchored) {
      anchor = r->x0;
      anchored = 1;
    }
    int64_t d = r->x0 - anchor;
    bool was_full = ring.full();
    // Read before the push, which overwrites the slot; the value is used only if the ring was
    // already full.
    i128 old = ring.leaving();
    ring.push(d);
    s1 += d;
    s2 += i128{d} * d;
    // The cube of a 64-bit difference can need about 190 bits, more than i128 holds.
    s3 = s3 + i256(i128{d} * d) * i256(d);
    if (was_full) {
      s1 -= old;
      s2 -= old * old;
      s3 = s3 - i256(old * old) * i256(old);
    }
    out[0] = kNaN;
    if (!ring.full()) return;
    DoubleDouble a = dd_from_int128(s1), b = dd_from_int128(s2), c = dd_from_int256(s3);
    DoubleDouble m2 = dd_sub(dd_mul({n, 0.0}, b), dd_sqr(a));
    // Equal values give zero here, and the double-double subtraction could also round below zero.
    // Both yield 0 rather than a root or division that fails.
    if (!(m2.hi > 0 || (m2.hi == 0 && m2.lo > 0))) {
      out[0] = 0.0;
      return;
    }
    // Together with the next step this is n²·s3 - 3n·s1·s2 + 2·s1³. For differences 0, 0, 3 the
    // sums are 3, 9 and 27, so m2 is 18, the numerator is 243 - 243 + 54 = 54, and 54 / 18^1.5 is
    // about 0.707.
    DoubleDouble num = dd_sub(dd_mul({n * n, 0.0}, c), dd_mul(dd_mul({3.0 * n, 0.0}, a), b));
    num = dd_add(num, dd_mul_d(dd_mul(dd_sqr(a), a), 2.0));
    DoubleDouble q = dd_div(num, dd_mul(m2, dd_sqrt(m2)));
    out[0] = q.hi + q.lo;
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const SkewState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    anchor = src.anchor;
    s1 = src.s1, s2 = src.s2, s3 = src.s3;
    n = src.n;
    anchored = src.anchored;
    return 0;
  }
};

struct VolatilityState {
  TaBuffer<DoubleDouble> ring;
  int32_t capacity, write, n;
  int64_t pushes, previous, seen;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    capacity = n > 1 ? n : 1;
    write = 0;
    pushes = previous = seen = 0;
    return ring.allocate(capacity);
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    seen += 1;
    // A return needs a previous price, so the first output comes on bar n + 1.
    if (seen > 1) {
      // A previous price of zero would divide by zero; its return is taken as 0.
      ring.data[write] = previous == 0 ? DoubleDouble{0.0, 0.0} : dd_quot_i64(r->x0 - previous, previous);
      write = write + 1 == capacity ? 0 : write + 1;
      pushes += 1;
      if (pushes >= capacity) {
        DoubleDouble s{0.0, 0.0}, q{0.0, 0.0};
        // After the advance, write points at the oldest return. Summing the whole window anew on
        // each bar costs n steps but carries no rounding error from bar to bar.
        for (int32_t k = 0, at = write; k < capacity; ++k) {
          s = dd_add(s, ring.data[at]);
          q = dd_add(q, dd_sqr(ring.data[at]));
          at = at + 1 == capacity ? 0 : at + 1;
        }
        double dn = static_cast<double>(capacity);
        // The population variance, (n·Σr² - (Σr)²) / n². Returns 0.01 and -0.01 give 0.0001, and
        // √(252·0.0001) is about 0.159.
        DoubleDouble var = dd_div(dd_sub(dd_mul({dn, 0.0}, q), dd_sqr(s)), {dn * dn, 0.0});
        DoubleDouble v = dd_sqrt(dd_mul({252.0, 0.0}, var));
        out[0] = v.hi + v.lo;
      }
    }
    previous = r->x0;
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const VolatilityState& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring)) return -4;
    capacity = src.capacity, write = src.write, n = src.n;
    pushes = src.pushes, previous = src.previous, seen = src.seen;
    return 0;
  }
};

struct VoscState {
  TaWideRing short_ring, long_ring;
  int32_t s, l;

  bool init(const TaParams* p, int64_t) noexcept {
    s = ta_int_param(p, 0);
    l = ta_int_param(p, 1);
    if (!short_ring.init(s)) return false;
    // A failure of the second ring frees the first here, so nothing stays allocated when init
    // returns false.
    if (long_ring.init(l)) return true;
    short_ring.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    short_ring.push(r->volume);
    long_ring.push(r->volume);
    // The percentage by which the short mean exceeds the long one, brought to a single fraction
    // over L·s. With s 2, l 4 and volumes 10, 10, 20, 20 it is 100·(40·4 - 60·2) / 120, about
    // 33.3. A long sum of zero gives 0.
    i128 den = long_ring.sum * s;
    out[0] = long_ring.sum == 0 ? 0.0 : exact_ratio_to_double(100 * (short_ring.sum * l - den), den);
  }
  void release() noexcept {
    short_ring.release();
    long_ring.release();
  }
  int32_t copy_from(const VoscState& src) noexcept {
    if (short_ring.copy_from(src.short_ring) != 0 || long_ring.copy_from(src.long_ring) != 0) return -4;
    s = src.s;
    l = src.l;
    return 0;
  }
};

struct OfiState {
  TaWideRing ring;
  int64_t pb, pa, pbs, pas, seen;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    pb = pa = pbs = pas = seen = 0;
    return ring.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    seen += 1;
    out[0] = kNaN;
    if (seen > 1) {
      // An unchanged price counts both the new and the old size, leaving their difference; a moved
      // price counts only one of them. A steady bid growing from 5 to 8 adds 3, and a rising ask
      // whose old size was 4 adds 4, so the sum is 7.
      i128 e = i128{r->bid >= pb ? r->bid_size : 0} - (r->bid <= pb ? pbs : 0) - (r->ask <= pa ? r->ask_size : 0) +
               (r->ask >= pa ? pas : 0);
      ring.push(e);
      // The first row has no earlier quote and pushes nothing, so n contributions exist only from
      // row n + 1.
      if (seen > n) out[0] = exact_ratio_to_double(ring.sum, 1);
    }
    pb = r->bid, pa = r->ask, pbs = r->bid_size, pas = r->ask_size;
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const OfiState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    pb = src.pb, pa = src.pa, pbs = src.pbs, pas = src.pas, seen = src.seen;
    n = src.n;
    return 0;
  }
};

struct TwapState {
  i128 sum;
  int64_t count, scale;
  int32_t session;
  uint8_t started;

  void init(const TaParams*, int64_t s) noexcept {
    sum = 0;
    count = 0;
    scale = s;
    session = 0;
    started = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    // The started flag is needed because the first session may have the number 0, which equals the
    // initial value.
    if (!started || r->session != session) {
      sum = 0;
      count = 0;
      session = r->session;
      started = 1;
    }
    sum += r->x0;
    count += 1;
    out[0] = exact_ratio_to_double(sum, i128{count} * scale);
  }
};

// A NaN anywhere in the rank window makes the rank NaN; a NaN value makes the percentile NaN.
struct IvrankState {
  TaBuffer<double> ring;
  int32_t capacity, write, n;
  int64_t pushes;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    // One slot more than n, because the percentile compares the newest value with the n values
    // before it, while the rank uses n values including the newest.
    capacity = n + 1;
    write = 0;
    pushes = 0;
    return ring.allocate(capacity);
  }
  // The value k bars before the newest (k = 0: the newest).
  double back(int32_t k) const noexcept {
    int32_t at = write - 1 - k;
    // k runs up to n, so the index falls at most one full length below zero and a single addition
    // brings it back.
    return ring.data[at < 0 ? at + capacity : at];
  }
  void update(const TaRow* r, double* out) noexcept {
    double v = r->real0;
    ring.data[write] = v;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    out[0] = out[1] = kNaN;
    if (pushes >= n) {
      double hi = v, lo = v;
      bool nan = std::isnan(v);
      for (int32_t k = 1; k < n; ++k) {
        double x = back(k);
        // Comparisons with NaN are false, so hi and lo would silently skip it; the flag keeps such
        // a window from getting a rank.
        nan = nan || std::isnan(x);
        hi = x > hi ? x : hi;
        lo = x < lo ? x : lo;
      }
      if (!nan) {
        if (hi > lo) {
          // The place of v between the low and the high: 25 between 10 and 30 gives 75. two_sum
          // keeps the rounding error of each difference.
          DoubleDouble q = dd_div(dd_mul_d(two_sum(v, -lo), 100.0), two_sum(hi, -lo));
          out[0] = q.hi + q.lo;
        } else {
          out[0] = 0.0;
        }
      }
    }
    if (pushes > n && !std::isnan(v)) {
      int64_t below = 0;
      // An older NaN is never counted as below v but still counts in the divisor n. With n 4,
      // earlier values 10, 20, 30, 40 and v 25 the result is 100·2 / 4 = 50.
      for (int32_t k = 1; k <= n; ++k) below += back(k) < v;
      out[1] = exact_ratio_to_double(100 * i128{below}, n);
    }
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const IvrankState& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring)) return -4;
    capacity = src.capacity, write = src.write, n = src.n;
    pushes = src.pushes;
    return 0;
  }
};

// TWAP is the only state here without a buffer, hence its flat slots.
constexpr TaSlotRow kRows[] = {
    {"IVRANK", ta_state_slots<IvrankState>(nullptr), nullptr},
    {"OFI", ta_state_slots<OfiState>(nullptr), nullptr},
    {"SKEW", ta_state_slots<SkewState>(nullptr), nullptr},
    {"STDERR", ta_state_slots<DeviationState<0>>(nullptr), nullptr},
    {"TWAP", TaFlatStateSlots<TwapState>::slots(nullptr), nullptr},
    {"VOLATILITY", ta_state_slots<VolatilityState>(nullptr), nullptr},
    {"VOSC", ta_state_slots<VoscState>(nullptr), nullptr},
    {"ZSCORE", ta_state_slots<DeviationState<1>>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsMomentsFlow = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
