// Rough Bergomi calibration: (H, eta, rho) shared by all slices and one xi0 per slice, fitted to quotes
// read off a network-produced vol grid (a caller's network or a loaded kind-6 surrogate). Quotes are
// interpolated linearly in strike on the two bracketing grid rows and linearly in total variance between
// them; the Jacobian columns are H, eta, rho, then one xi0 per slice. The network copy, the grids and the
// per-slice scratch are allocated before the first evaluation, so the pool tasks allocate nothing.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calib/boundary.h"
#include "calib/lm.h"
#include "calib/rbergomi.h"
#include "calib/portable_bridge.h"
#include "frame.h"
#include "json_text.h"
#include "recording.h"
#include "surrogate/net.h"
#include "surrogate/tnsur.h"
#include "thread_pool.h"

namespace tn::calib {

using models::portable_exp;
using models::portable_log;

// Values and four tangents of one network evaluation; scratch holds 2 x 5 x widest doubles.
void rb_net_eval(const RbNet& net, const double* x, double* vol, double* dvol, double* scratch) noexcept {
  const int32_t w = net.widest;
  double* cur = scratch;           // [5][w]: value, then the four tangents
  // One half of scratch holds a layer's input and the other its output. Each half is five rows of
  // w doubles, so row t + 1 of either is the tangent in x[t].
  double* nxt = scratch + 5 * w;
  for (int j = 0; j < 4; ++j) {
    // Maps lo to -1 and hi to 1: with lo 0.1 and hi 0.5, c is 5 and x = 0.3 gives 0. Nothing is
    // clamped, so an x outside the box is extrapolated.
    const double c = 2.0 / (net.hi[j] - net.lo[j]);
    cur[j] = c * (x[j] - net.lo[j]) - 1.0;
    // The tangents are seeded with the slope of the scaling, so the results are derivatives in the
    // unscaled inputs and need no later correction.
    for (int t = 0; t < 4; ++t) cur[(t + 1) * w + j] = t == j ? c : 0.0;
  }
  for (int32_t l = 0; l < net.L; ++l) {
    const int32_t din = net.dims[l], dout = net.dims[l + 1];
    const double* Wl = net.W[l].data();
    const double* bl = net.b[l].data();
    const bool hidden = l < net.L - 1;
    for (int32_t o = 0; o < dout; ++o) {
      double z = bl[o];
      double tz[4] = {0, 0, 0, 0};
      // Weights are row-major by output: each output node owns din consecutive weights.
      const double* row = Wl + static_cast<int64_t>(o) * din;
      for (int32_t i = 0; i < din; ++i) {
        z = z + row[i] * cur[i];
        // The same weights carry value and tangents; the bias is constant and enters z alone.
        for (int t = 0; t < 4; ++t) tz[t] = tz[t] + row[i] * cur[(t + 1) * w + i];
      }
      if (hidden) {
        double a;
        // Softplus is z + ln(1 + e^-z); above 30 the dropped term is below 1e-13, and the branch
        // keeps e^z from overflowing for large z.
        if (z > 30.0) {
          a = z;
        } else {
          const double e = portable_exp(z);
          const double u = e + 1.0;
          // u is 1 + e after rounding, and ((u - 1) - e) / u takes the error of that rounding back
          // out of the logarithm. When e is too small to change 1, as at z = -40, ln(u) would be
          // 0, so e itself is the answer.
          a = u == 1.0 ? e : portable_log(u) - ((u - 1.0) - e) / u;
        }
        // The slope of softplus is the logistic function of z, which multiplies every incoming
        // tangent by the chain rule.
        const double sg = 1.0 / (portable_exp(-z) + 1.0);
        nxt[o] = a;
        for (int t = 0; t < 4; ++t) nxt[(t + 1) * w + o] = tz[t] * sg;
      } else {
        nxt[o] = z;
        for (int t = 0; t < 4; ++t) nxt[(t + 1) * w + o] = tz[t];
      }
    }
    // This layer's output becomes the next layer's input. After the loop cur points at the last
    // output, in whichever half of scratch that is.
    double* tmp = cur;
    cur = nxt;
    nxt = tmp;
  }
  for (int32_t o = 0; o < net.G; ++o) {
    vol[o] = net.mean[o] + net.sd[o] * cur[o];
    // The mean is constant, so the derivatives scale by sd alone. They are stored four to a grid
    // node, the layout rb_residuals indexes.
    for (int t = 0; t < 4; ++t) dvol[4 * static_cast<int64_t>(o) + t] = net.sd[o] * cur[(t + 1) * w + o];
  }
}


namespace {

// Three shared parameters plus 37 slices make 40, which is kLmMaxParams, the size of the solver's
// stack arrays. Raising this limit needs that one raised too.
constexpr int32_t kMaxSlices = 37;

// All that a residual needs from its quote, worked out once before the fit, because the bracketing
// nodes and weights do not depend on the parameters.
struct Quote {
  int32_t slice, a, b;  // slice, grid index of row r's column, of row r+1's column
  // o, l and m are the weights of the lower node: o of row r against row r+1, l of the left column
  // on row r, m of the left column on row r+1.
  double o, l, m, Tr, Tr1, T, iv, w;
};

// Chooses the column interval of k on a row of nk nodes; -1 when k is outside or no interval is wide enough.
int32_t column_of(const double* kr, int32_t nk, double k) noexcept {
  // Both end nodes count as inside. The test is written as a negation so that a NaN strike is
  // rejected too.
  if (!(k >= kr[0] && k <= kr[nk - 1])) return -1;
  // The last interval is the default because the loop stops at node nk - 2, so a k equal to the
  // last node lands here. On nodes 80, 90, 100, 110 a k of 90 gives interval 1: an inner node
  // belongs to the interval on its right.
  int32_t c = nk - 2;
  for (int32_t j = 0; j <= nk - 3; ++j)
    if (k < kr[j + 1]) {
      c = j;
      break;
    }
  // The interval's width is a divisor in select_quotes, so repeated nodes must not be chosen.
  auto wide = [&](int32_t j) { return kr[j + 1] - kr[j] > 1e-14; };
  if (!wide(c)) {
    int32_t pick = -1;
    // A row that ends in repeated nodes is handled by stepping left. For nodes 1, 2, 3, 3 and k =
    // 3, interval 2 has no width and interval 1 is picked, which puts the whole weight on its
    // right node, 3.
    for (int32_t j = c - 1; j >= 1; --j)
      if (wide(j)) {
        pick = j;
        break;
      }
    // The pass above stops at interval 1, so this one reaches interval 0 first and then the rest.
    // Nodes 1, 3, 3, 3 with k = 3 end at interval 0.
    if (pick < 0)
      for (int32_t j = 0; j <= nk - 3; ++j)
        if (wide(j)) {
          pick = j;
          break;
        }
    c = pick < 0 ? nk - 2 : pick;
    // Neither pass tests the last interval when c lies before it, so it is tested here; a row with
    // no usable width ends in -1.
    if (!wide(c)) return -1;
  }
  return c;
}

// Keeps the quotes that the grid can interpolate, in input order, and marks them in used. Residual
// i therefore belongs to the i-th kept quote, not to input i.
std::vector<Quote> select_quotes(int32_t nT, int32_t nk, const double* gT, const double* gk, int32_t n,
                                 const int32_t* slice, const double* T, const double* k, const double* iv,
                                 const double* weight, int32_t* used) {
  std::vector<Quote> q;
  for (int32_t j = 0; j < n; ++j) {
    used[j] = 0;
    // Maturities are not extrapolated, and a NaN maturity fails this test as well.
    if (!(T[j] >= gT[0] && T[j] <= gT[nT - 1])) continue;
    // Same rule as for strikes: a T on an inner node takes the pair of rows starting there, and a
    // T on the last node takes the last pair.
    int32_t r = nT - 2;
    for (int32_t i = 0; i <= nT - 3; ++i)
      if (T[j] < gT[i + 1]) {
        r = i;
        break;
      }
    // Every maturity row has its own nk strikes, so the column is searched on each row separately
    // and the quote is dropped unless both rows cover its strike.
    const double* k0 = gk + static_cast<int64_t>(r) * nk;
    const double* k1 = k0 + nk;
    const int32_t c = column_of(k0, nk, k[j]);
    if (c < 0) continue;
    const int32_t c1 = column_of(k1, nk, k[j]);
    if (c1 < 0) continue;
    Quote u;
    u.slice = slice[j];
    // Flat indices into one slice's grid of nT x nk. The right neighbours are a + 1 and b + 1,
    // which stay on the same row because a column is at most nk - 2.
    u.a = r * nk + c;
    u.b = (r + 1) * nk + c1;
    // With rows at 0.5 and 1.0 and T = 0.6, o is 0.4 / 0.5 = 0.8, so the nearer row weighs more.
    u.o = (gT[r + 1] - T[j]) / (gT[r + 1] - gT[r]);
    u.l = (k0[c + 1] - k[j]) / (k0[c + 1] - k0[c]);
    u.m = (k1[c1 + 1] - k[j]) / (k1[c1 + 1] - k1[c1]);
    u.Tr = gT[r];
    u.Tr1 = gT[r + 1];
    u.T = T[j];
    u.iv = iv[j];
    u.w = weight != nullptr ? weight[j] : 1.0;
    q.push_back(u);
    used[j] = 1;
  }
  return q;
}

// The fit's context: the grids of every slice with their derivatives, refreshed per evaluation.
struct RbCtx {
  int32_t nslices = 0, G = 0;
  std::vector<Quote> quotes;
  std::vector<double> V, Vd;  // [slice][G], [slice][G][4]
  // The entry points set either net or model, and rb_grids takes the network path whenever net is
  // set. Both pointers are borrowed and must outlive the fit.
  const RbNet* net = nullptr;
  // Each slice has its own block, so tasks running at the same time do not share scratch.
  std::vector<double> scratch;  // per slice 10 x widest
  const tn_surrogate* model = nullptr;
  std::vector<double> sets;  // nslices x 4 for the model
  // The solver sees just a false return, which it also gets for an unusable point; this flag lets
  // the entry point tell the two apart.
  bool out_of_memory = false;
};

// Fills V and Vd for all slices at p. Slice s is evaluated at the three shared parameters and its
// own p[3 + s].
bool rb_grids(RbCtx& c, const double* p) noexcept {
  if (c.net != nullptr) {
    const int64_t per = 10 * static_cast<int64_t>(c.net->widest);
    // A task writes nothing but the blocks of its own slice, so the order in which tasks run does
    // not affect the result.
    auto task = [&](int64_t s) noexcept {
      const double x[4] = {p[0], p[1], p[2], p[3 + s]};
      rb_net_eval(*c.net, x, c.V.data() + s * c.G, c.Vd.data() + s * c.G * 4, c.scratch.data() + s * per);
    };
    parallel_for(thread_pool(), c.nslices, 0, task);
    return true;
  }
  // The model path packs all slices into one batch of four inputs each and evaluates them in a
  // single call.
  for (int32_t s = 0; s < c.nslices; ++s) {
    c.sets[4 * s] = p[0];
    c.sets[4 * s + 1] = p[1];
    c.sets[4 * s + 2] = p[2];
    c.sets[4 * s + 3] = p[3 + s];
  }
  if (!surrogate::vol_grid_eval(c.model, c.nslices, c.sets.data(), c.V.data(), c.Vd.data())) {
    // The flag is not cleared again. The solver may answer the false return with more damping and
    // go on, but the fit is still reported as failed.
    c.out_of_memory = true;
    return false;
  }
  return true;
}

// The solver's callback: refreshes the grids, then writes one residual and one Jacobian row of P
// entries for each kept quote. P must equal the n that rb_fit passes.
bool rb_residuals(void* ctx, const double* p, double* r, double* J) noexcept {
  RbCtx& c = *static_cast<RbCtx*>(ctx);
  if (!rb_grids(c, p)) return false;
  const int32_t P = 3 + c.nslices;
  for (std::size_t i = 0; i < c.quotes.size(); ++i) {
    const Quote& q = c.quotes[i];
    const double* V = c.V.data() + static_cast<int64_t>(q.slice) * c.G;
    const double* Vd = c.Vd.data() + static_cast<int64_t>(q.slice) * c.G * 4;
    const double vr = q.l * V[q.a] + (1.0 - q.l) * V[q.a + 1];
    const double vr1 = q.m * V[q.b] + (1.0 - q.m) * V[q.b + 1];
    // Variance times maturity is blended, then divided by T. Row vols 0.2 at 0.5 and 0.3 at 1.0
    // with T = 0.6 and o = 0.8 give (0.016 + 0.018) / 0.6 = 0.0567, a vol of about 0.238.
    const double iv = std::sqrt(((vr * (q.o * vr)) * q.Tr + q.Tr1 * (vr1 * ((1.0 - q.o) * vr1))) / q.T);
    r[i] = q.w * (iv - q.iv);
    if (!std::isfinite(r[i])) return false;
    double* row = J + static_cast<int64_t>(i) * P;
    // A quote depends on four of the P columns. The columns of other slices must be zero, because
    // lm_normal_eq sums over the full row.
    for (int32_t k = 0; k < P; ++k) row[k] = 0.0;
    for (int j = 0; j < 4; ++j) {
      // The derivative of the square root above: each row adds 2 · weight · vol · dvol · maturity,
      // and the sum is divided by 2 · iv · T. A zero iv gives a value that is not finite, which
      // the solver's own check turns into an unusable point.
      const double d = (((q.o * 2.0) * vr) * q.Tr * (q.l * Vd[4 * q.a + j] + (1.0 - q.l) * Vd[4 * (q.a + 1) + j]) +
                        (((1.0 - q.o) * 2.0) * vr1) * q.Tr1 *
                            (q.m * Vd[4 * q.b + j] + (1.0 - q.m) * Vd[4 * (q.b + 1) + j])) /
                       ((iv * 2.0) * q.T);
      // Inputs 0 to 2 are shared and keep their column; input 3 goes to the slice's own column, so
      // slice 2 writes column 5.
      row[j < 3 ? j : 3 + q.slice] = q.w * d;
    }
  }
  return true;
}

// work must hold 2 · quotes · (P + 1) doubles. The two tolerances passed here are written again as
// text in fit_params, so change them together.
CalibInfo rb_fit(RbCtx& c, double* p, const double* lo, const double* hi, int32_t max_iter,
                 std::vector<double>& work) {
  LmProblem pr{3 + c.nslices, static_cast<int64_t>(c.quotes.size()), &c, rb_residuals};
  return lm_solve<kLmMaxParams>(pr, p, lo, hi, max_iter, 1e-12, 1e-10, work.data());
}

std::string fit_params(int32_t max_iter) {
  return param_fixed_json("max_iter", max_iter) + ",\"ftol\":1e-12,\"xtol\":1e-10";
}

}  // namespace

}  // namespace tn::calib

