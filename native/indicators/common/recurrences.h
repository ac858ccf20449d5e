// The recurrence kinds EMA (2), RSI (7), MACD (8), ATR (10), the directional system (11) and Keltner
// channels (12), written once over a lane group of G symbols and the vector width W (G % W == 0). Per group:
// the thread's largest-|tick| cell is reset, every bar tile is gathered bar-major (lane j of bar k at
// G k + j), the group's state advances bar by bar in G / W vectors, the output planes are copied into the
// rows, and the overflow bound is checked after the group. Per lane the arithmetic is the scalar IEEE
// sequence, so every (G, W) gives the same bits; branches depend only on the bar index.
#pragma once

#include <cstdint>

#include "common/dd_lanes.h"
#include "common/lane_state.h"
#include "common/tile_steps.h"
#include "lane.h"
#include "scalar/common.h"
#include "scalar/support.h"

namespace tn::ind {

namespace rec {

template <int W>
using V = lane::Vec<W>;
using ddv::DDV;

// The tile buffer of one call: `in` double input planes, `outs` output planes, `iplanes` integer planes.
template <int G>
struct Tiles {
  // One allocation holds the input planes followed by the output planes; in and out are views into
  // it. The destructor frees both buffers, and copying is deleted because a second owner would
  // free them again.
  double* buf = nullptr;
  int64_t* ibuf = nullptr;
  double* in[3] = {nullptr, nullptr, nullptr};
  double* out[3] = {nullptr, nullptr, nullptr};
  int32_t tile = 0;
  Tiles() = default;
  Tiles(const Tiles&) = delete;
  Tiles& operator=(const Tiles&) = delete;
  ~Tiles() {
    xfree(buf);
    xfree(ibuf);
  }
  // False (with *job.oom set) when a buffer cannot be allocated.
  bool make(const Job& job, int32_t ins, int32_t outs, int32_t iplanes) noexcept {
    static_assert(G <= 64, "a tile plane holds 64 doubles per bar");
    tile = tile_size();
    buf = ind_tile_buffer(ins + outs);
    if (buf != nullptr && iplanes > 0) ibuf = ind_tile_buffer_i64(iplanes);
    // If only the integer buffer fails, buf is still released by the destructor when the caller
    // returns.
    if (buf == nullptr || (iplanes > 0 && ibuf == nullptr)) {
      raise_flag(job.oom);
      return false;
    }
    const int64_t plane = static_cast<int64_t>(tile) * G;
    // A plane is tile x G doubles. With one input and three outputs, in[0] starts at 0 and the
    // outputs at 1, 2 and 3 planes, so planes never overlap.
    for (int32_t i = 0; i < ins; ++i) in[i] = buf + i * plane;
    for (int32_t o = 0; o < outs; ++o) out[o] = buf + (ins + o) * plane;
    return true;
  }
  // The distance between integer planes, equal to that of the double planes; adx_lanes uses it to
  // cut ibuf into three.
  int64_t iplane() const noexcept { return static_cast<int64_t>(tile) * G; }
};

template <int W>
TN_LANE_INLINE V<W> zero() noexcept {
  return lane::broadcast<W>(0.0);
}
template <int W>
TN_LANE_INLINE V<W> nan_v() noexcept {
  return lane::broadcast<W>(quiet_nan());
}
// Divides in double-double, so an average seeded from a plain sum starts with its low part filled.
template <int W>
TN_LANE_INLINE DDV<W> quot(V<W> a, double b) noexcept {
  return ddv::div<W>(ddv::of<W>(a), ddv::of<W>(lane::broadcast<W>(b)));
}

// Wilder's average of the true range: the seed averages TR of bars 1..w, then A = c1 A + c2 TR.
template <int W>
struct AtrLanes {
  // Holds a usable average only after step has returned true; until then it is the zero from
  // reset.
  DDV<W> a;
  V<W> sum;
  TN_LANE_INLINE void reset() noexcept {
    a = ddv::of<W>(zero<W>());
    sum = zero<W>();
  }
  // Advances to bar t; true when A exists (the same for every lane).
  TN_LANE_INLINE bool step(int64_t t, int64_t w, V<W> v, DDV<W> c1, DDV<W> c2) noexcept {
    // Bar 0 has no previous close, so its v is ignored. Calls must come once per bar in rising t,
    // because the seed is recognised by t alone.
    if (t == 0) return false;
    if (t < w) {
      sum = sum + v;
      return false;
    }
    // With w = 3 the ranges of bars 1, 2 and 3 are summed and the average first exists on bar 3,
    // one bar later than a mean of three closes would.
    if (t == w) {
      sum = sum + v;
      a = quot<W>(sum, static_cast<double>(w));
    } else {
      a = ddv::add<W>(ddv::mul<W>(c1, a), ddv::mul_d<W>(c2, v));
    }
    return true;
  }
};

}  // namespace rec

// Runs the exponential average over symbols [first, end) and writes it to out0 in price units,
// with NaN on the first w - 1 bars. State is carried from tile to tile within a group and starts
// afresh for the next group.
template <int G, int W>
void ema_lanes(const Job& job, int64_t first, int64_t end) noexcept {
  static_assert(G % W == 0, "a group is whole vectors");
  // Each group is handled as C independent vectors, so a state array has one entry per vector, not
  // per symbol.
  constexpr int C = G / W;
  using namespace rec;
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  Tiles<G> tb;
  // When the buffers cannot be had, the rows stay unwritten and job.oom tells the caller.
  if (!tb.make(job, 1, 1, 0)) return;
  const DDV<W> inv = ddv::splat<W>(dd_quot(1.0, static_cast<double>(job.scale)));
  const ddv::Smoothing<W> sm = ddv::splat<W>(dd_smoothing(2.0, static_cast<double>(w + 1)));
  for (int64_t g = first; g < end; g += G) {
    GroupMax gm(job);
    // A failure here ends the whole call, so later groups are not computed either.
    if (!gm.ok()) return;
    const LaneRows<G> row = group_rows<G>(job, g, end);
    V<W> seed[C];
    DDV<W> e[C];
    for (int c = 0; c < C; ++c) seed[c] = zero<W>(), e[c] = ddv::of<W>(zero<W>());
    for (int64_t t0 = 0; t0 < nbar; t0 += tb.tile) {
      // The last tile is cut to the bars that remain: 1000 bars in tiles of 256 give lengths 256,
      // 256, 256 and 232.
      const int32_t len = static_cast<int32_t>(nbar - t0 < tb.tile ? nbar - t0 : tb.tile);
      gather_maxabs<G>(job.x, row, t0, len, tb.in[0], gm);
      int32_t k = 0;
      // A window longer than a tile keeps this loop going in the next one, which is why it tests
      // t0 + k and why seed lives outside the tile loop. Once t0 has reached w it does nothing.
      for (; k < len && t0 + k < w; ++k) {  // the seed bars
        const int64_t t = t0 + k;
        const double* xin = tb.in[0] + static_cast<int64_t>(k) * G;
        double* o = tb.out[0] + static_cast<int64_t>(k) * G;
        for (int c = 0; c < C; ++c) {
          const V<W> x = lane::loadu<W>(xin + c * W);
          V<W> r;
          seed[c] = seed[c] + x;
          // The mean is taken on bar w - 1, the w-th close. With w = 3 and ticks 1, 2, 6 the rows
          // read NaN, NaN and then 3 over the scale.
          if (t < w - 1) {
            r = nan_v<W>();
          } else {
            e[c] = quot<W>(seed[c], static_cast<double>(w));
            r = ddv::price<W>(e[c], inv);
          }
          lane::storeu<W>(o + c * W, r);
        }
      }
      // The steady bars: the C chains side by side, branch-free.
      for (; k < len; ++k) {
        // k carries on from the seed loop, so a tile in which the seed ends is finished here
        // without a gap.
        const double* xin = tb.in[0] + static_cast<int64_t>(k) * G;
        double* o = tb.out[0] + static_cast<int64_t>(k) * G;
#pragma GCC unroll 16
        for (int c = 0; c < C; ++c) {
          e[c] = ddv::smooth<W>(e[c], ddv::of<W>(lane::loadu<W>(xin + c * W)), sm);
          lane::storeu<W>(o + c * W, ddv::price<W>(e[c], inv));
        }
      }
      lane_scatter<G>(tb.out[0], job.out0, row, t0, len);
    }
    // Runs after the last tile, since the kept state must include the series' final bar. Short
    // series that never filled the window keep the zero average.
    for (int c = 0; c < C; ++c) keep_lane_state<W>(job, g, end, c, {e[c]});
    gm.finish();
  }
}

// Turns closes into an index from 0 to 100 in out0. The averages of gains and losses are seeded
// from the changes of bars 1 to w and smoothed after that; bars 0 to w - 1 are NaN. The ratio has
// no units, so the price scale is not applied.
template <int G, int W>
void rsi_lanes(const Job& job, int64_t first, int64_t end) noexcept {
  static_assert(G % W == 0, "a group is whole vectors");
  constexpr int C = G / W;
  using namespace rec;
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  Tiles<G> tb;
  if (!tb.make(job, 1, 1, 0)) return;
  const DDV<W> A = ddv::splat<W>(dd_quot(static_cast<double>(w - 1), static_cast<double>(w)));
  const DDV<W> B = ddv::splat<W>(dd_quot(1.0, static_cast<double>(w)));
  const V<W> hundred = lane::broadcast<W>(100.0);
  for (int64_t g = first; g < end; g += G) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const LaneRows<G> row = group_rows<G>(job, g, end);
    V<W> prev[C], sg[C], sl[C];
    DDV<W> Gs[C], Ls[C];
    for (int c = 0; c < C; ++c) {
      // The first real close replaces this zero on bar 0 before any change is measured, so it
      // never counts as a price.
      prev[c] = sg[c] = sl[c] = zero<W>();
      Gs[c] = Ls[c] = ddv::of<W>(zero<W>());
    }
    for (int64_t t0 = 0; t0 < nbar; t0 += tb.tile) {
      const int32_t len = static_cast<int32_t>(nbar - t0 < tb.tile ? nbar - t0 : tb.tile);
      gather_maxabs<G>(job.x, row, t0, len, tb.in[0], gm);
      for (int32_t k = 0; k < len; ++k) {
        const int64_t t = t0 + k;
        const double* xin = tb.in[0] + static_cast<int64_t>(k) * G;
        double* o = tb.out[0] + static_cast<int64_t>(k) * G;
        for (int c = 0; c < C; ++c) {
          const V<W> x = lane::loadu<W>(xin + c * W);
          V<W> r = nan_v<W>();
          if (t == 0) {
            prev[c] = x;
          } else {
            const V<W> d = x - prev[c];
            prev[c] = x;
            const V<W> nd = -d;
            const V<W> gain = lane::select(lane::gt(d, zero<W>()), d, zero<W>());
            const V<W> loss = lane::select(lane::gt(nd, zero<W>()), nd, zero<W>());
            // Bar w passes both this test and the next: its change must enter the sums before they
            // are divided. With w = 2 and changes +3 and -1, bar 2 averages to 1.5 and 0.5, which
            // gives 75.
            if (t <= w) {
              sg[c] = sg[c] + gain;
              sl[c] = sl[c] + loss;
            }
            if (t >= w) {
              if (t == w) {
                Gs[c] = quot<W>(sg[c], static_cast<double>(w));
                Ls[c] = quot<W>(sl[c], static_cast<double>(w));
              } else {
                Gs[c] = ddv::add<W>(ddv::mul<W>(A, Gs[c]), ddv::mul_d<W>(B, gain));
                Ls[c] = ddv::add<W>(ddv::mul<W>(A, Ls[c]), ddv::mul_d<W>(B, loss));
              }
              // 100 G / (G + L) equals the usual 100 - 100 / (1 + G / L) but needs no division by
              // L, so a series that only rises gives 100 without a special case.
              const DDV<W> num = ddv::mul_d<W>(Gs[c], hundred);
              const DDV<W> den = ddv::add<W>(Gs[c], Ls[c]);
              const V<W> q = ddv::div_recip<W>(num, den).hi;
              // Both averages are 0 when no price has moved. The quotient is then NaN, and 0 is
              // written in its place.
              r = lane::select(lane::eq(den.hi, zero<W>()), zero<W>(), q);
            }
          }
          lane::storeu<W>(o + c * W, r);
        }
      }
      lane_scatter<G>(tb.out[0], job.out0, row, t0, len);
    }
    for (int c = 0; c < C; ++c) keep_lane_state<W>(job, g, end, c, {Gs[c], Ls[c]});
    gm.finish();
  }
}

