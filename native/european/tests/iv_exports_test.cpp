// The implied-volatility exports: accuracy of the forward and spot forms against MPFR, certified brackets,
// inputs without a volatility, rows and thread counts, the spot form's contract, call records and bad
// arguments.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "black_reference.h"
#include "frame.h"
#include "iv_accuracy.h"
#include "iv_kernels.h"
#include "nan.h"
#include "recording.h"
#include "tarnwick.h"
#include "thread_pool.h"
#include "tls_slots.h"

namespace {

using namespace tn::testing;

// Drives the implied-volatility exports and the Greek exports next to them. Tests build IvPoint
// lists, Cols turns them into column arrays, and iv_forward and iv_spot call the exports and
// return σ; check_all then judges σ against MPFR. Other tests compare raw bits between rows,
// thread limits and input lengths, where a missing volatility has to be exactly the NaN pattern
// below. The row, the thread setting, the recording and the allocation hook are state outside the
// tests, so each change is undone by a scope object or a matching call.
constexpr uint64_t kNaNBits = 0x7ff8000000000000ULL;
uint64_t bits(double v) {
  return std::bit_cast<uint64_t>(v);
}
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Selects a row for one block. The destructor sets neon2x2 rather than the row that was active
// before, so an inner scope does not bring back the row of an outer one.
struct PathScope {
  explicit PathScope(const char* row) { tn_set_cpu_path(row); }
  ~PathScope() { tn_set_cpu_path("neon2x2"); }
};

// Columns of a point list.
struct Cols {
  std::vector<double> price, S, K, T, r, q;
  std::vector<int32_t> call, kind;
  explicit Cols(const std::vector<IvPoint>& pts) {
    for (const IvPoint& p : pts) {
      price.push_back(p.price);
      S.push_back(p.S);
      K.push_back(p.K);
      T.push_back(p.T);
      r.push_back(p.r);
      q.push_back(p.q);
      call.push_back(p.call);
      // The iv exports take a flag that is 1 for a call, while the Greek exports take a kind that
      // is 0 for a call. Both columns are kept so that one point list can feed either family.
      kind.push_back(1 - p.call);
    }
  }
  int64_t n() const { return static_cast<int64_t>(price.size()); }
};

// Solves in the forward form, where the S column is read as the forward and r and q are not
// passed. When greeks is given it is resized to six columns of n values, Greek k of point i at k·n
// + i. Null opts ask for the defaults.
std::vector<double> iv_forward(const Cols& c, std::vector<double>* greeks = nullptr,
                               const int32_t* opts = nullptr) {
  std::vector<double> s(c.price.size(), -7.0);
  if (greeks) greeks->assign(6 * c.price.size(), -7.0);
  EXPECT_EQ(tn_iv_european(c.n(), c.price.data(), c.S.data(), c.K.data(), c.T.data(), c.call.data(), s.data(),
                           greeks ? greeks->data() : nullptr, opts),
            0)
      << tn_last_error();
  return s;
}

// Same contract as iv_forward, but S is the spot and the r and q columns go to the export as well.
std::vector<double> iv_spot(const Cols& c, std::vector<double>* greeks = nullptr,
                            const int32_t* opts = nullptr) {
  std::vector<double> s(c.price.size(), -7.0);
  if (greeks) greeks->assign(6 * c.price.size(), -7.0);
  EXPECT_EQ(tn_iv_european_spot(c.n(), c.price.data(), c.S.data(), c.K.data(), c.T.data(), c.r.data(),
                                c.q.data(), c.call.data(), s.data(), greeks ? greeks->data() : nullptr, opts),
            0)
      << tn_last_error();
  return s;
}

// ---- accuracy --------------------------------------------------------------------------------------------

TEST(IvAccuracy, ForwardFormGridAndRandomPoints) {
  const bool small = sanitized_build();
  // The full grid is 41 by 41 points for three maturities, calls and puts, 10086 in all, before
  // the random ones are added; a stride of 3 cuts it to 1176.
  std::vector<IvPoint> pts = iv_grid({1.0 / 365, 1.0, 30.0}, 0, 0, small ? 3 : 1, small ? 3 : 1);
  const std::vector<IvPoint> rnd = iv_random(small ? 2000 : 20000, 7);
  pts.insert(pts.end(), rnd.begin(), rnd.end());
  const Cols c(pts);
  const IvReport rep = check_all(pts, iv_forward(c));
  print_report("tn_iv_european", rep);
  EXPECT_EQ(rep.failures, 0) << rep.first_failure;
  // Stricter than the pass rule: check_point also accepts a σ within 4 ulp of the exact root when
  // the repricing error exceeds 1e-12, but it has already stored that error in worst_rel.
  EXPECT_LE(rep.worst_rel, 1e-12);
}

TEST(IvAccuracy, SpotFormWithRatesAndYields) {
  const bool small = sanitized_build();
  std::vector<IvPoint> pts;
  for (auto [r, q] : {std::pair{0.0, 0.0}, {0.05, 0.02}, {-0.01, 0.03}}) {
    const std::vector<IvPoint> g = iv_grid({0.1, 2.0}, r, q, small ? 3 : 1, small ? 3 : 1);
    pts.insert(pts.end(), g.begin(), g.end());
  }
  const Cols c(pts);
  const IvReport rep = check_all(pts, iv_spot(c));
  print_report("tn_iv_european_spot", rep);
  // Only the pass rule applies here, without a separate limit on worst_rel. In the spot form, the
  // forward and the discount factor add the rounding of two exponentials, which check_point allows
  // for when it judges a NaN near a bound.
  EXPECT_EQ(rep.failures, 0) << rep.first_failure;
}

// Checks the brackets without solving for the root: the Black price rises with σ, so lo and hi
// enclose the root exactly when the price at lo is at most P and the price at hi is at least P.
TEST(IvAccuracy, CertifiedBracketsContainTheExactRoot) {
  const bool small = sanitized_build();
  std::vector<IvPoint> pts = iv_grid({1.0 / 365, 1.0, 30.0}, 0, 0, small ? 4 : 1, small ? 4 : 1);
  const std::vector<IvPoint> rnd = iv_random(small ? 1000 : 20000, 8);
  pts.insert(pts.end(), rnd.begin(), rnd.end());
  const Cols c(pts);
  const size_t n = pts.size();
  std::vector<double> s(n), lo(n), hi(n);
  ASSERT_EQ(tn_iv_european_certify(c.n(), c.price.data(), c.S.data(), c.K.data(), c.T.data(), c.call.data(),
                                   s.data(), lo.data(), hi.data(), nullptr),
            0);
  // σ equals the plain export's.
  const std::vector<double> plain = iv_forward(c);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(bits(s[i]), bits(plain[i])) << i;
  // One slot for each of the at most eight threads of parallel_points, merged after the join.
  std::vector<int64_t> fails(8, 0);
  std::vector<double> width(8, 0.0);
  std::vector<std::string> first(8);
  parallel_points(n, [&](unsigned t, size_t i) {
    const IvPoint& p = pts[i];
    // Without a σ there is nothing to enclose, so both ends must be NaN too; a half-filled bracket
    // counts as a failure.
    if (std::isnan(s[i])) {
      if (!(std::isnan(lo[i]) && std::isnan(hi[i]))) ++fails[t];
      return;
    }
    bool ok = lo[i] <= s[i] && s[i] <= hi[i] && lo[i] >= 0;
    const Real P = mp(p.price);
    // An end of 0 or infinity holds for every price and is not repriced. The comparison is done in
    // MPFR, so rounding cannot hide a bracket that misses the root by a hair.
    if (lo[i] > 0) ok = ok && mp_lesseq(black_mp(p.S, p.K, p.T, lo[i], p.call != 0), P);
    if (std::isfinite(hi[i])) ok = ok && mp_lesseq(P, black_mp(p.S, p.K, p.T, hi[i], p.call != 0));
    if (!ok) {
      if (fails[t]++ == 0) {
        char line[200];
        std::snprintf(line, sizeof line, "price=%.17g K=%.17g T=%.17g call=%d lo=%.17g s=%.17g hi=%.17g",
                      p.price, p.K, p.T, p.call, lo[i], s[i], hi[i]);
        first[t] = line;
      }
    }
    // Brackets that are open above are left out, since their width would be infinite and hide the
    // others in the printed figure.
    if (std::isfinite(hi[i])) width[t] = std::max(width[t], (hi[i] - lo[i]) / s[i]);
  });
  int64_t total = 0;
  double worst = 0;
  std::string msg;
  for (int t = 0; t < 8; ++t) {
    total += fails[t];
    worst = std::max(worst, width[t]);
    if (msg.empty()) msg = first[t];
  }
  std::printf("tn_iv_european_certify: %zu points, %lld containment failures, worst relative width %.3g\n", n,
              static_cast<long long>(total), worst);
  EXPECT_EQ(total, 0) << msg;
}

// ---- inputs without a volatility ------------------------------------------------------------------------

TEST(IvNoVolatility, EveryCaseGivesTheQuietNaNAndNaNGreeks) {
  struct Case {
    double price, F, K, T;
    int32_t call;
  };
  // F - K is exactly 10 for the cases at 100 and 90, so this is the largest double below
  // intrinsic.
  const double below = std::nextafter(10.0, 0.0);
  const std::vector<Case> cases = {
      {10.0, 100, 90, 1, 1},    // at intrinsic
      {below, 100, 90, 1, 1},   // one ulp below intrinsic
      {100.0, 100, 90, 1, 1},   // at the upper bound F
      {101.0, 100, 90, 1, 1},   // above it
      {110.0, 100, 110, 1, 0},  // put at its bound K
      {0.0, 100, 100, 1, 1},    // no price
      {-1.0, 100, 100, 1, 0},   // negative
      {kNaN, 100, 100, 1, 1},   // NaN
      {5.0, 0.0, 100, 1, 1},   {5.0, -1.0, 100, 1, 1},   {5.0, kNaN, 100, 1, 1},   {5.0, kInf, 100, 1, 1},
      {5.0, 100, 0.0, 1, 1},   {5.0, 100, -1.0, 1, 1},   {5.0, 100, kNaN, 1, 1},   {5.0, 100, kInf, 1, 1},
      {5.0, 100, 100, 0.0, 1}, {5.0, 100, 100, -1.0, 1}, {5.0, 100, 100, kNaN, 1}, {5.0, 100, 100, kInf, 1},
  };
  std::vector<IvPoint> pts;
  // The forward goes in the S field with zero rates, and the true volatility is set to 0 because
  // none exists.
  for (const Case& c : cases) pts.push_back({c.price, c.F, c.K, c.T, 0, 0, c.call, 0});
  // The underflowing anchor: its Black price is 3.9e-1433, 0 in double.
  IvPoint under = make_point(100, 150, 0.01, 0, 0, 0.05, true);
  // A σ produced this price, but in double it becomes 0, and a price of 0 has no volatility to
  // return.
  under.price = black_mp(100.0, 150.0, 0.01, 0.05, true).to_double();
  EXPECT_EQ(under.price, 0.0);
  pts.push_back(under);
  const Cols c(pts);
  for (const char* row : {"neon2x2", "scalar"}) {
    PathScope scope(row);
    std::vector<double> g;
    const std::vector<double> s = iv_forward(c, &g);
    for (size_t i = 0; i < pts.size(); ++i) {
      EXPECT_EQ(bits(s[i]), kNaNBits) << row << " case " << i;
      // Each of the six Greeks must carry the same NaN pattern as σ, so a caller can test either
      // one.
      for (int k = 0; k < 6; ++k) EXPECT_EQ(bits(g[k * pts.size() + i]), kNaNBits) << row << " case " << i;
    }
  }
  // Rates that are not finite in the spot form.
  std::vector<IvPoint> spot = {{8.0, 100, 100, 1, kNaN, 0, 1, 0}, {8.0, 100, 100, 1, 0, kInf, 0, 0}};
  const std::vector<double> s = iv_spot(Cols(spot));
  for (double v : s) EXPECT_EQ(bits(v), kNaNBits);
}

// Checks the reference code and the solver against the same published prices. The reference is
// compared first, so an error in black_mp is not mistaken for one in the export.
TEST(IvNoVolatility, AnchorPricesSolveBack) {
  // Black prices of 40-digit computations, solved back to their volatility.
  struct Anchor {
    double F, K, T, sigma;
    int32_t call;
    double price;
  } anchors[] = {
      {100, 100, 1, 0.2, 1, 7.9655674554057967338},      {100, 100, 1, 0.2, 0, 7.9655674554057967338},
      {100, 300, 0.5, 0.3, 1, 7.3750662650135554853e-7}, {100, 30, 0.5, 0.3, 0, 1.3310163993404283254e-8},
      {1, 1, 1, 5, 1, 0.98758066934844772967},           {100, 0.7, 2, 1.5, 1, 99.336660545736737228},
      {100, 14800, 1, 1, 1, 5.8728019057409189259e-5}};
  for (const Anchor& a : anchors) {
    // The reference code agrees with the published digits.
    EXPECT_NEAR(black_mp(a.F, a.K, a.T, a.sigma, a.call != 0).to_double(), a.price, 1e-15 * a.price);
    std::vector<IvPoint> one = {{a.price, a.F, a.K, a.T, 0, 0, a.call, a.sigma}};
    const double s = iv_forward(Cols(one))[0];
    // A deep in-the-money price holds σ only in its time value: with F = 100 and K = 0.7 the price
    // is 99.3367 and the intrinsic value 99.3. Rounding the price is magnified there, and the
    // check allows 1e-9.
    EXPECT_NEAR(s, a.sigma, 1e-9 * a.sigma) << a.K;
  }
  // Spot anchors.
  struct SpotAnchor {
    double S, K, T, r, q, sigma;
    int32_t call;
    double price;
  } spot[] = {{100, 100, 1, 0.05, 0.02, 0.2, 1, 9.2270055081540480778},
              {100, 110, 0.5, 0.03, 0.01, 0.35, 0, 15.264541373767619632},
              {50, 80, 0.25, 0.04, 0, 0.6, 1, 0.50838402823806361306}};
  for (const SpotAnchor& a : spot) {
    IvPoint p = make_point(a.S, a.K, a.T, a.r, a.q, a.sigma, a.call != 0);
    EXPECT_NEAR((exact_discount(p) * black_mp(exact_forward(p), mp(a.K), mp(a.T), mp(a.sigma), a.call != 0))
                    .to_double(),
                a.price, 1e-15 * a.price);
    // The published price, not the one just recomputed, is what gets solved back.
    p.price = a.price;
    EXPECT_NEAR(iv_spot(Cols({p}))[0], a.sigma, 1e-12);
  }
}

// A call and a put with the same strike and volatility differ by exactly F - K, so the solver
// should reduce both to the same problem. The test allows 2 ulp between the two results.
TEST(IvNoVolatility, PutCallParityGivesTheSameSigma) {
  // Pairs whose prices satisfy parity exactly in double: OTM price p, ITM price c = p + |F - K|.
  std::vector<IvPoint> pts;
  for (double K : {60.0, 95.0, 100.0, 100.0001, 130.0, 250.0}) {
    for (double sigma : {0.05, 0.2, 0.8}) {
      for (double T : {0.05, 1.0, 5.0}) {
        const bool call_otm = K > 100.0;
        const double p0 = black_mp(100.0, K, T, sigma, call_otm).to_double();
        const double gap = std::fabs(100.0 - K);  // exact for these strikes
        const double c = p0 + gap;
        // Subtracting the gap from the rounded sum, instead of keeping p0, gives the
        // out-of-the-money price the same rounding as c.
        const double p = c - gap;
        // Keeps a pair only if c - p equals the gap without rounding and p is positive. With a gap
        // of 150 and p0 = 1e-20, c rounds to 150 and p becomes 0, so the pair is dropped.
        if (!mp_lesseq(mp(c) - mp(p), mp(gap)) || !mp_lesseq(mp(gap), mp(c) - mp(p)) || !(p > 0)) continue;
        // The call comes first, then the put. For K = 130 the call is out of the money and gets p,
        // while the put gets c, which is p + 30.
        pts.push_back({call_otm ? p : c, 100, K, T, 0, 0, 1, sigma});
        pts.push_back({call_otm ? c : p, 100, K, T, 0, 0, 0, sigma});
      }
    }
  }
  // The loops give at most 54 pairs, or 108 points; this keeps the filter above from quietly
  // emptying the test.
  ASSERT_GE(pts.size(), 80u);
  const std::vector<double> s = iv_forward(Cols(pts));
  int solved = 0;
  for (size_t i = 0; i < pts.size(); i += 2) {
    if (std::isnan(s[i]) || std::isnan(s[i + 1])) {
      // One side may not fail alone: if either has no σ, both must be NaN.
      EXPECT_TRUE(std::isnan(s[i]) && std::isnan(s[i + 1])) << "K " << pts[i].K << " T " << pts[i].T;
      continue;
    }
    ++solved;
    EXPECT_LE(std::fabs(s[i] - s[i + 1]), 2 * ulp_of(s[i])) << "K " << pts[i].K << " T " << pts[i].T;
  }
  EXPECT_GE(solved, 40);
}

// ---- rows, thread counts, tails
// ----------------------------------------------------------------------------

struct AllOutputs {
  // One flat array in the order of the add calls. The forward σ comes first, so entry i below n is
  // the σ of point i.
  std::vector<double> v;
  void add(const std::vector<double>& x) { v.insert(v.end(), x.begin(), x.end()); }
};

// Every output of every export for the first n points, with a thread limit.
AllOutputs run_all(const Cols& c, int64_t n, int32_t limit) {
  AllOutputs out;
  // A 0 in the first entry keeps the default number of solver steps; the second entry is the
  // thread limit.
  const int32_t opts[2] = {0, limit};
  std::vector<double> s(n), g(6 * n), lo(n), hi(n);
  EXPECT_EQ(tn_iv_european(n, c.price.data(), c.S.data(), c.K.data(), c.T.data(), c.call.data(), s.data(),
                           g.data(), opts),
            0);
  out.add(s);
  out.add(g);
  // Spot form: the same columns read as spot inputs with a rate and a yield.
  std::vector<double> r(n, 0.03), q(n, 0.01);
  EXPECT_EQ(tn_iv_european_spot(n, c.price.data(), c.S.data(), c.K.data(), c.T.data(), r.data(), q.data(),
                                c.call.data(), s.data(), g.data(), opts),
            0);
  out.add(s);
  out.add(g);
  EXPECT_EQ(tn_iv_european_certify(n, c.price.data(), c.S.data(), c.K.data(), c.T.data(), c.call.data(),
                                   s.data(), lo.data(), hi.data(), opts),
            0);
  out.add(s);
  out.add(lo);
  out.add(hi);
  std::vector<double> sig(n);
  // Points without a σ get 0.3, so that the Greek exports are compared on real numbers there and
  // not only on NaN.
  for (int64_t i = 0; i < n; ++i) sig[i] = std::isnan(s[i]) ? 0.3 : s[i];
  std::vector<double> named(20 * n);
  EXPECT_EQ(tn_greeks_european_named(n, c.S.data(), c.K.data(), c.T.data(), r.data(), q.data(), sig.data(),
                                     c.kind.data(), named.data(), opts),
            0);
  out.add(named);
  // The next two exports take no options array, so the limit is set globally for them and put back
  // to 0 before returning.
  tn_set_threads(limit);
  std::vector<double> d(35 * n), e(56 * n);
  EXPECT_EQ(tn_greeks_bs_simd(n, c.S.data(), c.K.data(), c.T.data(), r.data(), q.data(), sig.data(),
                              c.kind.data(), 35, d.data()),
            0);
  out.add(d);
  EXPECT_EQ(tn_greeks_european(n, c.S.data(), c.K.data(), c.T.data(), r.data(), q.data(), sig.data(),
                               c.kind.data(), 5, 3, e.data()),
            0);
  out.add(e);
  tn_set_threads(0);
  return out;
}

// Compares sizes first, so memcmp stays inside both arrays. Unlike ==, it treats equal NaN
// patterns as equal and tells 0 from -0.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(IvBitIdentity, RowsThreadCountsAndTailsGiveTheSameBits) {
  std::vector<IvPoint> pts = iv_grid({1.0 / 365, 1.0, 30.0}, 0, 0, 2, 2);
  const std::vector<IvPoint> rnd = iv_random(sanitized_build() ? 500 : 3000, 11);
  pts.insert(pts.end(), rnd.begin(), rnd.end());
  // Three points without a volatility, at intrinsic, with a NaN price and with zero maturity, so
  // the NaN branch is mixed with solved points.
  pts.push_back({10.0, 100, 90, 1, 0, 0, 1, 0});
  pts.push_back({kNaN, 100, 90, 1, 0, 0, 0, 0});
  pts.push_back({5.0, 100, 100, 0.0, 0, 0, 1, 0});
  const Cols c(pts);
  const int64_t n = c.n();
  // The scalar row on one thread is the reference; the loops below repeat it as well, which also
  // shows that a second run gives the same bits.
  AllOutputs ref;
  {
    PathScope scope("scalar");
    ref = run_all(c, n, 1);
  }
  for (const char* row : {"neon2x2", "scalar"}) {
    PathScope scope(row);
    for (int32_t limit : {1, 3, 0}) {
      EXPECT_TRUE(same_bits(run_all(c, n, limit).v, ref.v)) << row << " limit " << limit;
    }
  }
  // Tails: short and ragged counts give the same bits on both rows, and σ equals the full run's.
  for (int64_t m : {1, 2, 3, 5, 1023, 1025}) {
    AllOutputs a, b;
    {
      PathScope s1("neon2x2");
      a = run_all(c, m, 0);
    }
    {
      PathScope s2("scalar");
      b = run_all(c, m, 1);
    }
    EXPECT_TRUE(same_bits(a.v, b.v)) << "n " << m;
    // Only the leading σ block is compared with the full run: the later blocks start at multiples
    // of m here and of n in ref, so their positions do not match.
    for (int64_t i = 0; i < m; ++i) ASSERT_EQ(bits(a.v[i]), bits(ref.v[i])) << "n " << m << " i " << i;
  }
}