using tn::models::rec_f64;
using tn::models::rec_i32;

extern "C" TN_API int32_t tn_calib_rbergomi(int32_t ndims, const int32_t* dims, const double* weights,
                                            const double* net_lo, const double* net_hi, const double* out_mean,
                                            const double* out_std, int32_t nT, int32_t nk, const double* grid_T,
                                            const double* grid_k, int32_t nslices, int32_t n, const int32_t* slice,
                                            const double* T, const double* k, const double* iv_mkt,
                                            const double* weight, double* p0, const double* lo, const double* hi,
                                            int32_t max_iter, int32_t* used, double* info) {
  static const char* const kOp = "tn_calib_rbergomi";
  using namespace tn::calib;
  return tn::models::calib_guard(kOp, [&]() -> int32_t {
    // Multiplied in 64 bits, so a large nT and nk cannot wrap round to match the network's output
    // width.
    const int64_t grid = int64_t{nT} * int64_t{nk};
    // The order matters: ndims and dims are tested before dims[0] and dims[ndims] are read.
    // max_iter is not limited here; below 1 the solver projects p0, evaluates once and returns
    // status 0.
    if (ndims < 1 || dims == nullptr || dims[0] != 4 || used == nullptr || hi == nullptr || lo == nullptr ||
        p0 == nullptr || iv_mkt == nullptr || k == nullptr || T == nullptr || slice == nullptr || n < 1 ||
        nslices < 1 || nslices > kMaxSlices || weights == nullptr || dims[ndims] != grid)
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "bad argument");
    // Counts the packed weights, (inputs + 1) · outputs for each layer, with overflow checks. Dims
    // 4, 8, 6 need 5 · 8 + 9 · 6 = 94 doubles.
    int64_t nweights = 0;
    bool dims_ok = true;
    for (int32_t l = 0; l <= ndims; ++l)
      if (dims[l] < 1) dims_ok = false;
    for (int32_t l = 0; dims_ok && l < ndims; ++l) {
      int64_t cells = 0;
      if (__builtin_mul_overflow(int64_t{dims[l]} + 1, int64_t{dims[l + 1]}, &cells) ||
          __builtin_add_overflow(nweights, cells, &nweights))
        dims_ok = false;
    }
    if (net_lo == nullptr || net_hi == nullptr || out_mean == nullptr || out_std == nullptr || grid_T == nullptr ||
        grid_k == nullptr || nT < 2 || nk < 2 || !dims_ok)
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "bad argument");
    // The slice number indexes both the grids and a Jacobian column, so it has to be in range
    // before the fit.
    for (int32_t j = 0; j < n; ++j)
      if (slice[j] < 0 || slice[j] >= nslices) return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "slice out of range");
    const int32_t P = 3 + nslices;
    const int32_t G = dims[ndims];
    // The fit overwrites p0, and the recording below needs the caller's start.
    std::vector<double> p_start(p0, p0 + P);
    // The network copy and everything the evaluations need, before the first evaluation.
    RbNet net;
    net.L = ndims;
    net.dims.assign(dims, dims + ndims + 1);
    net.W.resize(ndims);
    net.b.resize(ndims);
    const double* wp = weights;
    // The weights arrive layer by layer, each layer's matrix followed by its biases.
    for (int32_t l = 0; l < ndims; ++l) {
      const int64_t cells = int64_t{dims[l]} * dims[l + 1];
      net.W[l].assign(wp, wp + cells);
      wp += cells;
      net.b[l].assign(wp, wp + dims[l + 1]);
      wp += dims[l + 1];
    }
    std::memcpy(net.lo, net_lo, sizeof net.lo);
    std::memcpy(net.hi, net_hi, sizeof net.hi);
    net.G = G;
    // The input layer counts as well, because rb_net_eval puts the four scaled inputs in the same
    // buffers.
    for (int32_t l = 0; l <= ndims; ++l) net.widest = dims[l] > net.widest ? dims[l] : net.widest;
    net.mean.assign(out_mean, out_mean + G);
    net.sd.assign(out_std, out_std + G);
    RbCtx c;
    c.nslices = nslices;
    c.G = G;
    c.net = &net;
    c.quotes = select_quotes(nT, nk, grid_T, grid_k, n, slice, T, k, iv_mkt, weight, used);
    c.V.resize(static_cast<std::size_t>(nslices) * G);
    c.Vd.resize(static_cast<std::size_t>(nslices) * G * 4);
    c.scratch.resize(static_cast<std::size_t>(nslices) * 10 * net.widest);
    // The extra double keeps the buffer non-empty when no quote was kept. The fit then has no
    // residuals and a zero gradient, and with max_iter of at least 1 it ends at status 1 with cost
    // 0 and p0 merely projected.
    std::vector<double> work(2 * c.quotes.size() * (P + 1) + 1);
    const CalibInfo ci = rb_fit(c, p0, lo, hi, max_iter, work);
    // The info row is built locally because the caller may pass a null info while the recording
    // still needs it.
    double local[5];
    ci.to(local);
    if (info != nullptr) std::memcpy(info, local, sizeof local);
    if (tn::recording_active()) {
      const tn::RecordedArray inputs[] = {
          rec_i32("dims", dims, ndims + 1), rec_f64("weights", weights, nweights), rec_f64("net_lo", net_lo, 4),
          rec_f64("net_hi", net_hi, 4),     rec_f64("out_mean", out_mean, G),     rec_f64("out_std", out_std, G),
          rec_f64("grid_T", grid_T, nT),    rec_f64("grid_k", grid_k, grid),      rec_i32("slice", slice, n),
          rec_f64("T", T, n),               rec_f64("k", k, n),                   rec_f64("iv_mkt", iv_mkt, n),
          rec_f64("weight", weight, n),     rec_f64("p0", p_start.data(), P),     rec_f64("lo", lo, P),
          rec_f64("hi", hi, P)};
      const tn::RecordedArray outputs[] = {rec_f64("p", p0, P), rec_i32("used", used, n), rec_f64("info", local, 5)};
      tn::record_call("calib_rbergomi", n, inputs, fit_params(max_iter), outputs, "cpu");
    }
    return 0;
  });
}

