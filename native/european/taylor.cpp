// Taylor derivatives of the European price to order 8 in up to six variables (S, σ, T, r, q, K), by
// truncated multivariate Taylor arithmetic, and the two fixed SIMD sets that are configurations of it.
//
// A series holds the coefficients of the monomials of the deviations in graded order. Products go
// through a per-(nvars, order) table of index pairs, built once; univariate functions are composed by
// their series at the constant term (Horner's rule in the deviation). Per option the arithmetic is
// scalar and independent of its neighbours, so every thread count gives the same bits.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "black_core.h"
#include "frame.h"
#include "greeks_named.h"
#include "json_text.h"
#include "nan.h"
#include "recording.h"
#include "thread_pool.h"

namespace tn {
namespace {

// These limits size the static layout table and the coefficient buffer in taylor_option, so
// config_ok must pass before either is used.
constexpr int kMaxVars = 6;
constexpr int kMaxOrder = 8;

// Each partial product is itself a binomial coefficient, so the division is exact. For n = 7, k =
// 3, r goes 5, 15, 35. The largest count needed here is binomial(14, 8) = 3003.
int32_t binomial(int n, int k) {
  int64_t r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return static_cast<int32_t>(r);
}

// Lookup tables for one (nvars, order) pair, read-only once built and shared by the worker
// threads. Coefficients are ordered by total degree, and the order inside a degree comes from
// enumerate.
struct TaylorLayout {
  int nvars = 0;
  int order = 0;
  int ncoef = 0;
  std::vector<uint8_t> exps;      // ncoef × nvars
  std::vector<uint8_t> degree;    // per coefficient
  std::vector<double> factorial;  // α! per coefficient
  std::vector<int32_t> start;     // pairs of coefficient k: [start[k], start[k + 1])
  std::vector<int32_t> pi, pj;    // index pairs with exps[pi] + exps[pj] = exps[k]
};

// Appends the exponent vectors of total degree `left` over variables v onwards, highest power of
// the earliest variable first. For two variables and degree 2 this gives (2,0), (1,1), (0,2). The
// last variable takes whatever is left, so each vector has exactly the requested degree.
void enumerate(int nvars, int v, int left, std::vector<uint8_t>& cur, std::vector<uint8_t>& out) {
  if (v == nvars - 1) {
    cur[v] = static_cast<uint8_t>(left);
    out.insert(out.end(), cur.begin(), cur.end());
    return;
  }
  for (int e = left; e >= 0; --e) {
    cur[v] = static_cast<uint8_t>(e);
    enumerate(nvars, v + 1, left - e, cur, out);
  }
}

void build_layout(TaylorLayout& L, int nvars, int order) {
  L.nvars = nvars;
  L.order = order;
  L.ncoef = binomial(nvars + order, order);
  std::vector<uint8_t> cur(nvars);
  L.exps.reserve(static_cast<size_t>(L.ncoef) * nvars);
  // Going degree by degree puts the constant at index 0 and variable v at index 1 + v, which
  // set_var relies on.
  for (int d = 0; d <= order; ++d) enumerate(nvars, 0, d, cur, L.exps);
  const int nc = L.ncoef;
  L.degree.resize(nc);
  L.factorial.resize(nc);
  int base = order + 1;
  int64_t keys = 1;
  for (int v = 0; v < nvars; ++v) keys *= base;
  // Maps an exponent vector, read as digits in base order + 1, to its coefficient index. It is
  // dense but small: at most 9^6 = 531441 entries, and it is dropped after the build.
  std::vector<int32_t> index(static_cast<size_t>(keys), -1);
  auto key_of = [&](const uint8_t* e) {
    int64_t k = 0;
    for (int v = nvars - 1; v >= 0; --v) k = k * base + e[v];
    return k;
  };
  for (int c = 0; c < nc; ++c) {
    const uint8_t* e = &L.exps[static_cast<size_t>(c) * nvars];
    int d = 0;
    double f = 1;
    for (int v = 0; v < nvars; ++v) {
      d += e[v];
      for (int m = 2; m <= e[v]; ++m) f *= m;
    }
    L.degree[c] = static_cast<uint8_t>(d);
    L.factorial[c] = f;
    index[static_cast<size_t>(key_of(e))] = c;
  }
  L.start.resize(nc + 1);
  std::vector<uint8_t> diff(nvars);
  // Lists the products that contribute to coefficient k. With two variables and order 2, k = 4 is
  // (1,1) and gets the pairs (0,4), (1,2), (2,1), (4,0); index 3, (2,0), does not fit. Pair i = 0
  // fits for any k, so no list is empty, and mul depends on that.
  for (int k = 0; k < nc; ++k) {
    L.start[k] = static_cast<int32_t>(L.pi.size());
    const uint8_t* ek = &L.exps[static_cast<size_t>(k) * nvars];
    // Degrees never fall along the index, so the scan can stop at the first i of higher degree
    // than k.
    for (int i = 0; i < nc && L.degree[i] <= L.degree[k]; ++i) {
      const uint8_t* ei = &L.exps[static_cast<size_t>(i) * nvars];
      bool fits = true;
      for (int v = 0; v < nvars; ++v) {
        fits = fits && ei[v] <= ek[v];
        // When an exponent does not fit, this wraps around; diff is used only after the fits test.
        diff[v] = static_cast<uint8_t>(ek[v] - ei[v]);
      }
      if (!fits) continue;
      L.pi.push_back(i);
      L.pj.push_back(index[static_cast<size_t>(key_of(diff.data()))]);
    }
  }
  L.start[nc] = static_cast<int32_t>(L.pi.size());
}

// The layout of a configuration, built once. Throws std::bad_alloc (the build is retried next call).
const TaylorLayout& taylor_layout(int nvars, int order) {
  // The static storage lets callers keep the returned reference. The layout is built in a local
  // and moved in only when complete, so an exception during the build leaves neither a partial
  // table nor a spent once_flag.
  static TaylorLayout layouts[kMaxVars + 1][kMaxOrder + 1];
  static std::once_flag once[kMaxVars + 1][kMaxOrder + 1];
  std::call_once(once[nvars][order], [&] {
    TaylorLayout fresh;
    build_layout(fresh, nvars, order);
    layouts[nvars][order] = std::move(fresh);
  });
  return layouts[nvars][order];
}

// Series arithmetic on one layout. A series whose only non-zero coefficient is the constant is flagged,
// so that fixed variables cost nothing.
struct Series {
  // Points into the work buffer and does not own it. The flag belongs to this handle, not to the
  // storage, so two handles on one slot do not see each other's changes to it.
  double* c;
  bool constant;
};

// Operations write into a destination series that may also be one of the operands: the
// element-wise ones need no care, mul collects its result in a temporary slot, and compose works
// in two slots of its own. One object serves one thread at a time, since these slots are shared by
// its calls.
class Taylor {
 public:
  Taylor(const TaylorLayout& lay, double* work) : L_(lay), nc_(lay.ncoef), work_(work) {}