// ---- spot-form contract
// ------------------------------------------------------------------------------------

TEST(IvSpotContract, GreeksEqualTheNamedSetAtTheReturnedSigma) {
  std::vector<IvPoint> pts;
  for (auto [r, q] : {std::pair{0.0, 0.0}, {0.05, 0.02}, {-0.01, 0.03}}) {
    const std::vector<IvPoint> g = iv_grid({0.1, 2.0}, r, q, 4, 4);
    pts.insert(pts.end(), g.begin(), g.end());
  }
  const Cols c(pts);
  const int64_t n = c.n();
  for (const char* row : {"neon2x2", "scalar"}) {
    PathScope scope(row);
    std::vector<double> g;
    const std::vector<double> s = iv_spot(c, &g);
    std::vector<double> named(20 * n);
    ASSERT_EQ(tn_greeks_european_named(n, c.S.data(), c.K.data(), c.T.data(), c.r.data(), c.q.data(),
                                       s.data(), c.kind.data(), named.data(), nullptr),
              0);
    // Maps the six Greeks of the iv exports to columns of the named set, whose order differs: the
    // second one, gamma, is named column 6.
    const int pick[6] = {1, 6, 2, 3, 4, 5};  // delta, gamma, vega, theta, rho, phi
    for (int k = 0; k < 6; ++k) {
      for (int64_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(g[k * n + i]), bits(named[pick[k] * n + i]))
            << row << " greek " << k << " option " << i;
        // The NaN σ was passed on to the named export, so this checks that both sides give the
        // standard pattern and not merely equal ones.
        if (std::isnan(s[i])) {
          ASSERT_EQ(bits(g[k * n + i]), kNaNBits);
        }
      }
    }
  }
}

