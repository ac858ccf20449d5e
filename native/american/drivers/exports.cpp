// The six American exports: implied volatility (with three σ-Greeks or the nine ALO values, each with or
// without a status per option), prices with vega and volga, and the nine ALO values.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <new>
#include <numeric>
#include <string>

#include "drivers.h"
#include "frame.h"
#include "json_text.h"
#include "nan.h"
#include "recording.h"

namespace tn::american {
namespace {

// Turns the C entry points into checked calls of the American drivers. An entry rejects a negative
// count, a NULL required array or bad parameters before its work starts inside run_export, so a
// rejected call leaves the output arrays untouched. The work fills the outputs, canonicalises
// their NaNs, records the call if recording is active and clears the last error, in that order.
// The four implied-volatility entries share two runners, which fill in the Greeks of answers the
// root search found, since the kernels did not produce those.
bool any_null(std::initializer_list<const void*> ps) {
  for (const void* p : ps)
    if (p == nullptr) return true;
  return false;
}

// A NULL array is skipped, so the failure handlers can pass an optional Greeks pointer without
// testing it first.
void fill_nan(double* p, int64_t count) {
  if (p == nullptr) return;
  for (int64_t i = 0; i < count; ++i) p[i] = quiet_nan();
}

std::string path_of(const KernelTable* table) {
  return std::string("alo+tree/") + table->name;
}

// The comma goes in only once some text is there, so the result has no leading or trailing comma
// for non-empty parts and can itself be a part of another join, as lattice_params is.
std::string join(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) {
    if (!s.empty()) s += ',';
    s += p;
  }
  return s;
}

// Runs body; exhausted memory (an allocation or a lattice workspace) fills the outputs with NaN, the
// status array with 4, records nothing and returns −4 "<op>: out of memory".
template <class Body, class Fail>
int32_t run_export(const char* op, Body&& body, Fail&& on_failure) noexcept {
  // A false result and std::bad_alloc both end at on_failure below. The bad_alloc handler has to
  // stand first, because that type derives from std::exception and would otherwise be taken for an
  // unexpected error.
  try {
    if (body()) return TN_OK;
  } catch (const std::bad_alloc&) {
  } catch (const std::exception& e) {
    fatal_unexpected(op, e.what());
  }
  // The outputs may be half written at this point, so they are overwritten as a whole before the
  // error is set.
  on_failure();
  return set_last_error(TN_ERR_NO_MEMORY, op, "out of memory");
}

// Fills the second slot of an output list when the caller asked for no Greeks; the span handed to
// record_call then has length 1 and leaves it out.
const RecordedArray kNoArray{nullptr, nullptr, nullptr, 0};

// The inputs of an implied-volatility call, in their recorded order.
std::array<RecordedArray, 7> iv_inputs(const IvCoreInputs& in) {
  // An entry carries either a double pointer or an int32 pointer and leaves the other null. The
  // pointers are the caller's own arrays, so the result is usable only as long as those are.
  return {{{"price", in.price, nullptr, in.n},
           {"S", in.S, nullptr, in.n},
           {"K", in.K, nullptr, in.n},
           {"T", in.T, nullptr, in.n},
           {"r", in.r, nullptr, in.n},
           {"q", in.q, nullptr, in.n},
           {"is_call", nullptr, in.is_call, in.n}}};
}

// The method, accuracy and lattice template every American record starts its parameters with.
std::string lattice_params(const AmericanOptions& opt) {
  return join({param_int_json("method", opt.method), param_int_json("accuracy", opt.accuracy),
               param_int_json("steps", opt.tmpl.steps), param_int_json("richardson", opt.tmpl.richardson),
               param_int_json("smoothing", opt.tmpl.smoothing)});
}

// The core solves σ and lets the kernels write their Greek rows; the options listed in solved then
// get their Greeks from a second run at the final σ. Greeks lie by row, value k of option i at k·n
// + i. A NULL greeks or status means that output is not wanted.
int32_t iv_american_run(const char* op, int64_t n, const double* price, const double* S, const double* K,
                        const double* T, const double* r, const double* q, const int32_t* is_call,
                        double* sigma, double* greeks, int32_t* status, const tn_american_opts* opts) {
  // The arrays must be non-NULL even when n is 0. greeks and status are left out of the test
  // because they are optional here.
  if (n < 0 || any_null({price, S, K, T, r, q, is_call, sigma}))
    return set_last_error(TN_ERR_BAD_ARG, op, "NULL argument");
  AmericanOptions opt;
  // The parser has already set the last error when it fails, so its code is passed on unchanged.
  if (const int32_t rc = american_options_parse(opts, n, op, opt); rc != TN_OK) return rc;
  const KernelTable* table = cpu_path_table();
  const IvCoreInputs in{n, price, S, K, T, r, q, is_call};
  auto body = [&]() -> bool {
    std::vector<int64_t> solved;
    // The pricer keeps the addresses of in and opt, so both must outlive the core's run.
    const DefaultPricer pricer{table, &in, &opt};
    // greeks goes in as the three-row array and the nine-value array stays null, so only one Greek
    // layout is requested.
    if (!american_iv_core(table, solved, in, sigma, greeks, nullptr, status, opt, pricer)) return false;
    if (greeks != nullptr) {
      if (opt.method == 1) {
        // The price run needs a place for prices, which are dropped here. Both arrays cover all n
        // options, not just the solved ones, because the results are indexed by option.
        std::vector<double> p(n, quiet_nan()), g(static_cast<size_t>(2 * n), quiet_nan());
        if (!price_american_run(table, &solved, n, S, K, T, r, q, sigma, is_call, p.data(), g.data(), 1,
                                opt.accuracy, opt.tmpl, opt.threads))
          return false;
        // With n = 100 and option 7, the first two values come from g[7] and g[107] and go to the
        // same places in greeks; greeks[207] becomes NaN because this run yields just two values.
        // The second is kept only for order 3 and above.
        for (int64_t i : solved) {
          greeks[i] = g[i];
          greeks[n + i] = opt.tmpl.order >= 3 ? g[n + i] : quiet_nan();
          greeks[2 * n + i] = quiet_nan();
        }
      } else if (!solved.empty()) {
        // A full 9·n scratch array is needed because the ALO Greeks run writes at 9·idx + k,
        // whatever the length of the list.
        std::vector<double> nine(static_cast<size_t>(9 * n), quiet_nan());
        if (!greeks_american_alo_run(table, solved, n, S, K, T, r, q, sigma, is_call, opt.accuracy,
                                     nine.data(), opt.tmpl, opt.threads))
          return false;
        // Changes the layout from nine values per option to one row per value. With n = 100 and
        // option 7, nine[66], nine[67] and nine[68] go to greeks[7], greeks[107] and greeks[207].
        for (int64_t i : solved) {
          greeks[i] = nine[9 * i + 3];
          greeks[n + i] = nine[9 * i + 4];
          greeks[2 * n + i] = nine[9 * i + 5];
        }
      }
      // An option can have Greeks although its σ was dropped afterwards, for example by the
      // flatness test, which does not take it out of solved. Clearing by σ covers those cases
      // together with the rejected inputs.
      for (int64_t i = 0; i < n; ++i)
        if (sigma[i] != sigma[i]) greeks[i] = greeks[n + i] = greeks[2 * n + i] = quiet_nan();
      canon_nan_array(greeks, 3 * n);
    }
    canon_nan_array(sigma, n);
    // Recording comes after the last change to the outputs, so the record holds what the caller
    // receives.
    if (recording_active()) {
      const auto ins = iv_inputs(in);
      const RecordedArray outs[] = {
          {"sigma", sigma, nullptr, n},
          greeks != nullptr ? RecordedArray{"greeks", greeks, nullptr, 3 * n} : kNoArray};
      // max_evals is recorded from raw_max_evals, the clamped field of the options record, and not
      // from the template's own value.
      const std::string params = join({lattice_params(opt), param_int_json("order", opt.tmpl.order),
                                       param_int_json("max_evals", opt.raw_max_evals),
                                       param_int_json("greeks", greeks != nullptr ? 1 : 0),
                                       param_int_json("alo_start", opt.alo_start)});
      record_call("iv_american", n, ins, params,
                  std::span<const RecordedArray>(outs, greeks != nullptr ? 2 : 1), path_of(table).c_str());
    }
    clear_last_error();
    return true;
  };
  return run_export(op, body, [&] {
    fill_nan(sigma, n);
    fill_nan(greeks, 3 * n);
    if (status != nullptr) std::fill(status, status + n, kIvNotConverged);
  });
}

// Here greeks is required and holds nine consecutive values per option, value k of option i at 9·i
// + k. The core writes those of the ALO kernel's answers, and one further run supplies the rest.
int32_t iv_greeks_american_alo_run(const char* op, int64_t n, const double* price, const double* S,
                                   const double* K, const double* T, const double* r, const double* q,
                                   const int32_t* is_call, double* sigma, double* greeks, int32_t* status,
                                   const tn_american_opts* opts) {
  if (n < 0 || any_null({price, S, K, T, r, q, is_call, sigma, greeks}))
    return set_last_error(TN_ERR_BAD_ARG, op, "NULL argument");
  AmericanOptions opt;
  if (const int32_t rc = american_options_parse(opts, n, op, opt); rc != TN_OK) return rc;
  const KernelTable* table = cpu_path_table();
  const IvCoreInputs in{n, price, S, K, T, r, q, is_call};
  auto body = [&]() -> bool {
    std::vector<int64_t> solved;
    const DefaultPricer pricer{table, &in, &opt};
    // Filled ahead of the core, so an entry that neither the kernel nor the later run writes reads
    // as NaN instead of the caller's old contents.
    fill_nan(greeks, 9 * n);
    // The three-row array is null and greeks is passed as the nine-value array, the reverse of
    // iv_american_run.
    if (!american_iv_core(table, solved, in, sigma, nullptr, greeks, status, opt, pricer)) return false;
    // The nine values of the answers that did not come from the ALO kernel: the fallback's (methods 0 and
    // 2) or every one (method 1), and every two-boundary option.
    std::vector<int64_t> list;
    // Options without a σ are skipped, as there is nothing to evaluate them at. The binary search
    // relies on the core leaving solved in ascending order.
    for (int64_t i = 0; i < n; ++i) {
      if (sigma[i] != sigma[i]) continue;
      if (opt.method == 1 || lattice_regime(is_call[i], r[i], q[i]) ||
          std::binary_search(solved.begin(), solved.end(), i))
        list.push_back(i);
    }
    // Writes straight into the caller's array at the listed options' places, leaving the kernel's
    // values for the others as they are.
    if (!list.empty() && !greeks_american_alo_run(table, list, n, S, K, T, r, q, sigma, is_call, opt.accuracy,
                                                  greeks, opt.tmpl, opt.threads))
      return false;
    // The kernel may have written nine values for an option before the core withdrew its σ, so
    // they are cleared here to keep σ and Greeks consistent.
    for (int64_t i = 0; i < n; ++i)
      if (sigma[i] != sigma[i]) fill_nan(greeks + 9 * i, 9);
    canon_nan_array(greeks, 9 * n);
    canon_nan_array(sigma, n);
    if (recording_active()) {
      const auto ins = iv_inputs(in);
      const RecordedArray outs[] = {{"sigma", sigma, nullptr, n}, {"greeks", greeks, nullptr, 9 * n}};
      // No "greeks" parameter is recorded here, unlike in iv_american_run, because the array is
      // mandatory.
      const std::string params =
          join({lattice_params(opt), param_int_json("order", opt.tmpl.order),
                param_int_json("max_evals", opt.raw_max_evals), param_int_json("alo_start", opt.alo_start)});
      record_call("iv_greeks_american_alo", n, ins, params, outs, path_of(table).c_str());
    }
    clear_last_error();
    return true;
  };
  return run_export(op, body, [&] {
    fill_nan(sigma, n);
    fill_nan(greeks, 9 * n);
    if (status != nullptr) std::fill(status, status + n, kIvNotConverged);
  });
}

}  // namespace
}  // namespace tn::american