// Writes the line, the signal and the histogram to out0, out1 and out2. Three recurrences are
// chained: the fast and slow averages of the close, then the signal average over their difference.
template <int G, int W>
void macd_lanes(const Job& job, int64_t first, int64_t end) noexcept {
  static_assert(G % W == 0, "a group is whole vectors");
  constexpr int C = G / W;
  using namespace rec;
  const int64_t nbar = job.nbar;
  Tiles<G> tb;
  if (!tb.make(job, 1, 3, 0)) return;
  const DDV<W> inv = ddv::splat<W>(dd_quot(1.0, static_cast<double>(job.scale)));
  // The smaller of the two windows is the fast one, whichever way round the job names them.
  const int64_t f = job.w < job.p1 ? job.w : job.p1;
  const int64_t sl = job.w < job.p1 ? job.p1 : job.w;
  const int64_t gl = job.p2;
  auto weights = [](int64_t n) { return ddv::splat<W>(dd_smoothing(2.0, static_cast<double>(n + 1))); };
  const ddv::Smoothing<W> wf = weights(f), ws = weights(sl), wg = weights(gl);
  const DDV<W> gl_dd = ddv::of<W>(lane::broadcast<W>(static_cast<double>(gl)));
  for (int64_t q = first; q < end; q += G) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const LaneRows<G> row = group_rows<G>(job, q, end);
    V<W> slow_seed[C], fast_seed[C];
    DDV<W> S[C], F[C], sig_seed[C], Gs[C];
    for (int c = 0; c < C; ++c) {
      slow_seed[c] = fast_seed[c] = zero<W>();
      S[c] = F[c] = sig_seed[c] = Gs[c] = ddv::of<W>(zero<W>());
    }
    for (int64_t t0 = 0; t0 < nbar; t0 += tb.tile) {
      const int32_t len = static_cast<int32_t>(nbar - t0 < tb.tile ? nbar - t0 : tb.tile);
      gather_maxabs<G>(job.x, row, t0, len, tb.in[0], gm);
      for (int32_t k = 0; k < len; ++k) {
        const int64_t j = t0 + k;
        const int64_t at = static_cast<int64_t>(k) * G;
        for (int c = 0; c < C; ++c) {
          const V<W> x = lane::loadu<W>(tb.in[0] + at + c * W);
          if (j < sl - 1) {
            slow_seed[c] = slow_seed[c] + x;
            // Leaves out the first sl - f closes so that both averages begin on bar sl - 1. With f
            // = 2 and sl = 4, fast_seed takes bar 2 here and bar 3 in the branch below.
            if (j >= sl - f) fast_seed[c] = fast_seed[c] + x;
          } else if (j == sl - 1) {
            slow_seed[c] = slow_seed[c] + x;
            fast_seed[c] = fast_seed[c] + x;
            S[c] = quot<W>(slow_seed[c], static_cast<double>(sl));
            F[c] = quot<W>(fast_seed[c], static_cast<double>(f));
          } else {
            S[c] = ddv::smooth<W>(S[c], ddv::of<W>(x), ws);
            F[c] = ddv::smooth<W>(F[c], ddv::of<W>(x), wf);
          }
          V<W> r0 = nan_v<W>(), r1 = r0, r2 = r0;
          if (j >= sl - 1) {
            const DDV<W> M = ddv::sub<W>(F[c], S[c]);
            bool ready = true;
            // With sl = 4 and gl = 3 the line exists from bar 3, its values on bars 3, 4 and 5
            // seed the signal, and bar 5 is the first with output. The line is held back as NaN
            // until then, so the three rows start together.
            if (j < sl + gl - 2) {
              sig_seed[c] = ddv::add<W>(sig_seed[c], M);
              ready = false;
            } else if (j == sl + gl - 2) {
              sig_seed[c] = ddv::add<W>(sig_seed[c], M);
              Gs[c] = ddv::div<W>(sig_seed[c], gl_dd);
            } else {
              Gs[c] = ddv::smooth<W>(Gs[c], M, wg);
            }
            if (ready) {
              // The histogram is formed in double-double and rounded once; subtracting the rounded
              // r1 from r0 could give other bits.
              const DDV<W> H = ddv::sub<W>(M, Gs[c]);
              r0 = ddv::price<W>(M, inv);
              r1 = ddv::price<W>(Gs[c], inv);
              r2 = ddv::price<W>(H, inv);
            }
          }
          lane::storeu<W>(tb.out[0] + at + c * W, r0);
          lane::storeu<W>(tb.out[1] + at + c * W, r1);
          lane::storeu<W>(tb.out[2] + at + c * W, r2);
        }
      }
      lane_scatter<G>(tb.out[0], job.out0, row, t0, len);
      lane_scatter<G>(tb.out[1], job.out1, row, t0, len);
      lane_scatter<G>(tb.out[2], job.out2, row, t0, len);
    }
    // sig_seed is not kept, as it is not read once the signal exists.
    for (int c = 0; c < C; ++c) keep_lane_state<W>(job, q, end, c, {S[c], F[c], Gs[c]});
    gm.finish();
  }
}