// Calls the export from tasks that already run on the pool, each with a thread limit of 1 and its
// own output arrays. Results are checked after parallel_for returns, by index, so no assertion
// runs inside a task.
TEST(IvSpotContract, CallsFromInsidePoolTasksMatchADirectCall) {
  std::vector<IvPoint> pts = iv_grid({0.1, 2.0}, 0.05, 0.02, 4, 2);
  const Cols c(pts);
  std::vector<double> g;
  const std::vector<double> direct = iv_spot(c, &g);
  constexpr int kTasks = 6;
  std::vector<std::vector<double>> sig(kTasks), gr(kTasks);
  // -99 is not a status used in these tests, so a task that did not run is visible.
  std::vector<int32_t> status(kTasks, -99);
  tn::parallel_for(tn::thread_pool(), kTasks, 0, [&](int64_t t) noexcept {
    const int32_t opts[2] = {0, 1};
    sig[t].resize(c.price.size());
    gr[t].resize(6 * c.price.size());
    status[t] = tn_iv_european_spot(c.n(), c.price.data(), c.S.data(), c.K.data(), c.T.data(), c.r.data(),
                                    c.q.data(), c.call.data(), sig[t].data(), gr[t].data(), opts);
  });
  for (int t = 0; t < kTasks; ++t) {
    EXPECT_EQ(status[t], 0);
    EXPECT_TRUE(same_bits(sig[t], direct));
    EXPECT_TRUE(same_bits(gr[t], g));
  }
}