  // Seventeen slots of ncoef doubles. The largest configuration, with 3003 coefficients, needs
  // 51051 doubles, about 400 KB.
  static size_t work_doubles(const TaylorLayout& lay) { return static_cast<size_t>(lay.ncoef) * kSlots; }

  // The storage is not cleared, so a slot must be written before it is read. Taking a slot again
  // reuses its memory and ends the life of the series held there.
  Series slot(int k) { return {work_ + static_cast<size_t>(k) * nc_, true}; }

  void set_const(Series& s, double v) {
    s.c[0] = v;
    std::memset(s.c + 1, 0, sizeof(double) * (nc_ - 1));
    s.constant = true;
  }
  void set_var(Series& s, int var, double v) {
    set_const(s, v);
    // A variable beyond nvars, or any variable at order 0, has no first-degree coefficient and
    // stays a constant.
    if (var < L_.nvars && nc_ > 1) {
      s.c[1 + var] = 1.0;
      s.constant = false;
    }
  }
  void copy(Series& d, const Series& a) {
    std::memcpy(d.c, a.c, sizeof(double) * nc_);
    d.constant = a.constant;
  }
  void add(Series& d, const Series& a, const Series& b, double sb = 1.0) {
    for (int k = 0; k < nc_; ++k) d.c[k] = a.c[k] + sb * b.c[k];
    d.constant = a.constant && b.constant;
  }
  void scale(Series& d, const Series& a, double f) {
    for (int k = 0; k < nc_; ++k) d.c[k] = a.c[k] * f;
    d.constant = a.constant;
  }
  void mul(Series& d, const Series& a, const Series& b) {
    // The shortcut relies on a series flagged constant having zeros after c[0]; then the product
    // is a plain scaling and the pair table is not walked.
    if (b.constant) {
      scale(d, a, b.c[0]);
      return;
    }
    if (a.constant) {
      scale(d, b, a.c[0]);
      return;
    }
    const int32_t* st = L_.start.data();
    const int32_t* pi = L_.pi.data();
    const int32_t* pj = L_.pj.data();
    for (int k = 0; k < nc_; ++k) {
      // The first pair is taken without a bounds check because no list is empty. The fixed pair
      // order and the fused multiply-add also fix the rounding, so the same inputs give the same
      // bits.
      int32_t p = st[k];
      double acc = a.c[pi[p]] * b.c[pj[p]];
      for (++p; p < st[k + 1]; ++p) acc = __builtin_fma(a.c[pi[p]], b.c[pj[p]], acc);
      // Later coefficients still read the low ones of a and b, so the result must not go straight
      // into d when d is one of them.
      tmp_mul()[k] = acc;
    }
    std::memcpy(d.c, tmp_mul(), sizeof(double) * nc_);
    d.constant = false;
  }
  // d = Σ f[k]·(a - a0)^k, f[0 .. order].
  void compose(Series& d, const Series& a, const double* f) {
    if (a.constant) {
      set_const(d, f[0]);
      return;
    }
    Series dev = slot(kDev);
    copy(dev, a);
    // compose ignores the constant term of a, so f must have been computed at exactly a.c[0]. With
    // no constant term, dev^(order + 1) has no monomial within the layout, and `order` Horner
    // steps give the whole truncated series.
    dev.c[0] = 0.0;
    Series acc = slot(kAcc);
    set_const(acc, f[L_.order]);
    for (int k = L_.order - 1; k >= 0; --k) {
      mul(acc, acc, dev);
      acc.c[0] += f[k];
    }
    copy(d, acc);
  }

