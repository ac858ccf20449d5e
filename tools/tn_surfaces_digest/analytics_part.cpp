// The market-analytics part of the digest: the portable functions in one, two and four lanes, then every
// export of the analytics on generated chains and edge rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "digest.h"
#include "lane.h"
#include "nan.h"
#include "portable/portable.h"
#include "tarnwick.h"

namespace tn::digest {
namespace {

namespace L = tn::lane;
using namespace tn::surfaces;

// Feeds generated inputs and deliberate edge values to the analytics functions and absorbs their
// statuses and outputs into one running digest. analytics_part first runs the portable math in
// three lane widths over the same numbers, then calls the surface, exposure, event, index, replay
// and scanner exports. Some results become inputs of later calls, such as fitted parameters,
// at-the-money outputs and scanner prices, so the order inside a function matters. The order of
// the sink calls is itself part of the digest. The inputs come from generators with fixed seeds, a
// separate one for each data set.
std::vector<double> portable_inputs() {
  // The edge values sit around the limits of a double. exp(709.78) is finite and exp(709.79)
  // overflows, exp(-745) is the smallest subnormal and exp(-746) is zero. 1e-310 is subnormal, and
  // the value after it is the smallest normal number.
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 709.79, 709.78, -745.0, -745.0000001, -746.0,
                            __builtin_inf(), -__builtin_inf(), __builtin_nan(""), 1e-310,
                            2.2250738585072014e-308, 0.7071067811865476, 11.999, -11.999, 12.0};
  Lcg g(0x51);
  // The three ranges suit the exponential, the normal distribution and the logarithm in turn,
  // though each function later sees them all, negative logarithm arguments included.
  for (int i = 0; i < 2048; ++i) xs.push_back(g.in(-750.0, 712.0));
  for (int i = 0; i < 2048; ++i) xs.push_back(g.in(-14.0, 14.0));
  for (int i = 0; i < 2048; ++i) xs.push_back(g.in(1e-6, 1e6));
  while (xs.size() % 4 != 0) xs.push_back(0.5);
  return xs;
}

// Reads and writes N values at a time, so the length of xs must be a multiple of N. The padding in
// portable_inputs provides that: 18 edge values and 6,144 draws make 6,162, and two more bring it
// to 6,164.
template <int N>
void portable_lanes(Sink& sink, const std::vector<double>& xs) {
  // Three blocks of xs.size() results: exponentials, logarithms, then distribution values. The
  // layout does not depend on N, so each width absorbs its results in the same order.
  std::vector<double> out(xs.size() * 3);
  for (size_t i = 0; i < xs.size(); i += N) {
    const L::Vec<N> v = L::loadu<N>(&xs[i]);
    // Sink hashes raw bytes, where two NaNs with different bits would count as different results,
    // so each result passes through canon_nan before it is stored.
    L::storeu<N>(&out[i], L::canon_nan(portable_exp(v)));
    L::storeu<N>(&out[xs.size() + i], L::canon_nan(portable_log(v)));
    L::storeu<N>(&out[2 * xs.size() + i], L::canon_nan(portable_norm_cdf(v)));
  }
  sink.values(out);
}

// Noisy smiles of an SSVI surface, slices in compressed rows, plus edge slices.
struct Chain {
  // Slice e covers the points from off[e] up to off[e + 1]. The leading 0 makes off one longer
  // than T.
  std::vector<int64_t> off{0};
  std::vector<double> k, iv, T;
  int32_t nexp() const { return static_cast<int32_t>(T.size()); }
};

// Returns eleven slices: eight smiles of 25 points, then edge slices of 4, 8 and 8 points, 220
// points in all. Users that want well-formed smiles take the first eight slices, so the edge
// slices must stay at the end.
Chain smile_chain() {
  Chain c;
  Lcg g(0x5f1);
  for (int e = 0; e < 8; ++e) {
    // Expiries grow by a factor of 1.6, from 0.05 to about 1.34, so the smiles are in increasing
    // order of time.
    const double T = 0.05 * std::pow(1.6, e);
    const double theta = 0.04 * T, phi = 1.0 / (std::pow(theta, 0.4) * std::pow(1 + theta, 0.6));
    for (int i = 0; i < 25; ++i) {
      const double k = std::sqrt(T) * (-0.6 + i / 24.0);
      // The SSVI total variance with correlation -0.6. At k = 0 the root is sqrt(0.36 + 0.64) = 1,
      // so w equals theta = 0.04 T and the volatility before noise is 0.2.
      const double w = theta / 2 * (1 - 0.6 * phi * k + std::sqrt((phi * k - 0.6) * (phi * k - 0.6) + 1 - 0.36));
      c.k.push_back(k);
      c.iv.push_back(std::sqrt(w / T) + g.in(-0.002, 0.002));
    }
    c.T.push_back(T);
    c.off.push_back(static_cast<int64_t>(c.k.size()));
  }
  // Edge slices: four points, T = 0, a NaN quote.
  for (int e = 0; e < 3; ++e) {
    // Slice 0 has four points, slice 1 has eight and T = 0, and slice 2 has eight with a NaN at i
    // = 3.
    for (int i = 0; i < (e == 0 ? 4 : 8); ++i) {
      c.k.push_back(-0.2 + 0.05 * i);
      c.iv.push_back(e == 2 && i == 3 ? __builtin_nan("") : 0.2 + 0.01 * i);
    }
    c.T.push_back(e == 1 ? 0.0 : 0.5);
    c.off.push_back(static_cast<int64_t>(c.k.size()));
  }
  return c;
}

void svi_fits(Sink& sink, const Chain& c) {
  std::vector<tn_svi_fit> fits(c.T.size());
  sink.status(tn_surface_fit_svi_batch(c.nexp(), c.off.data(), c.k.data(), c.iv.data(), nullptr, c.T.data(),
                                       fits.data()));
  sink.bytes(fits.data(), fits.size() * sizeof(tn_svi_fit));
  tn_svi_fit one;
  // off[0] is 0, so off[1] is the length of the first slice. The single fit therefore repeats the
  // first slice of the batch.
  sink.status(tn_surface_fit_svi(c.off[1], c.k.data(), c.iv.data(), nullptr, &one, c.T[0]));
  sink.bytes(&one, sizeof one);
  // Limited to the eight smiles, which leaves the edge slices out of the comparison between
  // expiries.
  sink.status(tn_svi_calendar_violations(8, fits.data(), c.T.data(), -0.5, 0.5, 101));
  std::vector<double> iv(c.k.size());
  // Evaluates the fourth smile's fit at the points of every slice, so it is also used outside the
  // range it was fitted on.
  sink.status(tn_svi_iv(&fits[3].a, static_cast<int64_t>(c.k.size()), c.k.data(), iv.data(), c.T[3]));
  sink.values(iv);
}

void ssvi_fit(Sink& sink, const Chain& c) {
  tn_ssvi_fit fit;
  std::vector<double> theta(c.T.size());
  sink.status(tn_surface_fit_ssvi(c.nexp(), c.off.data(), c.k.data(), c.iv.data(), nullptr, c.T.data(), &fit,
                                  theta.data()));
  sink.bytes(&fit, sizeof fit);
  sink.values(theta);
  std::vector<double> iv(c.k.size());
  // Uses the third expiry's fitted theta with its own T, again at the points of every slice.
  sink.status(tn_ssvi_iv(&fit.rho, static_cast<int64_t>(c.k.size()), c.k.data(), iv.data(), theta[2], c.T[2]));
  sink.values(iv);
}

void exposure(Sink& sink) {
  Lcg g(0x6e5);
  const int64_t n = 9000;  // three row blocks
  std::vector<double> gamma, delta, vanna, charm, oi, pos, mult, K, oc, op;
  std::vector<int32_t> call, bucket;
  for (int64_t i = 0; i < n; ++i) {
    gamma.push_back(g.in(0, 0.05));
    delta.push_back(g.in(-1, 1));
    vanna.push_back(g.in(-2, 2));
    charm.push_back(g.in(-0.1, 0.1));
    // Open interest is a whole number, with a NaN on every 97th row. The multiplier below has its
    // NaNs on every 89th row, so the two mostly fall on different rows.
    oi.push_back(i % 97 == 0 ? __builtin_nan("") : std::floor(g.in(0, 5000)));
    pos.push_back(g.in(-500, 500));
    mult.push_back(i % 89 == 0 ? __builtin_nan("") : 100.0);
    call.push_back(g.next() < 0.5);
    bucket.push_back(static_cast<int32_t>(i % 37));
  }
  // Even values of conv pass a null multiplier column and odd values pass the real one, so both
  // forms are run.
  for (int32_t conv = 0; conv <= 4; ++conv) {
    // Six values per row, twelve for each of the 37 buckets and five totals, allocated afresh so
    // that nothing carries over between conventions.
    std::vector<double> series(6 * n), by(12 * 37), tot(5);
    sink.status(tn_gex_exposure(n, 431.25, gamma.data(), delta.data(), vanna.data(), charm.data(), oi.data(),
                                pos.data(), conv % 2 ? mult.data() : nullptr, call.data(), conv, bucket.data(), 37,
                                series.data(), by.data(), tot.data()));
    sink.values(series);
    sink.values(by);
    sink.values(tot);
  }
  for (int i = 0; i < 600; ++i) {
    K.push_back(50.0 + 0.25 * i);
    oc.push_back(std::floor(g.in(0, 900)));
    op.push_back(i % 50 == 0 ? __builtin_nan("") : std::floor(g.in(0, 900)));
  }
  std::vector<double> pain(K.size());
  int32_t argmin = 0;
  sink.status(tn_gex_max_pain(static_cast<int32_t>(K.size()), K.data(), oc.data(), op.data(), pain.data(), &argmin));
  sink.values(pain);
  // status widens the index to 64 bits, so it is hashed as eight bytes.
  sink.status(argmin);
}

// A chain of quotes per expiry around a forward, with missing and unusable quotes here and there.
struct Quotes {
  std::vector<int64_t> off{0};
  std::vector<double> K, cb, ca, pb, pa, T, r;
};

// Returns twelve expiries of 60 strikes from 60 to 148.5, 720 rows, with the forward of each
// expiry between 97 and 103.
Quotes quote_chain() {
  Quotes q;
  Lcg g(0x7a1);
  for (int e = 0; e < 12; ++e) {
    const double T = 0.02 + 0.15 * e, F = 100.0 + g.in(-3, 3);
    for (int i = 0; i < 60; ++i) {
      const double K = 60.0 + 1.5 * i;
      const double c = std::max(F - K, 0.0) + 8.0 * std::exp(-std::fabs(K - F) / (10 + 20 * T));
      // Undiscounted put-call parity keeps the two sides consistent. With F = 100 and K = 90 the
      // call is 10 plus the time value and the put is the time value alone.
      const double p = c - (F - K);
      const double h = 0.02 + 0.01 * g.next();
      q.K.push_back(K);
      // The call bid is missing at strikes 5, 22, 39 and 56, and the put bid is zero at 7, 30 and
      // 53. The asks stay in place, so these are one-sided quotes.
      q.cb.push_back(i % 17 == 5 ? __builtin_nan("") : std::max(c - h, 0.0));
      q.ca.push_back(c + h);
      q.pb.push_back(i % 23 == 7 ? 0.0 : std::max(p - h, 0.0));
      q.pa.push_back(p + h);
    }
    // The last expiry is stored as zero, although its quotes were made with the positive T.
    q.T.push_back(e == 11 ? 0.0 : T);
    q.r.push_back(0.02);
    q.off.push_back(static_cast<int64_t>(q.K.size()));
  }
  return q;
}

void event_and_ivix(Sink& sink) {
  const Quotes q = quote_chain();
  const int32_t nexp = static_cast<int32_t>(q.T.size());
  const size_t n = q.K.size();
  std::vector<double> cm(n), pm(n);
  for (size_t i = 0; i < n; ++i) {
    // A missing bid makes the mid NaN, and it is passed on that way.
    cm[i] = (q.cb[i] + q.ca[i]) * 0.5;
    pm[i] = (q.pb[i] + q.pa[i]) * 0.5;
  }
  std::vector<double> out(3 * nexp);
  std::vector<int32_t> st(nexp);
  sink.status(tn_event_atm(nexp, q.off.data(), q.K.data(), cm.data(), pm.data(), q.T.data(), q.T.data(), q.r.data(),
                           100.0, out.data(), st.data()));
  sink.values(out);
  sink.bytes(st.data(), st.size() * 4);
  std::vector<double> ev(6 * (nexp - 2));
  std::vector<int32_t> es(nexp - 2);
  std::vector<double> t1, v1, t2, v2, t3, v3;
  // Each row takes three consecutive expiries, so twelve expiries give ten rows.
  for (int32_t e = 0; e + 2 < nexp; ++e) {
    t1.push_back(q.T[e]);
    // out holds three values per expiry and the second is used here, so tn_event_atm must have
    // run. Rows 0, 4 and 8 get a NaN instead.
    v1.push_back(e % 4 == 0 ? __builtin_nan("") : out[3 * e + 1]);
    t2.push_back(q.T[e + 1]);
    v2.push_back(out[3 * (e + 1) + 1]);
    t3.push_back(q.T[e + 2]);
    v3.push_back(out[3 * (e + 2) + 1]);
  }
  sink.status(tn_event_implied(nexp - 2, t1.data(), v1.data(), t2.data(), v2.data(), t3.data(), v3.data(), ev.data(),
                               es.data()));
  sink.values(ev);
  sink.bytes(es.data(), es.size() * 4);
  std::vector<double> term(7 * nexp), Q(n), dK(n), contrib(n);
  std::vector<int32_t> ts(nexp), sel(n);
  sink.status(tn_ivix_strip(nexp, q.off.data(), q.K.data(), q.cb.data(), q.ca.data(), q.pb.data(), q.pa.data(),
                            nullptr, nullptr, q.T.data(), q.r.data(), term.data(), ts.data(), sel.data(), Q.data(),
                            dK.data(), contrib.data()));
  for (const auto* v : {&term, &Q, &dK, &contrib}) sink.values(*v);
  sink.bytes(ts.data(), ts.size() * 4);
  sink.bytes(sel.data(), sel.size() * 4);
  // The first row brackets 43200 between 30000 and 60000, the second has a zero first maturity and
  // the third a NaN second one.
  const double M1[3] = {30000, 0, 20000}, M2[3] = {60000, 60000, __builtin_nan("")}, Mcm[3] = {43200, 43200, 43200};
  std::vector<double> idx(3);
  sink.status(tn_ivix_constant_maturity(3, &q.T[0], &term[3], M1, &q.T[3], &term[10], M2, Mcm, 525600, idx.data()));
  sink.values(idx);
}

void replay(Sink& sink) {
  Lcg g(0x9e3);
  const int64_t n = 5000;
  std::vector<double> F0(n), F1(n), T0(n), T1(n), iv0(n), iv1(n), v0(n), v1(n), gr(7 * n), sc(n);
  std::vector<int32_t> grp(n);
  for (int64_t i = 0; i < n; ++i) {
    F0[i] = g.in(90, 110);
    F1[i] = g.in(90, 110);
    T0[i] = 1.0;
    T1[i] = g.in(0.5, 1.0);
    iv0[i] = g.in(0.1, 0.5);
    // Multiples of 13, row 0 included, get a NaN second volatility.
    iv1[i] = i % 13 ? g.in(0.1, 0.5) : __builtin_nan("");
    v0[i] = g.in(0, 20);
    v1[i] = g.in(0, 20);
    for (int j = 0; j < 7; ++j) gr[7 * i + j] = g.in(-2, 2);
    sc[i] = g.in(-5, 5);
    grp[i] = static_cast<int32_t>(i % 9);
  }
  // Seven totals for each of the nine groups make 63.
  std::vector<double> out(7 * n), tot(63, 0.0);
  sink.status(tn_replay_attribute(n, F0.data(), F1.data(), T0.data(), T1.data(), iv0.data(), iv1.data(), v0.data(),
                                  v1.data(), gr.data(), sc.data(), grp.data(), 9, out.data(), tot.data()));
  sink.values(out);
  sink.values(tot);
  // The middle range, from 100 to 100, is empty. The three ranges together read the first 250
  // rows.
  const int64_t off[4] = {0, 100, 100, 250};
  std::vector<double> marks(6);
  sink.status(tn_replay_mark(3, off, F0.data(), F1.data(), sc.data(), marks.data()));
  sink.values(marks);
  const std::vector<double> xs = portable_inputs();
  std::vector<double> e(xs.size()), l(xs.size());
  sink.status(tn_replay_exp(static_cast<int64_t>(xs.size()), xs.data(), e.data()));
  // One value fewer leaves 6,163, which does not divide by two or four, so a vectorised loop has a
  // remainder to handle. The last element of l keeps its initial zero and is still hashed.
  sink.status(tn_replay_log(static_cast<int64_t>(xs.size()) - 1, xs.data(), l.data()));
  sink.values(e);
  sink.values(l);
}

// Smiles of the SSVI chain as scanner quotes, a few of them bumped, every third asking for a refit.
void scanner(Sink& sink, const Chain& c) {
  // The eight regular smiles only, which makes N = 200 rows.
  const int32_t ns = 8;
  const int64_t N = c.off[ns];
  std::vector<double> K(N), ivs(N, 0.01), mid(N), hs(N), F(ns, 100.0), D(ns, 0.995), price(N);
  std::vector<int32_t> call(N), loo(N);
  for (int32_t s = 0; s < ns; ++s)
    for (int64_t i = c.off[s]; i < c.off[s + 1]; ++i) {
      // The strike is the forward 100 times e^k, so k = 0 gives 100. Strikes from 100 up become
      // calls and lower ones puts, the out-of-the-money side.
      K[i] = 100.0 * std::exp(c.k[i]);
      call[i] = K[i] >= 100.0;
      loo[i] = i % 3 == 0;
      hs[i] = 0.01;
    }
  std::vector<double> Tn(c.T.begin(), c.T.begin() + ns);
  // tn_scanner_price takes every input per row.
  std::vector<double> Frow(N, 100.0), Drow(N, 0.995), Trow(N);
  for (int32_t s = 0; s < ns; ++s)
    for (int64_t i = c.off[s]; i < c.off[s + 1]; ++i) Trow[i] = c.T[s];
  sink.status(tn_scanner_price(N, Frow.data(), Drow.data(), K.data(), Trow.data(), c.iv.data(), call.data(),
                               price.data()));
  sink.values(price);
  // The mids start from the prices just computed. Rows 4, 15, 26 and so on are raised by 0.08,
  // eight times the 0.01 in hs, so they stand out from the smile.
  for (int64_t i = 0; i < N; ++i) mid[i] = price[i] + (i % 11 == 4 ? 0.08 : 0.0);
  std::vector<double> params(6 * ns), out(7 * N);
  std::vector<int32_t> st(ns), flags(N);
  sink.status(tn_scanner_slices(ns, c.off.data(), K.data(), c.iv.data(), ivs.data(), mid.data(), hs.data(),
                                call.data(), loo.data(), F.data(), D.data(), Tn.data(), 3, params.data(), st.data(),
                                out.data(), flags.data()));
  sink.values(params);
  sink.values(out);
  sink.bytes(st.data(), st.size() * 4);
  sink.bytes(flags.data(), flags.size() * 4);
}

}  // namespace

// The chain is built once and shared read-only by the two fits and the scanner. Reordering the
// calls would change the digest even with identical results.
void analytics_part(Sink& sink) {
  const std::vector<double> xs = portable_inputs();
  portable_lanes<1>(sink, xs);
  portable_lanes<2>(sink, xs);
  portable_lanes<4>(sink, xs);
  const Chain chain = smile_chain();
  svi_fits(sink, chain);
  ssvi_fit(sink, chain);
  exposure(sink);
  event_and_ivix(sink);
  replay(sink);
  scanner(sink, chain);
}

}  // namespace tn::digest