// Writes Wilder's average true range to out0 in price units. The ranges are worked out a tile at a
// time by tr_step, and AtrLanes turns them into the average; bars 0 to w - 1 are NaN.
template <int G, int W>
void atr_lanes(const Job& job, int64_t first, int64_t end) noexcept {
  static_assert(G % W == 0, "a group is whole vectors");
  constexpr int C = G / W;
  using namespace rec;
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  Tiles<G> tb;
  if (!tb.make(job, 1, 1, 1)) return;
  const DDV<W> inv = ddv::splat<W>(dd_quot(1.0, static_cast<double>(job.scale)));
  const DDV<W> c1 = ddv::splat<W>(dd_quot(static_cast<double>(w - 1), static_cast<double>(w)));
  const DDV<W> c2 = ddv::splat<W>(dd_quot(1.0, static_cast<double>(w)));
  for (int64_t g = first; g < end; g += G) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const LaneRows<G> row = group_rows<G>(job, g, end);
    AtrLanes<W> st[C];
    for (int c = 0; c < C; ++c) st[c].reset();
    for (int64_t t0 = 0; t0 < nbar; t0 += tb.tile) {
      const int32_t len = static_cast<int32_t>(nbar - t0 < tb.tile ? nbar - t0 : tb.tile);
      // No gm is passed: this step raises the thread's largest-|tick| cell itself. It must
      // therefore run between the creation of gm and gm.finish().
      tr_step<G>(job.high, job.low, job.x, row, t0, len, tb.in[0], tb.ibuf);
      for (int32_t k = 0; k < len; ++k) {
        const int64_t t = t0 + k;
        const int64_t at = static_cast<int64_t>(k) * G;
        for (int c = 0; c < C; ++c) {
          const V<W> tr = lane::loadu<W>(tb.in[0] + at + c * W);
          // step changes the state first and the price is read from it after, so it has to be
          // called exactly once for each bar and vector.
          const V<W> r = st[c].step(t, w, tr, c1, c2) ? ddv::price<W>(st[c].a, inv) : nan_v<W>();
          lane::storeu<W>(tb.out[0] + at + c * W, r);
        }
      }
      lane_scatter<G>(tb.out[0], job.out0, row, t0, len);
    }
    for (int c = 0; c < C; ++c) keep_lane_state<W>(job, g, end, c, {st[c].a});
    gm.finish();
  }
}