  // Slots 0 to 13 are for the caller; the three named here are overwritten by compose and mul.
  static constexpr int kDev = 14;
  static constexpr int kAcc = 15;
  static constexpr int kMul = 16;
  static constexpr int kSlots = 17;

 private:
  double* tmp_mul() { return work_ + static_cast<size_t>(kMul) * nc_; }
  const TaylorLayout& L_;
  int nc_;
  double* work_;
};

// Series coefficients f^(k)(a0)/k! of the univariate functions.
void coef_exp(double a0, int order, double* f) {
  const double e = ivk_exp(a0);
  for (int k = 0; k <= order; ++k) f[k] = e * ivk_detail::kInvFact[k];
}
// The caller supplies f[0], so it can use a better value than log(a0) or none at all. For a0 = 2
// the terms that follow are 1/2, -1/8, 1/24.
void coef_log(double f0, double a0, int order, double* f) {
  f[0] = f0;
  const double inv = 1.0 / a0;
  double p = 1.0;
  for (int k = 1; k <= order; ++k) {
    p *= inv;
    f[k] = ((k & 1) ? p : -p) / k;
  }
}
// For a0 = 4 the coefficients are 2, 1/4, -1/64: b runs 1, 1/2, -1/8 while p is divided by a0 at
// each step.
void coef_sqrt(double a0, int order, double* f) {
  const double inv = 1.0 / a0;
  double b = 1.0;  // binom(1/2, k)
  double p = std::sqrt(a0);
  f[0] = p;
  for (int k = 1; k <= order; ++k) {
    b *= (1.5 - k) / k;
    p *= inv;
    f[k] = b * p;
  }
}
// For a0 = 2 this gives 1/2, -1/4, 1/8. a0 must not be zero; it is used for v = σ√T, which is
// built from inputs already checked as positive.
void coef_recip(double a0, int order, double* f) {
  const double inv = 1.0 / a0;
  double p = inv;
  f[0] = p;
  for (int k = 1; k <= order; ++k) {
    p *= -inv;
    f[k] = p;
  }
}
// Φ^(k)(z) = φ(z)·(-1)^(k-1)·He_(k-1)(z).
void coef_norm_cdf(double z, int order, double* f) {
  f[0] = greeks_detail::norm_cdf(z);
  const double phi = greeks_detail::gauss_exp(z) * 0.3989422804014327;
  double he_prev = 0.0, he = 1.0;  // He_{-1} (unused), He_0
  for (int k = 1; k <= order; ++k) {
    // He_{k-1} is `he`.
    const double sign = ((k - 1) & 1) ? -1.0 : 1.0;
    f[k] = (phi * (sign * he)) * ivk_detail::kInvFact[k];
    // Hermite recurrence He_k = z·He_(k-1) - (k-1)·He_(k-2). At k = 1 the factor k - 1 is zero, so
    // the starting value of he_prev has no effect; k = 2 then gives z² - 1.
    const double next = z * he - (k - 1) * he_prev;
    he_prev = he;
    he = next;
  }
}

// The tests are written as conditions that must hold, so a NaN fails them and counts as bad. Any
// kind other than 0 (call) or 1 (put) is rejected too.
bool bad_option(double S, double K, double T, double r, double q, double sigma, int32_t kind) {
  auto pos = [](double v) { return v > 0 && v < __builtin_inf(); };
  auto fin = [](double v) { return v > -__builtin_inf() && v < __builtin_inf(); };
  return !(pos(S) && pos(K) && pos(T) && pos(sigma) && fin(r) && fin(q) && (kind == 0 || kind == 1));
}

// Derivatives of one option into out[0 .. ncoef).
void taylor_option(Taylor& tl, const TaylorLayout& lay, double S, double K, double T, double r, double q,
                   double sigma, int32_t kind, double* out) {
  const int nc = lay.ncoef;
  if (bad_option(S, K, T, r, q, sigma, kind)) {
    for (int c = 0; c < nc; ++c) out[c] = quiet_nan();
    return;
  }
  const int ord = lay.order;
  const double th = kind == 1 ? -1.0 : 1.0;
  double f[kMaxOrder + 1];
  Series sS = tl.slot(0), sSig = tl.slot(1), sT = tl.slot(2), sr = tl.slot(3), sq = tl.slot(4),
         sK = tl.slot(5);
  // The index given here fixes the meaning of nvars: 1 differentiates in S only, 4 in S, σ, T and
  // r. Inputs past nvars stay constants.
  tl.set_var(sS, 0, S);
  tl.set_var(sSig, 1, sigma);
  tl.set_var(sT, 2, T);
  tl.set_var(sr, 3, r);
  tl.set_var(sq, 4, q);
  tl.set_var(sK, 5, K);
  // Near the money ln S and ln K almost cancel, so subtracting them would lose digits; the
  // logarithm of the ratio is taken on its own.
  const double lnSK = greeks_detail::log_ratio(S, K);

  // L = ln S - ln K, with its constant term from the corrected ratio.
  Series lnS = tl.slot(6), lnK = tl.slot(7), Lm = tl.slot(8);
  // The constant terms of lnS and lnK are left at 0 because Lm.c[0] is overwritten below; only the
  // higher coefficients are needed from these two series.
  coef_log(0.0, S, ord, f);
  tl.compose(lnS, sS, f);
  coef_log(0.0, K, ord, f);
  tl.compose(lnK, sK, f);
  tl.add(Lm, lnS, lnK, -1.0);
  Lm.c[0] = lnSK;

  // v = σ√T, d1 = (L + (r - q)T)/v + v/2, d2 = d1 - v.
  Series a = tl.slot(9), b = tl.slot(10), v = tl.slot(11);
  coef_sqrt(T, ord, f);
  tl.compose(a, sT, f);
  tl.mul(v, sSig, a);
  // a held √T and has been used up in v, so its slot can now take 1/v.
  coef_recip(v.c[0], ord, f);
  tl.compose(a, v, f);  // a = 1/v
  tl.add(b, sr, sq, -1.0);
  tl.mul(b, b, sT);  // (r - q)T
  tl.add(b, Lm, b);
  tl.mul(b, b, a);  // (L + (r - q)T)/v
  Series d1 = tl.slot(12), d2 = tl.slot(13);
  // 1/v is no longer needed after the multiplication above; a now becomes v/2.
  tl.scale(a, v, 0.5);
  tl.add(d1, b, a);
  tl.add(d2, d1, v, -1.0);

  // A = S·e^{-qT}·Φ(θ d1), B = K·e^{-rT}·Φ(θ d2), V = θ(A - B).
  Series A = tl.slot(6), B = tl.slot(7);  // lnS, lnK no longer needed
  tl.mul(a, sq, sT);
  tl.scale(a, a, -1.0);
  coef_exp(a.c[0], ord, f);
  tl.compose(b, a, f);  // e^{-qT}
  tl.mul(A, sS, b);
  tl.scale(a, d1, th);
  // The expansion point is read back from the composed series itself, so coefficients and argument
  // agree to the last bit. The same is done for the exponentials.
  coef_norm_cdf(a.c[0], ord, f);
  tl.compose(b, a, f);
  tl.mul(A, A, b);
  tl.mul(a, sr, sT);
  tl.scale(a, a, -1.0);
  coef_exp(a.c[0], ord, f);
  tl.compose(b, a, f);  // e^{-rT}
  tl.mul(B, sK, b);
  tl.scale(a, d2, th);
  coef_norm_cdf(a.c[0], ord, f);
  tl.compose(b, a, f);
  tl.mul(B, B, b);
  // Multiplying by α! turns a Taylor coefficient into a partial derivative: the S² coefficient is
  // half of gamma and its factor is 2. out[0] is the price. For a put θ = -1 gives B - A, with Φ
  // already taken at -d1 and -d2.
  for (int c = 0; c < nc; ++c) out[c] = canon_nan((th * (A.c[c] - B.c[c])) * lay.factorial[c]);
}

bool any_null(std::initializer_list<const void*> ps) {
  for (const void* p : ps) {
    if (p == nullptr) return true;
  }
  return false;
}

bool config_ok(int32_t nvars, int32_t order) {
  return nvars >= 1 && nvars <= kMaxVars && order >= 0 && order <= kMaxOrder;
}

// Runs a configuration over n options in parallel blocks. Returns false when scratch is missing.
bool taylor_run(const TaylorLayout& lay, int64_t n, const double* S, const double* K, const double* T,
                const double* r, const double* q, const double* sigma, const int32_t* kind, double* out) {
  // Larger layouts get smaller blocks, since the cost per option grows with the coefficient count:
  // 35 coefficients use blocks of 512 options, 3003 use blocks of 8.
  const int64_t per = lay.ncoef >= 1000 ? 8 : lay.ncoef >= 100 ? 64 : 512;
  const int64_t nblocks = (n + per - 1) / per;
  std::atomic<bool> failed{false};
  const size_t work = Taylor::work_doubles(lay);
  parallel_for(thread_pool(), nblocks, 0, [&](int64_t blk) noexcept {
    // Each block has its own buffer, so blocks share only the read-only layout and write separate
    // rows of out.
    double* buf = static_cast<double*>(xmalloc(work * sizeof(double)));
    if (buf == nullptr) {
      // The task is noexcept, so a failed allocation is reported through the flag. The rows of
      // this block stay unwritten while other blocks still finish, so out may be partly filled
      // when false is returned.
      failed.store(true);
      return;
    }
    Taylor tl(lay, buf);
    const int64_t first = blk * per;
    // Clips the last block: with n = 20 and per = 8 the third block covers 16 to 19.
    const int64_t end = n - first < per ? n : first + per;
    for (int64_t i = first; i < end; ++i) {
      taylor_option(tl, lay, S[i], K[i], T[i], r[i], q[i], sigma[i], kind[i], out + i * lay.ncoef);
    }
    xfree(buf);
  });
  return !failed.load();
}

constexpr const char* kConfigReason = "nvars must be 1..6 and order 0..8";

// len is the full output length, n times the coefficient count, while the inputs have n entries
// each.
void record_taylor(const char* name, int64_t n, const double* S, const double* K, const double* T,
                   const double* r, const double* q, const double* sigma, const int32_t* kind,
                   const std::string& params, const double* out, int64_t len) {
  if (!recording_active()) return;
  const RecordedArray in[] = {{"S", S, nullptr, n},      {"K", K, nullptr, n}, {"T", T, nullptr, n},
                              {"r", r, nullptr, n},      {"q", q, nullptr, n}, {"sigma", sigma, nullptr, n},
                              {"kind", nullptr, kind, n}};
  const RecordedArray outs[] = {{"derivatives", out, nullptr, len}};
  record_call(name, n, in, params, outs, "cpu");
}

// SIMD sets: set 8 = (nvars 1, order 7), set 35 = (nvars 4, order 3).
bool simd_config(int32_t set, int32_t& nvars, int32_t& order) {
  if (set == 8) {
    nvars = 1;
    order = 7;
    return true;
  }
  if (set == 35) {
    nvars = 4;
    order = 3;
    return true;
  }
  return false;
}

}  // namespace
}  // namespace tn

