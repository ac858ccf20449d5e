// Stream slots 1 and 2 of a lane row of width W: the recurrence kinds EMA, RSI, MACD, ATR, the directional
// system and Keltner keep their series in groups of W, one record of vectors per group, and advance a group
// as whole vectors; lanes past the last series repeat its input and are never stored. Every other kind is the
// scalar row's per-series stream. Per lane each step is the scalar stream's IEEE sequence, so a lane row's
// stream gives the scalar row's bits, which are the batch's.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/dd_lanes.h"
#include "scalar/common.h"
#include "scalar/scalar.h"
#include "scalar/stream_state.h"

namespace tn::ind {

namespace lstream {

template <int W>
using V = lane::Vec<W>;
using ddv::DDV;

// One group's running average. A single count serves the whole group because its W series advance
// together, one bar per update. The seed holds plain ticks until the window is full; after that
// only ema is read. Zeroed memory is a valid start.
template <int W>
struct EmaGroup {
  DDV<W> ema;
  V<W> seed;
  int64_t count;
};
// The running true-range average of a group, used by kAtr and, as the second record array, by
// kKeltner. The count includes the first bar, which gives a previous close but no true range.
template <int W>
struct AtrGroup {
  DDV<W> atr;
  V<W> prev, seed;
  int64_t count;
};
// sg and sl are plain sums of gains and losses over the first w changes; gain and loss are the
// averages derived from them, and have no meaning until the count has passed w.
template <int W>
struct RsiGroup {
  DDV<W> gain, loss;
  V<W> prev, sg, sl;
  int64_t count;
};
// sig_seed is a double-double, unlike the two price seeds, because it sums differences of
// averages, which are not whole ticks.
template <int W>
struct MacdGroup {
  DDV<W> fast, slow, sig, sig_seed;
  V<W> fast_seed, slow_seed;
  int64_t count;
};
// sp, sm and st are decayed sums of upward movement, downward movement and true range, not
// averages. ph, pl and pc hold the previous bar's high, low and close.
template <int W>
struct AdxGroup {
  DDV<W> sp, sm, st, dx_seed, adx;
  V<W> ph, pl, pc;
  int64_t count;
};

// Decides who owns the record layout. A kind accepted here gets group records in lane_stream_new,
// so it also needs its own size in group_bytes and its own case in lane_stream_update; the other
// kinds go to the scalar functions in both slots.
inline bool lane_kind(int32_t kind) noexcept {
  return kind == kEma || kind == kRsi || kind == kMacd || kind == kAtr || kind == kAdx || kind == kKeltner;
}

// The default stands for kAdx, so the kind must already have passed lane_kind. The size depends on
// W as well as on the kind.
template <int W>
size_t group_bytes(int32_t kind) noexcept {
  switch (kind) {
    case kEma: case kKeltner: return sizeof(EmaGroup<W>);
    case kRsi: return sizeof(RsiGroup<W>);
    case kMacd: return sizeof(MacdGroup<W>);
    case kAtr: return sizeof(AtrGroup<W>);
    default: return sizeof(AdxGroup<W>);
  }
}

// Zeroed, 64-byte aligned room for count records of size bytes; NULL when the size overflows or memory runs out.
inline void* zeroed_records(int64_t count, size_t size) noexcept {
  // The multiplication is checked, and the cap of 2^62 keeps the rounding that follows from
  // wrapping. Rounding goes up to whole 64-byte blocks: 100 bytes become 128. Zero bytes give
  // counts of 0 and sums of +0.0, which the update functions take as "no bar seen yet".
  size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(count), size, &bytes) || bytes > (size_t{1} << 62)) return nullptr;
  bytes = (bytes + 63) / 64 * 64;
  void* p = xaligned_alloc(64, bytes);
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

// The ticks of series [g W, g W + W) as doubles; lanes past n - 1 repeat the last series.
template <int W>
TN_LANE_INLINE V<W> load_ticks(const int64_t* col, int64_t n, int64_t g) noexcept {
  V<W> v = lane::broadcast<W>(0.0);
  for (int j = 0; j < W; ++j) {
    // With n = 5 and W = 4, group 1 wants series 4 to 7; lanes 1 to 3 read series 4 again, so
    // nothing past the column is touched.
    const int64_t i = g * W + j < n ? g * W + j : n - 1;
    lane::set(v, j, static_cast<double>(col[i]));
  }
  return v;
}

template <int W>
TN_LANE_INLINE void store_lanes(double* out, int64_t n, int64_t g, V<W> v) noexcept {
  // The second condition drops the repeated lanes. Without it a short last group would write past
  // its plane of n doubles, into the next plane where there is one.
  for (int j = 0; j < W && g * W + j < n; ++j) out[g * W + j] = lane::get(v, j);
}

template <int W>
TN_LANE_INLINE V<W> bcast(double x) noexcept {
  return lane::broadcast<W>(x);
}
// The average is formed as a double-double, so the part of the quotient that a double would round
// away stays in the recurrence.
template <int W>
TN_LANE_INLINE DDV<W> quot(V<W> a, double b) noexcept {
  return ddv::div<W>(ddv::of<W>(a), ddv::of<W>(bcast<W>(b)));
}
// The largest of the bar's own range and the distances of its high and low from the previous
// close. It needs a previous close, so callers skip it on a series' first bar.
template <int W>
TN_LANE_INLINE V<W> true_range(V<W> h, V<W> l, V<W> prev) noexcept {
  return lane::max_num(h - l, lane::max_num(lane::abs(h - prev), lane::abs(l - prev)));
}

// Takes one new bar for each series of kEma or kKeltner. Both share the average of the close;
// kKeltner goes on to advance a true-range average and writes three planes of n values: upper,
// middle and lower.
template <int W>
void ema_update(IndStreamState* st, const int64_t* high, const int64_t* low, const int64_t* close,
                double* out) noexcept {
  const int64_t n = st->nsym;
  const int64_t we = st->p[0];
  const DDV<W> inv = ddv::splat<W>(dd_quot(1.0, static_cast<double>(st->scale)));
  const ddv::Smoothing<W> sm = ddv::splat<W>(dd_smoothing(2.0, static_cast<double>(we + 1)));
  const bool kc = st->kind == kKeltner;
  const int64_t wa = st->p[1];
  // kEma makes no use of this window, which may then be 0; the substitute 1 avoids a division by
  // zero in weights that kind never applies.
  const DDV<W> a_alpha = ddv::splat<W>(dd_quot(1.0, static_cast<double>(wa > 0 ? wa : 1)));
  const DDV<W> a_beta = ddv::splat<W>(dd_quot(static_cast<double>(wa - 1), static_cast<double>(wa > 0 ? wa : 1)));
  const V<W> mult = bcast<W>(st->r[0]);
  const V<W> nan = bcast<W>(quiet_nan());
  auto* rec = static_cast<EmaGroup<W>*>(st->series);
  // lane_stream_new fills series2 for kKeltner alone, so atr may be indexed only after the early
  // continue for kEma.
  auto* atr = static_cast<AtrGroup<W>*>(st->series2);
  for (int64_t g = 0; g < st->nrec; ++g) {
    EmaGroup<W>& r = rec[g];
    const V<W> x = load_ticks<W>(close, n, g);
    bool ema_ready = false;
    // The first average is the plain mean of we closes, ready on the bar that completes it. With
    // we = 3 and ticks 1, 2, 6, the third update sets ema to 9 / 3 = 3 and the fourth starts the
    // smoothing.
    if (r.count < we) {
      r.seed = r.seed + x;
      ++r.count;
      if (r.count == we) {
        r.ema = quot<W>(r.seed, static_cast<double>(we));
        ema_ready = true;
      }
    } else {
      ++r.count;
      r.ema = ddv::smooth<W>(r.ema, ddv::of<W>(x), sm);
      ema_ready = true;
    }
    if (!kc) {
      store_lanes<W>(out, n, g, ema_ready ? ddv::price<W>(r.ema, inv) : nan);
      continue;
    }
    AtrGroup<W>& a = atr[g];
    bool atr_ready = false;
    // The first bar only supplies the close that the next true range is measured from.
    if (a.count == 0) {
      a.prev = x;
      a.count = 1;
    } else {
      const V<W> tr = true_range<W>(load_ticks<W>(high, n, g), load_ticks<W>(low, n, g), a.prev);
      a.prev = x;
      // The seed needs wa true ranges and therefore wa + 1 bars. With wa = 2, bar 0 sets prev, bar
      // 1 adds to the seed, and bar 2 adds the second range and divides by 2.
      if (a.count < wa) {
        a.seed = a.seed + tr;
        ++a.count;
      } else {
        if (a.count == wa) {
          a.seed = a.seed + tr;
          a.atr = quot<W>(a.seed, static_cast<double>(wa));
        } else {
          // Wilder's step: the old average weighs (wa - 1) / wa and the new true range 1 / wa.
          a.atr = ddv::add<W>(ddv::mul<W>(a_beta, a.atr), ddv::mul_d<W>(a_alpha, tr));
        }
        ++a.count;
        atr_ready = true;
      }
    }
    // The bands wait for the slower of the two averages. With windows 20 and 10 the average of the
    // close is ready on update 20 and the true range on update 11, so values begin on update 20.
    if (ema_ready && atr_ready) {
      const DDV<W> band = ddv::mul_d<W>(a.atr, mult);
      store_lanes<W>(out, n, g, lane::canon_nan(ddv::price<W>(ddv::add<W>(r.ema, band), inv)));
      store_lanes<W>(out + n, n, g, lane::canon_nan(ddv::price<W>(r.ema, inv)));
      store_lanes<W>(out + 2 * n, n, g, lane::canon_nan(ddv::price<W>(ddv::sub<W>(r.ema, band), inv)));
    } else {
      for (int k = 0; k < 3; ++k) store_lanes<W>(out + k * n, n, g, nan);
    }
  }
}

// Takes one new close per series and writes one plane. The first w updates give NaN, since w
// changes need w + 1 closes.
template <int W>
void rsi_update(IndStreamState* st, const int64_t* close, double* out) noexcept {
  const int64_t n = st->nsym;
  const int64_t w = st->p[0];
  const DDV<W> alpha = ddv::splat<W>(dd_quot(1.0, static_cast<double>(w)));
  const DDV<W> beta = ddv::splat<W>(dd_quot(static_cast<double>(w - 1), static_cast<double>(w)));
  const V<W> zero = bcast<W>(0.0), hundred = bcast<W>(100.0), nan = bcast<W>(quiet_nan());
  auto* rec = static_cast<RsiGroup<W>*>(st->series);
  for (int64_t g = 0; g < st->nrec; ++g) {
    RsiGroup<W>& r = rec[g];
    const V<W> x = load_ticks<W>(close, n, g);
    if (r.count == 0) {
      r.prev = x;
      r.count = 1;
      store_lanes<W>(out, n, g, nan);
      continue;
    }
    // The change must be taken before prev is overwritten. It is split into a gain and a loss that
    // are both kept as non-negative amounts, with 0 on the side that did not move.
    const V<W> ch = x - r.prev;
    r.prev = x;
    const V<W> nch = -ch;
    const V<W> gain = lane::select(lane::gt(ch, zero), ch, zero);
    const V<W> loss = lane::select(lane::gt(nch, zero), nch, zero);
    if (r.count < w) {
      r.sg = r.sg + gain;
      r.sl = r.sl + loss;
      ++r.count;
      store_lanes<W>(out, n, g, nan);
      continue;
    }
    // With w = 2 and closes 10, 13, 12 the gains are 3 and 0 and the losses 0 and 1; the averages
    // 1.5 and 0.5 give 100 x 1.5 / 2 = 75.
    if (r.count == w) {
      r.sg = r.sg + gain;
      r.sl = r.sl + loss;
      r.gain = quot<W>(r.sg, static_cast<double>(w));
      r.loss = quot<W>(r.sl, static_cast<double>(w));
    } else {
      r.gain = ddv::add<W>(ddv::mul<W>(beta, r.gain), ddv::mul_d<W>(alpha, gain));
      r.loss = ddv::add<W>(ddv::mul<W>(beta, r.loss), ddv::mul_d<W>(alpha, loss));
    }
    ++r.count;
    const DDV<W> den = ddv::add<W>(r.gain, r.loss);
    const V<W> q = ddv::div_recip<W>(ddv::mul_d<W>(r.gain, hundred), den).hi;
    // The quotient is computed in all lanes, including those whose prices have not moved. There it
    // is 0 / 0, and the select puts 0 in its place.
    store_lanes<W>(out, n, g, lane::select(lane::eq(den.hi, zero), zero, q));
  }
}

// Takes one new close per series and writes three planes: the line, its signal and their
// difference. The two price windows may come in either order, as the smaller becomes the fast one.
template <int W>
void macd_update(IndStreamState* st, const int64_t* close, double* out) noexcept {
  const int64_t n = st->nsym;
  const int64_t f = st->p[0] < st->p[1] ? st->p[0] : st->p[1];
  const int64_t sl = st->p[0] < st->p[1] ? st->p[1] : st->p[0];
  const int64_t gl = st->p[2];
  auto weights = [](int64_t k) { return ddv::splat<W>(dd_smoothing(2.0, static_cast<double>(k + 1))); };
  const ddv::Smoothing<W> wf = weights(f), ws = weights(sl), wg = weights(gl);
  const DDV<W> gl_dd = ddv::of<W>(bcast<W>(static_cast<double>(gl)));
  const DDV<W> inv = ddv::splat<W>(dd_quot(1.0, static_cast<double>(st->scale)));
  const V<W> nan = bcast<W>(quiet_nan());
  auto* rec = static_cast<MacdGroup<W>*>(st->series);
  for (int64_t g = 0; g < st->nrec; ++g) {
    MacdGroup<W>& r = rec[g];
    // b is the zero-based index of the bar now being added, and the limits below are all written
    // in terms of it.
    const int64_t b = r.count;
    const V<W> x = load_ticks<W>(close, n, g);
    r.count = b + 1;
    bool ready = false;
    if (b < sl - 1) {
      r.slow_seed = r.slow_seed + x;
      // The fast seed skips the early bars so that both averages are first formed on bar sl - 1.
      // With f = 2 and sl = 4, the slow seed takes bars 0 to 3 and the fast seed bars 2 and 3.
      if (b >= sl - f) r.fast_seed = r.fast_seed + x;
    } else {
      if (b == sl - 1) {
        r.slow_seed = r.slow_seed + x;
        r.fast_seed = r.fast_seed + x;
        r.fast = quot<W>(r.fast_seed, static_cast<double>(f));
        r.slow = quot<W>(r.slow_seed, static_cast<double>(sl));
      } else {
        r.slow = ddv::smooth<W>(r.slow, ddv::of<W>(x), ws);
        r.fast = ddv::smooth<W>(r.fast, ddv::of<W>(x), wf);
      }
      const DDV<W> m = ddv::sub<W>(r.fast, r.slow);
      // The signal starts as the mean of the first gl line values. With sl = 26 and gl = 9 these
      // are bars 25 to 33, so bar 33 is the first with output. With gl = 1 the bar that seeds the
      // averages already has one.
      if (b < sl + gl - 2) {
        r.sig_seed = ddv::add<W>(r.sig_seed, m);
      } else {
        if (b == sl + gl - 2) {
          r.sig_seed = ddv::add<W>(r.sig_seed, m);
          r.sig = ddv::div<W>(r.sig_seed, gl_dd);
        } else {
          r.sig = ddv::smooth<W>(r.sig, m, wg);
        }
        store_lanes<W>(out, n, g, ddv::price<W>(m, inv));
        store_lanes<W>(out + n, n, g, ddv::price<W>(r.sig, inv));
        // The difference is taken between the double-doubles, before either is rounded to a price.
        store_lanes<W>(out + 2 * n, n, g, ddv::price<W>(ddv::sub<W>(m, r.sig), inv));
        ready = true;
      }
    }
    if (!ready) {
      for (int k = 0; k < 3; ++k) store_lanes<W>(out + k * n, n, g, nan);
    }
  }
}

// The single-window form of the true-range part of ema_update, converted from ticks to price.
// Values begin on update w + 1.
template <int W>
void atr_update(IndStreamState* st, const int64_t* high, const int64_t* low, const int64_t* close,
                double* out) noexcept {
  const int64_t n = st->nsym;
  const int64_t w = st->p[0];
  const DDV<W> alpha = ddv::splat<W>(dd_quot(1.0, static_cast<double>(w)));
  const DDV<W> beta = ddv::splat<W>(dd_quot(static_cast<double>(w - 1), static_cast<double>(w)));
  const DDV<W> inv = ddv::splat<W>(dd_quot(1.0, static_cast<double>(st->scale)));
  const V<W> nan = bcast<W>(quiet_nan());
  auto* rec = static_cast<AtrGroup<W>*>(st->series);
  for (int64_t g = 0; g < st->nrec; ++g) {
    AtrGroup<W>& a = rec[g];
    const V<W> c = load_ticks<W>(close, n, g);
    if (a.count == 0) {
      a.prev = c;
      a.count = 1;
      store_lanes<W>(out, n, g, nan);
      continue;
    }
    const V<W> tr = true_range<W>(load_ticks<W>(high, n, g), load_ticks<W>(low, n, g), a.prev);
    a.prev = c;
    if (a.count < w) {
      a.seed = a.seed + tr;
      ++a.count;
      store_lanes<W>(out, n, g, nan);
      continue;
    }
    if (a.count == w) {
      a.seed = a.seed + tr;
      a.atr = quot<W>(a.seed, static_cast<double>(w));
    } else {
      a.atr = ddv::add<W>(ddv::mul<W>(beta, a.atr), ddv::mul_d<W>(alpha, tr));
    }
    ++a.count;
    store_lanes<W>(out, n, g, ddv::price<W>(a.atr, inv));
  }
}

// Takes one new bar per series and writes three planes: the averaged index, the plus indicator and
// the minus indicator. The two indicators start on bar w, the index on bar 2w - 1.
template <int W>
void adx_update(IndStreamState* st, const int64_t* high, const int64_t* low, const int64_t* close,
                double* out) noexcept {
  const int64_t n = st->nsym;
  const int64_t w = st->p[0];
  const DDV<W> alpha = ddv::splat<W>(dd_quot(1.0, static_cast<double>(w)));
  const DDV<W> beta = ddv::splat<W>(dd_quot(static_cast<double>(w - 1), static_cast<double>(w)));
  const V<W> zero = bcast<W>(0.0), hundred = bcast<W>(100.0), nan = bcast<W>(quiet_nan());
  const DDV<W> one = ddv::of<W>(bcast<W>(1.0));
  auto* rec = static_cast<AdxGroup<W>*>(st->series);
  for (int64_t g = 0; g < st->nrec; ++g) {
    AdxGroup<W>& a = rec[g];
    const int64_t b = a.count;
    const V<W> h = load_ticks<W>(high, n, g), l = load_ticks<W>(low, n, g), c = load_ticks<W>(close, n, g);
    if (b == 0) {
      a.ph = h, a.pl = l, a.pc = c;
      a.count = 1;
      for (int k = 0; k < 3; ++k) store_lanes<W>(out + k * n, n, g, nan);
      continue;
    }
    const V<W> up = h - a.ph, dn = a.pl - l;
    // Only the larger move counts, and only if positive. A high up by 5 with a low down by 3 gives
    // 5 and 0; equal moves give 0 and 0.
    const V<W> pdm = lane::select(lane::mask_and(lane::gt(up, dn), lane::gt(up, zero)), up, zero);
    const V<W> mdm = lane::select(lane::mask_and(lane::gt(dn, up), lane::gt(dn, zero)), dn, zero);
    const V<W> tr = true_range<W>(h, l, a.pc);
    // The previous bar is replaced only now, after up, dn and tr have all been read from it.
    a.ph = h, a.pl = l, a.pc = c;
    a.count = b + 1;
    if (b < w) {
      a.sm = ddv::add_d<W>(a.sm, mdm);
      a.sp = ddv::add_d<W>(a.sp, pdm);
      a.st = ddv::add_d<W>(a.st, tr);
      for (int k = 0; k < 3; ++k) store_lanes<W>(out + k * n, n, g, nan);
      continue;
    }
    // The old sum shrinks by 1 / w and the new term enters whole. The three sums share this scale,
    // so it cancels in the ratios below.
    a.sm = ddv::add_d<W>(ddv::mul<W>(beta, a.sm), mdm);
    a.sp = ddv::add_d<W>(ddv::mul<W>(beta, a.sp), pdm);
    a.st = ddv::add_d<W>(ddv::mul<W>(beta, a.st), tr);
    const auto st_zero = lane::eq(a.st.hi, zero);
    const V<W> pdi = lane::select(st_zero, zero, ddv::div_recip<W>(ddv::mul_d<W>(a.sp, hundred), a.st).hi);
    const V<W> mdi = lane::select(st_zero, zero, ddv::div_recip<W>(ddv::mul_d<W>(a.sm, hundred), a.st).hi);
    const DDV<W> sum = ddv::add<W>(a.sp, a.sm);
    DDV<W> d = ddv::sub<W>(a.sm, a.sp);
    d = ddv::select<W>(lane::lt(d.hi, zero), ddv::neg<W>(d), d);
    // A lane with no true range or no movement has no meaningful ratio. It divides by 1 instead of
    // 0, and its dx is then left out of the seed or average.
    const auto valid = lane::mask_and(lane::mask_not(st_zero), lane::mask_not(lane::eq(sum.hi, zero)));
    const DDV<W> dx = ddv::div_recip<W>(ddv::mul_d<W>(d, hundred), ddv::select<W>(valid, sum, one));
    V<W> adx = nan;
    // The seed gathers dx over the w bars from w to 2w - 1; for w = 14 these are bars 14 to 27. An
    // invalid bar adds nothing, yet the sum is still multiplied by 1 / w.
    if (b < 2 * w - 1) {
      a.dx_seed = ddv::select<W>(valid, ddv::add<W>(dx, a.dx_seed), a.dx_seed);
    } else if (b == 2 * w - 1) {
      a.dx_seed = ddv::select<W>(valid, ddv::add<W>(dx, a.dx_seed), a.dx_seed);
      a.adx = ddv::mul<W>(a.dx_seed, alpha);
      adx = a.adx.hi;
    } else {
      // An invalid bar leaves the average where it was, so the last value is written again.
      a.adx = ddv::select<W>(valid, ddv::add<W>(ddv::mul<W>(beta, a.adx), ddv::mul<W>(alpha, dx)), a.adx);
      adx = a.adx.hi;
    }
    store_lanes<W>(out, n, g, adx);
    store_lanes<W>(out + n, n, g, pdi);
    store_lanes<W>(out + 2 * n, n, g, mdi);
  }
}

}  // namespace lstream