using namespace tn;
using namespace tn::american;

extern "C" TN_API int32_t tn_iv_american(int64_t n, const double* price, const double* S, const double* K,
                                         const double* T, const double* r, const double* q,
                                         const int32_t* is_call, double* sigma, double* greeks,
                                         const tn_american_opts* opts) {
  // The null status makes the core skip its final copy of the codes; the volatilities and Greeks
  // are the same as in the status form.
  return iv_american_run("iv_american", n, price, S, K, T, r, q, is_call, sigma, greeks, nullptr, opts);
}

extern "C" TN_API int32_t tn_iv_american_status(int64_t n, const double* price, const double* S,
                                                const double* K, const double* T, const double* r,
                                                const double* q, const int32_t* is_call, double* sigma,
                                                double* greeks, int32_t* status,
                                                const tn_american_opts* opts) {
  // Checked here because the shared runner takes a NULL status as not requested and would go on
  // without an error.
  if (status == nullptr) return set_last_error(TN_ERR_BAD_ARG, "iv_american_status: NULL argument");
  return iv_american_run("iv_american", n, price, S, K, T, r, q, is_call, sigma, greeks, status, opts);
}

extern "C" TN_API int32_t tn_iv_greeks_american_alo(int64_t n, const double* price, const double* S,
                                                    const double* K, const double* T, const double* r,
                                                    const double* q, const int32_t* is_call, double* sigma,
                                                    double* greeks, const tn_american_opts* opts) {
  // Same runner as the status form, with the per-option codes left out.
  return iv_greeks_american_alo_run("iv_greeks_american_alo", n, price, S, K, T, r, q, is_call, sigma, greeks,
                                    nullptr, opts);
}

