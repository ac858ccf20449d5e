// Volume flow: VWAP (cumulative and exact; its int128 sums move to 256 bits before they could wrap),
// MARKETFI and RVOL (one correctly rounded ratio each), NVI, PVI and PVT (double-double index lines), EFI
// (an exponential average of the force) and CMF (a ring of double-double money-flow volumes).
#include "exact.h"
#include "ma.h"
#include "ma_state.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

constexpr double kNaN = __builtin_nan("");

// The value is Σ volume·(H + L + C) / (3 · scale · Σ volume), with prices as integers over scale.
// One bar with H 12, L 9, C 9, volume 10 and scale 1 gives 300 / 30 = 10.0.
struct VwapState {
  i128 sum, volume;
  i256 wide_sum;
  uint8_t wide;
  int64_t scale;

  void init(const TaParams*, int64_t s) noexcept {
    *this = VwapState{};
    wide_sum = i256(0);
    scale = s;
  }
  void update(const TaRow* r, double* out) noexcept {
    i128 term = i128{r->volume} * (i128{r->high} + r->low + r->close);
    if (wide) {
      wide_sum = wide_sum + i256(term);
    } else {
      i128 next;
      // On overflow next is dropped and sum still holds the total without this term, so the
      // 256-bit total is rebuilt from the two without loss. From then until init() only wide_sum
      // is read.
      if (__builtin_add_overflow(sum, term, &next)) {
        wide = 1;
        wide_sum = i256(sum) + i256(term);
      } else {
        sum = next;
      }
    }
    volume += r->volume;
    if (volume == 0) {
      out[0] = 0.0;
      return;
    }
    i128 den;
    // The denominator can outgrow 128 bits while the sum still fits, so either case alone leads to
    // the 256-bit division below, which widens sum if wide is not set.
    bool den_wide = __builtin_mul_overflow(volume, i128{3} * scale, &den);
    if (!wide && !den_wide) {
      out[0] = exact_ratio_to_double(sum, den);
      return;
    }
    out[0] = exact_ratio_to_double(wide ? wide_sum : i256(sum), i256(volume) * i256(i128{3} * scale));
  }
};

struct MarketfiState {
  int64_t scale;
  void init(const TaParams*, int64_t s) noexcept { scale = s; }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = r->volume == 0 ? 0.0 : exact_ratio_to_double(i128{r->high} - r->low, i128{r->volume} * scale);
  }
};

// Compares a volume with the mean of the n before it, as n·V / sum so that there is a single
// rounding. With n = 2, earlier volumes 100 and 300 and a new 400, this is 800 / 400 = 2.0.
struct RvolState {
  TaWideRing ring;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    return ring.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    // The ring is read before the push, so the current bar is not part of its own baseline. A
    // window whose volumes sum to zero yields NaN here, not 0.0.
    out[0] = ring.full() && ring.sum != 0 ? exact_ratio_to_double(i128{n} * r->volume, ring.sum) : kNaN;
    ring.push(r->volume);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const RvolState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    n = src.n;
    return 0;
  }
};

// Mode 1 NVI (moves on falling volume), 0 PVI (on rising volume).
template <int Negative>
struct VolumeIndexState {
  DoubleDouble index;
  int64_t previous_close, previous_volume, seen;

  void init(const TaParams*, int64_t) noexcept {
    index = {1000.0, 0.0};
    previous_close = previous_volume = seen = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    if (seen > 0) {
      bool moves = Negative ? r->volume < previous_volume : r->volume > previous_volume;
      // A rise from 100 to 110 on a bar that counts takes 1000 to 1100. A previous close of zero
      // gives no ratio, so the index stays put.
      if (moves && previous_close != 0) index = dd_mul(index, dd_quot_i64(r->close, previous_close));
    }
    seen += 1;
    // Close and volume are stored even on a bar that leaves the index alone, so the next ratio
    // spans one bar, not the gap since the last move.
    previous_close = r->close;
    previous_volume = r->volume;
    out[0] = index.hi + index.lo;
  }
};

struct PvtState {
  DoubleDouble total;
  int64_t previous, seen;

  void init(const TaParams*, int64_t) noexcept {
    total = {0.0, 0.0};
    previous = seen = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    // Adds (C − previous)·V / previous: a move from 100 to 102 on volume 50 adds 1.0. The price
    // scale cancels, so it is not kept.
    if (seen > 0 && previous != 0) {
      i128 m = (i128{r->close} - previous) * r->volume;
      total = dd_add(total, dd_div(dd_from_int128(m), {static_cast<double>(previous), 0.0}));
    }
    seen += 1;
    previous = r->close;
    out[0] = total.hi + total.lo;
  }
};

struct EfiState {
  TaEmaCore force;
  int64_t previous, seen, scale;
  DoubleDouble inv_scale;

