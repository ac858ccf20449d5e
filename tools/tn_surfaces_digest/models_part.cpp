// The model part of the digest: Heston prices and fits, SABR, rough Bergomi and every surrogate export,
// on a fixed input set with writer models made in memory.
#include <cmath>
#include <vector>

#include "digest.h"
#include "tarnwick.h"
#include "tnsur_writer.h"

namespace tn::digest {
namespace {

// Prices ten strikes, 80 to 125, at each of five maturities, then fits parameters back to those
// prices. Each quote is out of the money: at m = 4 the forward is about 104.08, so strike 100 is
// flagged 0 and strike 105 is flagged 1.
void heston(Sink& sink) {
  std::vector<double> T = {0.1, 0.25, 0.5, 1, 2}, F, D, atm, K, price(50), jac(250);
  std::vector<int32_t> mat, call;
  for (int m = 0; m < 5; ++m) {
    F.push_back(100 * std::exp(0.02 * T[m]));
    D.push_back(std::exp(-0.04 * T[m]));
    // One maturity gets zero and the others 0.22, so both cases pass through the pricer and the
    // fit.
    atm.push_back(m == 2 ? 0.0 : 0.22);
    for (int j = 0; j < 10; ++j) {
      K.push_back(80 + 5 * j);
      mat.push_back(m);
      call.push_back(K.back() >= F[m] ? 1 : 0);
    }
  }
  const double pstar[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
  // Each pass overwrites price and jac, so they are digested inside the loop. The last pass leaves
  // the 64-node prices behind as targets for the fit below, which uses the same node count;
  // reordering this list would change what is fitted.
  for (int nodes : {16, 33, 64}) {
    sink.status(tn_calib_heston_price(5, T.data(), F.data(), D.data(), atm.data(), 50, mat.data(), K.data(),
                                      call.data(), pstar, nodes, price.data(), jac.data()));
    sink.values(price);
    sink.values(jac);
  }
  // The start agrees with pstar in the first and third entries and differs in the other three, so
  // the fit has something to recover.
  double p[5] = {0.04, 1.0, 0.05, 0.5, -0.5}, info[5];
  const double lo[5] = {1e-4, 0.05, 1e-4, 0.01, -0.99}, hi[5] = {1, 10, 1, 3, 0.99};
  sink.status(tn_calib_heston(5, T.data(), F.data(), D.data(), atm.data(), 50, mat.data(), K.data(), call.data(),
                              price.data(), nullptr, p, lo, hi, 64, 1, 15, info));
  sink.values(std::vector<double>(p, p + 5));
  sink.values(std::vector<double>(info, info + 5));
}

void sabr(Sink& sink) {
  std::vector<double> T = {0.5, 1.0, 2.0}, F = {100, 101, 103}, K, vol(30), jac(90);
  std::vector<int32_t> mat;
  for (int m = 0; m < 3; ++m)
    for (int j = 0; j < 10; ++j) {
      // Strikes scale with the forward, from 0.7 to 1.285 times F[m]; for F = 100 that is 70 to
      // 128.5.
      K.push_back(F[m] * (0.7 + 0.065 * j));
      mat.push_back(m);
    }
  std::vector<double> truth = {2.0, -0.3, 0.6, 2.2, -0.5, 0.4, 1.8, 0.1, 0.9};
  // Each formula first generates vol from truth, then fits that same vol. The start values are
  // declared inside the loop so the second fit does not begin from the first one's result.
  for (int formula : {0, 1}) {
    sink.status(tn_calib_sabr_vols(3, T.data(), F.data(), 30, mat.data(), K.data(), formula, truth.data(), 0.5,
                                   vol.data(), jac.data()));
    sink.values(vol);
    sink.values(jac);
    std::vector<double> p = {1.5, 0.0, 0.5, 1.5, 0.0, 0.5, 1.5, 0.0, 0.5}, info(15);
    const double lo[3] = {1e-4, -0.999, 1e-4}, hi[3] = {100, 0.999, 10};
    sink.status(tn_calib_sabr(3, T.data(), F.data(), 30, mat.data(), K.data(), vol.data(), nullptr, 0.5, formula,
                              p.data(), lo, hi, 30, info.data()));
    sink.values(p);
    sink.values(info);
  }
}

// Writes the spec to bytes in memory and loads a model from them. The load status is not returned:
// callers test for null, and a non-null handle is theirs to release with tn_surrogate_free.
tn_surrogate* load(const tn::tnsur::Spec& s) {
  const std::vector<uint8_t> b = tn::tnsur::write(s);
  tn_surrogate* m = nullptr;
  tn_surrogate_load_mem(b.data(), static_cast<int64_t>(b.size()), &m);
  return m;
}

// One generator feeds every kind in turn, so adding, removing or reordering a draw for one kind
// shifts the inputs of all later kinds and changes the digest.
void surrogates(Sink& sink) {
  Lcg g(0x5eed);
  for (int kind = 1; kind <= 7; ++kind) {
    tn::tnsur::Spec s = tn::tnsur::default_spec(kind);
    tn::tnsur::fill(s, tn::tnsur::Weights::Pattern);
    tn_surrogate* m = load(s);
    if (m == nullptr) {
      // A failed load leaves this marker in the digest instead of silently dropping the kind.
      sink.status(-99);
      continue;
    }
    if (kind <= 4) {
      const int ni = kind <= 2 ? 6 : 5, ng = kind <= 2 ? 5 : 2, n = 70;
      std::vector<std::vector<double>> cols(ni, std::vector<double>(n));
      // Values are drawn row by row although they are stored by column. The range starts 0.01
      // below the lower bound, so inputs just outside it can occur too.
      for (int r = 0; r < n; ++r)
        for (int j = 0; j < ni; ++j) cols[j][r] = g.in(s.lo[j] - 0.01, s.hi[j]);
      std::vector<const double*> in;
      for (auto& c : cols) in.push_back(c.data());
      std::vector<double> price(n), greeks(n * ng);
      sink.status(tn_surrogate_price(m, n, in.data(), price.data(), greeks.data()));
      sink.values(price);
      sink.values(greeks);
    } else if (kind <= 6) {
      const int np = kind == 5 ? 5 : 4, ns = 9;
      std::vector<double> sets(ns * np), iv(ns * 204), jac(ns * 204 * np);
      // Scaling by 1.02 lifts a positive upper bound past the model's limit, for example 2.0 to
      // 2.04; a negative one moves down instead.
      for (int q = 0; q < ns; ++q)
        for (int j = 0; j < np; ++j) sets[q * np + j] = g.in(s.lo[j], s.hi[j] * 1.02);
      sink.status(tn_surrogate_vol_grid(m, ns, sets.data(), iv.data(), jac.data()));
      sink.values(iv);
      sink.values(jac);
      std::vector<double> k(40), T(40), piv(40), pj(40 * np);
      for (int i = 0; i < 40; ++i) {
        k[i] = g.in(-0.5, 0.3);
        T[i] = g.in(0.01, 2.1);
      }
      sink.status(tn_surrogate_iv(m, sets.data(), 40, k.data(), T.data(), piv.data(), pj.data()));
      sink.values(piv);
      sink.values(pj);
      if (kind == 6) {
        std::vector<int32_t> slice, used(27);
        std::vector<double> qT, qk, qiv;
        // Quotes rotate through the slices as 0, 1, 2, 0, and so on, giving nine per slice, not
        // stored contiguously. Maturity rises with every quote, from 0.1 to 1.66, so quotes in one
        // slice differ in maturity.
        for (int q = 0; q < 27; ++q) {
          slice.push_back(q % 3);
          qT.push_back(0.1 + 0.06 * q);
          qk.push_back(-0.1 + 0.007 * q);
          qiv.push_back(0.2 + 0.001 * q);
        }
        double p[6] = {0.1, 1.5, -0.5, 0.04, 0.05, 0.06}, info[5];
        sink.status(tn_calib_rbergomi_surrogate(m, 3, 27, slice.data(), qT.data(), qk.data(), qiv.data(), nullptr, p,
                                                nullptr, nullptr, 20, used.data(), info));
        sink.values(std::vector<double>(p, p + 6));
        sink.values(std::vector<double>(info, info + 5));
      }
    } else {
      std::vector<double> x(6 * 5), iv(5 * 33), jac(5 * 165);
      for (int r = 0; r < 5; ++r)
        for (int j = 0; j < 6; ++j) x[6 * r + j] = g.in(s.lo[j], s.hi[j]);
      sink.status(tn_surrogate_curve(m, 5, x.data(), iv.data(), jac.data()));
      sink.values(iv);
      sink.values(jac);
      // The first two points share a maturity and differ only in k.
      const double k[3] = {-0.1, 0.0, 0.1}, T[3] = {0.3, 0.3, 1.1};
      double piv[3], pj[15];
      sink.status(tn_surrogate_iv(m, x.data(), 3, k, T, piv, pj));
      sink.values(std::vector<double>(piv, piv + 3));
      sink.values(std::vector<double>(pj, pj + 15));
    }
    tn_surrogate_free(m);
  }
}

}  // namespace

void models_part(Sink& sink) {
  heston(sink);
  sabr(sink);
  surrogates(sink);
}

}  // namespace tn::digest
