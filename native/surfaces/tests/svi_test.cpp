// Raw-SVI slice fits: recovery of exact smiles, the constraints of every fitted record, the edge cases and
// bad input, the offsets rule, Durrleman's g on a published example, and identical records across exports
// and thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fits/svi_fit.h"
#include "tarnwick.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces;
using namespace tn::surfaces::testing;

// One expiry: log-strikes k and implied vols iv, paired by index, with the time to expiry T.
struct Slice {
  std::vector<double> k, iv;
  double T;
};

// Parameters come in the order a, b, rho, m, sigma, and the result is iv squared times T. For
// {0.02, 0.1, -0.5, 0.05, 0.2} at k = 0, u is -0.05 and the root 0.20616, so w is about 0.04312.
double svi_total_variance(const double p[5], double k) {
  const double u = k - p[3];
  return p[0] + p[1] * (p[2] * u + std::sqrt(u * u + p[4] * p[4]));
}

// n strikes with k from -0.6√T to 0.4√T, iv from exact SVI parameters.
Slice exact_slice(const double p[5], double T, int n = 50) {
  Slice s{{}, {}, T};
  for (int i = 0; i < n; ++i) {
    // Both ends of the range are hit, which needs n of at least 2. At T = 0.25 the strikes run
    // from -0.3 to 0.2.
    const double k = std::sqrt(T) * (-0.6 + 1.0 * i / (n - 1));
    s.k.push_back(k);
    s.iv.push_back(std::sqrt(svi_total_variance(p, k) / T));
  }
  return s;
}

// The eight constraints of a fitted record, within the feasibility tolerance.
void expect_feasible(const tn_svi_fit& f, double w_max) {
  // An unfitted record has all parameters zero and nothing to constrain.
  if (f.status < 0) return;
  // With y = (k - m) / sigma the smile reads w = a + c y + d sqrt(y^2 + 1), linear in a, c and d.
  // svi_feasible takes these three rather than b and rho.
  const double c = f.b * f.rho * f.sigma, d = f.b * f.sigma;
  const double x[3] = {f.a, c, d};
  const double four = 4.0 * f.sigma;
  // c and d carry a factor sigma, so their limits do too: d at most 4 sigma means b at most 4.
  // w_max has to come from the slice that was fitted.
  const double bounds[8] = {0.0, four, 0.0, 0.0, four, four, 0.0, w_max};
  EXPECT_TRUE(svi_feasible(x, bounds)) << f.a << " " << f.b << " " << f.rho << " " << f.sigma;
  EXPECT_GE(f.b, 0.0);
  EXPECT_LE(std::fabs(f.rho), 1.0 + 1e-12);
  EXPECT_GE(f.a, -1e-12);
}

// Greatest total variance of the slice. A NaN vol fails the comparison and is passed over, and a T
// that is not positive leaves the result at 0.
double w_max_of(const Slice& s) {
  double m = 0.0;
  for (double v : s.iv)
    if (s.T * (v * v) > m) m = s.T * (v * v);
  return m;
}

// Fits one slice and checks its constraints. The return code must be 0 even for a slice that
// cannot be fitted, since that outcome is reported through status -1 in the record.
tn_svi_fit fit_one(const Slice& s, const double* weights = nullptr) {
  tn_svi_fit f{};
  EXPECT_EQ(tn_surface_fit_svi(static_cast<int64_t>(s.k.size()), s.k.data(), s.iv.data(), weights, &f, s.T),
            0);
  expect_feasible(f, w_max_of(s));
  return f;
}

const double kRoundTrip[3][5] = {
    {0.005, 0.05, -0.4, 0.02, 0.1}, {0.02, 0.1, -0.5, 0.05, 0.2}, {0.05, 0.12, -0.3, 0.1, 0.3}};
// Paired by index with the parameter rows above.
const double kRoundTripT[3] = {0.25, 1.0, 2.0};

