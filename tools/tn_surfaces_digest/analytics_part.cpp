// The market-analytics part of the digest: the portable functions in one, two and four lanes, then every
// export of the analytics on generated chains and edge rows.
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

std::vector<double> portable_inputs() {
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 709.79, 709.78, -745.0, -745.0000001, -746.0,
                            __builtin_inf(), -__builtin_inf(), __builtin_nan(""), 1e-310,
                            2.2250738585072014e-308, 0.7071067811865476, 11.999, -11.999, 12.0};
  Lcg g(0x51);
  for (int i = 0; i < 2048; ++i) xs.push_back(g.in(-750.0, 712.0));
  for (int i = 0; i < 2048; ++i) xs.push_back(g.in(-14.0, 14.0));
  for (int i = 0; i < 2048; ++i) xs.push_back(g.in(1e-6, 1e6));
  while (xs.size() % 4 != 0) xs.push_back(0.5);
  return xs;
}

template <int N>
void portable_lanes(Sink& sink, const std::vector<double>& xs) {
  std::vector<double> out(xs.size() * 3);
  for (size_t i = 0; i < xs.size(); i += N) {
    const L::Vec<N> v = L::loadu<N>(&xs[i]);
    L::storeu<N>(&out[i], L::canon_nan(portable_exp(v)));
    L::storeu<N>(&out[xs.size() + i], L::canon_nan(portable_log(v)));
    L::storeu<N>(&out[2 * xs.size() + i], L::canon_nan(portable_norm_cdf(v)));
  }
  sink.values(out);
}

// Noisy smiles of an SSVI surface, slices in compressed rows, plus edge slices.
struct Chain {
  std::vector<int64_t> off{0};
  std::vector<double> k, iv, T;
  int32_t nexp() const { return static_cast<int32_t>(T.size()); }
};

Chain smile_chain() {
  Chain c;
  Lcg g(0x5f1);
  for (int e = 0; e < 8; ++e) {
    const double T = 0.05 * std::pow(1.6, e);
    const double theta = 0.04 * T, phi = 1.0 / (std::pow(theta, 0.4) * std::pow(1 + theta, 0.6));
    for (int i = 0; i < 25; ++i) {
      const double k = std::sqrt(T) * (-0.6 + i / 24.0);
      const double w = theta / 2 * (1 - 0.6 * phi * k + std::sqrt((phi * k - 0.6) * (phi * k - 0.6) + 1 - 0.36));
      c.k.push_back(k);
      c.iv.push_back(std::sqrt(w / T) + g.in(-0.002, 0.002));
    }
    c.T.push_back(T);
    c.off.push_back(static_cast<int64_t>(c.k.size()));
  }
  // Edge slices: four points, T = 0, a NaN quote.
  for (int e = 0; e < 3; ++e) {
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
  sink.status(tn_surface_fit_svi(c.off[1], c.k.data(), c.iv.data(), nullptr, &one, c.T[0]));
  sink.bytes(&one, sizeof one);
  sink.status(tn_svi_calendar_violations(8, fits.data(), c.T.data(), -0.5, 0.5, 101));
  std::vector<double> iv(c.k.size());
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
    oi.push_back(i % 97 == 0 ? __builtin_nan("") : std::floor(g.in(0, 5000)));
    pos.push_back(g.in(-500, 500));
    mult.push_back(i % 89 == 0 ? __builtin_nan("") : 100.0);
    call.push_back(g.next() < 0.5);
    bucket.push_back(static_cast<int32_t>(i % 37));
  }
  for (int32_t conv = 0; conv <= 4; ++conv) {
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
  sink.status(argmin);
}

}  // namespace

void analytics_part(Sink& sink) {
  const std::vector<double> xs = portable_inputs();
  portable_lanes<1>(sink, xs);
  portable_lanes<2>(sink, xs);
  portable_lanes<4>(sink, xs);
  const Chain chain = smile_chain();
  svi_fits(sink, chain);
  ssvi_fit(sink, chain);
  exposure(sink);
}

}  // namespace tn::digest
