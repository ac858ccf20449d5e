// Option-chain aggregates: one pool task per chain condenses its options into a 120-byte record (term
// structure of at-the-money volatility, 25-delta skew, straddle, expected move, put/call ratios, dealer
// gamma). Volatilities and Greeks come from the library's European spot solver, called inline per task.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chain_math.h"
#include "exact_use.h"
#include "frame.h"
#include "json_text.h"
#include "kernel.h"
#include "kernel_table.h"
#include "nan.h"
#include "record.h"
#include "recording.h"
#include "thread_pool.h"

namespace tn::ind {
namespace {

// One chain's result as the caller sees it: 13 doubles, then four 32-bit counts, 120 bytes or 15
// doubles a chain. The entry point casts the caller's array to this type, and code below walks the
// leading doubles by index, so the field order is part of the interface.
struct ChainRecord {
  double atm30, atm90, slope, rr25, bf25, atm_front, move30, straddle, pc_volume, pc_oi, gex_net, gex_call,
      gex_put;
  int32_t n, valid, terms, flat;
};
static_assert(sizeof(ChainRecord) == 120);
static_assert(offsetof(ChainRecord, gex_put) == 96 && offsetof(ChainRecord, n) == 104 &&
              offsetof(ChainRecord, flat) == 116);

constexpr int kTextBytes = 160;

// Each task writes its own entry here; the entry point reads them once the pool is done.
struct ChainStatus {
  int32_t status;
  char text[kTextBytes];
};

struct Pair {
  double x, y;
};

// Value at p on the line through the points, sorted in place by x, so the caller's order is lost.
// Outside the range the end point's y is held, with no extrapolation; no points give NaN. For
// (-0.1, 0.22) and (0.1, 0.18), p = 0 has weight 0.5 and gives 0.20.
double interpolate(Pair* v, int64_t n, double p) noexcept {
  if (n == 0) return quiet_nan();
  std::sort(v, v + n, [](const Pair& a, const Pair& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (v[0].x >= p) return v[0].y;
  if (v[n - 1].x > p && n >= 2) {
    for (int64_t i = 1; i < n; ++i) {
      if (v[i].x >= p) {
        if (v[i].x == v[i - 1].x) return (v[i - 1].y + v[i].y) * 0.5;
        return v[i - 1].y + ((p - v[i - 1].x) / (v[i].x - v[i - 1].x)) * (v[i].y - v[i - 1].y);
      }
    }
  }
  return v[n - 1].y;
}

struct Term {
  double t, F, atm, c25, p25;
};

// Read by all tasks at once. Option columns are indexed from off[c], while S, r, q, out and status
// have one entry a chain; oi and volume may be NULL.
struct ChainArgs {
  const int64_t* off;
  const double *K, *T, *mid, *S, *r, *q;
  const int32_t* is_call;
  const int64_t *oi, *volume;
  double mult;
  ChainRecord* out;
  ChainStatus* status;
};

void fail(ChainStatus& st, int32_t code, const char* text) noexcept {
  st.status = code;
  std::strncpy(st.text, text != nullptr ? text : "", kTextBytes - 1);
  // strncpy leaves no terminator when the text fills the space it is given.
  st.text[kTextBytes - 1] = '\0';
}

DD neg(DD v) noexcept {
  return {-v.hi, -v.lo};
}

// Fills a.out[c] on every path, failures included, and touches a.status[c] only on failure.
// Expects offsets that do not decrease, as the entry point checks.
void run_chain(const ChainArgs& a, int64_t c) noexcept {
  ChainRecord rec{};
  const int64_t o = a.off[c];
  const int64_t n = a.off[c + 1] - o;
  rec.n = static_cast<int32_t>(n);
  ChainStatus& st = a.status[c];
  const double S = a.S[c];
  const double nan = quiet_nan();
  // These stay NaN where nothing can be computed, whereas the gamma sums and counts stay 0, for an
  // empty chain for example.
  rec.atm30 = rec.atm90 = rec.slope = rec.rr25 = rec.bf25 = rec.atm_front = rec.move30 = rec.straddle = nan;
  rec.pc_volume = rec.pc_oi = nan;
  if (n > 0) {
    const size_t un = static_cast<size_t>(n);
    // A chain too long for its working arrays' sizes to be formed is out of memory too.
    const bool fits = un < (size_t{1} << 40);
    auto* work = fits ? static_cast<double*>(xmalloc(un * 12 * sizeof(double))) : nullptr;
    // Three groups of n pairs: an option adds at most one pair to a group, so none can overflow.
    auto* pairs = fits ? static_cast<Pair*>(xmalloc(un * 3 * sizeof(Pair))) : nullptr;
    auto* terms = fits ? static_cast<Term*>(xmalloc(un * sizeof(Term))) : nullptr;
    if (work == nullptr || pairs == nullptr || terms == nullptr) {
      xfree(work), xfree(pairs), xfree(terms);
      // A failed chain's record is zeros with its option count, dropping the NaNs set above.
      rec = ChainRecord{};
      rec.n = static_cast<int32_t>(n);
      a.out[c] = rec;
      return fail(st, TN_ERR_NO_MEMORY, "chain: out of memory");
    }
    double* Ss = work;
    double* rs = work + n;
    double* qs = work + 2 * n;
    double* sigma = work + 3 * n;
    double* greeks = work + 4 * n;   // six arrays of n
    double* ts = work + 10 * n;      // distinct expiries
    // The solver takes spot and rates per option, so the chain's single values are repeated.
    for (int64_t i = 0; i < n; ++i) Ss[i] = S, rs[i] = a.r[c], qs[i] = a.q[c];
    const int32_t opts[2] = {0, 1};
    const int32_t status = tn_iv_european_spot(n, a.mid + o, Ss, a.K + o, a.T + o, rs, qs, a.is_call + o, sigma,
                                               greeks, opts);
    if (status != 0) {
      xfree(work), xfree(pairs), xfree(terms);
      rec = ChainRecord{};
      rec.n = static_cast<int32_t>(n);
      a.out[c] = rec;
      return fail(st, status, tn_last_error());
    }
    const double* delta = greeks;
    const double* gamma = greeks + n;
    std::memcpy(ts, a.T + o, un * sizeof(double));
    std::sort(ts, ts + n);
    // Expiries are grouped by exact equality: the loops below compare T with these same values, so
    // two that differ in the last bit form separate terms.
    const int64_t nt = std::unique(ts, ts + n) - ts;
    int32_t valid = 0;
    for (int64_t i = 0; i < n; ++i) valid += sigma[i] > 0 ? 1 : 0;
    rec.valid = valid;
    int64_t nterm = 0;
    for (int64_t k = 0; k < nt; ++k) {
      const double t = ts[k];
      // Expiries shorter than 1/365 give no term, yet their options still count in valid, the
      // put/call ratios and the gamma sums.
      if (t < 0.0027397260273972603) continue;
      const double F = S * chain_exp((a.r[c] - a.q[c]) * t);
      Pair* A = pairs;
      Pair* B = pairs + n;
      Pair* C = pairs + 2 * n;
      int64_t na = 0, nb = 0, nc = 0;
      double best = 1e300, atm_k = nan;
      for (int64_t i = 0; i < n; ++i) {
        const double v = sigma[i];
        // The negated test also turns away a NaN volatility.
        if (a.T[o + i] != t || !(v > 0)) continue;
        const double K = a.K[o + i];
        const double m = chain_log(K / F);
        const bool call = a.is_call[o + i] != 0;
        // A takes the out-of-the-money side by log-moneyness, B and C those calls and puts by
        // delta. A strike equal to F counts on the call side only, so strike and side never enter
        // A twice as call and put.
        if (call && K >= F) A[na++] = {m, v}, B[nb++] = {delta[i], v};
        if (!call && K < F) A[na++] = {m, v}, C[nc++] = {delta[i], v};
        const double dist = std::fabs(K - F);
        // Strict comparison keeps the first of two equally near strikes. With no usable option
        // atm_k stays NaN, which matches no strike below, and the straddle stays NaN.
        if (dist < best) best = dist, atm_k = K;
      }
      double call_mid = nan, put_mid = nan;
      // The straddle needs only mids, so options whose volatility was not solved are taken too.
      // Among duplicates the last non-NaN mid wins, and a missing leg makes the sum NaN.
      for (int64_t i = 0; i < n; ++i) {
        if (a.T[o + i] != t || a.K[o + i] != atm_k || a.mid[o + i] != a.mid[o + i]) continue;
        if (a.is_call[o + i] != 0) {
          call_mid = a.mid[o + i];
        } else {
          put_mid = a.mid[o + i];
        }
      }
      const double atm = interpolate(A, na, 0.0);
      const double c25 = interpolate(B, nb, 0.25);
      const double p25 = interpolate(C, nc, -0.25);
      // An expiry with no out-of-the-money volatility is dropped, so the front term is the first
      // one kept, not necessarily the nearest listed. A NaN wing does not drop it.
      if (atm == atm) {
        if (nterm == 0) {
          rec.atm_front = atm;
          rec.straddle = call_mid + put_mid;
        }
        // Terms are appended in ascending t, which the search in the lambda below relies on.
        terms[nterm++] = {t, F, atm, c25, p25};
      }
    }
    rec.terms = static_cast<int32_t>(nterm);
    if (nterm > 0) {
      // Reads the term structure at horizon h; c25 and p25 are passed both or neither. At or
      // before the first term, or past the last, the end term is used unchanged and flat is set; a
      // single term thus serves both horizons and gives slope 0.
      auto at = [&](double h, double* atm, double* c25, double* p25) {
        int64_t i = 0;
        while (i < nterm && terms[i].t < h) ++i;
        const Term* pt = nullptr;
        if (i == nterm) pt = &terms[nterm - 1];
        if (i == 0) pt = &terms[0];
        if (pt != nullptr) {
          rec.flat = 1;
          *atm = pt->atm;
          if (c25) *c25 = pt->c25, *p25 = pt->p25;
          return;
        }
        const Term& t0 = terms[i - 1];
        const Term& t1 = terms[i];
        const double w = (h - t0.t) / (t1.t - t0.t);
        // Interpolation is linear in total variance t * vol * vol, then converted back at h. Terms
        // (0.05, 0.20) and (0.10, 0.30) have variances 0.002 and 0.009; at h = 0.0822 w is about
        // 0.644, V about 0.0065 and the volatility about 0.281.
        const double v0 = t0.t * t0.atm * t0.atm;
        const double V = v0 + w * (t1.t * t1.atm * t1.atm - v0);
        *atm = V > 0 ? std::sqrt(V / h) : nan;
        // The wings are interpolated in volatility itself, not in variance.
        if (c25) *c25 = t0.c25 + (t1.c25 - t0.c25) * w, *p25 = t0.p25 + (t1.p25 - t0.p25) * w;
      };
      double c25 = nan, p25 = nan;
      // The horizons are 30/365 and 90/365, in the unit of T.
      at(0.0821917808219178, &rec.atm30, &c25, &p25);
      at(0.2465753424657534, &rec.atm90, nullptr, nullptr);
      // With c25 = 0.19, p25 = 0.23 and atm30 = 0.20, rr25 is -0.04 and bf25 is 0.01.
      rec.rr25 = c25 - p25;
      rec.bf25 = (c25 + p25) * 0.5 - rec.atm30;
    }
    rec.slope = rec.atm90 - rec.atm30;
    // The factor is the square root of the 30/365 horizon used above.
    rec.move30 = (S * rec.atm30) * 0.28669108954049793;
    // Put/call ratios from unsigned 128-bit sums (64-bit sums could wrap), rounded once.
    auto ratio_of = [&](const int64_t* col) {
      if (col == nullptr) return nan;
      u128 calls = 0, puts = 0;
      for (int64_t i = 0; i < n; ++i) {
        const int64_t v = col[o + i];
        if (v < 0) continue;
        if (a.is_call[o + i] != 0) {
          calls += static_cast<uint64_t>(v);
        } else {
          puts += static_cast<uint64_t>(v);
        }
      }
      // No call quantity means no ratio, so the division never sees zero; 300 puts against 200
      // calls give 1.5.
      if (calls < 1) return nan;
      return exact_ratio_to_double(static_cast<i128>(puts), static_cast<i128>(calls));
    };
    rec.pc_volume = ratio_of(a.volume);
    rec.pc_oi = ratio_of(a.oi);
    if (a.oi != nullptr) {
      // Common factor of each option's gamma exposure. With S = 100 and mult = 100 it is 10000, so
      // gamma 0.02 on 500 contracts adds 100000.
      const double cc = ((S * S) * a.mult) / 100;
      DD call{0, 0}, put{0, 0};
      for (int64_t i = 0; i < n; ++i) {
        const double g = gamma[i];
        if (a.oi[o + i] < 1 || g != g) continue;
        const double oo = static_cast<double>(a.oi[o + i]);
        const double p = g * oo;
        // The fused multiply-adds recover what rounding lost in g * oo and in cc * p, so that each
        // product enters the double-double sums as a high and a low part.
        const double e1 = std::fma(g, oo, -p);
        const double hi = cc * p;
        const double e2 = std::fma(p, cc, -hi);
        const double lo = std::fma(e1, cc, e2);
        const DD v = fast_two_sum(hi, lo);
        if (a.is_call[o + i] != 0) {
          call = dd_add(call, v);
        } else {
          // Puts enter negated, so gex_put already carries its sign and the net is a plain sum.
          put = dd_add(put, neg(v));
        }
      }
      rec.gex_call = call.hi + call.lo;
      rec.gex_put = put.hi + put.lo;
      // Summed from the unrounded pairs, so it may differ in the last bits from gex_call +
      // gex_put.
      const DD net = dd_add(call, put);
      rec.gex_net = net.hi + net.lo;
    }
    xfree(work), xfree(pairs), xfree(terms);
  }
  double* fields = reinterpret_cast<double*>(&rec);
  // Gives every NaN among the 13 leading doubles one bit pattern. A new double field must change
  // this count and the 13s in the recording below.
  for (int k = 0; k < 13; ++k) fields[k] = canon_nan(fields[k]);
  a.out[c] = rec;
}

}  // namespace
}  // namespace tn::ind

namespace ti = tn::ind;

// off holds nchains + 1 entries and out 15 doubles a chain. Arguments are checked before any task
// starts; then the chains run on the pool, their statuses are gathered, and the call is recorded
// only if all succeeded.
extern "C" TN_API int32_t tn_indicators_chain(int64_t nchains, const int64_t* off, const double* K, const double* T,
                                              const int32_t* is_call, const double* mid, const int64_t* oi,
                                              const int64_t* volume, const double* S, const double* r,
                                              const double* q, double mult, double* out) {
  return tn::guard("chain", [&]() -> int32_t {
    if (nchains < 0 || off == nullptr || K == nullptr || T == nullptr || is_call == nullptr || mid == nullptr ||
        S == nullptr || r == nullptr || q == nullptr || out == nullptr) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "chain: NULL argument");
    }
    for (int64_t c = 0; c < nchains; ++c) {
      if (off[c] < 0 || off[c + 1] < off[c]) return tn::set_last_error(TN_ERR_BAD_ARG, "chain: offsets must not decrease");
    }
    // Zeroed entries mean success. At least one is requested, since a zero-size allocation may
    // return NULL and would pass for a lack of memory.
    auto* status = static_cast<ti::ChainStatus*>(
        tn::xcalloc(static_cast<size_t>(nchains > 0 ? nchains : 1), sizeof(ti::ChainStatus)));
    if (status == nullptr) return tn::set_last_error(TN_ERR_NO_MEMORY, "chain: out of memory");
    auto* recs = reinterpret_cast<ti::ChainRecord*>(out);
    const ti::ChainArgs args{off, K, T, mid, S, r, q, is_call, oi, volume, mult, recs, status};
    tn::recording_nest(+1);
    tn::parallel_for(tn::thread_pool(), nchains, 0, [&](int64_t c) noexcept { ti::run_chain(args, c); });
    // The nesting count must be back in balance before recording_active() is asked below.
    tn::recording_nest(-1);
    // The failing chain with the lowest index is reported, whichever thread finished first; the
    // other chains' records are already in out.
    for (int64_t c = 0; c < nchains; ++c) {
      if (status[c].status != 0) {
        const int32_t code = status[c].status;
        // Copied because the text lives in the status array freed next.
        const std::string text = status[c].text;
        tn::xfree(status);
        return tn::set_last_error(code, text.c_str());
      }
    }
    tn::xfree(status);
    if (tn::recording_active()) {
      const int64_t m = off[nchains];
      std::vector<double> fields(static_cast<size_t>(13 * nchains));
      // Packs 13 doubles from each 15-double record, leaving out the integer counts, whose bits
      // are not doubles.
      for (int64_t c = 0; c < nchains; ++c) std::memcpy(&fields[static_cast<size_t>(13 * c)], out + 15 * c, 13 * 8);
      std::vector<tn::RecordedArray> ins{ti::ticks_view("off", off, nchains + 1), ti::real_view("K", K, m),
                                         ti::real_view("T", T, m), {"is_call", nullptr, is_call, m},
                                         ti::real_view("mid", mid, m), ti::real_view("S", S, nchains),
                                         ti::real_view("r", r, nchains), ti::real_view("q", q, nchains)};
      if (oi != nullptr) ins.push_back(ti::ticks_view("oi", oi, m));
      if (volume != nullptr) ins.push_back(ti::ticks_view("volume", volume, m));
      const tn::RecordedArray outs[1] = {ti::real_view("indicators", fields.data(), 13 * nchains)};
      tn::record_call("ind_chain", nchains, ins, tn::param_real_json("mult", mult), outs,
                      tn::cpu_path_table()->name);
    }
    tn::clear_last_error();
    return TN_OK;
  });
}
