// Named European Greeks: published anchors, MPFR central differences over the accuracy grid, parity,
// count prefixes, the name registry and the American set's stub.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "greeks_reference.h"
#include "iv_accuracy.h"
#include "tarnwick.h"

namespace {

using namespace tn::testing;

// Prices option lists through tn_greeks_european_named and compares the results with published
// digits, MPFR central differences, parity identities and a second run on another row. The tests
// fill a vector of Opt; named() splits it into the export's columns and returns one flat array in
// which Greek k of option i sits at k·n + i. Exact comparisons go through bits(), because a NaN
// compares unequal to itself as a double. The last tests cover the name registry and the argument
// checks of the American export.
uint64_t bits(double v) {
  return std::bit_cast<uint64_t>(v);
}

struct Opt {
  double S, K, T, r, q, sigma;
  int32_t kind;
};

// Returns count·n values, or 20·n when count is 0, which asks for the full set: count 6 on seven
// options gives 42 doubles. ASSERT needs a void function, so a failed call is only noted here and
// the caller still gets an array.
std::vector<double> named(const std::vector<Opt>& o, int32_t count = 0) {
  const int64_t n = static_cast<int64_t>(o.size());
  std::vector<double> S, K, T, r, q, sg;
  std::vector<int32_t> kd;
  for (const Opt& x : o) {
    S.push_back(x.S), K.push_back(x.K), T.push_back(x.T), r.push_back(x.r), q.push_back(x.q);
    sg.push_back(x.sigma), kd.push_back(x.kind);
  }
  const int32_t opts[2] = {count, 0};
  // The fill of -7 makes a slot that the export did not write show up as a wrong number.
  std::vector<double> out((count == 0 ? 20 : count) * o.size(), -7.0);
  EXPECT_EQ(tn_greeks_european_named(n, S.data(), K.data(), T.data(), r.data(), q.data(), sg.data(),
                                     kd.data(), out.data(), opts),
            0)
      << tn_last_error();
  return out;
}

TEST(NamedGreeks, PublishedAnchors) {
  const double call[20] = {
      9.2270055081540481,    0.586851146134764,     37.901157510017429,   -5.0893189139983328,
      49.458109105322352,    -58.6851146134764,     0.018950578755008713, -0.094752893775043563,
      -0.035639423964826508, 2.3688223443760892,    -17.008144432620321,  -47.376446887521785,
      140.04767844476478,    248.19090216356353,    1.8950578755008713,   -0.00042638802198769605,
      0.010446506538698553,  -0.093568482602855517, -73.285441279135259,  2.8366647573903667};
  const double put[20] = {
      15.26454137376762,    -0.58450892921625129,  27.391865001694375,   -7.9601986509474997,
      -36.857717147696374,  29.225446460812564,    0.015652494286682501, 0.51847849700362955,
      -0.21861755181679785, 8.1008828095198841,    -30.442375028982763,  12.22799234933429,
      57.56009429055444,    24.518512486299971,    0.78262471433412506,  -1.6776458874433118e-5,
      0.013909345699660566, -0.040092336356510072, -80.736312043797286,  -2.0267744840383783};
  const std::vector<double> v =
      named({{100, 100, 1, 0.05, 0.02, 0.2, 0}, {100, 110, 0.5, 0.03, 0.01, 0.35, 1}});
  // With two options the stride is 2, so Greek k has its call at 2k and its put at 2k + 1; gamma,
  // k = 6, sits at 12 and 13.
  for (int k = 0; k < 20; ++k) {
    EXPECT_NEAR(v[2 * k], call[k], 2e-14 * std::fabs(call[k])) << tn_greeks_named_name(0, k) << " call";
    EXPECT_NEAR(v[2 * k + 1], put[k], 2e-14 * std::fabs(put[k])) << tn_greeks_named_name(0, k) << " put";
  }
}

// The full grid has 11 x values, 9 volatilities and both kinds for nine pairs of rates and
// maturity, 1782 options; a sanitized build thins it to 450.
TEST(NamedGreeks, GridAgainstMpfrCentralDifferences) {
  const bool small = sanitized_build();
  std::vector<Opt> opts;
  for (auto [r, q] : {std::pair{0.0, 0.0}, {0.05, 0.02}, {-0.01, 0.03}}) {
    for (double T : {1.0 / 365, 1.0, 30.0}) {
      for (int i = 0; i <= 40; i += small ? 10 : 4) {
        const double x = -5.0 + 0.25 * i;
        for (int j = 0; j <= 40; j += small ? 10 : 5) {
          // s is the total volatility σ√T, log-spaced from 1e-3 at j = 0 to 5 at j = 40. Dividing
          // by √T gives σ, which reaches about 95.5 for T = 1/365.
          const double s = std::exp(std::log(1e-3) + j * (std::log(5e3) / 40.0));
          for (int kind : {0, 1})
            opts.push_back({100.0, 100.0 * std::exp(-x), T, r, q, s / std::sqrt(T), kind});
        }
      }
    }
  }
  const std::vector<double> v = named(opts);
  const size_t n = opts.size();
  // parallel_points runs at most eight threads and passes the thread index, so each thread writes
  // its own slot and no lock is needed.
  std::vector<int> fails(8, 0);
  std::vector<std::string> first(8);
  std::vector<double> worst(8, 0.0);
  parallel_points(n, [&](unsigned t, size_t i) {
    const Opt& o = opts[i];
    // Vars puts σ second and K last, unlike the argument order of the export.
    const Vars x = {o.S, o.sigma, o.T, o.r, o.q, o.K};
    for (int k = 0; k < 20; ++k) {
      const NamedDef& d = kNamedDefs[k];
      // The sign turns ∂/∂T into calendar decay for theta, charm, veta and color. A step of 1e-15
      // leaves a truncation error near 1e-30, and 256 bits, about 77 digits, still cover the 45
      // digits that a third difference cancels.
      const double ref = (mp(d.sign) * bs_partial_mp(x, d.alpha, o.kind == 0, 1e-15)).to_double();
      const double got = v[k * n + i];
      const double tol = greek_tolerance(x, d.alpha, ref, 1e-12, 1e-15);
      const double err = std::fabs(got - ref);
      // The second term rescales the error so that 1e-12 means exactly at tolerance. With S = K =
      // 100, a price of 1e-10 and an error of 1e-14, the plain ratio is 1e-4, but against the
      // floor of 1e-13 it counts as 1e-13.
      if (std::fabs(ref) > 0)
        worst[t] = std::max(worst[t], std::min(err / std::fabs(ref), err / tol * 1e-12));
      // Written as a negation so that a NaN result counts as a failure; it would leave worst
      // unchanged.
      if (!(err <= tol)) {
        if (std::getenv("TN_GREEKS_VERBOSE"))
          std::printf("FAIL %s got %.17g ref %.17g K=%.17g T=%.17g r=%g q=%g sigma=%.17g kind=%d\n", d.name,
                      got, ref, o.K, o.T, o.r, o.q, o.sigma, o.kind);
        if (fails[t]++ == 0) {
          char line[240];
          std::snprintf(line, sizeof line,
                        "%s: got %.17g ref %.17g (K=%.17g T=%.17g r=%g q=%g sigma=%.17g kind=%d)", d.name,
                        got, ref, o.K, o.T, o.r, o.q, o.sigma, o.kind);
          first[t] = line;
        }
      }
    }
  });
  int total = 0;
  double w = 0;
  std::string msg;
  for (int t = 0; t < 8; ++t) {
    total += fails[t];
    w = std::max(w, worst[t]);
    // Threads take ascending slices of the options, so the first non-empty message belongs to the
    // lowest failing option.
    if (msg.empty()) msg = first[t];
  }
  std::printf("named Greeks: %zu options x 20, %d outside tolerance, worst scaled error %.3g\n", n, total, w);
  EXPECT_EQ(total, 0) << msg;
}

TEST(NamedGreeks, ParityAndSharedValues) {
  std::vector<Opt> o;
  for (double K : {70.0, 100.0, 140.0}) {
    for (double T : {0.1, 2.0}) {
      o.push_back({100, K, T, 0.04, 0.015, 0.3, 0});
      o.push_back({100, K, T, 0.04, 0.015, 0.3, 1});
    }
  }
  const std::vector<double> v = named(o);
  const size_t n = o.size();
  // Options were pushed as call, then put, with equal terms, so i and i + 1 form a pair.
  for (size_t i = 0; i < n; i += 2) {
    const Opt& c = o[i];
    // Call minus put equals S·e^(-qT) - K·e^(-rT); for K = 100 and T = 2 that is 97.0446 - 92.3116
    // = 4.7330. Its derivative in S, e^(-qT), is the gap between the deltas.
    const double fwd = c.S * std::exp(-c.q * c.T) - c.K * std::exp(-c.r * c.T);
    EXPECT_NEAR(v[i] - v[i + 1], fwd, 1e-13 * (c.S + c.K));
    EXPECT_NEAR(v[1 * n + i] - v[1 * n + i + 1], std::exp(-c.q * c.T), 1e-15);
    EXPECT_EQ(bits(v[6 * n + i]), bits(v[6 * n + i + 1]));  // gamma
    EXPECT_EQ(bits(v[2 * n + i]), bits(v[2 * n + i + 1]));  // vega
  }
}

TEST(NamedGreeks, CountsGivePrefixesAndBadInputsGiveNaN) {
  std::vector<Opt> o = {{100, 90, 0.7, 0.02, 0.01, 0.25, 0}, {100, 120, 1.5, 0.0, 0.03, 0.4, 1},
                        {0, 100, 1, 0, 0, 0.2, 0},           {100, 100, 1, 0, 0, -0.2, 0},
                        {100, 100, 1, 0, NAN, 0.2, 0},       {100, 100, 1, 0, 0, 0.2, 2},
                        {100, INFINITY, 1, 0, 0, 0.2, 1}};
  const std::vector<double> all = named(o);
  const size_t n = o.size();
  // Values are stored Greek by Greek, so a shorter count must equal the first count·n doubles of
  // the full run, NaN options included.
  for (int32_t count : {1, 6, 15}) {
    const std::vector<double> part = named(o, count);
    ASSERT_EQ(part.size(), count * n);
    EXPECT_EQ(std::memcmp(part.data(), all.data(), part.size() * sizeof(double)), 0) << count;
  }
  // From index 2 on, every option has one bad input: zero S, negative σ, NaN yield, unknown kind
  // or infinite K.
  for (size_t i = 2; i < n; ++i) {
    for (int k = 0; k < 20; ++k) EXPECT_EQ(bits(all[k * n + i]), 0x7ff8000000000000ULL) << "option " << i;
  }
  const double d = 1;
  const int32_t kd = 0;
  double out = -7;
  // 21 is one past the set. The output holds a single double, so the call must be rejected before
  // it writes.
  const int32_t bad[2] = {21, 0};
  EXPECT_EQ(tn_greeks_european_named(1, &d, &d, &d, &d, &d, &d, &kd, &out, bad), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_european_named: count must be 0..20");
  EXPECT_EQ(out, -7);
}

// The four-lane row groups options by region of the normalised Black function before pricing them; the
// scalar row prices them in place. Both must give the same bits for every value, across blocks, with bad
// inputs and a tail that is not a multiple of four mixed in.
TEST(NamedGreeks, RowsAgreeBitForBitAcrossRegionsAndBlocks) {
  std::vector<Opt> o;
  uint64_t state = 12345;
  auto uniform = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits times 2^-53 give a double in [0, 1); the unsigned state wraps by definition,
    // so the sequence repeats on every run.
    return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
  };
  for (int i = 0; i < 2603; ++i) {
    const double T = std::exp(std::log(1.0 / 365) + uniform() * std::log(30.0 * 365));
    const double x = 24.0 * uniform() - 12.0;                               // ln(F/K) far into both wings
    const double s = std::exp(std::log(1e-4) + uniform() * std::log(1e5));  // σ√T
    // Braced initialisers are evaluated left to right, so the rate is drawn before the yield
    // whatever the compiler.
    Opt v{100.0,
          100.0 * std::exp(-x),
          T,
          0.1 * uniform() - 0.02,
          0.05 * uniform(),
          s / std::sqrt(T),
          static_cast<int32_t>(i % 2)};
    // The odd periods move the special options through all four lane positions, so bad and good
    // inputs share groups in varying patterns.
    if (i % 97 == 13) v.kind = 2;
    if (i % 89 == 7) v.sigma = NAN;
    if (i % 83 == 5) v.K = 100.0;
    o.push_back(v);
  }
  for (int32_t count : {1, 6, 20}) {
    // The scalar run comes first, so the test ends with neon2x2 selected, even after a failed
    // ASSERT.
    tn_set_cpu_path("scalar");
    const std::vector<double> one = named(o, count);
    tn_set_cpu_path("neon2x2");
    const std::vector<double> four = named(o, count);
    for (size_t k = 0; k < one.size(); ++k) {
      ASSERT_EQ(bits(one[k]), bits(four[k]))
          << "count " << count << " value " << k / o.size() << " option " << k % o.size();
    }
  }
}

TEST(NamedGreeks, RegistryListsBothSets) {
  const char* eu[] = {"price",     "delta", "vega",  "theta", "rho",    "phi",      "gamma",
                      "vanna",     "charm", "volga", "veta",  "vera",   "rho2",     "phi2",
                      "delta_rho", "speed", "color", "zomma", "ultima", "vanna_vol"};
  // The two sets order their names differently: index 2 is vega in the European set and gamma in
  // the American one. An index therefore has a meaning only together with its set.
  const char* am[] = {"price", "delta", "gamma", "theta", "vega",  "volga", "ultima", "rho", "phi",
                      "vanna", "zomma", "charm", "veta",  "speed", "color", "vera",   "rho2"};
  ASSERT_EQ(tn_greeks_named_count(0), 20);
  ASSERT_EQ(tn_greeks_named_count(1), 17);
  for (int i = 0; i < 20; ++i) EXPECT_STREQ(tn_greeks_named_name(0, i), eu[i]);
  for (int i = 0; i < 17; ++i) EXPECT_STREQ(tn_greeks_named_name(1, i), am[i]);
  EXPECT_EQ(tn_greeks_named_count(2), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_named_count: set must be 0 (European) or 1 (American)");
  // The pairs cover one past the end of both sets, a negative index and a set number on either
  // side of the valid range.
  for (auto [set, index] : {std::pair{0, 20}, {1, 17}, {0, -1}, {-1, 0}, {2, 0}}) {
    EXPECT_EQ(tn_greeks_named_name(set, index), nullptr);
    EXPECT_STREQ(tn_last_error(), "greeks_named_name: bad set or index");
  }
}

// The checks run in order: count of options and pointers, then the number of Greeks, then the
// stub's own error. All of them return -2, so the message tells them apart, and out must keep its
// -7 throughout.
TEST(NamedGreeks, AmericanSetChecksArgumentsThenWaitsForItsKernels) {
  const double d = 1;
  const int32_t c = 1;
  double out = -7;
  EXPECT_EQ(tn_greeks_american_named(-1, &d, &d, &d, &d, &d, &d, &c, &out, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_american_named: NULL argument");
  EXPECT_EQ(tn_greeks_american_named(1, &d, &d, &d, &d, &d, nullptr, &c, &out, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_american_named: NULL argument");
  const int32_t bad[2] = {18, 0};
  EXPECT_EQ(tn_greeks_american_named(1, &d, &d, &d, &d, &d, &d, &c, &out, bad), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_american_named: count must be 0..17");
  EXPECT_EQ(tn_greeks_american_named(1, &d, &d, &d, &d, &d, &d, &c, &out, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_american_named: the American ALO kernels are not built yet");
  EXPECT_EQ(out, -7);
}

}  // namespace
