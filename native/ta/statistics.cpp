// VAR and STDDEV (an anchored exact variance window), the LINEARREG family and TSF (exact least-squares
// sums), CORREL (exact co-moment sums) and BETA (double-double returns re-summed every bar). Sums of
// deviations are int128; the quantities the bounds let pass 2^127 at the extremes (n·Σd² − (Σd)², (n·scale)²,
// A·n·scale) are checked and then formed in 256 bits.
#include <algorithm>
#include <cmath>

#include "exact.h"
#include "rolling.h"
#include "ta_family.h"
#include "var_window.h"

namespace tn::ta {

namespace {

// Each indicator here is a small state that takes one row at a time: init sets the window and its
// storage, update pushes a row and writes out[0], copy_from duplicates the state and release gives
// the storage back. The sums are kept as integers, so adding and removing ticks leaves no drift,
// and rounding is put off to the final ratio or root; BETA, whose returns are already rounded,
// sums its window afresh instead. Where the integers grow too large, the updates turn to wider
// integers or double-double. The table at the end binds each name to its state, and four of the
// regression rows also get a whole-series batch that may decline.
constexpr double kNaN = __builtin_nan("");

// Variance is the window's value over (n·scale)²: ticks 1, 2, 3 at scale 1 give 6/9. STDDEV takes
// the root and multiplies it by p/q; VAR loads p and q too but returns before using them.
struct VarState {
  TaVarWindow w;
  int64_t scale, p, q;
  uint8_t stddev;