extern "C" TN_API int32_t tn_calib_rbergomi_surrogate(const tn_surrogate* model, int32_t nslices, int32_t n,
                                                      const int32_t* slice, const double* T, const double* k,
                                                      const double* iv_mkt, const double* weight, double* p0,
                                                      const double* lo, const double* hi, int32_t max_iter,
                                                      int32_t* used, double* info) {
  static const char* const kOp = "tn_calib_rbergomi_surrogate";
  using namespace tn::calib;
  return tn::models::calib_guard(kOp, [&]() -> int32_t {
    int32_t kind = 0, nT = 0, nk = 0;
    const double *gT = nullptr, *gk = nullptr, *mlo = nullptr, *mhi = nullptr;
    const char* sha = nullptr;
    if (tn::surrogate::surrogate_grid_view(model, &kind, &nT, &nk, &gT, &gk, &mlo, &mhi, &sha) != 0 || kind != 6)
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp,
                                "model must be a rough Bergomi vol-grid surrogate (rbergomi.tnsur)");
    // lo and hi may be null here, since the model's own bounds stand in for them.
    if (max_iter < 1 || nslices < 1 || nslices > kMaxSlices || n < 1 || slice == nullptr || T == nullptr ||
        k == nullptr || iv_mkt == nullptr || p0 == nullptr || used == nullptr)
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "bad argument");
    for (int32_t j = 0; j < n; ++j)
      if (slice[j] < 0 || slice[j] >= nslices) return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "slice out of range");
    const int32_t P = 3 + nslices;
    std::vector<double> p_start(p0, p0 + P), lo_eff(P), hi_eff(P);
    for (int32_t j = 0; j < P; ++j) {
      // The model has four input ranges; every slice's xi0 uses the fourth.
      const int32_t mi = j < 3 ? j : 3;
      // The caller's bounds can narrow the model's range but not widen it: a lo of 0.01 against a
      // model bound of 0.05 gives 0.05.
      lo_eff[j] = tn::models::max_ignore_nan(lo != nullptr ? lo[j] : mlo[mi], mlo[mi]);
      hi_eff[j] = tn::models::min_ignore_nan(hi != nullptr ? hi[j] : mhi[mi], mhi[mi]);
      // Equal bounds are refused too, so a parameter cannot be pinned by passing lo equal to hi.
      if (!(hi_eff[j] > lo_eff[j])) return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "empty bounds");
      // A start that is NaN or out of bounds moves to the middle, not to the nearest bound as the
      // solver's projection would do: bounds 0.05 and 0.45 give 0.25.
      if (!(p0[j] >= lo_eff[j] && p0[j] <= hi_eff[j])) p0[j] = (lo_eff[j] + hi_eff[j]) * 0.5;
    }
    RbCtx c;
    c.nslices = nslices;
    c.G = nT * nk;
    c.model = model;
    c.quotes = select_quotes(nT, nk, gT, gk, n, slice, T, k, iv_mkt, weight, used);
    // used has been filled by now, with zeros throughout when this error is returned.
    if (c.quotes.empty())
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "no quote inside the model's maturity / strike grid");
    c.V.resize(static_cast<std::size_t>(nslices) * c.G);
    c.Vd.resize(static_cast<std::size_t>(nslices) * c.G * 4);
    c.sets.resize(4 * static_cast<std::size_t>(nslices));
    std::vector<double> work(2 * c.quotes.size() * (P + 1));
    const CalibInfo ci = rb_fit(c, p0, lo_eff.data(), hi_eff.data(), max_iter, work);
    // Tested after the fit because a failed evaluation need not stop the solver. By now p0 may
    // hold accepted steps, while info has not been written.
    if (c.out_of_memory) return tn::set_last_error(TN_ERR_NO_MEMORY, kOp, "allocation failed");
    double local[5];
    ci.to(local);
    if (info != nullptr) std::memcpy(info, local, sizeof local);
    if (tn::recording_active()) {
      // The bounds recorded are the effective ones used by the fit, not the caller's.
      const tn::RecordedArray inputs[] = {rec_i32("slice", slice, n),     rec_f64("T", T, n),
                                          rec_f64("k", k, n),             rec_f64("iv_mkt", iv_mkt, n),
                                          rec_f64("weight", weight, n),   rec_f64("p0", p_start.data(), P),
                                          rec_f64("lo", lo_eff.data(), P), rec_f64("hi", hi_eff.data(), P)};
      const tn::RecordedArray outputs[] = {rec_f64("p", p0, P), rec_i32("used", used, n), rec_f64("info", local, 5)};
      const std::string params = tn::param_text_json("weights_sha256", sha) + "," + fit_params(max_iter);
      tn::record_call("calib_rbergomi_surrogate", n, inputs, params, outputs, "cpu");
    }
    return 0;
  });
}