TEST(SviFit, RecoversExactSmiles) {
  for (int e = 0; e < 3; ++e) {
    const Slice s = exact_slice(kRoundTrip[e], kRoundTripT[e]);
    const tn_svi_fit f = fit_one(s);
    const double got[5] = {f.a, f.b, f.rho, f.m, f.sigma};
    double worst = 0.0;
    // The largest of the five errors is kept, so one tolerance covers all the parameters.
    for (int j = 0; j < 5; ++j) worst = std::max(worst, std::fabs(got[j] - kRoundTrip[e][j]));
    std::printf("T=%g: worst parameter error %.3g, rmse %.3g, count %d, status %d, min_g %.4g\n", s.T, worst,
                f.rmse, f.count, f.status, f.min_g);
    EXPECT_LE(worst, 1e-6) << "slice " << e;
    EXPECT_LE(f.rmse, 1e-8) << "slice " << e;
    EXPECT_GE(f.status, 0);
    // Positive g over the fitted range means the recovered smile has no butterfly arbitrage.
    EXPECT_GT(f.min_g, 0.0);
  }
}

}  // namespace

namespace {

TEST(SviFit, EdgeCases) {
  const Slice base = exact_slice(kRoundTrip[1], 1.0, 12);
  // Shortening drops the highest strikes: five points keep k from -0.6 to about -0.236.
  auto make = [&](int n) {
    Slice s = base;
    s.k.resize(n);
    s.iv.resize(n);
    return s;
  };
  // A record that was not fitted has zero parameters but NaN for rmse and min_g, so it cannot pass
  // for a perfect fit with error 0. The NaNs are compared by bits because NaN differs from itself.
  auto expect_unfitted = [](const tn_svi_fit& f, const char* what) {
    EXPECT_EQ(f.status, -1) << what;
    EXPECT_EQ(f.count, 0) << what;
    EXPECT_EQ(bits(f.rmse), 0x7ff8000000000000ULL) << what;
    EXPECT_EQ(bits(f.min_g), 0x7ff8000000000000ULL) << what;
    EXPECT_EQ(f.a, 0.0);
    EXPECT_EQ(f.b, 0.0);
    EXPECT_EQ(f.rho, 0.0);
    EXPECT_EQ(f.m, 0.0);
    EXPECT_EQ(f.sigma, 0.0);
  };
  expect_unfitted(fit_one(make(4)), "n = 4");
  // Five points are the fewest that get fitted, one for each SVI parameter.
  const tn_svi_fit five = fit_one(make(5));
  EXPECT_GE(five.status, 0);
  EXPECT_GE(five.count, 80);
  for (double T : {0.0, kNaN, -1.0}) {
    Slice s = base;
    s.T = T;
    expect_unfitted(fit_one(s), "T not > 0");
  }
  // A single NaN point leaves the whole slice unfitted; it is not dropped to fit the other eleven.
  for (int bad = 0; bad < 2; ++bad) {  // one NaN iv, one NaN k
    Slice s = base;
    (bad == 0 ? s.iv : s.k)[5] = kNaN;
    expect_unfitted(fit_one(s), bad == 0 ? "NaN iv" : "NaN k");
  }
  // NULL weights and weights of ones give the same record.
  const std::vector<double> ones(base.k.size(), 1.0);
  const tn_svi_fit plain = fit_one(base), weighted = fit_one(base, ones.data());
  // Comparing bytes demands identical bits, which is stricter than equal values: 0.0 and -0.0
  // would differ.
  EXPECT_EQ(0, std::memcmp(&plain, &weighted, sizeof plain));
  // All points at one k: the range is taken as 0.001 and the fit runs.
  Slice flat = base;
  for (double& k : flat.k) k = 0.1;
  const tn_svi_fit one_k = fit_one(flat);
  EXPECT_GE(one_k.status, 0);
  // The start candidates alone bring the count to 72, as KStarIsTheFirstLeastIv checks, so a
  // larger count shows that the search went on from them.
  EXPECT_GT(one_k.count, 72);
}

TEST(SviFit, BadArguments) {
  const Slice s = exact_slice(kRoundTrip[0], 0.25, 10);
  const int64_t off[2] = {0, 10};
  tn_svi_fit f{};
  // A marker value that shows below whether a refused call wrote to the record.
  f.count = 1234;
  struct Case {
    int32_t rc;
    const char* message;
  };
  const Case cases[] = {
      {tn_surface_fit_svi(-1, s.k.data(), s.iv.data(), nullptr, &f, 1.0), "svi: NULL argument"},
      {tn_surface_fit_svi(10, nullptr, s.iv.data(), nullptr, &f, 1.0), "svi: NULL argument"},
      {tn_surface_fit_svi(10, s.k.data(), s.iv.data(), nullptr, nullptr, 1.0), "svi: NULL argument"},
      {tn_surface_fit_svi_batch(-1, off, s.k.data(), s.iv.data(), nullptr, &s.T, &f), "svi: NULL argument"},
      {tn_surface_fit_svi_batch(1, off, s.k.data(), nullptr, nullptr, &s.T, &f), "svi: NULL argument"},
      {tn_surface_fit_svi_batch(1, off, s.k.data(), s.iv.data(), nullptr, nullptr, &f), "svi: NULL argument"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rc, -2) << c.message;
  }
  // All six calls ran in order while the array was being filled, so this is the message of the
  // last one.
  EXPECT_STREQ(tn_last_error(), "svi: NULL argument");
  EXPECT_EQ(f.count, 1234);  // nothing written

  // tn_svi_iv: T not > 0, n < 0 or a NULL pointer; n = 0 succeeds after the pointer checks.
  const double p[5] = {0.02, 0.1, -0.5, 0.05, 0.2};
  double iv[3] = {7, 7, 7};
  const double ks[3] = {-0.1, 0.0, 0.1};
  EXPECT_EQ(tn_svi_iv(p, 3, ks, iv, 0.0), -2);
  EXPECT_STREQ(tn_last_error(), "svi: bad argument");
  EXPECT_EQ(tn_svi_iv(p, 3, ks, iv, kNaN), -2);
  EXPECT_EQ(tn_svi_iv(p, -1, ks, iv, 1.0), -2);
  // The NULL pointer is refused even with n = 0, so the pointer checks come before the empty case.
  EXPECT_EQ(tn_svi_iv(nullptr, 0, ks, iv, 1.0), -2);
  EXPECT_EQ(iv[0], 7.0);
  EXPECT_EQ(tn_svi_iv(p, 0, ks, iv, 1.0), 0);
  EXPECT_STREQ(tn_last_error(), "svi: bad argument");  // left as it was
  EXPECT_EQ(tn_svi_iv(p, 3, ks, iv, 1.0), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(iv[i], std::sqrt(svi_total_variance(p, ks[i])), 1e-15);
  // At k = -0.1 the root term adds only about 0.014 to a = -0.5. A negative variance has no vol,
  // so the entry becomes NaN while the call still returns 0.
  const double negative[5] = {-0.5, 0.1, 0.0, 0.0, 0.1};  // w < 0 everywhere here
  EXPECT_EQ(tn_svi_iv(negative, 1, ks, iv, 1.0), 0);
  EXPECT_EQ(bits(iv[0]), 0x7ff8000000000000ULL);
}

TEST(SviFit, BatchOffsets) {
  Slice s = exact_slice(kRoundTrip[1], 1.0, 40);
  const double T[3] = {1.0, 1.0, 1.0};
  struct Case {
    int32_t nexp;
    std::vector<int64_t> off;
  };
  // The upper limit is the last offset. The first case has a negative middle offset, the second a
  // middle offset of 30 above the end 5, and the third an end that is itself negative, although
  // there are no slices.
  const Case bad[] = {{2, {0, -5, 3}}, {2, {0, 30, 5}}, {0, {-1}}};
  for (const Case& c : bad) {
    tn_svi_fit fits[2];
    fits[0].count = fits[1].count = 77;
    EXPECT_EQ(tn_surface_fit_svi_batch(c.nexp, c.off.data(), s.k.data(), s.iv.data(), nullptr, T, fits), -2);
    EXPECT_STREQ(tn_last_error(), "svi: offsets must lie in [0, offsets[nexp]]");
    // The offsets are checked before any record is written.
    EXPECT_EQ(fits[0].count, 77);
  }
  const int64_t zero[1] = {0};
  EXPECT_EQ(tn_surface_fit_svi_batch(0, zero, s.k.data(), s.iv.data(), nullptr, T, nullptr),
            -2);  // NULL fits
  tn_svi_fit none;
  EXPECT_EQ(tn_surface_fit_svi_batch(0, zero, s.k.data(), s.iv.data(), nullptr, T, &none), 0);
  // A decreasing pair inside [0, N] fits only its own slice as not fitted.
  const int64_t dec[4] = {0, 30, 20, 40};
  tn_svi_fit fits[3];
  ASSERT_EQ(tn_surface_fit_svi_batch(3, dec, s.k.data(), s.iv.data(), nullptr, T, fits), 0);
  // Slice 0 takes points 0 to 29 and slice 2 points 20 to 39. They overlap, which is allowed;
  // slice 1, from 30 back to 20, is the only one left unfitted.
  EXPECT_GE(fits[0].status, 0);
  EXPECT_EQ(fits[1].status, -1);
  EXPECT_GE(fits[2].status, 0);
}

// Long double Durrleman g for raw SVI: the reference of the published butterfly example.
long double g_ref(const long double p[5], long double k) {
  const long double u = k - p[3], q = std::sqrt(u * u + p[4] * p[4]);
  const long double w = p[0] + p[1] * (p[2] * u + q), wp = p[1] * (p[2] + u / q);
  const long double wpp = p[1] * p[4] * p[4] / (q * q * q);
  const long double t = 1 - k * wp / (2 * w);
  return t * t - wp * wp / 4 * (1 / w + 0.25L) + wpp / 2;
}

TEST(SviFit, DurrlemanGOnThePublishedExample) {
  const long double pl[5] = {-0.0410L, 0.1331L, 0.3060L, 0.3586L, 0.4153L};
  const SviParams p{-0.0410, 0.1331, 0.3060, 0.3586, 0.4153};
  double lo = kNaN, hi = kNaN, least = kInf, at = kNaN;
  for (int i = 0; i <= 30000; ++i) {
    const double k = -1.5 + 4.5 * i / 30000.0;
    const double g = svi_g(p, k);
    EXPECT_NEAR(g, static_cast<double>(g_ref(pl, k)), 1e-12) << k;
    // lo is set once, at the first negative g, while hi moves along to the last one. Starting from
    // NaN makes the checks below fail if g never goes negative.
    if (g < 0 && std::isnan(lo)) lo = k;
    if (g < 0) hi = k;
    if (g < least) {
      least = g;
      at = k;
    }
  }
  std::printf("g < 0 on [%.4f, %.4f], least g %.5f at k = %.4f\n", lo, hi, least, at);
  // The grid step is 4.5 / 30000 = 0.00015, so a tolerance of 0.0002 allows little more than one
  // step.
  EXPECT_NEAR(lo, 0.6424, 2e-4);
  EXPECT_NEAR(hi, 1.2569, 2e-4);
  EXPECT_NEAR(least, -0.03286, 2e-5);
  // g is flat around its minimum, so the position is less sharply determined than the value and
  // gets a wider tolerance.
  EXPECT_NEAR(at, 0.8793, 2e-3);
}

TEST(SviFit, SameRecordsInEveryExportAndThreadCount) {
  std::vector<Slice> slices;
  // The slices have 20, 30 and 40 points, which makes the offsets 0, 20, 50 and 90.
  for (int e = 0; e < 3; ++e) slices.push_back(exact_slice(kRoundTrip[e], kRoundTripT[e], 20 + 10 * e));
  // Some noise, so the searches take different paths per slice.
  Lcg g(31);
  for (Slice& s : slices)
    for (double& v : s.iv) v += g.in(-0.002, 0.002);
  std::vector<int64_t> off = {0};
  std::vector<double> k, iv, T;
  for (const Slice& s : slices) {
    k.insert(k.end(), s.k.begin(), s.k.end());
    iv.insert(iv.end(), s.iv.begin(), s.iv.end());
    T.push_back(s.T);
    off.push_back(static_cast<int64_t>(k.size()));
  }
  std::vector<tn_svi_fit> single;
  // The single-slice records serve as the reference for each batch run.
  for (const Slice& s : slices) single.push_back(fit_one(s));
  for (int32_t threads : {1, 3, 0}) {
    ASSERT_EQ(tn_set_threads(threads), 0);
    std::vector<tn_svi_fit> batch(3);
    ASSERT_EQ(tn_surface_fit_svi_batch(3, off.data(), k.data(), iv.data(), nullptr, T.data(), batch.data()),
              0);
    // Equal bytes mean that neither the export used nor the way slices are shared among threads
    // may change a result, not even in rounding.
    EXPECT_EQ(0, std::memcmp(batch.data(), single.data(), 3 * sizeof(tn_svi_fit))) << threads;
  }
  tn_set_threads(0);
}

TEST(SviFit, KStarIsTheFirstLeastIv) {
  Slice s = exact_slice(kRoundTrip[1], 1.0, 10);
  for (double& v : s.iv) v = 0.3;
  // The least vol stands at index 3 and again at index 6, with a NaN before both that must not be
  // chosen.
  s.iv[3] = 0.1;
  s.iv[6] = 0.1;  // a later equal value does not move k*
  s.iv[1] = kNaN;
  EXPECT_EQ(svi_k_star(10, s.k.data(), s.iv.data()), s.k[3]);
  const double nan_ivs[3] = {kNaN, kNaN, kNaN};
  // With no usable vol, k* falls back to 0.
  EXPECT_EQ(svi_k_star(3, s.k.data(), nan_ivs), 0.0);
  // The extra candidates start at k*, 0 and the middle of the range.
  std::vector<double> w(10);
  // T is 1 here, so the total variance is just the vol squared.
  for (int i = 0; i < 10; ++i) w[i] = s.iv[i] * s.iv[i];
  // 0.09 is 0.3 squared, the greatest total variance in w apart from the NaN entry. The closing 0
  // starts the evaluation count.
  SviContext ctx{s.k.data(), nullptr, w.data(), 10, 0.09, s.k.front(), s.k.back(), 0};
  SviCandidate c[kSviCandidates];
  svi_start_candidates(ctx, svi_k_star(10, s.k.data(), s.iv.data()), c);
  EXPECT_EQ(ctx.count, 72);
  // The extra candidates come in threes: 63 to 65 start at k* and 66 to 68 at 0.
  for (int i = 63; i < 66; ++i) EXPECT_EQ(c[i].m, s.k[3]);
  for (int i = 66; i < 69; ++i) EXPECT_EQ(c[i].m, 0.0);
}

TEST(SviFit, CalendarViolations) {
  // The two records differ only in a, by 0.02, so one lies above the other by the same amount at
  // each k.
  const tn_svi_fit lower{0.01, 0.1, -0.5, 0.0, 0.2, 0, 0, 0, 0};
  const tn_svi_fit upper{0.03, 0.1, -0.5, 0.0, 0.2, 0, 0, 0, 0};
  const double T[2] = {0.5, 1.0};
  const tn_svi_fit same[2] = {lower, lower};
  const tn_svi_fit crossing[2] = {upper, lower};
  const tn_svi_fit ordered[2] = {lower, upper};
  EXPECT_EQ(tn_svi_calendar_violations(0, same, T, -0.5, 0.5, 11), 0);
  EXPECT_EQ(tn_svi_calendar_violations(1, same, T, -0.5, 0.5, 11), 0);
  // Equal variances do not count as a crossing.
  EXPECT_EQ(tn_svi_calendar_violations(2, same, T, -0.5, 0.5, 11), 0);
  EXPECT_EQ(tn_svi_calendar_violations(2, ordered, T, -0.5, 0.5, 11), 0);
  // The later slice is lower at each of the 101 grid points, and each point counts once.
  EXPECT_EQ(tn_svi_calendar_violations(2, crossing, T, -0.5, 0.5, 101), 101);
  // A grid of one point is refused.
  EXPECT_EQ(tn_svi_calendar_violations(2, crossing, T, -0.5, 0.5, 1), -2);
  EXPECT_STREQ(tn_last_error(), "svi: bad argument");
  EXPECT_EQ(tn_svi_calendar_violations(-1, crossing, T, -0.5, 0.5, 11), -2);
  EXPECT_EQ(tn_svi_calendar_violations(2, crossing, nullptr, -0.5, 0.5, 11), -2);
  // A status -1 record has w = 0 and counts as such.
  const tn_svi_fit unfitted{0, 0, 0, 0, 0, kNaN, kNaN, 0, -1};
  const tn_svi_fit after_unfitted[2] = {lower, unfitted};
  // The variance of lower is at least about 0.027, so a following w of 0 is a violation at all 5
  // points.
  EXPECT_EQ(tn_svi_calendar_violations(2, after_unfitted, T, -0.5, 0.5, 5), 5);
}

TEST(SviFit, CalendarCountTakesTheSlicesInTimeOrder) {
  // The same three slices, arbitrage-free in time order: handed over out of order (or with a dated slice
  // after an undated one) they are refused instead of counted as crossings; equal times stand as given, and
  // undated slices may close the list, where a caller sorting by T puts them.
  const tn_svi_fit near{0.01, 0.1, -0.5, 0.0, 0.2, 0, 0, 0, 0};
  const tn_svi_fit mid{0.02, 0.1, -0.5, 0.0, 0.2, 0, 0, 0, 0};
  const tn_svi_fit far{0.03, 0.1, -0.5, 0.0, 0.2, 0, 0, 0, 0};
  // The records keep this order in each case and only the times change, so a refusal can come only
  // from T.
  const tn_svi_fit fits[3] = {near, mid, far};
  struct Case {
    double T[3];
    int64_t result;
    const char* error;
  } cases[] = {
      {{0.25, 0.5, 1.0}, 0, nullptr},
      {{0.25, 0.25, 1.0}, 0, nullptr},
      {{0.5, 0.25, 1.0},
       -2,
       "svi: slices must come in ascending time to expiry, but slice 1 has T = 0.25 after T = 0.5; sort the "
       "slices by T first"},
      {{0.25, 1.0, 0.5},
       -2,
       "svi: slices must come in ascending time to expiry, but slice 2 has T = 0.5 after T = 1; sort the "
       "slices "
       "by T first"},
      {{0.25, kNaN, 1.0},
       -2,
       "svi: slices must come in ascending time to expiry, but slice 2 has T = 1 after T = nan; sort the "
       "slices by T first"},
      {{0.25, 1.0, kNaN}, 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tn_svi_calendar_violations(3, fits, c.T, -0.5, 0.5, 21), c.result) << c.T[0] << " " << c.T[1];
    // A successful call may leave an earlier message in place, so the text is compared only where
    // an error is expected.
    if (c.error != nullptr) {
      EXPECT_STREQ(tn_last_error(), c.error);
    }
  }
  // One slice has no order to keep.
  const double lone = kNaN;
  EXPECT_EQ(tn_svi_calendar_violations(1, fits, &lone, -0.5, 0.5, 21), 0);
}

}  // namespace