  bool init_var(const TaParams* prm, int64_t s, bool sd) noexcept {
    scale = s;
    stddev = sd ? 1 : 0;
    p = prm->mantissa[1];
    q = prm->denominator[1];
    return ta_var_window_init(&w, ta_int_param(prm, 0));
  }
  void update(const TaRow* r, double* out) noexcept {
    ta_var_window_push(&w, r->x0);
    TaWide v = ta_var_window_value(&w);
    i128 ns;
    TaWide d;
    // When either product overflows, d.narrow holds nothing usable, so the square is formed again
    // in 256 bits. The ratio below then widens both operands if either one is wide.
    if (__builtin_mul_overflow(i128{w.n}, i128{scale}, &ns) || __builtin_mul_overflow(ns, ns, &d.narrow)) {
      d = TaWide::of(i256(i128{w.n} * scale) * i256(i128{w.n} * scale));
    }
    if (!stddev) {
      out[0] = v.wide || d.wide ? exact_ratio_to_double(v.big(), d.big())
                                : exact_ratio_to_double(v.narrow, d.narrow);
      return;
    }
    if (p == q) {
      out[0] = v.wide || d.wide ? exact_sqrt_ratio(v.big(), d.big()) : exact_sqrt_ratio(v.narrow, d.narrow);
      return;
    }
    // The multiplier moves under the root as p²/q², so the result is rounded once. With 6/9 and a
    // multiplier of 5/2 this is sqrt(150/36), about 2.041. Squaring loses the sign of p, which the
    // last line puts back.
    i128 pp = i128{p} * p, qq = i128{q} * q;
    i128 two100 = i128{1} << 100;
    double root;
    // Dividing the limit first shows that both products stay below 2^100 without forming them. The
    // +1 keeps the division defined when p is 0.
    if (!v.wide && !d.wide && v.narrow < two100 / (pp + 1) && d.narrow < two100 / qq) {
      root = exact_sqrt_ratio(pp * v.narrow, qq * d.narrow);
    } else {
      DoubleDouble x = dd_sqrt(dd_div(v.dd(), d.dd()));
      double ap = static_cast<double>(p < 0 ? -p : p);
      DoubleDouble m = dd_mul(x, dd_div({ap, 0.0}, {static_cast<double>(q), 0.0}));
      root = m.hi + m.lo;
    }
    out[0] = p < 0 ? -root : root;
  }
  void release() noexcept { ta_var_window_release(&w); }
  // The window is copied first, so a failed copy returns -4 before any scalar field has changed.
  int32_t copy_from(const VarState& src) noexcept {
    if (ta_var_window_copy(&w, src.w) != 0) return -4;
    scale = src.scale;
    p = src.p;
    q = src.q;
    stddev = src.stddev;
    return 0;
  }
};

// Fixes the VAR or STDDEV choice at compile time and offers the two-argument init, while both
// share one VarState.
template <int Stddev>
struct VarSlotState : VarState {
  bool init(const TaParams* p, int64_t s) noexcept { return init_var(p, s, Stddev != 0); }
};

// Modes: 0 LINEARREG, 1 LINEARREG_SLOPE, 2 LINEARREG_INTERCEPT, 3 LINEARREG_ANGLE, 4 TSF.
template <int Mode>
struct LinRegState {
  // The ring holds the last n ticks and their sum S; w is the sum of position times tick, with the
  // oldest tick at position 0.
  TaIntRing ring;
  i128 w;
  int32_t n;
  int64_t scale;
  DoubleDouble inv_scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    n = ta_int_param(p, 0);
    w = 0;
    scale = s;
    inv_scale = dd_reciprocal(static_cast<double>(s));
    return ring.init(n);
  }
  // The line's value at window position u in price units.
  double value_at(i128 b, i128 a, i128 sk, int64_t u) const noexcept {
    // The value at u is (S·a + (n·u − SK)·b) / (a·n·scale). The two bounds keep each product below
    // 2^120, so their sum fits 128 bits; only the denominator may still overflow, and then both
    // sides go to 256 bits.
    i128 s = ring.sum, two120 = i128{1} << 120;
    i128 as = s < 0 ? -s : s, ab = b < 0 ? -b : b;
    i128 nu = i128{n} * u;
    if (a < two120 / (as + 1) && ab < two120 / (sk + nu + 1)) {
      i128 num = s * a + (nu - sk) * b, den;
      if (!__builtin_mul_overflow(a, i128{n} * scale, &den)) return exact_ratio_to_double(num, den);
      return exact_ratio_to_double(i256(num), i256(a) * i256(i128{n} * scale));
    }
    // Past those bounds the line is evaluated in double-double as slope times u plus intercept,
    // still in ticks, and converted to price last.
    DoubleDouble m = dd_div(dd_from_int128(b), dd_from_int128(a));
    DoubleDouble t = dd_mul(m, {static_cast<double>(u), 0.0});
    DoubleDouble i = dd_div(dd_sub({static_cast<double>(s), 0.0}, dd_mul(m, dd_from_int128(sk))),
                            {static_cast<double>(n), 0.0});
    return dd_ticks_to_double(dd_add(t, i), scale, inv_scale);
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t y = r->x0;
    bool was_full = ring.full();
    // The leaving tick and the old sum must be read before the push, which replaces them.
    int64_t old = ring.leaving(), before = ring.sum;
    if (was_full) {
      // Sliding lowers the position of each surviving tick by one, which takes their sum off w;
      // the oldest had weight 0 and needs no other removal. For n = 3 and ticks 1, 2, 4, w is 10;
      // pushing 5 gives 10 + 2·5 − (7 − 1) = 14, which is 0·2 + 1·4 + 2·5.
      w = w + i128{n - 1} * y - (i128{before} - old);
    } else {
      w += i128{ring.pushes} * y;
    }
    ring.push(y);
    if (!ring.full()) {
      out[0] = kNaN;
      return;
    }
    // SK and SKK are the sums of the positions and of their squares, and the slope in ticks is
    // b/a. Ticks 2, 4, 5 give b = 3·14 − 3·11 = 9 and a = 3·5 − 3·3 = 6, a slope of 1.5.
    i128 nn = n, sk = nn * (nn - 1) / 2, skk = nn * (nn - 1) * (2 * nn - 1) / 6;
    i128 b = nn * w - sk * ring.sum, a = nn * skk - sk * sk;
    if (Mode == 3) {
      DoubleDouble m = dd_div(dd_from_int128(b), dd_from_int128(a));
      // The angle depends on the units, so the slope is brought from ticks to price before the
      // arctangent. The divisor below is pi as a double-double pair.
      if (scale != 1) m = dd_mul(m, inv_scale);
      DoubleDouble deg =
          dd_div(dd_mul(dd_atan(m), {180.0, 0.0}), {3.141592653589793, 1.2246467991473532e-16});
      out[0] = deg.hi + deg.lo;
      return;
    }
    // The last bar is position n − 1, the intercept is position 0 and the forecast is one step
    // past the window at n. The slope mode does not use u.
    int64_t u = Mode == 0 ? n - 1 : Mode == 2 ? 0 : n;
    constexpr i128 kB = (i128{1} << 62) - 1;
    // These limits make the narrowing to int64 lossless. Since a equals n²(n² − 1)/12, windows up
    // to 336 pass.
    if (b >= -kB && b <= kB && a <= (int64_t{1} << 30) - 1) {
      int64_t pnum, qden, t1, t2, t3;
      bool bad;
      if (Mode == 1) {
        pnum = static_cast<int64_t>(b);
        bad = __builtin_mul_overflow(static_cast<int64_t>(a), scale, &qden);
      } else {
        bad =
            __builtin_mul_overflow(ring.sum, static_cast<int64_t>(a), &t1) ||
            __builtin_mul_overflow(static_cast<int64_t>(b), int64_t{n} * u - static_cast<int64_t>(sk), &t2) ||
            __builtin_add_overflow(t1, t2, &pnum) ||
            __builtin_mul_overflow(static_cast<int64_t>(a), int64_t{n}, &t3) ||
            __builtin_mul_overflow(t3, scale, &qden);
      }
      constexpr int64_t k53 = (int64_t{1} << 53) - 1;
      // Integers below 2^53 convert to double exactly, so the single division is the only
      // rounding. Otherwise the wide routines below answer.
      if (!bad && pnum >= -k53 && pnum <= k53 && qden >= 1 && qden <= k53) {
        out[0] = static_cast<double>(pnum) / static_cast<double>(qden);
        return;
      }
    }
    out[0] = Mode == 1 ? exact_ratio_to_double(b, a * scale) : value_at(b, a, sk, u);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const LinRegState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    w = src.w;
    n = src.n;
    scale = src.scale;
    inv_scale = src.inv_scale;
    return 0;
  }
};

// The LINEARREG family but the angle over a row where every bar takes the update's exact-double path (the
// same S, the same B, the same int64 products and checks, one division). B = n·W − SK·S does not move when
// every tick moves by the same amount, so it is formed from deviations from the row's first tick, in 64 bits
// while they stay below 2^22; blocks of bars form the numerators first and then divide in a loop the
// compiler runs four bars to a vector. False when a bar leaves that path; the generic batch then writes every
// output again.
template <int Mode>
bool linreg_fast_batch(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
  // The angle needs an arctangent, so it has no single-division form and stays with update.
  static_assert(Mode != 3);
  const int32_t n = ta_int_param(p, 0);
  if (s->x0 == nullptr || s->out[0] == nullptr || nbar < 1) return false;
  const i128 nn = n, sk = nn * (nn - 1) / 2, skk = nn * (nn - 1) * (2 * nn - 1) / 6, a = nn * skk - sk * sk;
  if (a > (int64_t{1} << 30) - 1) return false;  // n below 341: n·W and SK·S of the deviations fit 2^62
  constexpr int64_t k53 = (int64_t{1} << 53) - 1, kDev = int64_t{1} << 22;
  const int64_t ai = static_cast<int64_t>(a), u = Mode == 0 ? n - 1 : Mode == 2 ? 0 : n;
  const int64_t sk64 = static_cast<int64_t>(sk), cu = int64_t{n} * u - sk64;
  int64_t qden, t3;
  if (Mode == 1 ? __builtin_mul_overflow(ai, scale, &qden)
                : __builtin_mul_overflow(ai, int64_t{n}, &t3) || __builtin_mul_overflow(t3, scale, &qden)) {
    return false;
  }
  // The denominator is the same for the whole row, so it is checked once here. A window of 1 makes
  // it 0 and is declined.
  if (qden < 1 || qden > k53) return false;
  const double qd = static_cast<double>(qden);
  const int64_t* x = s->x0;
  const int64_t anchor = x[0];
  double* out = s->out[0];
  // The slope ignores a common shift but the line's height does not, so sum must follow the real
  // ticks, not the deviations.
  int64_t sum = 0, dsum = 0, dw = 0;  // S of the ticks; S and W of the deviations
  // A series shorter than n − 1 bars is filled with NaN by this loop alone, and the block loop
  // does not run.
  const int64_t first = std::min<int64_t>(n - 1, nbar);
  for (int64_t t = 0; t < first; ++t) {
    const int64_t d = x[t] - anchor;
    if (d >= kDev || d <= -kDev) return false;
    dw += t * d;
    dsum += d;
    sum += x[t];
    out[t] = kNaN;
  }
  constexpr int64_t kBlock = 512;
  double num[kBlock];
  for (int64_t t0 = first; t0 < nbar; t0 += kBlock) {
    const int64_t m = std::min(kBlock, nbar - t0);
    bool bad = false;
    for (int64_t i = 0; i < m; ++i) {
      const int64_t t = t0 + i, y = x[t], d = y - anchor;
      bad |= d >= kDev || d <= -kDev;
      // Only bar n − 1, the one that completes the first window, takes this branch; later bars
      // slide as in update.
      if (t < n) {
        dw += t * d;
        dsum += d;
        sum += y;
      } else {
        const int64_t old = x[t - n];
        dw = dw + int64_t{n - 1} * d - (dsum - (old - anchor));
        dsum = dsum - (old - anchor) + d;
        sum = sum - old + y;
      }
      int64_t pnum = int64_t{n} * dw - sk64 * dsum;
      if (Mode != 1) {
        int64_t t1, t2;
        bad |= __builtin_mul_overflow(sum, ai, &t1) | __builtin_mul_overflow(pnum, cu, &t2) |
               __builtin_add_overflow(t1, t2, &pnum);
      }
      bad |= pnum < -k53 || pnum > k53;
      num[i] = static_cast<double>(pnum);
    }
    // One bad bar discards the block before it is divided, but earlier blocks are already in the
    // output, so a false return leaves it partly written.
    if (bad) return false;
    for (int64_t i = 0; i < m; ++i) out[t0 + i] = num[i] / qd;
  }
  return true;
}

// Both columns are measured from their first tick, which keeps the sums small and leaves the
// correlation unchanged. Scale cancels in the ratio, so init ignores it.
struct CorrelState {
  TaRing<int64_t> x, y;
  int64_t ax, ay;
  i128 sx, sy, sxx, syy, sxy;
  int32_t n;
  uint8_t anchored;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    ax = ay = 0;
    sx = sy = sxx = syy = sxy = 0;
    anchored = 0;
    // If the second ring cannot be set up, the first is released here, so a failed init holds no
    // storage.
    if (!x.init(n)) return false;
    if (y.init(n)) return true;
    x.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    if (!anchored) {
      ax = r->x0;
      ay = r->x1;
      anchored = 1;
    }
    int64_t dx = r->x0 - ax, dy = r->x1 - ay;
    bool was_full = x.full();
    // Read before the pushes, and used below only if the window was already full.
    i128 ox = x.leaving(), oy = y.leaving();
    x.push(dx);
    y.push(dy);
    sx += dx;
    sy += dy;
    sxx += i128{dx} * dx;
    syy += i128{dy} * dy;
    sxy += i128{dx} * dy;
    if (was_full) {
      sx -= ox;
      sy -= oy;
      sxx -= ox * ox;
      syy -= oy * oy;
      sxy -= ox * oy;
    }
    // These are n·Σd² − (Σd)² for each column, exact integers, so a value below one means a
    // constant column, and the answer is 0 instead of a division by zero. For x = 1, 2, 3 and y =
    // 2, 4, 7 they are 6 and 38, the co-moment is 15 and the result is 15/sqrt(228), about 0.993.
    TaWide vx = ta_wide_diff(n, sxx, sx, sx), vy = ta_wide_diff(n, syy, sy, sy);
    if (vx.less_than_one() || vy.less_than_one()) {
      out[0] = 0.0;
      return;
    }
    DoubleDouble pr = dd_mul(vx.dd(), vy.dd());
    DoubleDouble root{0.0, 0.0};
    if (pr.hi != 0) {
      // One Newton step refines the double root: fma gives the remainder pr.hi − s² without an
      // intermediate rounding, and half of it over s becomes the low word.
      double s = std::sqrt(pr.hi);
      root = fast_two_sum(s, (std::fma(-s, s, pr.hi) + pr.lo) / (2 * s));
    }
    DoubleDouble c = dd_div(ta_wide_diff(n, sxy, sx, sy).dd(), root);
    out[0] = c.hi + c.lo;
  }
  void release() noexcept {
    x.release();
    y.release();
  }
  int32_t copy_from(const CorrelState& src) noexcept {
    if (x.copy_from(src.x) != 0 || y.copy_from(src.y) != 0) return -4;
    ax = src.ax, ay = src.ay;
    sx = src.sx, sy = src.sy, sxx = src.sxx, syy = src.syy, sxy = src.sxy;
    n = src.n;
    anchored = src.anchored;
    return 0;
  }
};