// Writes the averaged directional index to out0 and the plus and minus indicators to out1 and
// out2. Indicators start on bar w and the index on bar 2w - 1.
template <int G, int W>
void adx_lanes(const Job& job, int64_t first, int64_t end) noexcept {
  static_assert(G % W == 0, "a group is whole vectors");
  constexpr int C = G / W;
  using namespace rec;
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  // Null outputs switch off the divisions they would need. The three decayed sums advance in any
  // case, since both results are built on them. With out0 null, X stays zero and is kept as such
  // in the lane state.
  const bool want_di = job.out1 != nullptr || job.out2 != nullptr;
  const bool want_adx = job.out0 != nullptr;
  Tiles<G> tb;
  if (!tb.make(job, 3, 3, 3)) return;
  const DDV<W> c1 = ddv::splat<W>(dd_quot(static_cast<double>(w - 1), static_cast<double>(w)));
  const DDV<W> c2 = ddv::splat<W>(dd_quot(1.0, static_cast<double>(w)));
  const V<W> hundred = lane::broadcast<W>(100.0);
  const DDV<W> one = ddv::of<W>(lane::broadcast<W>(1.0));
  for (int64_t g = first; g < end; g += G) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const LaneRows<G> row = group_rows<G>(job, g, end);
    DDV<W> sp[C], sm[C], st[C], sdx[C], X[C];
    for (int c = 0; c < C; ++c) sp[c] = sm[c] = st[c] = sdx[c] = X[c] = ddv::of<W>(zero<W>());
    for (int64_t t0 = 0; t0 < nbar; t0 += tb.tile) {
      const int32_t len = static_cast<int32_t>(nbar - t0 < tb.tile ? nbar - t0 : tb.tile);
      const int64_t ip = tb.iplane();
      // Fills the three input planes read below as vp, vm and vt, for plus movement, minus
      // movement and true range.
      adx_step<G>(job.high, job.low, job.x, row, t0, len, tb.in[0], tb.in[1], tb.in[2], tb.ibuf, tb.ibuf + ip,
                  tb.ibuf + 2 * ip);
      for (int32_t k = 0; k < len; ++k) {
        const int64_t t = t0 + k;
        const int64_t at = static_cast<int64_t>(k) * G;
        for (int c = 0; c < C; ++c) {
          const int64_t o = at + c * W;
          const V<W> vp = lane::loadu<W>(tb.in[0] + o);
          const V<W> vm = lane::loadu<W>(tb.in[1] + o);
          const V<W> vt = lane::loadu<W>(tb.in[2] + o);
          V<W> adx = nan_v<W>(), pdi = adx, mdi = adx;
          // Bar 0 has no predecessor, so its inputs are passed over and it writes NaN. Bars 1 to w
          // - 1 are added without decay.
          if (t >= 1 && t < w) {
            sp[c] = ddv::add_d<W>(sp[c], vp);
            sm[c] = ddv::add_d<W>(sm[c], vm);
            st[c] = ddv::add_d<W>(st[c], vt);
          } else if (t >= w) {
            // From bar w the old sum is multiplied by (w - 1) / w before the new term is added
            // whole. With w = 4, a sum of 8 and a new term of 3 give 6 + 3 = 9.
            sp[c] = ddv::add_d<W>(ddv::mul<W>(c1, sp[c]), vp);
            sm[c] = ddv::add_d<W>(ddv::mul<W>(c1, sm[c]), vm);
            st[c] = ddv::add_d<W>(ddv::mul<W>(c1, st[c]), vt);
            if (want_di) {
              // A true-range sum of 0 means the prices have stood still; both indicators are then
              // 0, where the division would give NaN.
              const auto flat = lane::eq(st[c].hi, zero<W>());
              pdi = lane::select(flat, zero<W>(), ddv::div_recip<W>(ddv::mul_d<W>(sp[c], hundred), st[c]).hi);
              mdi = lane::select(flat, zero<W>(), ddv::div_recip<W>(ddv::mul_d<W>(sm[c], hundred), st[c]).hi);
            }
            if (want_adx) {
              const DDV<W> d = ddv::add<W>(sp[c], sm[c]);
              // The index also needs some directional movement: bars with a range but no net
              // direction leave d at 0. Such lanes divide by one, and the selects below discard
              // their dx.
              const auto valid = lane::mask_and(lane::ne(st[c].hi, zero<W>()), lane::ne(d.hi, zero<W>()));
              DDV<W> e = ddv::sub<W>(sm[c], sp[c]);
              // Takes the absolute value by the sign of the high part, negating both parts
              // together.
              e = ddv::select<W>(lane::lt(e.hi, zero<W>()), ddv::neg<W>(e), e);
              const DDV<W> dx = ddv::div_recip<W>(ddv::mul_d<W>(e, hundred), ddv::select<W>(valid, d, one));
              if (t <= 2 * w - 1) {
                // Collects dx on the w bars from w to 2w - 1. For w = 14 bar 27 turns the sum into
                // the first average; an invalid bar counts as 0 in it.
                sdx[c] = ddv::select<W>(valid, ddv::add<W>(sdx[c], dx), sdx[c]);
                if (t == 2 * w - 1) {
                  X[c] = ddv::mul<W>(sdx[c], c2);
                  adx = X[c].hi;
                }
              } else {
                // An invalid bar does not pull the average towards 0: X is carried over and the
                // same value is written again.
                X[c] = ddv::select<W>(valid, ddv::add<W>(ddv::mul<W>(c1, X[c]), ddv::mul<W>(c2, dx)), X[c]);
                adx = X[c].hi;
              }
            }
          }
          lane::storeu<W>(tb.out[0] + o, adx);
          lane::storeu<W>(tb.out[1] + o, pdi);
          lane::storeu<W>(tb.out[2] + o, mdi);
        }
      }
      lane_scatter<G>(tb.out[0], job.out0, row, t0, len);
      lane_scatter<G>(tb.out[1], job.out1, row, t0, len);
      lane_scatter<G>(tb.out[2], job.out2, row, t0, len);
    }
    // sdx is left out because no bar after 2w - 1 reads it.
    for (int c = 0; c < C; ++c) keep_lane_state<W>(job, g, end, c, {sp[c], sm[c], st[c], X[c]});
    gm.finish();
  }
}