// Forces the scratch allocation to fail, first through the test hook and then through a size that
// cannot be met. Both must come back as status -4 with a message, not as an exception.
TEST(IvSpotContract, ScratchAllocationFailureIsReported) {
  std::vector<IvPoint> pts = iv_grid({1.0}, 0.05, 0.02, 8, 8);
  const Cols c(pts);
  std::vector<double> s(c.price.size(), -7.0);
  tn::testing::fail_allocations_after(0);
  const int32_t st = tn_iv_european_spot(c.n(), c.price.data(), c.S.data(), c.K.data(), c.T.data(),
                                         c.r.data(), c.q.data(), c.call.data(), s.data(), nullptr, nullptr);
  // Switched off before the checks, so the forced failure covers only the export call.
  tn::testing::fail_allocations_after(-1);
  EXPECT_EQ(st, -4);
  EXPECT_STREQ(tn_last_error(), "iv_spot: out of memory");
  // At eight bytes a value this is 2^63 - 8 bytes for one column, which still fits a signed 64-bit
  // size but cannot be allocated. The arrays are far shorter, so the export must give up before it
  // reads them.
  const int64_t huge = std::numeric_limits<int64_t>::max() / 8;
  EXPECT_EQ(tn_iv_european_spot(huge, c.price.data(), c.S.data(), c.K.data(), c.T.data(), c.r.data(),
                                c.q.data(), c.call.data(), s.data(), nullptr, nullptr),
            -4);
  EXPECT_STREQ(tn_last_error(), "iv_spot: out of memory");
}

