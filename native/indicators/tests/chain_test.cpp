// Option-chain aggregates: argument checks, the edge cases of the record, term interpolation from the
// solver's own volatilities, put/call ratios, gamma exposure, and the solver's failure carried to the caller.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "frame.h"
#include "ind_test_util.h"
#include "recording.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

// Mirrors the record that the chain call writes through a double pointer: 13 doubles, then four
// int32 that fill the room of two more, 13 x 8 + 4 x 4 = 120 bytes. Order and types must match the
// library's; the size check below catches a lost field or padding but not two fields swapped.
struct Rec {
  double atm30, atm90, slope, rr25, bf25, atm_front, move30, straddle, pc_volume, pc_oi, gex_net, gex_call, gex_put;
  int32_t n, valid, terms, flat;
};
static_assert(sizeof(Rec) == 120);

// Using erfc keeps the relative precision of the far lower tail, where 1 minus a value near 1
// would cancel.
long double ncdf(long double x) {
  return 0.5L * std::erfc(-x / std::sqrt(2.0L));
}

// Undiscounted Black-Scholes price, with rate and yield 0; the put follows from the call by
// parity, c - S + K. T and sigma must be above 0, since sd is a divisor. At S = K = 100, 20 days
// and sigma 0.2, sd is about 0.0468 and both prices are about 1.87.
double bs(bool call, double S, double K, double T, double sigma) {
  const long double sd = sigma * std::sqrt(static_cast<long double>(T));
  const long double d1 = (std::log(static_cast<long double>(S) / K) + 0.5L * sd * sd) / sd;
  const long double d2 = d1 - sd;
  const long double c = S * ncdf(d1) - K * ncdf(d2);
  return static_cast<double>(call ? c : c - S + K);
}

struct Chain {
  std::vector<double> K, T, mid;
  std::vector<int32_t> is_call;
  std::vector<int64_t> oi, vol;
  void add(bool call, double k, double t, double sigma, int64_t o, int64_t v) {
    // The spot of 100 is fixed here and must equal the S of run() and solver_iv(), or the
    // volatilities solved from mid would not be the sigma given.
    K.push_back(k), T.push_back(t), mid.push_back(bs(call, 100, k, t, sigma)), is_call.push_back(call);
    oi.push_back(o), vol.push_back(v);
  }
};

// Passes the whole Chain as one chain, with offsets 0 and its quote count.
int32_t run(const Chain& c, Rec* out, bool with_oi = true) {
  const std::vector<int64_t> off{0, static_cast<int64_t>(c.K.size())};
  const double S = 100, r = 0, q = 0;
  return tn_indicators_chain(1, off.data(), c.K.data(), c.T.data(), c.is_call.data(), c.mid.data(),
                             with_oi ? c.oi.data() : nullptr, c.vol.data(), &S, &r, &q, 100.0,
                             reinterpret_cast<double*>(out));
}

// Expected volatilities come from the solver, not from the sigma given to add(), because a mid
// rounded to double need not solve back to the same bits and the tests compare with equality.
// Results keep the order of the add() calls; z serves as both rate and yield.
std::vector<double> solver_iv(const Chain& c) {
  const size_t n = c.K.size();
  std::vector<double> S(n, 100), z(n, 0), sig(n);
  const int32_t opts[2] = {0, 1};
  EXPECT_EQ(tn_iv_european_spot(static_cast<int64_t>(n), c.mid.data(), S.data(), c.K.data(), c.T.data(), z.data(),
                                z.data(), c.is_call.data(), sig.data(), nullptr, opts), 0);
  return sig;
}