// Slot 1 of a lane row: the recurrence kinds in groups of W series, the rest as the scalar row.
template <int W>
int32_t lane_stream_new(int32_t kind, int64_t nsym, int64_t scale, const int32_t ip[4], const double rp[4],
                        IndStreamState** out) noexcept {
  // A state built here must be updated by lane_stream_update with the same W, because both the
  // record layout and the number of groups depend on it.
  if (!lstream::lane_kind(kind)) return ind_stream_new(kind, nsym, scale, ip, rp, out);
  auto* st = static_cast<IndStreamState*>(xcalloc(1, sizeof(IndStreamState)));
  if (st == nullptr) return -4;
  st->kind = kind;
  st->nsym = nsym;
  // Rounds up, so that 5 series at W = 4 make 2 groups.
  st->nrec = (nsym + W - 1) / W;
  st->scale = scale;
  for (int k = 0; k < 4; ++k) st->p[k] = ip != nullptr ? ip[k] : 0, st->r[k] = rp != nullptr ? rp[k] : 0.0;
  st->series = lstream::zeroed_records(st->nrec, lstream::group_bytes<W>(kind));
  bool ok = st->series != nullptr;
  if (ok && kind == kKeltner) {
    st->series2 = lstream::zeroed_records(st->nrec, sizeof(lstream::AtrGroup<W>));
    ok = st->series2 != nullptr;
  }
  // On failure the partly built state is released and *out is left as it was.
  if (!ok) {
    ind_stream_free(st);
    return -4;
  }
  *out = st;
  return 0;
}

// Slot 2 of a lane row.
template <int W>
void lane_stream_update(IndStreamState* st, const int64_t* col, const int64_t* high, const int64_t* low,
                        const int64_t* close, const int64_t* volume, const int64_t* x2, int32_t session,
                        double* out) noexcept {
  // kEma, kRsi and kAtr write n values to out; kMacd, kAdx and kKeltner write 3n, one plane after
  // another.
  switch (st->kind) {
    case kEma:
    case kKeltner:
      return lstream::ema_update<W>(st, high, low, close, out);
    case kRsi:
      return lstream::rsi_update<W>(st, close, out);
    case kMacd:
      return lstream::macd_update<W>(st, close, out);
    case kAtr:
      return lstream::atr_update<W>(st, high, low, close, out);
    case kAdx:
      return lstream::adx_update<W>(st, high, low, close, out);
    default:
      return ind_stream_update(st, col, high, low, close, volume, x2, session, out);
  }
}

}  // namespace tn::ind