// ---- the kernel's scratch slot
// -----------------------------------------------------------------------------

TEST(IvScratch, ABlockPerThreadReleasedAtThreadExit) {
  PathScope scope("neon2x2");
  const std::vector<IvPoint> pts = iv_random(64, 3);
  const Cols c(pts);
  // Other threads may already hold a block, so the test compares with this count and not with
  // zero.
  const int64_t before = tn::testing::iv_european_scratch_live();
  bool held = false;
  int64_t during = 0;
  // A new thread starts without a block. The limit of 1 keeps the solve on that thread, so the
  // live count should rise by exactly one and fall back once the thread has ended.
  std::thread t([&] {
    std::vector<double> s(c.price.size());
    const int32_t opts[2] = {0, 1};
    tn_iv_european(c.n(), c.price.data(), c.S.data(), c.K.data(), c.T.data(), c.call.data(), s.data(),
                   nullptr, opts);
    const int32_t slot = tn::testing::iv_european_scratch_slot();
    tn::TlsSlot* table = tn::tls_slots(0);
    // Looks up the slot in this thread's own table, and must run inside the lambda for that
    // reason.
    held = slot >= 0 && table != nullptr && table[slot].value != nullptr;
    during = tn::testing::iv_european_scratch_live();
  });
  t.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(during, before + 1);
  EXPECT_EQ(tn::testing::iv_european_scratch_live(), before);
}