extern "C" TN_API int32_t tn_iv_greeks_american_alo_status(int64_t n, const double* price, const double* S,
                                                           const double* K, const double* T, const double* r,
                                                           const double* q, const int32_t* is_call,
                                                           double* sigma, double* greeks, int32_t* status,
                                                           const tn_american_opts* opts) {
  // The runner would accept the NULL, so this entry has to refuse it itself.
  if (status == nullptr)
    return set_last_error(TN_ERR_BAD_ARG, "iv_greeks_american_alo_status: NULL argument");
  // The name passed on lacks the _status suffix, so later errors read the same as those of the
  // plain form.
  return iv_greeks_american_alo_run("iv_greeks_american_alo", n, price, S, K, T, r, q, is_call, sigma, greeks,
                                    status, opts);
}

extern "C" TN_API int32_t tn_price_american(int64_t n, const double* S, const double* K, const double* T,
                                            const double* r, const double* q, const double* sigma,
                                            const int32_t* is_call, double* price, double* greeks,
                                            const tn_american_opts* opts) {
  const char* op = "price_american";
  // greeks is not tested because a price-only call passes NULL for it.
  if (n < 0 || any_null({S, K, T, r, q, sigma, is_call, price}))
    return set_last_error(TN_ERR_BAD_ARG, op, "NULL argument");
  AmericanOptions opt;
  if (const int32_t rc = american_options_parse(opts, n, op, opt); rc != TN_OK) return rc;
  const KernelTable* table = cpu_path_table();
  auto body = [&]() -> bool {
    // The null list stands for all n options. With greeks given, the run also writes vega at i and
    // volga at n + i, which is why the array holds 2·n values.
    if (!price_american_run(table, nullptr, n, S, K, T, r, q, sigma, is_call, price, greeks, opt.method,
                            opt.accuracy, opt.tmpl, opt.threads))
      return false;
    canon_nan_array(price, n);
    if (greeks != nullptr) canon_nan_array(greeks, 2 * n);
    if (recording_active()) {
      const RecordedArray ins[] = {{"S", S, nullptr, n},
                                   {"K", K, nullptr, n},
                                   {"T", T, nullptr, n},
                                   {"r", r, nullptr, n},
                                   {"q", q, nullptr, n},
                                   {"sigma", sigma, nullptr, n},
                                   {"is_call", nullptr, is_call, n}};
      const RecordedArray outs[] = {
          {"price", price, nullptr, n},
          greeks != nullptr ? RecordedArray{"greeks", greeks, nullptr, 2 * n} : kNoArray};
      const std::string params =
          join({lattice_params(opt), param_int_json("greeks", greeks != nullptr ? 1 : 0)});
      record_call("price_american", n, ins, params,
                  std::span<const RecordedArray>(outs, greeks != nullptr ? 2 : 1), path_of(table).c_str());
    }
    clear_last_error();
    return true;
  };
  return run_export(op, body, [&] {
    fill_nan(price, n);
    fill_nan(greeks, 2 * n);
  });
}