// Regresses the returns of x1 on those of x0. The rings hold returns, not prices, so the first
// number comes at bar n + 1.
struct BetaState {
  TaBuffer<DoubleDouble> ra, rb;
  int32_t capacity, write, n;
  int64_t pushes, p0, p1, seen;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    capacity = n > 1 ? n : 1;
    write = 0;
    pushes = p0 = p1 = seen = 0;
    if (!ra.allocate(capacity)) return false;
    if (rb.allocate(capacity)) return true;
    ra.release();
    return false;
  }
  static DoubleDouble ret(int64_t x, int64_t prev) noexcept {
    // A previous price of 0 has no return, so it counts as 0.
    return prev == 0 ? DoubleDouble{0.0, 0.0} : dd_quot_i64(x - prev, prev);
  }
  void update(const TaRow* r, double* out) noexcept {
    seen += 1;
    out[0] = kNaN;
    // The first row has no predecessor; it only fills p0 and p1 for the next one.
    if (seen > 1) {
      ra.data[write] = ret(r->x0, p0);
      rb.data[write] = ret(r->x1, p1);
      write = write + 1 == capacity ? 0 : write + 1;
      pushes += 1;
      if (pushes >= capacity) {
        DoubleDouble sa{0, 0}, sb{0, 0}, saa{0, 0}, sab{0, 0};
        // Once the ring is full, write points at the oldest return. Summing from there to the
        // newest makes the rounding depend on the window's contents, not on where the ring happens
        // to wrap.
        for (int32_t k = 0, at = write; k < capacity; ++k) {
          DoubleDouble a = ra.data[at], b = rb.data[at];
          sa = dd_add(sa, a);
          sb = dd_add(sb, b);
          saa = dd_add(saa, dd_sqr(a));
          sab = dd_add(sab, dd_mul(a, b));
          at = at + 1 == capacity ? 0 : at + 1;
        }
        double dn = static_cast<double>(capacity);
        DoubleDouble v = dd_sub(dd_mul({dn, 0.0}, saa), dd_sqr(sa));
        // Constant x0 returns leave no variance to divide by, so beta is 0. Otherwise returns of
        // 0.1 and −0.1 against 0.2 and −0.2 give 0.08/0.04, about 2.
        if (v.hi + v.lo == 0) {
          out[0] = 0.0;
        } else {
          DoubleDouble q = dd_div(dd_sub(dd_mul({dn, 0.0}, sab), dd_mul(sa, sb)), v);
          out[0] = q.hi + q.lo;
        }
      }
    }
    p0 = r->x0;
    p1 = r->x1;
  }
  void release() noexcept {
    ra.release();
    rb.release();
  }
  int32_t copy_from(const BetaState& src) noexcept {
    if (!ta_take_buffer(&ra, src.ra) || !ta_take_buffer(&rb, src.rb)) return -4;
    capacity = src.capacity, write = src.write, n = src.n;
    pushes = src.pushes, p0 = src.p0, p1 = src.p1, seen = src.seen;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"BETA", ta_state_slots<BetaState>(nullptr), nullptr},
    {"CORREL", ta_state_slots<CorrelState>(nullptr), nullptr},
    {"LINEARREG", ta_state_slots<LinRegState<0>, kInX0>(nullptr, nullptr, linreg_fast_batch<0>), nullptr},
    {"LINEARREG_ANGLE", ta_state_slots<LinRegState<3>, kInX0>(nullptr), nullptr},
    {"LINEARREG_INTERCEPT", ta_state_slots<LinRegState<2>, kInX0>(nullptr, nullptr, linreg_fast_batch<2>),
     nullptr},
    {"LINEARREG_SLOPE", ta_state_slots<LinRegState<1>, kInX0>(nullptr, nullptr, linreg_fast_batch<1>),
     nullptr},
    {"STDDEV", ta_state_slots<VarSlotState<1>>(nullptr), nullptr},
    {"TSF", ta_state_slots<LinRegState<4>, kInX0>(nullptr, nullptr, linreg_fast_batch<4>), nullptr},
    {"VAR", ta_state_slots<VarSlotState<0>>(nullptr), nullptr},
};

}  // namespace

// A const at namespace scope is local to its file by default; extern makes the table linkable from
// others. The count comes from the array, so an added row is included.
extern const TaSlotTable kTaSlotsStatistics = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
