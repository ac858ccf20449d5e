// Named Greek sets: the registry of names and the European closed forms; the American set's export
// checks its arguments and hands the computation to the American drivers.
#include "greeks_named.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "frame.h"
#include "json_text.h"
#include "kernel_table.h"
#include "lane.h"
#include "nan.h"
#include "recording.h"
#include "thread_pool.h"

// The American computation lives with the American drivers (native/american/drivers); weak, so that
// executables built without the American code still link (they never call it).
namespace tn::american {
[[gnu::weak]] int32_t greeks_american_named_run(int64_t n, const double* S, const double* K, const double* T,
                                                const double* r, const double* q, const double* sigma,
                                                const int32_t* is_call, double* out, int32_t count,
                                                int32_t threads) noexcept;
}  // namespace tn::american

namespace tn {
namespace {

namespace L = tn::lane;

// The position of a name is the row of its values in the output. The order must therefore match
// NamedEuropean and the values array in greeks_european_rest.
constexpr const char* kEuropeanNames[kNamedEuropeanCount] = {
    "price", "delta", "vega", "theta", "rho",       "phi",   "gamma", "vanna", "charm",  "volga",
    "veta",  "vera",  "rho2", "phi2",  "delta_rho", "speed", "color", "zomma", "ultima", "vanna_vol"};
// The order differs from the European set: gamma is index 2 here and 6 there, so an index means
// something only together with its set.
constexpr const char* kAmericanNames[kNamedAmericanCount] = {
    "price", "delta", "gamma", "theta", "vega",  "volga", "ultima", "rho", "phi",
    "vanna", "zomma", "charm", "veta",  "speed", "color", "vera",   "rho2"};

// Options per pool task, and also the length of the columns in named_block4's PriceIn. A block
// passed to that function must not be longer.
constexpr int64_t kGreeksBlock = 1024;

// Computes N neighbouring options starting at i and stores value g of option i at out[g * n + i],
// one row of n per Greek. Tier fixes at compile time how many values are computed; count may be
// smaller but never larger, since values has only Tier slots.
template <int N, int Tier>
void named_at(const double* S, const double* K, const double* T, const double* r, const double* q,
              const double* sigma, const int32_t* kind, int32_t count, double* out, int64_t n, int64_t i) {
  using V = L::Vec<N>;
  V s = L::loadu<N>(S + i), k = L::loadu<N>(K + i), t = L::loadu<N>(T + i), rr = L::loadu<N>(r + i),
    qq = L::loadu<N>(q + i), sg = L::loadu<N>(sigma + i);
  L::Mask<N> put, bad_kind;
  for (int l = 0; l < N; ++l) {
    const int32_t kd = kind[i + l];
    // Mask lanes are all ones (-1) or zero. Kind 1 is a put and 0 a call; another kind runs
    // through the arithmetic as a call, and the bad mask then turns its values into NaN.
    L::set(put, l, kd == 1 ? int64_t{-1} : int64_t{0});
    L::set(bad_kind, l, (kd == 0 || kd == 1) ? int64_t{0} : int64_t{-1});
  }
  auto bad = L::mask_or(greeks_bad_inputs(s, k, t, rr, qq, sg), bad_kind);
  V values[Tier];
  greeks_european_all<Tier>(s, k, t, rr, qq, sg, put, bad, values);
  for (int g = 0; g < count; ++g) L::storeu<N>(out + g * n + i, values[g]);
}

// Classes of ivk_unit_black's regions: 0 asymptotic, 1..3 small time value (far, mid, near h), 4 and 5
// the erfcx form below and above h + t = 0. Four lanes of one class take one path through the function;
// the class only groups lanes, every lane still runs the function's own region tests.
constexpr int kBlackClasses = 6;

// Expects x <= 0 and s > 0, as greeks_european_parts delivers for good inputs. For x = -0.1, s =
// 0.2, h is -0.5 and the fma is about -0.052, which gives class 2. For x = -0.1, s = 1 the fma is
// about 0.57 and h + t = 0.4, which gives class 5.
inline int black_class(double x, double s) noexcept {
  const double t = s * 0.5;
  const double h = x / s;
  // Both conditions are multiplied through by s: they read h < -13 and h + t < -12.28977589618657.
  if (x < s * (-13.0) && x + s * (t + 12.28977589618657) < 0.0) return 0;
  if (std::fma(s, s - 0.4204482076268573, x * 0.07692307692307693) < 0.0) {
    return h < -4.0 ? 1 : h > -0.46875 ? 3 : 2;
  }
  return h + t > 0.0 ? 5 : 4;
}

// The four-lane form of one block: the closed forms four options at a time with the price's inputs kept;
// then the prices, four options of one class of the normalised Black function at a time, so that the
// lanes of a group need one region of it instead of all of them.
template <int Tier>
void named_block4(const double* S, const double* K, const double* T, const double* r, const double* q,
                  const double* sigma, const int32_t* kind, int32_t count, double* out, int64_t n,
                  int64_t first, int64_t end) {
  using V = L::Vec<4>;
  // Columns indexed by position j within the block, not by option number. The struct takes 96 KiB
  // of the running thread's stack and is not initialised; only the first m entries are written and
  // read.
  struct PriceIn {
    double x[kGreeksBlock], s[kGreeksBlock], bmax[kGreeksBlock], h[kGreeksBlock], X1[kGreeksBlock],
        X2[kGreeksBlock], b[kGreeksBlock];
    double Dr[kGreeksBlock], intrinsic[kGreeksBlock], W[kGreeksBlock];
    int64_t bad[kGreeksBlock];
    int32_t cls[kGreeksBlock], order[kGreeksBlock];
  } pin;
  // Rounded down to whole groups of four: 1023 options give m = 1020, and the last three go
  // through named_at at the end.
  const int64_t m = (end - first) / 4 * 4;
  for (int64_t j = 0; j < m; j += 4) {
    const int64_t i = first + j;
    V s = L::loadu<4>(S + i), k = L::loadu<4>(K + i), t = L::loadu<4>(T + i), rr = L::loadu<4>(r + i),
      qq = L::loadu<4>(q + i), sg = L::loadu<4>(sigma + i);
    L::Mask<4> put, bad_kind;
    for (int l = 0; l < 4; ++l) {
      const int32_t kd = kind[i + l];
      L::set(put, l, kd == 1 ? int64_t{-1} : int64_t{0});
      L::set(bad_kind, l, (kd == 0 || kd == 1) ? int64_t{0} : int64_t{-1});
    }
    auto bad = L::mask_or(greeks_bad_inputs(s, k, t, rr, qq, sg), bad_kind);
    const GreeksEuropeanParts<V> p = greeks_european_parts(s, k, t, rr, qq, sg, put);
    V values[Tier];
    greeks_european_rest<Tier>(p, s, k, t, rr, qq, sg, bad, values);
    // Starts at 1 because greeks_european_rest leaves values[0] unset; the price row is filled by
    // the last pass.
    for (int g = 1; g < count; ++g) L::storeu<4>(out + g * n + i, values[g]);
    L::storeu<4>(pin.x + j, p.x);
    L::storeu<4>(pin.s + j, p.s);
    L::storeu<4>(pin.bmax + j, p.bmax);
    L::storeu<4>(pin.h + j, p.h);
    L::storeu<4>(pin.X1 + j, p.X1);
    L::storeu<4>(pin.X2 + j, p.X2);
    L::storeu<4>(pin.Dr + j, p.Dr);
    L::storeu<4>(pin.intrinsic + j, p.intrinsic);
    L::storeu<4>(pin.W + j, p.W);
    // The mask is kept as raw bytes, and the price pass copies it back the same way.
    std::memcpy(pin.bad + j, &bad, sizeof bad);
    for (int l = 0; l < 4; ++l) {
      // A bad option's price is NaN whatever b is: it skips the normalised Black function.
      pin.cls[j + l] = bad[l] != 0 ? -1 : black_class(p.x[l], p.s[l]);
      // Gives skipped options a defined b, since the price pass loads the column for bad lanes as
      // well.
      pin.b[j + l] = 0.0;
    }
  }
  // Stable counting sort by class.
  int starts[kBlackClasses + 1] = {};
  // Counts go one slot up, so that the running sum turns starts[c] into the first position of
  // class c and starts[c + 1] into its end. Classes 2, 5, 2, -1 give starts = 0, 0, 0, 2, 2, 2, 3
  // and order = 0, 2, 1; the bad option is left out.
  for (int64_t j = 0; j < m; ++j) {
    if (pin.cls[j] >= 0) ++starts[pin.cls[j] + 1];
  }
  for (int c = 0; c < kBlackClasses; ++c) starts[c + 1] += starts[c];
  // A separate cursor per class, because advancing starts itself would destroy the bounds the loop
  // over classes needs.
  int fill[kBlackClasses];
  for (int c = 0; c < kBlackClasses; ++c) fill[c] = starts[c];
  for (int64_t j = 0; j < m; ++j) {
    if (pin.cls[j] >= 0) pin.order[fill[pin.cls[j]]++] = static_cast<int32_t>(j);
  }
  for (int c = 0; c < kBlackClasses; ++c) {
    const int32_t* rows = pin.order + starts[c];
    const int cn = starts[c + 1] - starts[c];
    for (int g = 0; g < cn; g += 4) {
      // A class of 6 rows makes one full group and one with 2 real lanes. The second loads rows 4,
      // 5, 5, 5, so every lane holds a valid option of the same class.
      const int lanes = cn - g < 4 ? cn - g : 4;
      int32_t js[4];
      for (int l = 0; l < 4; ++l) js[l] = rows[g + (l < lanes ? l : lanes - 1)];  // padding repeats a row
      auto gather = [&](const double* col) TN_LANE_INLINE_LAMBDA {
        return V{col[js[0]], col[js[1]], col[js[2]], col[js[3]]};
      };
      const V x = gather(pin.x);
      // h and the two erfcx values only on the lane groups whose region uses them.
      const V b = ivk_unit_black_with(
                      x, gather(pin.s), gather(pin.bmax),
                      [&](V, V, V& X1, V& X2) TN_LANE_INLINE_LAMBDA {
                        greeks_european_erfcx_pair(gather(pin.h), gather(pin.X1), gather(pin.X2), X1, X2);
                      },
                      [&]() TN_LANE_INLINE_LAMBDA { return ivk_expm1(x); })
                      .b;
      // Writes b back to each option's own position and skips the padding lanes. This undoes the
      // sort, so the price pass can run in row order.
      for (int l = 0; l < lanes; ++l) pin.b[js[l]] = b[l];
    }
  }
  // The prices in row order.
  for (int64_t j = 0; j < m; j += 4) {
    L::Mask<4> bad;
    std::memcpy(&bad, pin.bad + j, sizeof bad);
    // The price is row 0, hence no g * n offset. It is stored whatever count is, as count is at
    // least 1.
    L::storeu<4>(out + first + j,
                 greeks_european_price(L::loadu<4>(pin.Dr + j), L::loadu<4>(pin.intrinsic + j),
                                       L::loadu<4>(pin.W + j), L::loadu<4>(pin.b + j), bad));
  }
  // Up to three leftover options, one lane each; named_at writes all their rows, the price
  // included.
  for (int64_t i = first + m; i < end; ++i) named_at<1, Tier>(S, K, T, r, q, sigma, kind, count, out, n, i);
}

// One block of options, lanes by the row, the values up to the tier that holds `count`.
template <int Tier>
void named_block(int32_t lanes, const double* S, const double* K, const double* T, const double* r,
                 const double* q, const double* sigma, const int32_t* kind, int32_t count, double* out,
                 int64_t n, int64_t first, int64_t end) {
  // Only a row of exactly four lanes takes the grouped form; any other width runs one option at a
  // time.
  if (lanes == 4) {
    named_block4<Tier>(S, K, T, r, q, sigma, kind, count, out, n, first, end);
    return;
  }
  for (int64_t i = first; i < end; ++i) named_at<1, Tier>(S, K, T, r, q, sigma, kind, count, out, n, i);
}

bool any_null(std::initializer_list<const void*> ps) {
  for (const void* p : ps) {
    if (p == nullptr) return true;
  }
  return false;
}

}  // namespace
}  // namespace tn