// Writes an average of the close to out1 and bands of job.d0 true-range averages above and below
// it to out0 and out2. The two averages have their own windows and run independently.
template <int G, int W>
void keltner_lanes(const Job& job, int64_t first, int64_t end) noexcept {
  static_assert(G % W == 0, "a group is whole vectors");
  constexpr int C = G / W;
  using namespace rec;
  const int64_t nbar = job.nbar;
  const int64_t w1 = job.w;
  const int64_t w2 = job.p1;
  Tiles<G> tb;
  if (!tb.make(job, 2, 3, 1)) return;
  const V<W> m = lane::broadcast<W>(job.d0);
  const DDV<W> inv = ddv::splat<W>(dd_quot(1.0, static_cast<double>(job.scale)));
  const ddv::Smoothing<W> sm = ddv::splat<W>(dd_smoothing(2.0, static_cast<double>(w1 + 1)));
  const DDV<W> c1 = ddv::splat<W>(dd_quot(static_cast<double>(w2 - 1), static_cast<double>(w2)));
  const DDV<W> c2 = ddv::splat<W>(dd_quot(1.0, static_cast<double>(w2)));
  for (int64_t g = first; g < end; g += G) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const LaneRows<G> row = group_rows<G>(job, g, end);
    AtrLanes<W> atr[C];
    V<W> sum[C];
    DDV<W> E[C];
    for (int c = 0; c < C; ++c) atr[c].reset(), sum[c] = zero<W>(), E[c] = ddv::of<W>(zero<W>());
    for (int64_t t0 = 0; t0 < nbar; t0 += tb.tile) {
      const int32_t len = static_cast<int32_t>(nbar - t0 < tb.tile ? nbar - t0 : tb.tile);
      // The true-range step raises the cell by |high|, |low| and |close|; the close gather adds nothing new.
      tr_step<G>(job.high, job.low, job.x, row, t0, len, tb.in[1], tb.ibuf);
      gather_maxabs<G>(job.x, row, t0, len, tb.in[0], gm);
      for (int32_t k = 0; k < len; ++k) {
        const int64_t t = t0 + k;
        const int64_t at = static_cast<int64_t>(k) * G;
        for (int c = 0; c < C; ++c) {
          const int64_t o = at + c * W;
          const V<W> cl = lane::loadu<W>(tb.in[0] + o);
          // Until bar w1 - 1 the closes are only summed; the mean taken there is the starting
          // point of the smoothing.
          if (t < w1 - 1) {
            sum[c] = sum[c] + cl;
          } else if (t == w1 - 1) {
            sum[c] = sum[c] + cl;
            E[c] = quot<W>(sum[c], static_cast<double>(w1));
          } else {
            E[c] = ddv::smooth<W>(E[c], ddv::of<W>(cl), sm);
          }
          // Called on every bar, even while the average of the close is still being seeded;
          // skipping one would lose its range from the sum or miss the bar t == w2.
          const bool have_atr = atr[c].step(t, w2, lane::loadu<W>(tb.in[1] + o), c1, c2);
          V<W> up = nan_v<W>(), mid = up, lo = up;
          // The rows start on bar max(w1 - 1, w2). Windows 20 and 10 start on bar 19; windows 5
          // and 10 start on bar 10, as the true range needs one bar more.
          if (t >= w1 - 1 && have_atr) {
            // The band is added in ticks at double-double precision, and the division by the scale
            // comes last. For an average of 1000, a range of 20 and a factor of 2 the tick values
            // are 1040, 1000 and 960.
            const DDV<W> M = ddv::mul_d<W>(atr[c].a, m);
            up = lane::canon_nan(ddv::price<W>(ddv::add<W>(E[c], M), inv));
            mid = lane::canon_nan(ddv::price<W>(E[c], inv));
            lo = lane::canon_nan(ddv::price<W>(ddv::sub<W>(E[c], M), inv));
          }
          lane::storeu<W>(tb.out[0] + o, up);
          lane::storeu<W>(tb.out[1] + o, mid);
          lane::storeu<W>(tb.out[2] + o, lo);
        }
      }
      lane_scatter<G>(tb.out[0], job.out0, row, t0, len);
      lane_scatter<G>(tb.out[1], job.out1, row, t0, len);
      lane_scatter<G>(tb.out[2], job.out2, row, t0, len);
    }
    for (int c = 0; c < C; ++c) keep_lane_state<W>(job, g, end, c, {E[c], atr[c].a});
    gm.finish();
  }
}

}  // namespace tn::ind