  void init(const TaParams* p, int64_t s) noexcept {
    ta_ema_init(&force, ta_int_param(p, 0));
    previous = seen = 0;
    scale = s;
    inv_scale = dd_reciprocal(static_cast<double>(s));
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    // The first bar only stores its close, so the average gets its first force on the second bar.
    if (seen > 0) {
      DoubleDouble v;
      if (ta_ma_ema_update(&force, &v, dd_from_int128((i128{r->close} - previous) * r->volume))) {
        out[0] = dd_ticks_to_double(v, scale, inv_scale);
      }
    }
    seen += 1;
    previous = r->close;
  }
};

// Money flow over volume, both summed over n bars. The rings stay in step because each bar pushes
// one entry to both, a zero flow when H = L. There is no NaN phase: before n bars the ratio covers
// what has been pushed so far.
struct CmfState {
  TaRingSum flow;
  TaIntRing volume;

  bool init(const TaParams* p, int64_t) noexcept {
    int32_t n = ta_int_param(p, 0);
    if (!ta_ring_sum_init(&flow, n)) return false;
    if (volume.init(n)) return true;
    // Gives back the first ring when the second cannot be set up, so a false return does not leave
    // it held.
    ta_ring_sum_release(&flow);
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble m{0.0, 0.0};
    if (r->high != r->low) {
      i128 num = (2 * i128{r->close} - r->high - r->low) * r->volume;
      m = dd_div(dd_from_int128(num), {static_cast<double>(r->high - r->low), 0.0});
    }
    ta_ring_sum_push(&flow, m);
    volume.push(r->volume);
    int64_t v = volume.sum;
    if (v == 0) {
      out[0] = 0.0;
      return;
    }
    constexpr int64_t kLow = (int64_t{1} << 32) - 1;
    // A double holds 53 bits, so a plain cast of a large sum could round: 2^53 + 1 would lose its
    // 1. Each part converts exactly, and the high one goes first because fast_two_sum needs the
    // larger magnitude in front.
    DoubleDouble vd = fast_two_sum(static_cast<double>(v & ~kLow), static_cast<double>(v & kLow));
    DoubleDouble q = dd_div(flow.sum, vd);
    out[0] = q.hi + q.lo;
  }
  void release() noexcept {
    ta_ring_sum_release(&flow);
    volume.release();
  }
  int32_t copy_from(const CmfState& src) noexcept {
    if (ta_ring_sum_copy(&flow, src.flow) != 0 || volume.copy_from(src.volume) != 0) return -4;
    return 0;
  }
};

// Each bar's ease is ((H + L) − (ph + pl))·(H − L)·num / (2·V·den), averaged over n bars. After a
// bar of 10/8, a bar of 13/9 with volume 2 and num = den = 1 gives 4·4 / 4 = 4.
struct EmvState {
  TaRingSum ease;
  int64_t ph, pl, seen, num, den, scale;
  int32_t n;
  DoubleDouble inv_scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    n = ta_int_param(p, 0);
    num = p->mantissa[1];
    den = p->denominator[1];
    ph = pl = seen = 0;
    scale = s;
    inv_scale = dd_reciprocal(static_cast<double>(s));
    return ta_ring_sum_init(&ease, n);
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    if (seen++ > 0) {
      DoubleDouble e{0.0, 0.0};
      // Zero volume would mean a division by zero. Such a bar, like a flat one, still pushes a
      // zero and so takes up a place in the window.
      if (r->high != r->low && r->volume != 0) {
        i128 move = (i128{r->high} + r->low - ph - pl) * (i128{r->high} - r->low);
        DoubleDouble a = dd_mul(dd_from_int128(move), {static_cast<double>(num), 0.0});
        DoubleDouble b = dd_mul(dd_from_int128(2 * i128{r->volume}), {static_cast<double>(den), 0.0});
        e = dd_div(a, b);
      }
      ta_ring_sum_push(&ease, e);
      if (ease.pushes >= n) {
        DoubleDouble v = dd_div(ease.sum, {static_cast<double>(n), 0.0});
        // The move is a product of two tick differences, so scale has to be divided out twice:
        // with scale 100, 40000 becomes 4.
        if (scale != 1) v = dd_mul(dd_mul(v, inv_scale), inv_scale);
        out[0] = v.hi + v.lo;
      }
    }
    ph = r->high;
    pl = r->low;
  }
  void release() noexcept { ta_ring_sum_release(&ease); }
  int32_t copy_from(const EmvState& src) noexcept {
    if (ta_ring_sum_copy(&ease, src.ease) != 0) return -4;
    ph = src.ph, pl = src.pl, seen = src.seen, num = src.num, den = src.den, scale = src.scale;
    n = src.n;
    inv_scale = src.inv_scale;
    return 0;
  }
};

// One Klinger average: the first value as it comes, then value + α·(x − value).
struct KvoEma {
  DoubleDouble value, alpha;
  uint8_t started;
  void init(int32_t period) noexcept {
    value = {0.0, 0.0};
    alpha = dd_div({2.0, 0.0}, {static_cast<double>(period) + 1.0, 0.0});
    started = 0;
  }
  DoubleDouble step(DoubleDouble x) noexcept {
    value = started ? dd_add(value, dd_mul(alpha, dd_sub(x, value))) : x;
    started = 1;
    return value;
  }
};