// ---- call records ----------------------------------------------------------------------------------------

struct Recording {
  // Records calls from construction until take(). If a test leaves early, the destructor takes the
  // recording, so it does not run on into the next test.
  Recording() { tn::recording_start(); }
  nlohmann::json take() {
    // Set before parsing, so that a parse error does not make the destructor take the recording a
    // second time.
    taken = true;
    // The recorded calls are joined without enclosing brackets; adding them gives a JSON array,
    // which is empty when nothing was recorded.
    return nlohmann::json::parse("[" + tn::recording_take().calls + "]");
  }
  ~Recording() {
    if (!taken) tn::recording_take();
  }
  bool taken = false;
};

TEST(IvRecords, SpotFormRecordsOneCallWithItsArrays) {
  std::vector<IvPoint> pts = iv_grid({1.0}, 0.05, 0.02, 10, 10);
  const Cols c(pts);
  const int64_t n = c.n();
  nlohmann::json calls;
  {
    Recording rec;
    std::vector<double> g;
    iv_spot(c, &g);
    calls = rec.take();
  }
  ASSERT_EQ(calls.size(), 1u);  // the inner forward run is not recorded
  const nlohmann::json& r = calls[0];
  EXPECT_EQ(r["function"], "iv_european_spot");
  EXPECT_EQ(r["n"], n);
  EXPECT_EQ(r["path"], "neon2x2");
  // No options were passed, so the record shows the default of 3 steps; greeks is 1 because an
  // output array was given.
  EXPECT_EQ(r["params"], nlohmann::json::parse(R"({"max_evals":3,"greeks":1})"));
  const char* names[] = {"price", "S", "K", "T", "r", "q", "is_call"};
  ASSERT_EQ(r["inputs"].size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(r["inputs"][i]["name"], names[i]);
    EXPECT_EQ(r["inputs"][i]["type"], i == 6 ? "i32" : "f64");
    EXPECT_EQ(r["inputs"][i]["len"], n);
  }
  ASSERT_EQ(r["outputs"].size(), 2u);
  EXPECT_EQ(r["outputs"][0]["name"], "sigma");
  EXPECT_EQ(r["outputs"][0]["len"], n);
  EXPECT_EQ(r["outputs"][1]["name"], "greeks");
  EXPECT_EQ(r["outputs"][1]["len"], 6 * n);

  // The scalar row names its path; nested calls record nothing; n = 0 records a call.
  {
    PathScope scope("scalar");
    Recording rec;
    const int32_t opts[2] = {5, 0};
    iv_spot(c, nullptr, opts);
    // While the nesting level is raised, the next two solves leave no record. The level must be
    // lowered again before the n = 0 call, which is expected to appear.
    tn::recording_nest(+1);
    iv_spot(c);
    iv_forward(c);
    tn::recording_nest(-1);
    std::vector<double> none;
    EXPECT_EQ(tn_iv_european(0, none.data(), none.data(), none.data(), none.data(), nullptr, none.data(),
                             nullptr, nullptr),
              -2);  // NULL is_call: rejected, not recorded
    const double d = 0;
    const int32_t i0 = 0;
    double out = -7;
    EXPECT_EQ(tn_iv_european(0, &d, &d, &d, &d, &i0, &out, nullptr, nullptr), 0);
    EXPECT_EQ(out, -7);
    calls = rec.take();
  }
  // Two calls remain: the spot solve with 5 steps and the empty forward solve. The nested ones and
  // the rejected one are absent.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["path"], "scalar");
  EXPECT_EQ(calls[0]["params"], nlohmann::json::parse(R"({"max_evals":5,"greeks":0})"));
  // No Greeks array was passed, so sigma is the only output listed.
  EXPECT_EQ(calls[0]["outputs"].size(), 1u);
  EXPECT_EQ(calls[1]["function"], "iv_european");
  EXPECT_EQ(calls[1]["n"], 0);
}