extern "C" TN_API int32_t tn_greeks_american_alo(int64_t n, const double* S, const double* K, const double* T,
                                                 const double* r, const double* q, const double* sigma,
                                                 const int32_t* is_call, int32_t accuracy, double* greeks) {
  const char* op = "greeks_american_alo";
  if (n < 0 || any_null({S, K, T, r, q, sigma, is_call, greeks}))
    return set_last_error(TN_ERR_BAD_ARG, op, "NULL argument");
  // The unsigned cast covers both ends with one comparison: −1 becomes 4294967295 and is refused
  // like 3.
  if (static_cast<uint32_t>(accuracy) > 2) return set_last_error(TN_ERR_BAD_ARG, op, "accuracy 0..2");
  const KernelTable* table = cpu_path_table();
  auto body = [&]() -> bool {
    AmericanOptions opt;
    // Parsing a NULL record yields the default lattice template, needed for options with two
    // exercise boundaries. Accuracy comes from the argument instead, and the literal 0 below lets
    // the run use the whole pool.
    american_options_parse(nullptr, n, op, opt);
    std::vector<int64_t> list(static_cast<size_t>(n));
    // The run takes an explicit list by reference, so all indices 0..n−1 are spelled out; with n =
    // 0 the list is empty.
    std::iota(list.begin(), list.end(), int64_t{0});
    if (!greeks_american_alo_run(table, list, n, S, K, T, r, q, sigma, is_call, accuracy, greeks, opt.tmpl,
                                 0))
      return false;
    canon_nan_array(greeks, 9 * n);
    if (recording_active()) {
      const RecordedArray ins[] = {{"S", S, nullptr, n},
                                   {"K", K, nullptr, n},
                                   {"T", T, nullptr, n},
                                   {"r", r, nullptr, n},
                                   {"q", q, nullptr, n},
                                   {"sigma", sigma, nullptr, n},
                                   {"is_call", nullptr, is_call, n}};
      const RecordedArray outs[] = {{"greeks", greeks, nullptr, 9 * n}};
      // Only the accuracy is recorded as a parameter, and the path is the fixed text "cpu" instead
      // of path_of(table).
      record_call("greeks_american_alo", n, ins, param_int_json("accuracy", accuracy), outs, "cpu");
    }
    clear_last_error();
    return true;
  };
  return run_export(op, body, [&] { fill_nan(greeks, 9 * n); });
}