// The cumulative measure is int128: it grows without bound along one trend.
struct KvoState {
  KvoEma fast, slow, signal;
  int64_t ps, pdm, seen;
  i128 cm;
  int32_t trend;

  void init(const TaParams* p, int64_t) noexcept {
    fast.init(ta_int_param(p, 0));
    slow.init(ta_int_param(p, 1));
    signal.init(ta_int_param(p, 2));
    ps = pdm = seen = 0;
    cm = 0;
    trend = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = out[1] = kNaN;
    int64_t s = r->high + r->low + r->close, dm = r->high - r->low;
    if (seen++ == 0) {
      ps = s;
      pdm = dm;
      cm = dm;
      return;
    }
    int32_t t = s > ps ? 1 : s < ps ? -1 : trend;
    // A continued trend adds this range; a turn restarts from the last bar's range plus this one.
    // Ranges 4, 6 and 5 over two rises reach 15, while a fall on the third bar gives 6 + 5 = 11.
    cm = t == trend ? cm + dm : i128{pdm} + dm;
    trend = t;
    ps = s;
    pdm = dm;
    DoubleDouble vf;
    if (cm == 0) {
      vf = {static_cast<double>(i128{t} * r->volume * 100), 0.0};
    } else {
      // The force is t·V·100·|2·dm / cm − 1|, brought over cm to leave one division. With dm 5, cm
      // 15, V 10 and t 1 it is 5·10·100 / 15 ≈ 333.3. The branch for cm = 0 takes the factor as 1.
      i128 m = 2 * i128{dm} - cm;
      DoubleDouble num = dd_from_int128(i128{t} * (m < 0 ? -m : m) * r->volume * 100);
      constexpr i128 k53 = i128{1} << 53;
      DoubleDouble den = cm > -k53 && cm < k53 ? DoubleDouble{static_cast<double>(cm), 0.0} : dd_from_int128(cm);
      vf = dd_div(num, den);
    }
    // fast and slow share no state, so the unspecified order in which the two arguments are
    // evaluated does not affect k.
    DoubleDouble k = dd_sub(fast.step(vf), slow.step(vf));
    DoubleDouble g = signal.step(k);
    out[0] = k.hi + k.lo;
    out[1] = g.hi + g.lo;
  }
};

struct PvoState {
  TaMaState fast, slow;

  bool init(const TaParams* p, int64_t) noexcept {
    int32_t a = ta_int_param(p, 0), b = ta_int_param(p, 1), t = ta_int_param(p, 2);
    // The shorter period goes to fast whichever way round the two are given.
    if (!ta_ma_state_init(&fast, t, a < b ? a : b)) return false;
    if (ta_ma_state_init(&slow, t, a < b ? b : a)) return true;
    ta_ma_state_free(&fast);
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    constexpr int64_t kLow = (int64_t{1} << 32) - 1;
    DoubleDouble v = fast_two_sum(static_cast<double>(r->volume & ~kLow), static_cast<double>(r->volume & kLow));
    DoubleDouble f, s;
    // Both averages are stepped before the test; with the calls inside one condition, slow could
    // be skipped and fall behind.
    bool fr = ta_ma_update(&fast, &f, v), sr = ta_ma_update(&slow, &s, v);
    if (!fr || !sr) {
      out[0] = kNaN;
    } else if (s.hi == 0) {
      out[0] = 0.0;
    } else {
      DoubleDouble q = dd_div(dd_mul_d(dd_sub(f, s), 100.0), s);
      out[0] = q.hi + q.lo;
    }
  }
  void release() noexcept {
    ta_ma_state_free(&fast);
    ta_ma_state_free(&slow);
  }
  int32_t copy_from(const PvoState& src) noexcept {
    if (ta_ma_state_copy(&fast, src.fast) != 0 || ta_ma_state_copy(&slow, src.slow) != 0) return -4;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"CMF", ta_state_slots<CmfState>(nullptr), nullptr},
    {"EFI", TaFlatStateSlots<EfiState>::slots(nullptr), nullptr},
    {"EMV", ta_state_slots<EmvState>(nullptr), nullptr},
    {"KVO", TaFlatStateSlots<KvoState>::slots(nullptr), nullptr},
    {"MARKETFI", TaFlatStateSlots<MarketfiState>::slots(nullptr), nullptr},
    {"NVI", TaFlatStateSlots<VolumeIndexState<1>>::slots(nullptr), nullptr},
    {"PVI", TaFlatStateSlots<VolumeIndexState<0>>::slots(nullptr), nullptr},
    {"PVO", ta_state_slots<PvoState>(nullptr), nullptr},
    {"PVT", TaFlatStateSlots<PvtState>::slots(nullptr), nullptr},
    {"RVOL", ta_state_slots<RvolState>(nullptr), nullptr},
    {"VWAP", TaFlatStateSlots<VwapState>::slots(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsVolumeFlow = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