// ---- bad arguments --------------------------------------------------------------------------------------

TEST(IvBadArguments, NullPointersAndNegativeCounts) {
  const double d[1] = {1.0};
  const int32_t ic[1] = {1};
  double o1[1] = {-7}, o2[1] = {-7}, o3[1] = {-7};
  Recording rec;
  // One export with its expected message. The lambda takes the number of points and a flag that
  // replaces one pointer by null, and which argument is dropped varies between probes.
  struct Probe {
    const char* text;
    std::function<int32_t(int64_t, bool)> call;  // (n, drop one input)
  };
  const std::vector<Probe> probes = {
      {"iv_european: NULL argument",
       [&](int64_t n, bool drop) {
         return tn_iv_european(n, drop ? nullptr : d, d, d, d, ic, o1, nullptr, nullptr);
       }},
      {"iv_spot: NULL argument",
       [&](int64_t n, bool drop) {
         return tn_iv_european_spot(n, d, d, d, d, d, drop ? nullptr : d, ic, o1, nullptr, nullptr);
       }},
      {"iv_european_certify: NULL argument",
       [&](int64_t n, bool drop) {
         return tn_iv_european_certify(n, d, d, d, d, ic, o1, o2, drop ? nullptr : o3, nullptr);
       }},
      {"iv_european_cuda: NULL argument",
       [&](int64_t n, bool drop) {
         return tn_iv_european_cuda(n, d, d, d, d, drop ? nullptr : ic, o1, nullptr);
       }},
      {"greeks_european_named: NULL argument",
       [&](int64_t n, bool drop) {
         return tn_greeks_european_named(n, d, d, d, d, d, d, drop ? nullptr : ic, o1, nullptr);
       }},
      {"greeks_american_named: NULL argument",
       [&](int64_t n, bool drop) {
         return tn_greeks_american_named(n, d, d, d, d, d, d, ic, drop ? nullptr : o1, nullptr);
       }},
      {"greeks_european: NULL argument",
       [&](int64_t n, bool drop) {
         return tn_greeks_european(n, d, drop ? nullptr : d, d, d, d, d, ic, 5, 3, o1);
       }},
      {"greeks_bs_simd: NULL argument",
       [&](int64_t n, bool drop) {
         return tn_greeks_bs_simd(n, d, d, d, d, d, drop ? nullptr : d, ic, 8, o1);
       }},
  };
  for (const Probe& p : probes) {
    // A count of -1 with all pointers present and a count of 1 with one pointer missing must give
    // the same status and the same text.
    for (auto [n, drop] : {std::pair<int64_t, bool>{-1, false}, {1, true}}) {
      EXPECT_EQ(p.call(n, drop), -2) << p.text;
      EXPECT_STREQ(tn_last_error(), p.text);
    }
  }
  // The probes share these outputs, so one untouched -7 shows that none of the rejected calls
  // wrote to that array.
  EXPECT_EQ(o1[0], -7);
  EXPECT_EQ(o2[0], -7);
  EXPECT_EQ(o3[0], -7);
  EXPECT_EQ(rec.take().size(), 0u);
}

// Null options, zeros and negative values must all mean the defaults. The pairs starting with 3
// name the default step count outright and change only the thread limit, which may not alter a
// bit.
TEST(IvBadArguments, OptionDefaults) {
  std::vector<IvPoint> pts = iv_grid({1.0}, 0, 0, 8, 4);
  const Cols c(pts);
  const std::vector<double> ref = iv_forward(c);
  for (const std::vector<int32_t>& o :
       std::vector<std::vector<int32_t>>{{0, 0}, {-5, -3}, {3, 1}, {3, 100}}) {
    EXPECT_TRUE(same_bits(iv_forward(c, nullptr, o.data()), ref)) << o[0] << "," << o[1];
  }
  // A single step is allowed: every σ stays finite and positive or NaN where the default has NaN.
  const int32_t one[2] = {1, 0};
  const std::vector<double> s1 = iv_forward(c, nullptr, one);
  // With one step the values may differ from the default run, so only the places of the NaNs are
  // compared: whether a σ exists must not depend on the number of steps.
  for (size_t i = 0; i < s1.size(); ++i) EXPECT_EQ(std::isnan(s1[i]), std::isnan(ref[i]));
}

}  // namespace
