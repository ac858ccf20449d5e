// Rough Bergomi fits: a linear network whose grid is affine in the parameters, a softplus network, the
// quote selection rules, the argument checks, and the surrogate variant on writer models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "calib/rbergomi.h"
#include "child_process.h"
#include "frame.h"
#include "nlohmann/json.hpp"
#include "recording.h"
#include "tarnwick.h"
#include "tnsur_writer.h"

namespace {

using ld = long double;

// Fits rough Bergomi parameters to implied vols made from known parameters, so the answer is known
// in advance. Net holds a small network and its grid as the flat arrays the C call takes, and
// linear_grid or rb_net_eval turns parameters into vols on that grid. quote_vol interpolates those
// into quotes, which fit_net or fit_model passes to the library. A parameter vector has three
// shared entries followed by one per slice, so slice s uses p[3 + s]. The remaining tests cover
// which quotes are used, refused arguments, the recorded call and failing allocations.
struct Net {
  std::vector<int32_t> dims;
  std::vector<double> weights, lo{0.02, 0.5, -0.95, 0.0025}, hi{0.5, 4.0, 0.0, 0.25}, mean, sd;
  int32_t nT = 3, nk = 4;
  std::vector<double> gT{0.25, 0.5, 1.0}, gk;
};

// Grid of nT rows with their own strike nodes.
void make_grid(Net& n) {
  // Clearing first lets the grid be built again without appending. Nodes are stored row by row and
  // shift by 0.01 per row: row 0 is -0.3, -0.1, 0.1, 0.3 and row 2 is -0.28, -0.08, 0.12, 0.32.
  n.gk.clear();
  for (int r = 0; r < n.nT; ++r)
    for (int c = 0; c < n.nk; ++c) n.gk.push_back(-0.3 + 0.2 * c + 0.01 * r);
}

// One layer of 12 × 4 weights, stored output by output, then 12 zero biases. With o = 1 and i = 3
// the weight is 0.01 · 2 · 2 = 0.04. The weights of one output sum to at most 0.17 and the scaled
// inputs lie in [-1, 1], so inside the bounds each grid vol stays between 0.08 and 0.42.
Net linear_net() {
  Net n;
  make_grid(n);
  const int G = n.nT * n.nk;
  n.dims = {4, G};
  for (int o = 0; o < G; ++o) {
    for (int i = 0; i < 4; ++i) n.weights.push_back(0.01 * ((o * 7 + i * 3) % 5 + 1) * (i == 3 ? 2 : 1));
  }
  for (int o = 0; o < G; ++o) n.weights.push_back(0.0);
  n.mean.assign(G, 0.25);
  n.sd.assign(G, 1.0);
  return n;
}

// Layers of 4, 8 and 12, flattened as 32 weights, 8 biases, 96 weights and 12 biases. The
// derivative test cuts the array at 32, 40 and 136, so a change of width or order here has to be
// made there too.
Net softplus_net() {
  Net n;
  make_grid(n);
  const int G = n.nT * n.nk;
  n.dims = {4, 8, G};
  for (int o = 0; o < 8; ++o) {
    for (int i = 0; i < 4; ++i) n.weights.push_back(tn::tnsur::pattern_weight(0, o, i));
  }
  for (int o = 0; o < 8; ++o) n.weights.push_back(tn::tnsur::pattern_bias(0, o));
  for (int o = 0; o < G; ++o) {
    for (int i = 0; i < 8; ++i) n.weights.push_back(tn::tnsur::pattern_weight(1, o, i) * 0.25);
  }
  for (int o = 0; o < G; ++o) n.weights.push_back(tn::tnsur::pattern_bias(1, o) * 0.25);
  n.mean.assign(G, 0.3);
  n.sd.assign(G, 0.1);
  return n;
}

// Grid vols of the linear network in long double.
std::vector<ld> linear_grid(const Net& n, const ld* x) {
  const int G = n.nT * n.nk;
  std::vector<ld> v(G);
  for (int o = 0; o < G; ++o) {
    // The biases follow the 4 · G weights, so this fits only the single-layer layout of
    // linear_net. Each input is scaled from [lo, hi] to [-1, 1]: 0.12 in [0.02, 0.5] becomes
    // 2/0.48 · 0.1 - 1, about -0.583.
    ld z = n.weights[4 * G + o];
    for (int i = 0; i < 4; ++i) z += n.weights[4 * o + i] * (2 / (ld(n.hi[i]) - n.lo[i]) * (x[i] - n.lo[i]) - 1);
    v[o] = n.mean[o] + n.sd[o] * z;
  }
  return v;
}

// The quote interpolation written here: linear in k on both rows, linear in total variance between them.
ld quote_vol(const std::vector<ld>& V, const std::vector<double>& gT, const std::vector<double>& gk, int nk, ld T,
             ld k) {
  // Picks the last row whose maturity is not above T, but stops one short of the end so that r + 1
  // exists. With rows 0.25, 0.5 and 1.0, both T = 0.5 and T = 1.0 give r = 1, the latter with all
  // the weight on row 2. Nothing is clamped, so T or k outside the grid would extrapolate.
  int r = 0;
  while (r < static_cast<int>(gT.size()) - 2 && !(T < gT[r + 1])) ++r;
  auto row_val = [&](int row) {
    const double* kr = gk.data() + row * nk;
    int c = 0;
    while (c < nk - 2 && !(k < kr[c + 1])) ++c;
    const ld l = (kr[c + 1] - k) / (ld(kr[c + 1]) - kr[c]);
    return l * V[row * nk + c] + (1 - l) * V[row * nk + c + 1];
  };
  // o weights the earlier row: T = 0.3 between 0.25 and 0.5 gives 0.8. What is mixed is vol² times
  // maturity, so the sum is divided by T before the root.
  const ld o = (gT[r + 1] - T) / (ld(gT[r + 1]) - gT[r]);
  const ld a = row_val(r), b = row_val(r + 1);
  return std::sqrt((o * a * a * gT[r] + (1 - o) * b * b * gT[r + 1]) / T);
}

struct Quotes {
  std::vector<int32_t> slice;
  std::vector<double> T, k, iv;
};

// p is the start on entry and the fit on return. used is filled with -1 first, so an entry the
// library did not write differs from the 0 and 1 the tests expect.
int32_t fit_net(const Net& n, const Quotes& q, std::vector<double>& p, const std::vector<double>& lo,
                const std::vector<double>& hi, int max_iter, std::vector<int32_t>& used, double* info,
                int32_t nslices = 2) {
  used.assign(q.T.size(), -1);
  return tn_calib_rbergomi(static_cast<int32_t>(n.dims.size() - 1), n.dims.data(), n.weights.data(), n.lo.data(),
                           n.hi.data(), n.mean.data(), n.sd.data(), n.nT, n.nk, n.gT.data(), n.gk.data(), nslices,
                           static_cast<int32_t>(q.T.size()), q.slice.data(), q.T.data(), q.k.data(), q.iv.data(),
                           nullptr, p.data(), lo.data(), hi.data(), max_iter, used.data(), info);
}

// The network's own lo and hi, with the fourth range repeated so that both slices have one. The
// single-slice fits pass the same vectors with a p of four entries.
const std::vector<double> kLo = {0.02, 0.5, -0.95, 0.0025, 0.0025}, kHi = {0.5, 4.0, 0.0, 0.25, 0.25};

TEST(RbergomiFit, LinearNetworkRecoversParameters) {
  const Net n = linear_net();
  const ld pstar[5] = {0.12L, 1.9L, -0.7L, 0.04L, 0.09L};
  Quotes q;
  for (int s = 0; s < 2; ++s) {
    const ld x[4] = {pstar[0], pstar[1], pstar[2], pstar[3 + s]};
    const std::vector<ld> V = linear_grid(n, x);
    for (double T : {0.25, 0.3, 0.6, 0.9, 1.0})
      for (double k : {-0.25, -0.05, 0.1, 0.25}) {
        q.slice.push_back(s);
        q.T.push_back(T);
        q.k.push_back(k);
        q.iv.push_back(static_cast<double>(quote_vol(V, n.gT, n.gk, n.nk, T, k)));
      }
  }
  std::vector<double> p = {0.2, 1.0, -0.3, 0.02, 0.05};
  std::vector<int32_t> used;
  double info[5];
  ASSERT_EQ(fit_net(n, q, p, kLo, kHi, 200, used, info), 0) << tn_last_error();
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(p[j], static_cast<double>(pstar[j]), 1e-8) << j;
  // Accepts the end codes 2 and 3; QuoteSelection sees 1 here when no quote is used.
  EXPECT_TRUE(info[2] == 2 || info[2] == 3) << info[2];
  for (int32_t u : used) EXPECT_EQ(u, 1);
}

TEST(RbergomiFit, SoftplusNetworkDerivativesAgainstDifferences) {
  const Net n = softplus_net();
  tn::calib::RbNet net;
  net.L = 2;
  net.dims = n.dims;
  const int G = n.nT * n.nk;
  net.W = {std::vector<double>(n.weights.begin(), n.weights.begin() + 32),
           std::vector<double>(n.weights.begin() + 40, n.weights.begin() + 40 + 8 * G)};
  net.b = {std::vector<double>(n.weights.begin() + 32, n.weights.begin() + 40),
           std::vector<double>(n.weights.begin() + 40 + 8 * G, n.weights.end())};
  for (int j = 0; j < 4; ++j) {
    net.lo[j] = n.lo[j];
    net.hi[j] = n.hi[j];
  }
  net.G = G;
  net.widest = G;
  net.mean = n.mean;
  net.sd = n.sd;
  std::vector<double> scratch(10 * G), v(G), dv(4 * G), up(G), dn(G), dtmp(4 * G);
  const double x[4] = {0.15, 2.0, -0.6, 0.05};
  tn::calib::rb_net_eval(net, x, v.data(), dv.data(), scratch.data());
  for (int j = 0; j < 4; ++j) {
    double xu[4] = {x[0], x[1], x[2], x[3]}, xd[4] = {x[0], x[1], x[2], x[3]};
    // The step scales with the parameter, 2e-6 for 2.0 and 5e-8 for 0.05, so no x[j] may be zero.
    // Rounding in vols near 0.3 then adds roughly 1e-9 to the quotient, well inside the tolerance
    // of 1e-7.
    const double h = 1e-6 * std::fabs(x[j]);
    xu[j] += h;
    xd[j] -= h;
    // Derivatives at the shifted points go to dtmp, because dv must keep those at x for the
    // comparison.
    tn::calib::rb_net_eval(net, xu, up.data(), dtmp.data(), scratch.data());
    tn::calib::rb_net_eval(net, xd, dn.data(), dtmp.data(), scratch.data());
    for (int o = 0; o < G; ++o) EXPECT_NEAR(dv[4 * o + j], (up[o] - dn[o]) / (2 * h), 1e-7) << j << " " << o;
  }
  // The fit on this network returns to p* from a market made at p*.
  const std::vector<double> pstar = {0.15, 2.0, -0.6, 0.05, 0.08};
  Quotes q;
  for (int s = 0; s < 2; ++s) {
    const double xs[4] = {pstar[0], pstar[1], pstar[2], pstar[3 + s]};
    tn::calib::rb_net_eval(net, xs, v.data(), dv.data(), scratch.data());
    const std::vector<ld> V(v.begin(), v.end());
    for (double T : {0.3, 0.7})
      for (double k : {-0.2, 0.0, 0.2}) {
        q.slice.push_back(s);
        q.T.push_back(T);
        q.k.push_back(k);
        q.iv.push_back(static_cast<double>(quote_vol(V, n.gT, n.gk, n.nk, T, k)));
      }
  }
  std::vector<double> p = {0.1, 1.5, -0.5, 0.04, 0.06};
  std::vector<int32_t> used;
  double info[5];
  ASSERT_EQ(fit_net(n, q, p, kLo, kHi, 300, used, info), 0);
  EXPECT_LT(info[4], 1e-20);
}

TEST(RbergomiFit, QuoteSelection) {
  Net n = linear_net();
  // Row 1 gets a repeated node pair, row 2 all equal nodes.
  n.gk[1 * 4 + 2] = n.gk[1 * 4 + 1];
  const int nk = n.nk;
  struct Case {
    double T, k;
    int32_t used;
  } cases[] = {
      {1.0, 0.0, 0},    // T at the last row: rows 1 and 2 with row weight 0, but row 2 is flat -> 0
      {0.25, 0.0, 1},   // T at the first row
      {0.2, 0.0, 0},    // below the grid
      {1.2, 0.0, 0},    // above
      {0.3, 0.5, 0},    // k outside the row
      {0.3, -0.08, 1},  // inside the repeated pair on row 1: moves to a wider interval
  };
  // With all nodes of row 2 at 0, a quote at k = 0 is within the row's range yet has no interval
  // of positive width. Row 1 by now reads -0.29, -0.09, -0.09, 0.31, which leaves k = -0.08 the
  // interval from -0.09 to 0.31.
  for (int c = 0; c < nk; ++c) n.gk[2 * nk + c] = 0.0;
  Quotes q;
  for (const Case& c : cases) {
    q.slice.push_back(0);
    q.T.push_back(c.T);
    q.k.push_back(c.k);
    q.iv.push_back(0.2);
  }
  std::vector<double> p = {0.12, 1.9, -0.7, 0.04};
  std::vector<int32_t> used;
  double info[5];
  ASSERT_EQ(fit_net(n, q, p, kLo, kHi, 1, used, info, 1), 0);
  for (size_t j = 0; j < std::size(cases); ++j) EXPECT_EQ(used[j], cases[j].used) << j;
  // No used quote: cost 0, status 1.
  Quotes none;
  // T = 5 lies beyond the last row at 1.0, so nothing is left to fit. The call still returns 0
  // here, whereas the surrogate variant answers the same situation with -2.
  none.slice = {0};
  none.T = {5.0};
  none.k = {0.0};
  none.iv = {0.2};
  ASSERT_EQ(fit_net(n, none, p, kLo, kHi, 5, used, info, 1), 0);
  EXPECT_EQ(std::vector<double>(info, info + 5), (std::vector<double>{0, 1, 1, 0, 0}));
}

TEST(RbergomiFit, ArgumentChecks) {
  const Net good = linear_net();
  Quotes q;
  q.slice = {0, 1};
  q.T = {0.5, 0.5};
  q.k = {0.0, 0.0};
  q.iv = {0.2, 0.2};
  std::vector<double> p = {0.12, 1.9, -0.7, 0.04, 0.05};
  std::vector<int32_t> used;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    const char* msg;
  };
  // Builds a call that runs later, in the loop below. The inner lambda captures by copy, since the
  // parameters of with are gone by then.
  auto with = [&](Net n, Quotes qq, int32_t nslices) {
    return [=]() mutable {
      std::vector<double> pp = p;
      std::vector<int32_t> u;
      return fit_net(n, qq, pp, kLo, kHi, 5, u, nullptr, nslices);
    };
  };
  Net dims4 = good;
  dims4.dims[0] = 3;
  Net dimsG = good;
  dimsG.dims[1] = 11;
  Net dims0 = softplus_net();
  dims0.dims[1] = 0;
  Net nT1 = good;
  // With nk = 12 the product nT · nk still matches the last dims entry, so the row count is what
  // gets the call refused.
  nT1.nT = 1;
  nT1.nk = 12;
  Quotes neg = q;
  neg.slice[0] = -1;
  Quotes big = q;
  big.slice[1] = 2;
  const Case cases[] = {
      {"nslices 0", with(good, q, 0), "tn_calib_rbergomi: bad argument"},
      {"nslices 38", with(good, q, 38), "tn_calib_rbergomi: bad argument"},
      {"dims[0] != 4", with(dims4, q, 2), "tn_calib_rbergomi: bad argument"},
      {"dims[ndims] != nT nk", with(dimsG, q, 2), "tn_calib_rbergomi: bad argument"},
      {"dims entry 0", with(dims0, q, 2), "tn_calib_rbergomi: bad argument"},
      {"nT 1", with(nT1, q, 2), "tn_calib_rbergomi: bad argument"},
      {"slice -1", with(good, neg, 2), "tn_calib_rbergomi: slice out of range"},
      {"slice = nslices", with(good, big, 2), "tn_calib_rbergomi: slice out of range"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), -2) << c.what;
    EXPECT_STREQ(tn_last_error(), c.msg) << c.what;
  }
  EXPECT_EQ(tn_calib_rbergomi(1, good.dims.data(), good.weights.data(), good.lo.data(), good.hi.data(),
                              good.mean.data(), good.sd.data(), good.nT, good.nk, good.gT.data(), nullptr, 2, 2,
                              q.slice.data(), q.T.data(), q.k.data(), q.iv.data(), nullptr, p.data(), kLo.data(),
                              kHi.data(), 5, used.data(), nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_rbergomi: bad argument");
}

// ---- the surrogate variant -------------------------------------------------------------------------------
struct Rb6 {
  tn::tnsur::Spec spec;
  // Owned by this struct and freed in its destructor, so the Rb6 has to stay uncopied and outlive
  // each use of m.
  tn_surrogate* m = nullptr;
  Rb6() {
    spec = tn::tnsur::default_spec(6);
    tn::tnsur::fill(spec, tn::tnsur::Weights::Pattern);
    const std::vector<uint8_t> b = tn::tnsur::write(spec);
    // EXPECT, because ASSERT returns from the function and cannot be used in a constructor. b ends
    // with the constructor while m is used later, so the tests rely on the model not reading from
    // it after loading.
    EXPECT_EQ(tn_surrogate_load_mem(b.data(), static_cast<int64_t>(b.size()), &m), 0);
  }
  ~Rb6() { tn_surrogate_free(m); }
};

// Makes quotes from the model's own vols on its grid of 12 maturities by 17 strikes, 204 nodes in
// all. Each slice evaluates one parameter set, and quote_vol interpolates independently of the
// library.
Quotes own_chain(tn_surrogate* m, const std::vector<double>& pstar, int nslices) {
  std::vector<double> gT(12), gk(204);
  EXPECT_EQ(tn_surrogate_grid(m, gT.data(), gk.data()), 0);
  Quotes q;
  for (int s = 0; s < nslices; ++s) {
    const double set[4] = {pstar[0], pstar[1], pstar[2], pstar[3 + s]};
    std::vector<double> iv(204);
    EXPECT_EQ(tn_surrogate_vol_grid(m, 1, set, iv.data(), nullptr), 0);
    const std::vector<ld> V(iv.begin(), iv.end());
    for (double T : {0.1, 0.4, 1.2})
      for (double k : {-0.15, 0.0, 0.1}) {
        q.slice.push_back(s);
        q.T.push_back(T);
        q.k.push_back(k);
        q.iv.push_back(static_cast<double>(quote_vol(V, gT, gk, 17, T, k)));
      }
  }
  return q;
}

int32_t fit_model(tn_surrogate* m, const Quotes& q, std::vector<double>& p, const double* lo, const double* hi,
                  int max_iter, std::vector<int32_t>& used, double* info, int32_t nslices) {
  used.assign(q.T.size(), -1);
  return tn_calib_rbergomi_surrogate(m, nslices, static_cast<int32_t>(q.T.size()), q.slice.data(), q.T.data(),
                                     q.k.data(), q.iv.data(), nullptr, p.data(), lo, hi, max_iter, used.data(), info);
}

TEST(RbergomiSurrogate, FitsItsOwnChainFromAWrittenFile) {
  char path[] = "/tmp/rbXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::remove(path);
  const std::string cmd = tn::testing::executable_dir() + "/tnsur_make --kind 6 --weights pattern --out " + path + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  tn_surrogate* m = nullptr;
  ASSERT_EQ(tn_surrogate_load_file(path, &m), 0) << tn_last_error();
  std::remove(path);
  const std::vector<double> pstar = {0.15, 1.8, -0.6, 0.05, 0.09};
  const Quotes q = own_chain(m, pstar, 2);
  std::vector<double> p = {0.1, 1.2, -0.4, 0.04, 0.06};
  std::vector<int32_t> used;
  double info[5];
  ASSERT_EQ(fit_model(m, q, p, nullptr, nullptr, 200, used, info, 2), 0) << tn_last_error();
  EXPECT_LT(info[4], 1e-20);
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(p[j], pstar[j], 1e-6) << j;
  tn_surrogate_free(m);
}

TEST(RbergomiSurrogate, BoundsChecksAndRecord) {
  Rb6 rb;
  tn::tnsur::Spec s5 = tn::tnsur::default_spec(5);
  const std::vector<uint8_t> b5 = tn::tnsur::write(s5);
  tn_surrogate* m5 = nullptr;
  ASSERT_EQ(tn_surrogate_load_mem(b5.data(), static_cast<int64_t>(b5.size()), &m5), 0);
  const Quotes q = own_chain(rb.m, {0.15, 1.8, -0.6, 0.05}, 1);
  std::vector<int32_t> used;
  double info[5];
  std::vector<double> p = {0.1, 1.2, -0.4, 0.04};
  EXPECT_EQ(fit_model(m5, q, p, nullptr, nullptr, 10, used, info, 1), -2);
  EXPECT_STREQ(tn_last_error(),
               "tn_calib_rbergomi_surrogate: model must be a rough Bergomi vol-grid surrogate (rbergomi.tnsur)");
  EXPECT_EQ(fit_model(nullptr, q, p, nullptr, nullptr, 10, used, info, 1), -2);
  EXPECT_EQ(fit_model(rb.m, q, p, nullptr, nullptr, 0, used, info, 1), -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_rbergomi_surrogate: bad argument");
  // 0.6 to 0.7 is a proper range by itself, so the error comes from merging it with the model's
  // own bounds.
  const double lo_bad[4] = {0.6, 0.5, -0.95, 0.0025}, hi_any[4] = {0.7, 4, 0, 0.25};
  EXPECT_EQ(fit_model(rb.m, q, p, lo_bad, hi_any, 10, used, info, 1), -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_rbergomi_surrogate: empty bounds");
  Quotes outside = q;
  for (double& T : outside.T) T = 5.0;
  // used is written even though the call fails: fit_model sets it to -1, and it must come back as
  // 0 for each quote.
  EXPECT_EQ(fit_model(rb.m, outside, p, nullptr, nullptr, 10, used, info, 1), -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_rbergomi_surrogate: no quote inside the model's maturity / strike grid");
  for (int32_t u : used) EXPECT_EQ(u, 0);
  // p0[0] outside the merged bounds is reset to their midpoint; the record keeps the caller's value.
  const double lo2[4] = {0.05, 0.5, -0.95, 0.0025}, hi2[4] = {0.3, 4, 0, 0.25};
  p = {0.9, 1.2, -0.4, 0.04};
  tn::recording_start();
  ASSERT_EQ(fit_model(rb.m, q, p, lo2, hi2, 1, used, info, 1), 0);
  const tn::RecordingResult rec = tn::recording_take();
  const nlohmann::json j = nlohmann::json::parse("[" + rec.calls + "]");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["function"], "calib_rbergomi_surrogate");
  char sha[65];
  tn_surrogate_info(rb.m, nullptr, nullptr, nullptr, sha);
  EXPECT_EQ(j[0]["params"]["weights_sha256"], std::string(sha));
  // Searched in the raw text, since parsing would lose how the numbers are written.
  EXPECT_NE(rec.calls.find("\"max_iter\":1.000000,\"ftol\":1e-12,\"xtol\":1e-10"), std::string::npos);
  tn_surrogate_free(m5);
}

}  // namespace

namespace {

TEST(RbergomiFit, AllocationFailures) {
  const Net n = linear_net();
  Quotes q;
  for (int s = 0; s < 2; ++s)
    for (double T : {0.3, 0.8}) {
      q.slice.push_back(s);
      q.T.push_back(T);
      q.k.push_back(0.0);
      q.iv.push_back(0.25);
    }
  std::vector<double> p(5);
  std::vector<int32_t> used;
  // This call also gives used its size, so the assign in fit_net allocates nothing while failures
  // are armed below.
  fit_net(n, q, p, kLo, kHi, 3, used, nullptr);  // warm the pool
  // Each round lets one more allocation succeed, until a fit gets through with none failing. Every
  // earlier round must return -4, and the limit of 200 ends the test if success does not come.
  for (int64_t k = 0;; ++k) {
    p = {0.2, 1.0, -0.3, 0.02, 0.05};
    tn::testing::fail_allocations_after(k);
    const int32_t rc = fit_net(n, q, p, kLo, kHi, 3, used, nullptr);
    tn::testing::fail_allocations_after(-1);
    if (rc == 0) break;
    ASSERT_EQ(rc, -4);
    EXPECT_STREQ(tn_last_error(), "tn_calib_rbergomi: allocation failed");
    ASSERT_LT(k, 200);
  }
  Rb6 rb;
  const Quotes qs = own_chain(rb.m, {0.15, 1.8, -0.6, 0.05}, 1);
  used.assign(qs.T.size(), 0);  // sized before the injected failures
  for (int64_t k = 0;; ++k) {
    // Built before the failures are armed, so that its own allocation cannot be the one that
    // fails.
    std::vector<double> ps = {0.1, 1.2, -0.4, 0.04};
    tn::testing::fail_allocations_after(k);
    const int32_t rc = fit_model(rb.m, qs, ps, nullptr, nullptr, 3, used, nullptr, 1);
    tn::testing::fail_allocations_after(-1);
    if (rc == 0) break;
    ASSERT_EQ(rc, -4);
    EXPECT_STREQ(tn_last_error(), "tn_calib_rbergomi_surrogate: allocation failed");
    ASSERT_LT(k, 500);
  }
}

}  // namespace