TEST(Chain, ArgumentsAndEmptyChains) {
  const std::vector<int64_t> off{0, 0, 0};
  const double S[2] = {100, 100}, r[2] = {0, 0}, q[2] = {0, 0};
  double k = 0, t = 0, mid = 0;
  int32_t ic = 0;
  Rec out[2];
  EXPECT_EQ(tn_indicators_chain(0, off.data(), &k, &t, &ic, &mid, nullptr, nullptr, S, r, q, 1, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "chain: NULL argument");
  // The second chain would run from 3 back to 2. The quote arguments point at single values, so
  // the call has to refuse the offsets before it reads quotes by them.
  const std::vector<int64_t> bad{0, 3, 2};
  EXPECT_EQ(tn_indicators_chain(2, bad.data(), &k, &t, &ic, &mid, nullptr, nullptr, S, r, q, 1,
                                reinterpret_cast<double*>(out)), -2);
  EXPECT_STREQ(tn_last_error(), "chain: offsets must not decrease");
  EXPECT_EQ(tn_indicators_chain(0, off.data(), &k, &t, &ic, &mid, nullptr, nullptr, S, r, q, 1,
                                reinterpret_cast<double*>(out)), 0);
  ASSERT_EQ(tn_indicators_chain(2, off.data(), &k, &t, &ic, &mid, nullptr, nullptr, S, r, q, 1,
                                reinterpret_cast<double*>(out)), 0);
  for (const Rec& rec : out) {
    EXPECT_TRUE(std::isnan(rec.atm30) && std::isnan(rec.move30) && std::isnan(rec.pc_volume) && std::isnan(rec.pc_oi));
    EXPECT_EQ(rec.gex_net, 0.0);
    EXPECT_EQ(rec.n, 0);
    EXPECT_EQ(rec.terms, 0);
    // Only the 13 doubles are copied; the 16 bytes after them are integers and would be
    // meaningless as doubles.
    std::vector<double> fields(reinterpret_cast<const double*>(&rec), reinterpret_cast<const double*>(&rec) + 13);
    expect_canonical(fields, "empty chain");
  }
}

TEST(Chain, TermStructureFromTheSolversVolatilities) {
  Chain c;
  const double t20 = 20.0 / 365, t40 = 40.0 / 365;
  c.add(true, 100, t20, 0.2, 10, 5);
  c.add(false, 100, t20, 0.2, 10, 7);
  c.add(true, 110, t20, 0.18, 3, 1);
  c.add(false, 90, t20, 0.25, 4, 2);
  c.add(true, 100, t40, 0.3, 10, 5);
  c.add(false, 100, t40, 0.3, 0, 5);
  Rec rec{};
  ASSERT_EQ(run(c, &rec), 0) << tn_last_error();
  const std::vector<double> iv = solver_iv(c);
  EXPECT_EQ(rec.n, 6);
  EXPECT_EQ(rec.valid, 6);
  EXPECT_EQ(rec.terms, 2);
  EXPECT_EQ(rec.flat, 1);  // the 90-day value is the last point's, taken flat
  const double h = 0.0821917808219178;
  // Interpolation is linear in total variance, T x iv^2, not in volatility. With volatilities 0.2
  // and 0.3 at 20 and 40 days, w is 0.5 and the 30-day value is sqrt((20 x 0.04 + 40 x 0.09) / 2 /
  // 30), about 0.2708, where averaging the volatilities would give 0.25.
  const double v0 = t20 * iv[0] * iv[0];
  const double w = (h - t20) / (t40 - t20);
  EXPECT_EQ(rec.atm30, std::sqrt((v0 + w * (t40 * iv[4] * iv[4] - v0)) / h));
  EXPECT_EQ(rec.atm_front, iv[0]);
  EXPECT_EQ(rec.straddle, c.mid[0] + c.mid[1]);
  EXPECT_EQ(rec.atm90, iv[4]);
  // The factor is the square root of h, so the move is spot x volatility x root of time, about
  // 7.76 here. The brackets fix the order of the roundings, which the equality depends on.
  EXPECT_EQ(rec.move30, (100 * rec.atm30) * 0.28669108954049793);
  // Put/call: volumes 7 + 2 + 5 over 5 + 1 + 5; open interest 10 + 4 + 0 over 10 + 3 + 10.
  EXPECT_EQ(rec.pc_volume, 14.0 / 11.0);
  EXPECT_EQ(rec.pc_oi, 14.0 / 23.0);
  EXPECT_GT(rec.gex_call, 0.0);
  EXPECT_LT(rec.gex_put, 0.0);
}

TEST(Chain, FlatValuesShortExpiriesAndRatios) {
  Chain single;
  single.add(true, 100, 60.0 / 365, 0.25, 1, 0);
  single.add(false, 100, 60.0 / 365, 0.25, 1, 3);
  Rec rec{};
  ASSERT_EQ(run(single, &rec), 0);
  EXPECT_EQ(rec.flat, 1);
  // With a single expiry there is nothing to interpolate, so 30 and 90 days both take its
  // volatility.
  EXPECT_EQ(rec.atm30, rec.atm90);
  EXPECT_EQ(rec.atm30, solver_iv(single)[0]);
  EXPECT_TRUE(std::isnan(rec.pc_volume));  // calls sum to 0
  Chain tiny;
  // A half-day expiry yields no term point: terms stays 0 and the volatilities are NaN, yet the
  // call succeeds.
  tiny.add(true, 100, 0.5 / 365, 0.3, 1, 1);
  ASSERT_EQ(run(tiny, &rec), 0);
  EXPECT_TRUE(std::isnan(rec.atm30) && std::isnan(rec.atm90));
  EXPECT_EQ(rec.terms, 0);
  // Without open interest the gamma fields are 0.
  ASSERT_EQ(run(single, &rec, false), 0);
  EXPECT_EQ(rec.gex_net, 0.0);
  EXPECT_TRUE(std::isnan(rec.pc_oi));
}

TEST(Chain, RecordsAndCarriesTheSolversFailure) {
  Chain c;
  for (int i = 0; i < 8; ++i) c.add(i % 2 == 0, 90 + 2 * i, 30.0 / 365, 0.2 + 0.01 * i, 2, 3);
  Rec rec{};
  tn::recording_start();
  ASSERT_EQ(run(c, &rec), 0);
  const tn::RecordingResult r = tn::recording_take();
  // The recorder hands back the calls without enclosing brackets, so they are added to make a JSON
  // array.
  const nlohmann::json calls = nlohmann::json::parse("[" + r.calls + "]");
  ASSERT_EQ(calls.size(), 1u);  // the solver's own records are nested away
  EXPECT_EQ(calls[0]["function"], "ind_chain");
  EXPECT_EQ(calls[0]["outputs"][0]["len"], 13);
  std::set<std::string> texts;
  ASSERT_EQ(run(c, &rec), 0);
  const std::vector<int64_t> off{0, static_cast<int64_t>(c.K.size())};
  const double S = 100, zero = 0;
  // Each k lets k allocations through before failing, which moves the failure step by step from
  // the chain code's own buffers into the solver's; once k exceeds what a call needs, it returns
  // 0.
  for (int64_t k = 0; k < 10; ++k) {
    tn::testing::fail_allocations_after(k);
    // Called directly rather than through run(), whose own offsets vector would use up the
    // allocation count or fail before the library is reached.
    const int32_t st = tn_indicators_chain(1, off.data(), c.K.data(), c.T.data(), c.is_call.data(), c.mid.data(),
                                           c.oi.data(), c.vol.data(), &S, &zero, &zero, 100.0,
                                           reinterpret_cast<double*>(&rec));
    // Switched off at once, since the checks and the set insertion below allocate too.
    tn::testing::fail_allocations_after(-1);
    if (st == 0) continue;
    EXPECT_EQ(st, -4);
    texts.insert(tn_last_error());
  }
  EXPECT_TRUE(texts.count("chain: out of memory"));
  // The solver's message must reach the caller under its own name, not reworded as a chain error.
  EXPECT_TRUE(texts.count("iv_spot: out of memory"));
}

TEST(Chain, ManyChainsOnEightThreads) {
  std::vector<double> K, T, mid, S, r, q;
  std::vector<int32_t> ic;
  std::vector<int64_t> off{0};
  for (int ch = 0; ch < 40; ++ch) {
    for (int i = 0; i < 12; ++i) {
      const bool call = i % 2 == 0;
      // Calls alternate by i % 2 and expiries by i % 3, so each of a chain's three expiries gets
      // two calls and two puts. Adding ch shifts the expiries by a day per chain, so a record
      // written to the wrong slot would show.
      const double k = 80 + 4 * i, t = (10 + 15 * (i % 3) + ch) / 365.0;
      K.push_back(k), T.push_back(t), ic.push_back(call), mid.push_back(bs(call, 100, k, t, 0.22));
    }
    off.push_back(static_cast<int64_t>(K.size()));
    S.push_back(100), r.push_back(0), q.push_back(0);
  }
  std::vector<Rec> a(40), b(40);
  ASSERT_EQ(tn_set_threads(8), 0);
  ASSERT_EQ(tn_indicators_chain(40, off.data(), K.data(), T.data(), ic.data(), mid.data(), nullptr, nullptr, S.data(),
                                r.data(), q.data(), 1, reinterpret_cast<double*>(a.data())), 0);
  ASSERT_EQ(tn_set_threads(1), 0);
  ASSERT_EQ(tn_indicators_chain(40, off.data(), K.data(), T.data(), ic.data(), mid.data(), nullptr, nullptr, S.data(),
                                r.data(), q.data(), 1, reinterpret_cast<double*>(b.data())), 0);
  // The thread setting outlives the test, so it is put back to 0 for those that follow.
  ASSERT_EQ(tn_set_threads(0), 0);
  // Bytes are compared because the put/call ratios are NaN without volumes and open interest, and
  // NaN never equals itself. The record has no padding, so every byte counts.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(Rec) * 40), 0);
}

}  // namespace
}  // namespace tn::ind::testing