extern "C" TN_API int32_t tn_greeks_named_count(int32_t set) {
  if (set == 0) return tn::kNamedEuropeanCount;
  if (set == 1) return tn::kNamedAmericanCount;
  return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_named_count: set must be 0 (European) or 1 (American)");
}

extern "C" TN_API const char* tn_greeks_named_name(int32_t set, int32_t index) {
  // An unknown set gets a count of 0, so the range check below rejects every index. The returned
  // string is static and must not be freed.
  const int32_t count = set == 0 ? tn::kNamedEuropeanCount : set == 1 ? tn::kNamedAmericanCount : 0;
  if (index < 0 || index >= count) {
    tn::set_last_error(TN_ERR_BAD_ARG, "greeks_named_name: bad set or index");
    return nullptr;
  }
  tn::clear_last_error();
  return set == 0 ? tn::kEuropeanNames[index] : tn::kAmericanNames[index];
}

extern "C" TN_API int32_t tn_greeks_european_named(int64_t n, const double* S, const double* K,
                                                   const double* T, const double* r, const double* q,
                                                   const double* sigma, const int32_t* kind, double* out,
                                                   const int32_t* opts) {
  return tn::guard("greeks_european_named", [&]() -> int32_t {
    if (n < 0 || tn::any_null({S, K, T, r, q, sigma, kind, out})) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_european_named: NULL argument");
    }
    // opts holds the count of values, then the thread limit. A count of 0 or NULL opts means all
    // 20, and out must then have room for 20 * n doubles.
    int32_t count = opts != nullptr ? opts[0] : 0;
    const int32_t limit = opts != nullptr ? opts[1] : 0;
    if (count < 0 || count > tn::kNamedEuropeanCount) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_european_named: count must be 0..20");
    }
    if (count == 0) count = tn::kNamedEuropeanCount;
    const tn::KernelTable* row = tn::cpu_path_table();
    // Rounds up: n = 2500 gives 3 blocks, the last with options 2048 to 2499, and n = 0 gives
    // none.
    const int64_t nblocks = (n + tn::kGreeksBlock - 1) / tn::kGreeksBlock;
    // Each block writes only its own columns first to end - 1 of every row, so the tasks share out
    // without locking.
    tn::parallel_for(tn::thread_pool(), nblocks, limit, [&](int64_t b) noexcept {
      const int64_t first = b * tn::kGreeksBlock;
      const int64_t end = n - first < tn::kGreeksBlock ? n : first + tn::kGreeksBlock;
      // Picks the smallest tier that holds count. A count of 8 uses tier 15: fifteen values are
      // computed and the first eight stored. Count is a run-time value while Tier must be a
      // constant, hence the chain of branches.
      if (count == 1) {
        tn::named_block<1>(row->lanes, S, K, T, r, q, sigma, kind, count, out, n, first, end);
      } else if (count <= 6) {
        tn::named_block<6>(row->lanes, S, K, T, r, q, sigma, kind, count, out, n, first, end);
      } else if (count <= 15) {
        tn::named_block<15>(row->lanes, S, K, T, r, q, sigma, kind, count, out, n, first, end);
      } else {
        tn::named_block<20>(row->lanes, S, K, T, r, q, sigma, kind, count, out, n, first, end);
      }
    });
    // Runs after the blocks, when out is filled. The recorded count is the resolved one, so a
    // request of 0 appears as 20.
    if (tn::recording_active()) {
      const tn::RecordedArray in[] = {
          {"S", S, nullptr, n}, {"K", K, nullptr, n},         {"T", T, nullptr, n},      {"r", r, nullptr, n},
          {"q", q, nullptr, n}, {"sigma", sigma, nullptr, n}, {"kind", nullptr, kind, n}};
      const tn::RecordedArray outs[] = {{"greeks", out, nullptr, count * n}};
      tn::record_call("greeks_european_named", n, in, tn::param_int_json("count", count), outs, row->name);
    }
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_greeks_american_named(int64_t n, const double* S, const double* K,
                                                   const double* T, const double* r, const double* q,
                                                   const double* sigma, const int32_t* is_call, double* out,
                                                   const int32_t* opts) {
  if (n < 0 || tn::any_null({S, K, T, r, q, sigma, is_call, out})) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_american_named: NULL argument");
  }
  const int32_t count = opts != nullptr ? opts[0] : 0;
  if (count < 0 || count > tn::kNamedAmericanCount) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "greeks_american_named: count must be 0..17");
  }
  // A weak function without a definition has a null address, and calling it would crash, so the
  // address is tested first.
  if (&tn::american::greeks_american_named_run == nullptr) {
    return tn::set_last_error(TN_ERR_BAD_ARG,
                              "greeks_american_named: the American ALO kernels are not built yet");
  }
  const int32_t limit = opts != nullptr ? opts[1] : 0;
  // Passes the driver's status through unchanged; a count of 0 is turned into 17 here, so the
  // driver always receives 1 to 17.
  return tn::american::greeks_american_named_run(n, S, K, T, r, q, sigma, is_call, out,
                                                 count == 0 ? tn::kNamedAmericanCount : count, limit);
}
