// The chain tops of the three ALO kernels (price, nine values, implied volatility), over the lane type:
// double for one option, lane::V4 for four options in lock step.
#pragma once

#include <cstdint>

#include "nan.h"
#include "records.h"
#include "stages.h"

namespace tn::alo {

template <class V>
using Mk = L::MaskOf<V>;

// AloOption (one lane) / AloLanes (four lanes): the inputs of the option at each lane's position.
template <class V>
struct OptionLanes {
  V S, K, T, r, q, sigma, price, start;
  Mk<V> call;
  int64_t row[4];
};

template <class V>
TN_LANE_INLINE OptionLanes<V> alo_load_lanes(const AloArgs& a, int64_t p) noexcept {
  constexpr int kL = L::lanes_of<V>;
  OptionLanes<V> o;
  for (int l = 0; l < kL; ++l) {
    const int64_t row = a.index != nullptr ? a.index[p + l] : p + l;
    o.row[l] = row;
    L::set(o.S, l, a.S[row]);
    L::set(o.K, l, a.K[row]);
    L::set(o.T, l, a.T[row]);
    L::set(o.r, l, a.r[row]);
    L::set(o.q, l, a.q[row]);
    L::set(o.sigma, l, a.sigma != nullptr ? a.sigma[row] : 0.0);
    L::set(o.price, l, a.target != nullptr ? a.target[row] : 0.0);
    L::set(o.start, l, a.start != nullptr ? a.start[row] : 0.0);
    L::set(o.call, l, a.is_call[row] != 0 ? int64_t{-1} : int64_t{0});
  }
  return o;
}

template <class V>
TN_LANE_INLINE Mk<V> finite_positive(V x) noexcept {
  return L::mask_and(L::gt(x, bc<V>(0.0)), L::lt(x, bc<V>(__builtin_inf())));
}
template <class V>
TN_LANE_INLINE Mk<V> finite(V x) noexcept {
  return L::eq(x - x, bc<V>(0.0));
}

// Lanes whose inputs can be priced: S, K finite and > 0, T finite and ≥ 0, r and q finite, and (when
// with_sigma) σ finite and > 0. The others carry placeholder inputs and get NaN in every output.
template <class V>
TN_LANE_INLINE Mk<V> alo_valid_lanes(OptionLanes<V>& o, bool with_sigma) noexcept {
  Mk<V> ok = L::mask_and(finite_positive(o.S), finite_positive(o.K));
  ok = L::mask_and(ok, L::mask_and(finite(o.T), L::ge(o.T, bc<V>(0.0))));
  ok = L::mask_and(ok, L::mask_and(finite(o.r), finite(o.q)));
  if (with_sigma) ok = L::mask_and(ok, finite_positive(o.sigma));
  o.S = L::select(ok, o.S, bc<V>(100.0));
  o.K = L::select(ok, o.K, bc<V>(100.0));
  o.T = L::select(ok, o.T, bc<V>(1.0));
  o.r = L::select(ok, o.r, bc<V>(0.05));
  o.q = L::select(ok, o.q, bc<V>(0.0));
  o.sigma = L::select(ok, o.sigma, bc<V>(0.2));
  return ok;
}

template <class V>
TN_LANE_INLINE V nan_unless(Mk<V> ok, V x) noexcept {
  return L::canon_nan(L::select(ok, x, bc<V>(quiet_nan())));
}

// ---- slot 5: price ----------------------------------------------------------------------------------

// The put-equivalent record of the lanes: a call enters with S and K exchanged and r and q exchanged.
template <class V>
TN_LANE_INLINE PutRec<V> alo_put_rec(const OptionLanes<V>& o) noexcept {
  PutRec<V> rec;
  rec.S = L::select(o.call, o.K, o.S);
  rec.K = L::select(o.call, o.S, o.K);
  rec.r = L::select(o.call, o.q, o.r);
  rec.q = L::select(o.call, o.r, o.q);
  rec.sigma = o.sigma;
  rec.T = o.T;
  put_setup(rec);
  return rec;
}

template <class V>
inline V alo_price_lanes(const OptionLanes<V>& o, int32_t g) noexcept {
  const AloNodeView& ns = alo_tables()->view[g];
  const AloGroupParams& row = alo_group_params[g];
  const PutRec<V> rec = alo_put_rec(o);
  V buf[kMaxNodes];
  for (auto& b : buf) b = bc<V>(0.0);
  alo_boundary_stage(ns, row, rec, buf, L::broadcast_mask<L::lanes_of<V>>(false),
                     L::broadcast_mask<L::lanes_of<V>>(true));
  return alo_price_stage(ns, rec, buf);
}

// The price with a boundary shared by every option of the same put-equivalent K, T, r, q and σ (the stage
// reads nothing else, so the stored boundary holds the bits each option would solve for itself): `solve`
// runs the stage and stores each lane's result in its slot of `store`, else the lanes read their slots.
template <class V>
inline V alo_price_lanes_shared(const OptionLanes<V>& o, int32_t g, double* store, const int64_t* slot_of,
                                bool solve) noexcept {
  constexpr int kL = L::lanes_of<V>;
  const AloNodeView& ns = alo_tables()->view[g];
  const AloGroupParams& row = alo_group_params[g];
  const PutRec<V> rec = alo_put_rec(o);
  V buf[kMaxNodes];
  for (auto& b : buf) b = bc<V>(0.0);
  if (solve) {
    alo_boundary_stage(ns, row, rec, buf, L::broadcast_mask<kL>(false), L::broadcast_mask<kL>(true));
    for (int l = 0; l < kL; ++l) {
      double* h = store + slot_of[o.row[l]] * kAloPriceBoundaryStride;
      for (int i = 0; i <= ns.N; ++i) h[i] = L::get(buf[i], l);
    }
  } else {
    for (int l = 0; l < kL; ++l) {
      const double* h = store + slot_of[o.row[l]] * kAloPriceBoundaryStride;
      for (int i = 0; i <= ns.N; ++i) L::set(buf[i], l, h[i]);
    }
  }
  return alo_price_stage(ns, rec, buf);
}

// ---- slot 4: price and eight sensitivities -------------------------------------------------------------

// Seeds one put-equivalent input: value `v`, coefficient 1 in component `c` when `seed` (0: none).
template <class J, class V>
TN_LANE_INLINE J seeded(V v, int c_put, int c_call, Mk<V> call) noexcept {
  J j = constant<J>(v);
  if (c_put > 0) j.c[c_put] = L::select(call, j.c[c_put], bc<V>(1.0));
  if (c_call > 0) j.c[c_call] = L::select(call, bc<V>(1.0), j.c[c_call]);
  return j;
}

// The nine values (price, ∂S, ∂²S, ∂σ, ∂²σ, ∂³σ, ∂T, ∂r, ∂q) of every lane at volatility sigma. scratch holds
// the boundary (warm lanes bring it in); lanes outside `enable` give undefined values.
template <class V>
inline void alo_greeks_solve(const OptionLanes<V>& o, int32_t g, V sigma, BoundaryJet<V>* scratch, Mk<V> warm,
                             Mk<V> enable, V out[9], bool solve = true) noexcept {
  using GJ = GreekJet<V>;
  using BJ = BoundaryJet<V>;
  const AloNodeView& ns = alo_tables()->view[g];
  const AloGroupParams& row = alo_group_params[g];
  const Mk<V> call = o.call;
  const Mk<V> none = L::broadcast_mask<L::lanes_of<V>>(false);

  // GreekJet components: 1 S, 3 σ, 6 T, 7 r, 8 q. A call's put equivalent has S' = K, K' = S, r' = q, q' = r.
  PutRec<GJ> gp;
  gp.S = seeded<GJ>(L::select(call, o.K, o.S), 1, 0, call);
  gp.K = seeded<GJ>(L::select(call, o.S, o.K), 0, 1, call);
  gp.r = seeded<GJ>(L::select(call, o.q, o.r), 7, 8, call);
  gp.q = seeded<GJ>(L::select(call, o.r, o.q), 8, 7, call);
  gp.sigma = seeded<GJ>(sigma, 3, 3, none);
  gp.T = seeded<GJ>(o.T, 6, 6, none);
  put_setup(gp);
  // BoundaryJet components: 1 σ, 4 T, 5 r, 6 q.
  PutRec<BJ> bp;
  bp.S = constant<BJ>(val(gp.S));
  bp.K = constant<BJ>(val(gp.K));
  bp.r = seeded<BJ>(val(gp.r), 5, 6, call);
  bp.q = seeded<BJ>(val(gp.q), 6, 5, call);
  bp.sigma = seeded<BJ>(sigma, 1, 1, none);
  bp.T = seeded<BJ>(o.T, 4, 4, none);
  put_setup(bp);

  // Without `solve`, scratch already holds the converged boundary.
  if (solve) alo_boundary_stage(ns, row, bp, scratch, warm, enable);

  GJ H[kMaxNodes];
  for (int j = 0; j <= ns.N; ++j) {
    const BJ& b = scratch[j];
    GJ& h = H[j];
    h.c[0] = b.c[0];
    h.c[1] = bc<V>(0.0);
    h.c[2] = bc<V>(0.0);
    for (int c = 1; c < 7; ++c) h.c[c + 2] = b.c[c];
  }
  const GJ v = alo_price_stage(ns, gp, H);
  out[0] = v.c[0];
  out[1] = v.c[1];
  out[2] = bc<V>(2.0) * v.c[2];
  out[3] = v.c[3];
  out[4] = bc<V>(2.0) * v.c[4];
  out[5] = bc<V>(6.0) * v.c[5];
  out[6] = v.c[6];
  out[7] = v.c[7];
  out[8] = v.c[8];
}

// ---- slot 4, bumped rows of the named Greeks: only what their differences read ---------------------

// Seeds a put-equivalent input on a jet, or passes the value through on the plain lane type.
template <class N, class V>
TN_LANE_INLINE N seed_or_value(V v, int c_put, int c_call, Mk<V> call) noexcept {
  if constexpr (LaneValue<N>) {
    return v;
  } else {
    return seeded<N>(v, c_put, c_call, call);
  }
}

// The slots of AloArgs::row_boundary, for the time and rate rows.
template <class V>
struct AloRowBoundary {
  double* store = nullptr;
  const int64_t* slot_of = nullptr;
  int32_t mode = 0;  // 1: store after solving; 2: read instead of solving
};

// The nine-value slots that the jets GJ (price stage) and BJ (boundary) carry, at smaller jets than
// alo_greeks_solve: the components of S (order 2), σ, r and q in GJ and of σ, r and q in BJ (0: not
// carried). The boundary does not depend on S, so the spot slots need no boundary derivative at all.
// Slots not carried are NaN. Lanes outside `enable` give undefined values.
// Lanes in `warm` start the boundary's value parts from `warm_h` (nodes 0..N) and take one Newton step, with
// no plain sweeps: warm_h is the base row's boundary moved by its first derivatives, off by the square of a
// small bump, and the step squares that error again and solves the derivative parts at the new value. The
// other lanes solve from scratch. With `given`, warm_h is the boundary itself (BJ plain) and nothing is
// solved. With `shared` (time and rate rows), the solved boundary is stored in, or read from, the row's
// slot.
template <class V, class GJ, class BJ, int gS, int gSig, int gR, int gQ, int bSig, int bR, int bQ>
inline void alo_greeks_partial(const OptionLanes<V>& o, int32_t g, Mk<V> enable, Mk<V> warm, const V* warm_h,
                               bool given, V out[9], const AloRowBoundary<V>& shared = {}) noexcept {
  const AloNodeView& ns = alo_tables()->view[g];
  const AloGroupParams& row = alo_group_params[g];
  const Mk<V> call = o.call;
  const Mk<V> none = L::broadcast_mask<L::lanes_of<V>>(false);
  const V pS = L::select(call, o.K, o.S), pK = L::select(call, o.S, o.K);
  const V pr = L::select(call, o.q, o.r), pq = L::select(call, o.r, o.q);

  PutRec<BJ> bp;
  bp.S = constant<BJ>(pS);
  bp.K = constant<BJ>(pK);
  bp.r = seed_or_value<BJ>(pr, bR, bQ, call);
  bp.q = seed_or_value<BJ>(pq, bQ, bR, call);
  bp.sigma = seed_or_value<BJ>(o.sigma, bSig, bSig, none);
  bp.T = constant<BJ>(o.T);
  put_setup(bp);
  BJ buf[kMaxNodes];
  for (auto& b : buf) b = constant<BJ>(bc<V>(0.0));
  for (int j = 0; j <= ns.N; ++j) comp(buf[j], 0) = L::select(warm, warm_h[j], bc<V>(0.0));
  constexpr int kL = L::lanes_of<V>;
  constexpr int kC = kComponents<BJ>;
  if (!given && shared.mode == 2) {
    for (int l = 0; l < kL; ++l) {
      const double* b = shared.store + shared.slot_of[o.row[l]] * kAloRowBoundaryStride;
      for (int c = 0; c < kC; ++c)
        for (int j = 0; j <= ns.N; ++j) L::set(comp(buf[j], c), l, b[33 * c + j]);
    }
  } else if (!given) {
    // Each lane's schedule follows from its own warm flag alone, so a lane does not depend on its neighbours.
    const Mk<V> cold = L::mask_andnot(enable, warm);
    BJ solved[kMaxNodes];
    if (L::any(cold)) {
      for (int j = 0; j <= ns.N; ++j) solved[j] = buf[j];
      alo_boundary_stage(ns, row, bp, solved, none, cold);
    }
    if (L::any(L::mask_and(enable, warm))) {
      AloGroupParams step = row;
      step.fp_max_iter = 0;
      step.newton_max_iter = 1;
      alo_boundary_stage(ns, step, bp, buf, warm, L::mask_and(enable, warm));
    }
    if (L::any(cold))
      for (int j = 0; j <= ns.N; ++j) buf[j] = nsel(cold, solved[j], buf[j]);
    if (shared.mode == 1)
      for (int l = 0; l < kL; ++l) {
        const int64_t slot = shared.slot_of[o.row[l]];
        if (slot < 0) continue;
        double* b = shared.store + slot * kAloRowBoundaryStride;
        for (int c = 0; c < kC; ++c)
          for (int j = 0; j <= ns.N; ++j) b[33 * c + j] = L::get(comp(buf[j], c), l);
      }
  }

  PutRec<GJ> gp;
  gp.S = seed_or_value<GJ>(pS, gS, 0, call);
  gp.K = seed_or_value<GJ>(pK, 0, gS, call);
  gp.r = seed_or_value<GJ>(pr, gR, gQ, call);
  gp.q = seed_or_value<GJ>(pq, gQ, gR, call);
  gp.sigma = seed_or_value<GJ>(o.sigma, gSig, gSig, none);
  gp.T = constant<GJ>(o.T);
  put_setup(gp);
  GJ H[kMaxNodes];
  for (int j = 0; j <= ns.N; ++j) {
    GJ& h = H[j];
    h = constant<GJ>(val(buf[j]));
    if constexpr (!LaneValue<BJ>) {
      if constexpr (bSig > 0) h.c[gSig] = buf[j].c[bSig];
      if constexpr (bR > 0) h.c[gR] = buf[j].c[bR];
      if constexpr (bQ > 0) h.c[gQ] = buf[j].c[bQ];
    }
  }
  const GJ v = alo_price_stage(ns, gp, H);
  for (int k = 0; k < 9; ++k) out[k] = bc<V>(quiet_nan());
  out[0] = val(v);
  if constexpr (gS > 0) {
    out[1] = v.c[gS];
    out[2] = bc<V>(2.0) * v.c[gS + 1];
  }
  if constexpr (gSig > 0) out[3] = v.c[gSig];
  if constexpr (gR > 0) out[7] = v.c[gR];
  if constexpr (gQ > 0) out[8] = v.c[gQ];
}

// The nine values at the row's need (AloArgs::need): everything, or only the slots a bumped row of the
// named Greeks is read for. The full need leaves its converged boundary and its σ coefficients in
// h[4j + c] (nodes j = 0..N, c = 0..3) and its T and r derivatives from kAloBoundaryTimeAt and
// kAloBoundaryRateAt. The others read the base row's boundary from there in the lanes of `warm`: the spot
// rows take it as it is (the boundary of the put equivalent does not depend on the spot), the σ rows take
// its cubic σ expansion, the time and rate rows (dT, dr away from the base row) its first-order shift, from
// which one Newton step solves. Lanes outside warm solve from scratch; a lane's result does not depend on its
// neighbours.
template <class V>
inline void alo_greeks_at_need(const OptionLanes<V>& o, int32_t g, int32_t need, Mk<V> warm, V* h,
                               V sigma_base, V dT, V dr, bool given, V out[9],
                               const AloRowBoundary<V>& shared = {}) noexcept {
  constexpr int kL = L::lanes_of<V>;
  const Mk<V> all = L::broadcast_mask<kL>(true);
  const int n = alo_tables()->view[g].N;
  V h0[kMaxNodes];
  for (int j = 0; j <= n; ++j) h0[j] = h[4 * j];
  // The time and rate rows start from the base boundary moved by its first derivatives.
  V shifted[kMaxNodes];
  for (int j = 0; j <= n; ++j)
    shifted[j] = h0[j] + dT * h[kAloBoundaryTimeAt + j] + dr * h[kAloBoundaryRateAt + j];
  switch (need) {
    case kAloNeedSpotAtBase:
    case kAloNeedSpotSigma: {  // delta, gamma
      using J = Jet<V, 2>;
      if (need == kAloNeedSpotSigma) {
        SigmaSeries<V> b;
        for (int j = 0; j <= n; ++j) {
          for (int c = 0; c < 4; ++c) b.c[c] = h[4 * j + c];
          h0[j] = taylor_shift(b, o.sigma - sigma_base).c[0];
        }
      }
      alo_greeks_partial<V, J, V, 1, 0, 0, 0, 0, 0, 0>(o, g, all, all, h0, true, out);
      if (L::any(L::mask_not(warm))) {
        V cold[9];
        alo_greeks_partial<V, J, V, 1, 0, 0, 0, 0, 0, 0>(o, g, all, warm, h0, false, cold);
        for (int k = 0; k < 9; ++k) out[k] = L::select(warm, out[k], cold[k]);
      }
      return;
    }
    case kAloNeedSpotVega:  // delta, gamma, vega
      alo_greeks_partial<V, Jet<V, 2, 1>, Jet<V, 1>, 1, 3, 0, 0, 1, 0, 0>(o, g, all, warm, shifted, false,
                                                                          out, shared);
      return;
    case kAloNeedRates:  // vega, rho
      alo_greeks_partial<V, Jet<V, 1, 1>, Jet<V, 1, 1>, 0, 1, 2, 0, 1, 2, 0>(o, g, all, warm, shifted, false,
                                                                             out, shared);
      return;
    default: {
      // With `given`, h holds the converged boundary of an option with the same boundary problem.
      BoundaryJet<V> scratch[kMaxNodes];
      for (auto& b : scratch) b = constant<BoundaryJet<V>>(bc<V>(0.0));
      if (given)
        for (int j = 0; j <= n; ++j) {
          for (int c = 0; c < 4; ++c) scratch[j].c[c] = h[4 * j + c];
          scratch[j].c[4] = h[kAloBoundaryTimeAt + j];
          scratch[j].c[5] = h[kAloBoundaryRateAt + j];
          scratch[j].c[6] = h[kAloBoundaryYieldAt + j];
        }
      alo_greeks_solve(o, g, o.sigma, scratch, L::broadcast_mask<kL>(false), all, out, !given);
      for (int j = 0; j <= n; ++j) {
        for (int c = 0; c < 4; ++c) h[4 * j + c] = scratch[j].c[c];
        h[kAloBoundaryTimeAt + j] = scratch[j].c[4];
        h[kAloBoundaryRateAt + j] = scratch[j].c[5];
        h[kAloBoundaryYieldAt + j] = scratch[j].c[6];
      }
    }
  }
}

// ---- slot 3: implied volatility ---------------------------------------------------------------------

// The last boundary of a search, with its σ coefficients (AloIvStore).
template <class V>
struct AloIvStore {
  SigmaSeries<V> b[kMaxNodes];
  V sigma;
  Mk<V> valid;
  V node_count;  // per lane; -1 when empty
};

template <class V>
TN_LANE_INLINE void alo_store_clear(AloIvStore<V>& s) noexcept {
  for (auto& b : s.b) b = constant<SigmaSeries<V>>(bc<V>(0.0));
  s.sigma = bc<V>(0.0);
  s.valid = L::broadcast_mask<L::lanes_of<V>>(false);
  s.node_count = bc<V>(-1.0);
}

// Search state carried between the searches of one option's schedule.
template <class V>
struct AloIvState {
  V sigma, lo, hi;
  V res[4];  // price series of the last evaluation: P, ∂P/∂σ, ½∂²P/∂σ², ⅙∂³P/∂σ³
  int32_t evals[4] = {};  // evaluations per lane over the schedule (counters only)
};

// Third-order steps in a shrinking bracket, Newton and bisection as fallbacks. Returns the lanes that
// converged; lanes outside `valid` are never evaluated.
template <class V>
inline Mk<V> alo_iv_search(const OptionLanes<V>& o, int32_t g, int32_t budget, Mk<V> valid, bool alo_start,
                           AloIvStore<V>& st, AloIvState<V>& s, double tol) noexcept {
  using SS = SigmaSeries<V>;
  constexpr int kL = L::lanes_of<V>;
  Mk<V> conv = L::broadcast_mask<kL>(false);
  if (budget < 1 || !L::any(valid)) return conv;
  const AloNodeView& ns = alo_tables()->view[g];
  const AloGroupParams row = alo_iv_row(g);
  const int n = ns.N;
  const V nv = bc<V>(static_cast<double>(n));
  const Mk<V> none = L::broadcast_mask<kL>(false);
  const V scale = bc<V>(4e-12) * L::max_num(o.S, o.K);
  Mk<V> active = valid;
  if constexpr (kAloCounters)
    for (int l = 0; l < kL; ++l) alo_counters().searches += L::get(active, l) != 0;

  PutRec<SS> rec;
  rec.S = constant<SS>(L::select(o.call, o.K, o.S));
  rec.K = constant<SS>(L::select(o.call, o.S, o.K));
  rec.r = constant<SS>(L::select(o.call, o.q, o.r));
  rec.q = constant<SS>(L::select(o.call, o.r, o.q));
  rec.T = constant<SS>(o.T);

  for (int32_t ev = 0; ev < budget && L::any(active); ++ev) {
    rec.sigma = constant<SS>(s.sigma);
    rec.sigma.c[1] = bc<V>(1.0);
    put_setup(rec);

    SS work[kMaxNodes];
    const Mk<V> use_store = alo_start ? none : L::eq(st.node_count, nv);
    const V d = s.sigma - st.sigma;
    const Mk<V> near = L::le(L::abs(d), bc<V>(0.25) * st.sigma);
    const Mk<V> warm = L::mask_and(L::mask_and(use_store, near), L::mask_and(st.valid, active));
    for (int k = 0; k <= n; ++k)
      work[k] = nsel(use_store, taylor_shift(st.b[k], d), constant<SS>(bc<V>(0.0)));
    if constexpr (kAloCounters)
      for (int l = 0; l < kL; ++l) {
        alo_counters().evals += L::get(active, l) != 0;
        alo_counters().warm_evals += L::get(warm, l) != 0;
        s.evals[l] += L::get(active, l) != 0;
      }

    alo_boundary_stage(ns, row, rec, work, warm, active);
    const SS res = alo_price_stage(ns, rec, work);

    for (int k = 0; k <= n; ++k) st.b[k] = nsel(active, work[k], st.b[k]);
    st.sigma = L::select(active, s.sigma, st.sigma);
    st.valid = L::mask_or(st.valid, active);
    st.node_count = L::select(active, nv, st.node_count);

    const V P = res.c[0], c1 = res.c[1], c2 = res.c[2], c3 = res.c[3];
    const V f = P - o.price;
    const Mk<V> fpos = L::gt(f, bc<V>(0.0));
    const V hi = L::select(fpos, L::min_num(s.hi, s.sigma), s.hi);
    const V lo = L::select(fpos, s.lo, L::max_num(s.lo, s.sigma));
    const V D = (c1 * c1 * c1 - bc<V>(2.0) * f * c1 * c2) + f * f * c3;
    V h = L::select(L::ne(D, bc<V>(0.0)), (-f * (c1 * c1 - f * c2)) / D, bc<V>(0.0));
    const Mk<V> vega_pos = L::gt(c1, bc<V>(0.0));
    h = L::select(L::lt(L::abs(h), bc<V>(1.0)), h, L::select(vega_pos, -f / c1, bc<V>(0.0)));
    const V x = s.sigma + h;
    const Mk<V> f_zero = L::eq(f, bc<V>(0.0));
    const Mk<V> taken =
        L::mask_and(L::mask_and(L::le(lo, x), L::le(x, hi)), L::mask_or(L::ne(h, bc<V>(0.0)), f_zero));
    const V sn = L::select(taken, x, (lo + hi) * bc<V>(0.5));
    const V dd = L::abs(sn - s.sigma);
    const Mk<V> close =
        L::mask_and(L::le(dd, bc<V>(tol) * sn), L::le(L::abs(f), scale + bc<V>(4.0) * c1 * dd));
    const Mk<V> cv = L::mask_or(f_zero, L::mask_and(L::mask_and(taken, vega_pos), close));

    s.sigma = L::select(active, sn, s.sigma);
    s.lo = L::select(active, lo, s.lo);
    s.hi = L::select(active, hi, s.hi);
    for (int c = 0; c < 4; ++c) s.res[c] = L::select(active, res.c[c], s.res[c]);
    conv = L::mask_or(conv, L::mask_and(active, cv));
    active = L::mask_andnot(active, cv);
  }
  return conv;
}

// Moves an 8-interval boundary to the group's nodes with the coarse-to-fine matrix, at volatility sigma_c.
template <class V>
inline void alo_store_move(AloIvStore<V>& st, int32_t g, V sigma_c, Mk<V> lanes) noexcept {
  using SS = SigmaSeries<V>;
  const AloTables* t = alo_tables();
  const double* M = t->warm[g];
  const int n = t->view[g].N;
  const V d = sigma_c - st.sigma;
  SS coarse[9];
  for (int j = 1; j <= 8; ++j) coarse[j] = taylor_shift(st.b[j], d);
  SS moved[kMaxNodes];
  moved[0] = constant<SS>(bc<V>(0.0));
  for (int k = 1; k <= n; ++k) {
    const double* mrow = M + static_cast<size_t>(k) * 9;
    SS acc = coarse[1] * bc<V>(mrow[1]);
    for (int j = 2; j <= 8; ++j) acc = acc + coarse[j] * bc<V>(mrow[j]);
    moved[k] = acc;
  }
  for (int k = 0; k <= n; ++k) st.b[k] = nsel(lanes, moved[k], st.b[k]);
  st.node_count = L::select(lanes, bc<V>(static_cast<double>(n)), st.node_count);
  st.sigma = L::select(lanes, sigma_c, st.sigma);
  if constexpr (kAloCounters)
    for (int l = 0; l < L::lanes_of<V>; ++l) alo_counters().moves += L::get(lanes, l) != 0;
}

// The whole schedule of one option (four options): the target test, the group's searches, and the outputs
// of slot 3. max_evals and alo_start come from the argument record.
template <class V>
inline void alo_iv_lanes(const AloArgs& a, int32_t g, int64_t p) noexcept {
  constexpr int kL = L::lanes_of<V>;
  OptionLanes<V> o = alo_load_lanes<V>(a, p);
  const Mk<V> inputs_ok = alo_valid_lanes(o, false);
  const V zero = bc<V>(0.0);
  const V intrinsic = L::select(o.call, L::max_num(o.S - o.K, zero), L::max_num(o.K - o.S, zero));
  const V bound = L::select(o.call, o.S, o.K);
  // At expiry no volatility moves the price: nothing to search.
  const Mk<V> live = L::mask_and(inputs_ok, L::gt(o.T, bc<V>(0.0)));
  const Mk<V> valid = L::mask_and(live, L::mask_and(L::lt(intrinsic, o.price), L::lt(o.price, bound)));
  const V s0 =
      L::select(L::mask_and(L::lt(bc<V>(0.001), o.start), L::lt(o.start, bc<V>(5.0))), o.start, bc<V>(0.25));
  const bool alo_start = a.alo_start != 0;
  const int32_t me = a.max_evals;

  AloIvStore<V> st;
  alo_store_clear(st);
  AloIvState<V> s;
  s.sigma = s0;
  s.lo = bc<V>(0.001);
  s.hi = bc<V>(5.0);
  for (auto& r : s.res) r = bc<V>(quiet_nan());

  auto restart = [&](Mk<V> lanes) {
    s.sigma = L::select(lanes, s0, s.sigma);
    s.lo = L::select(lanes, bc<V>(0.001), s.lo);
    s.hi = L::select(lanes, bc<V>(5.0), s.hi);
    if constexpr (kAloCounters)
      for (int l = 0; l < kL; ++l) alo_counters().cold_restarts += L::get(lanes, l) != 0;
  };

  Mk<V> conv;
  if (g == 1) {
    conv = alo_iv_search(o, 1, me, valid, alo_start, st, s, 1e-8);
  } else if (g >= 3 && g <= 5) {
    const double tol_h = g == 4 ? 1e-8 : 1e-9;
    conv = alo_iv_search(o, g, me + 4, valid, alo_start, st, s, tol_h);
    if (!alo_start) {
      const Mk<V> retry = L::mask_andnot(valid, conv);
      if (L::any(retry)) {
        restart(retry);
        conv = L::mask_or(conv, alo_iv_search(o, g, 2 * me, retry, true, st, s, tol_h));
      }
    }
  } else {
    alo_iv_search(o, 1, me, valid, alo_start, st, s, 1e-7);
    const V sigma_c = s.sigma;
    s.lo = L::max_num(bc<V>(0.9999) * sigma_c, bc<V>(0.001));
    s.hi = L::min_num(bc<V>(1.0001) * sigma_c, bc<V>(5.0));
    if (!alo_start) {
      const Mk<V> coarse = L::eq(st.node_count, bc<V>(8.0));
      if (L::any(coarse)) alo_store_move(st, g, sigma_c, coarse);
    }
    const Mk<V> c1 = alo_iv_search(o, g, 1, valid, alo_start, st, s, 1e-5);
    const Mk<V> accepted = L::mask_and(c1, L::le(L::abs(s.sigma - sigma_c), bc<V>(1e-5) * s.sigma));
    conv = accepted;
    const Mk<V> rest = L::mask_andnot(valid, accepted);
    if (L::any(rest)) {
      const V pe = s.res[0];
      const V se = st.sigma;
      const Mk<V> below = L::lt(o.price, pe);
      s.lo = L::select(rest, L::select(below, bc<V>(0.001), se), s.lo);
      s.hi = L::select(rest, L::select(below, se, bc<V>(5.0)), s.hi);
      Mk<V> c = alo_iv_search(o, g, me + 4, rest, alo_start, st, s, 1e-9);
      if (!alo_start) {
        const Mk<V> retry = L::mask_andnot(rest, c);
        if (L::any(retry)) {
          restart(retry);
          c = L::mask_or(c, alo_iv_search(o, g, 2 * me, retry, true, st, s, 1e-9));
        }
      }
      conv = L::mask_or(conv, c);
    }
  }
  const Mk<V> solved = L::mask_and(valid, conv);
  if constexpr (kAloCounters)
    for (int l = 0; l < kL; ++l)
      if (L::get(valid, l) != 0) alo_counters().eval_hist[s.evals[l] < 63 ? s.evals[l] : 63] += 1;

  const V sigma_out = nan_unless(solved, s.sigma);
  V g3[3] = {nan_unless(solved, s.res[1]), nan_unless(solved, bc<V>(2.0) * s.res[2]),
             nan_unless(solved, bc<V>(6.0) * s.res[3])};
  const Mk<V> flat =
      L::mask_and(solved, L::ge(bc<V>(1e-7) * L::max_num(o.S, o.K), s.sigma * L::abs(s.res[1])));

  V nine[9];
  if (a.greeks9 != nullptr && L::any(solved)) {
    const int32_t n = alo_tables()->view[g].N;
    BoundaryJet<V> scratch[kMaxNodes];
    for (auto& b : scratch) b = constant<BoundaryJet<V>>(bc<V>(0.0));
    const Mk<V> same = L::eq(st.node_count, bc<V>(static_cast<double>(alo_group_params[g].node_count)));
    const V d = s.sigma - st.sigma;
    for (int k = 0; k <= n; ++k) {
      const SigmaSeries<V> sh = taylor_shift(st.b[k], d);
      for (int c = 0; c < 4; ++c) scratch[k].c[c] = L::select(same, sh.c[c], bc<V>(0.0));
    }
    const Mk<V> warm = L::mask_and(L::mask_and(same, st.valid), solved);
    alo_greeks_solve(o, g, L::select(solved, s.sigma, bc<V>(0.2)), scratch, warm, solved, nine);
  }

  for (int l = 0; l < kL; ++l) {
    const int64_t row = o.row[l];
    a.out[row] = L::get(sigma_out, l);
    if (a.greeks3 != nullptr) {
      a.greeks3[row] = L::get(g3[0], l);
      a.greeks3[a.n + row] = L::get(g3[1], l);
      a.greeks3[2 * a.n + row] = L::get(g3[2], l);
    }
    if (a.flags != nullptr) a.flags[row] = L::get(flat, l) != 0 ? 1 : 0;
    if (a.greeks9 != nullptr) {
      const bool ok = L::get(solved, l) != 0;
      for (int k = 0; k < 9; ++k) a.greeks9[9 * row + k] = ok ? canon_nan(L::get(nine[k], l)) : quiet_nan();
    }
  }
}

}  // namespace tn::alo