#include "chain_math.h"
#include "mpfr_real.h"

namespace tn::ind::testing {
namespace {

// The gap to the next double above |v|, for example 2^-52 at 1. At 0 it is the smallest subnormal,
// so a logarithm of 0 allows practically no error.
double ulp_of(double v) {
  const double a = std::fabs(v);
  return std::nextafter(a, INFINITY) - a;
}

TEST(ChainMath, ExpAndLogWithinOneUlpOfMpfr) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // A fraction in [-0.5, 0.5) times 2^-4 to 2^3 gives arguments from -4 up to just under 4.
    const double a = std::ldexp(static_cast<double>(rng() % (1u << 30)) / (1u << 30) - 0.5, static_cast<int>(rng() % 8) - 4);
    tn::testing::Real ra(a, 200);
    const double want = ra.apply(mpfr_exp).to_double();
    ASSERT_LE(std::fabs(chain_exp(a) - want), ulp_of(want)) << a;
    // A mantissa in [1, 2) with an exponent from -100 to 99 spreads x evenly over binary orders of
    // magnitude.
    const double x = std::ldexp(1.0 + static_cast<double>(rng() % (1u << 30)) / (1u << 30), static_cast<int>(rng() % 200) - 100);
    tn::testing::Real rx(x, 200);
    const double lw = rx.apply(mpfr_log).to_double();
    ASSERT_LE(std::fabs(chain_log(x) - lw), ulp_of(lw)) << x;
  }
  EXPECT_EQ(chain_exp(0.0), 1.0);
  EXPECT_EQ(chain_log(1.0), 0.0);
  // A NaN argument gives the same finite number as the large argument 709.78, not NaN, so a caller
  // cannot rely on chain_exp to pass a NaN on.
  EXPECT_EQ(chain_exp(std::nan("")), chain_exp(709.78));
  EXPECT_EQ(chain_log(0.0), -INFINITY);
  EXPECT_TRUE(std::isnan(chain_log(-1.0)));
  // 2^-1070 is subnormal, so its exponent cannot simply be read from the exponent bits. The
  // reference, about -741.67, is itself rounded, hence a tolerance of a few ulps instead of
  // equality.
  EXPECT_NEAR(chain_log(std::ldexp(1.0, -1070)), -1070 * 0.69314718055994531, 1e-12);
}

}  // namespace
}  // namespace tn::ind::testing