// Computed from the formula alone, without building the layout.
extern "C" TN_API int32_t tn_greeks_ncoef(int32_t nvars, int32_t order) {
  if (!tn::config_ok(nvars, order))
    return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_ncoef", tn::kConfigReason);
  tn::clear_last_error();
  return tn::binomial(nvars + order, order);
}

// Writes nvars exponents, in the variable order S, σ, T, r, q, K. With nvars = 2, order = 2, index
// 4 gives {1, 1}, the mixed derivative in S and σ.
extern "C" TN_API int32_t tn_greeks_monomial(int32_t nvars, int32_t order, int32_t index, int32_t* exps) {
  return tn::guard("greeks_monomial", [&]() -> int32_t {
    if (!tn::config_ok(nvars, order))
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_monomial", tn::kConfigReason);
    if (exps == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_monomial: NULL argument");
    const tn::TaylorLayout& lay = tn::taylor_layout(nvars, order);
    if (index < 0 || index >= lay.ncoef)
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_monomial: index out of range");
    for (int v = 0; v < nvars; ++v) exps[v] = lay.exps[static_cast<size_t>(index) * nvars + v];
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_greeks_european(int64_t n, const double* S, const double* K, const double* T,
                                             const double* r, const double* q, const double* sigma,
                                             const int32_t* kind, int32_t nvars, int32_t order, double* out) {
  return tn::guard("greeks_european", [&]() -> int32_t {
    // Must come before taylor_layout, which uses both values as array indices without checking
    // them.
    if (!tn::config_ok(nvars, order))
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_european", tn::kConfigReason);
    if (n < 0 || tn::any_null({S, K, T, r, q, sigma, kind, out})) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_european: NULL argument");
    }
    // Building a layout can throw std::bad_alloc, so this call has to stay inside the guard.
    const tn::TaylorLayout& lay = tn::taylor_layout(nvars, order);
    // out holds the derivatives option by option: coefficient c of option i is at i * ncoef + c,
    // and the caller must provide n * ncoef doubles.
    if (!tn::taylor_run(lay, n, S, K, T, r, q, sigma, kind, out)) {
      return tn::set_last_error(TN_ERR_NO_MEMORY, "greeks_european: out of memory");
    }
    tn::record_taylor("greeks_european", n, S, K, T, r, q, sigma, kind,
                      tn::param_int_json("nvars", nvars) + "," + tn::param_int_json("order", order), out,
                      n * lay.ncoef);
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_greeks_bs_simd_ncoef(int32_t set) {
  int32_t nv = 0, ord = 0;
  if (!tn::simd_config(set, nv, ord))
    return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_bs_simd: set must be 8 or 35");
  tn::clear_last_error();
  // The set number is its own coefficient count, so no computation is needed.
  return set;
}

extern "C" TN_API int32_t tn_greeks_bs_simd_monomial(int32_t set, int32_t index, int32_t* exps) {
  return tn::guard("greeks_bs_simd", [&]() -> int32_t {
    int32_t nv = 0, ord = 0;
    if (!tn::simd_config(set, nv, ord))
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_bs_simd: set must be 8 or 35");
    if (exps == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_bs_simd: NULL argument");
    const tn::TaylorLayout& lay = tn::taylor_layout(nv, ord);
    if (index < 0 || index >= lay.ncoef)
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_bs_simd: index out of range");
    // Five exponents are written for either set, so exps needs room for five. Those past the set's
    // variables are zero: set 35 leaves exps[4] at 0, and set 8 uses only exps[0].
    for (int v = 0; v < 5; ++v) exps[v] = v < nv ? lay.exps[static_cast<size_t>(index) * nv + v] : 0;
    tn::clear_last_error();
    return TN_OK;
  });
}

// Runs the same series code as tn_greeks_european with a fixed configuration, so set 35 gives the
// same numbers as nvars = 4, order = 3, in the same layout. Only the recorded name and parameters
// differ.
extern "C" TN_API int32_t tn_greeks_bs_simd(int64_t n, const double* S, const double* K, const double* T,
                                            const double* r, const double* q, const double* sigma,
                                            const int32_t* kind, int32_t set, double* out) {
  return tn::guard("greeks_bs_simd", [&]() -> int32_t {
    int32_t nv = 0, ord = 0;
    if (!tn::simd_config(set, nv, ord))
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_bs_simd: set must be 8 or 35");
    if (n < 0 || tn::any_null({S, K, T, r, q, sigma, kind, out})) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_bs_simd: NULL argument");
    }
    const tn::TaylorLayout& lay = tn::taylor_layout(nv, ord);
    if (!tn::taylor_run(lay, n, S, K, T, r, q, sigma, kind, out)) {
      return tn::set_last_error(TN_ERR_NO_MEMORY, "greeks_bs_simd: out of memory");
    }
    tn::record_taylor("greeks_bs_simd", n, S, K, T, r, q, sigma, kind, tn::param_int_json("set", set), out,
                      n * lay.ncoef);
    tn::clear_last_error();
    return TN_OK;
  });
}
