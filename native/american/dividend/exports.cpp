// The three early-exercise exports: argument checks, one pool task per option, the call record.
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "exercise.h"
#include "frame.h"
#include "json_text.h"
#include "nan.h"
#include "record_support.h"
#include "recording.h"
#include "tarnwick.h"
#include "thread_pool.h"

namespace tn::dividend {
namespace {

// Shared by the three exports; their error texts spell the number out, so both must change
// together.
constexpr int32_t kMaxSteps = 100000;

int32_t bad(const char* op, const char* reason) noexcept {
  return set_last_error(TN_ERR_BAD_ARG, op, reason);
}

// Offsets start at 0, never decrease, and a non-empty schedule has both arrays.
bool offsets_ok(int64_t n, const int64_t* off, const double* t, const double* amount) noexcept {
  // off holds n + 1 entries, so off[0] is read even when n is 0. For n = 3, {0, 2, 2, 3} passes
  // and gives the second option no dividends.
  if (off[0] != 0) return false;
  for (int64_t i = 0; i < n; ++i)
    if (off[i + 1] < off[i]) return false;
  // With no entries in total the two arrays may be NULL, since gather then never reads them.
  return !(off[n] > 0 && (t == nullptr || amount == nullptr));
}

// Runs one task per option; true when some task ran out of memory.
template <class F>
bool run_options(int64_t n, F&& one) {
  ThreadPool& pool = thread_pool();  // may throw std::bad_alloc on first use: the export's guard reports it
  // A failed task does not stop the others; the flag only marks the batch as incomplete. It lives
  // on this stack frame, so parallel_for must finish every task before it returns.
  std::atomic<bool> failed{false};
  // The task is noexcept, so any exception from one(i) other than std::bad_alloc would end the
  // process.
  parallel_for(pool, n, 0, [&](int64_t i) noexcept {
    try {
      one(i);
    } catch (const std::bad_alloc&) {
      failed.store(true, std::memory_order_relaxed);
    }
  });
  return failed.load(std::memory_order_relaxed);
}

void fill_nan(double* p, int64_t count) noexcept {
  // NULL is accepted because the delta output of tn_exercise_value is optional.
  if (p == nullptr) return;
  for (int64_t i = 0; i < count; ++i) p[i] = quiet_nan();
}

RecordedArray f64(const char* name, const double* p, int64_t len) noexcept {
  // An absent array is recorded under its name with length 0, so the list of inputs keeps its
  // shape.
  return RecordedArray{name, p, nullptr, p != nullptr ? len : 0};
}

std::string params(int32_t steps, int32_t iters) {
  std::string p = param_int_json("steps", steps);
  // Exports without a bisection pass 0, which leaves iters out of the recorded parameters.
  if (iters > 0) {
    p += ",";
    p += param_int_json("iters", iters);
  }
  return p;
}

}  // namespace
}  // namespace tn::dividend

using namespace tn;
using namespace tn::dividend;

// Fills five doubles per option, in the order exercise, hold, boundary, value, delta, plus one
// flag. Unlike in the other two exports div_offsets is required, while d_ovn may be NULL, in which
// case every call gets NaN and -1 and puts are still decided.
extern "C" TN_API int32_t tn_exercise_decision(int64_t n, const double* S, const double* K,
                                               const double* sigma, const double* r, const double* T,
                                               const int32_t* is_call, const double* h, const double* d_ovn,
                                               const int64_t* div_offsets, const double* div_t,
                                               const double* div_amount, int32_t steps, double* out,
                                               int32_t* should) {
  static constexpr const char* op = "tn_exercise_decision";
  if (n < 0 || S == nullptr || K == nullptr || sigma == nullptr || r == nullptr || T == nullptr ||
      is_call == nullptr || h == nullptr || div_offsets == nullptr || out == nullptr || should == nullptr)
    return bad(op, "NULL argument");
  if (steps < 3) return bad(op, "steps must be >= 3");
  if (steps > kMaxSteps) return bad(op, "steps must be at most 100000");
  if (!offsets_ok(n, div_offsets, div_t, div_amount)) return bad(op, "bad dividend offsets");
  return guard(op, [&]() -> int32_t {
    // Positional initialisation: the order must follow the fields of ExerciseInputs. Price is NULL
    // and iters 0 because the decision reads neither.
    ExerciseInputs in{S,     K,       sigma,       r,     T,          is_call, h,
                      d_ovn, nullptr, div_offsets, div_t, div_amount, steps,   0};
    // Option i writes only its own slots, for example out[10] to out[14] and should[2] for i = 2,
    // so tasks need no lock. If one runs out of memory the whole batch is overwritten with
    // no-answer marks, so finished and missing results are never mixed.
    if (run_options(n, [&](int64_t i) { exercise_decision_one(in, i, out + 5 * i, should + i); })) {
      fill_nan(out, 5 * n);
      for (int64_t i = 0; i < n; ++i) should[i] = -1;
      return set_last_error(TN_ERR_NO_MEMORY, op, "out of memory");
    }
    // Runs after the tasks are done, so the record holds final outputs.
    record_safely([&] {
      const int64_t nd = div_offsets[n];
      OffsetsCopy offsets(n, div_offsets);
      const RecordedArray inputs[] = {f64("S", S, n),
                                      f64("K", K, n),
                                      f64("sigma", sigma, n),
                                      f64("r", r, n),
                                      f64("T", T, n),
                                      RecordedArray{"is_call", nullptr, is_call, n},
                                      f64("h", h, n),
                                      f64("d_ovn", d_ovn, n),
                                      offsets.array("div_offsets"),
                                      f64("div_t", div_t, nd),
                                      f64("div_amount", div_amount, nd)};
      const RecordedArray outputs[] = {f64("out", out, 5 * n), RecordedArray{"should", nullptr, should, n}};
      record_call("exercise_decision", n, inputs, params(steps, 0), outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

// Here sigma is an input, NULL div_offsets means no dividends, and delta may be NULL when only the
// value is wanted.
extern "C" TN_API int32_t tn_exercise_value(int64_t n, const double* S, const double* K, const double* sigma,
                                            const double* r, const double* T, const int32_t* is_call,
                                            const int64_t* div_offsets, const double* div_t,
                                            const double* div_amount, int32_t steps, double* value,
                                            double* delta) {
  static constexpr const char* op = "tn_exercise_value";
  if (n < 0 || S == nullptr || K == nullptr || sigma == nullptr || r == nullptr || T == nullptr ||
      is_call == nullptr || value == nullptr)
    return bad(op, "NULL argument");
  if (steps < 3) return bad(op, "steps must be >= 3");
  if (steps > kMaxSteps) return bad(op, "steps must be at most 100000");
  // The NULL test must come first because offsets_ok reads off[0] at once.
  if (div_offsets != nullptr && !offsets_ok(n, div_offsets, div_t, div_amount))
    return bad(op, "bad dividend offsets");
  return guard(op, [&]() -> int32_t {
    ExerciseInputs in{S,       K,       sigma,       r,     T,          is_call, nullptr,
                      nullptr, nullptr, div_offsets, div_t, div_amount, steps,   0};
    // The offset is added only to a real delta pointer, so exercise_value_one sees NULL for every
    // option when delta is not wanted.
    if (run_options(n, [&](int64_t i) {
          exercise_value_one(in, i, value + i, delta != nullptr ? delta + i : nullptr);
        })) {
      fill_nan(value, n);
      fill_nan(delta, n);
      return set_last_error(TN_ERR_NO_MEMORY, op, "out of memory");
    }
    record_safely([&] {
      // Without offsets there is no total to read, so the dividend arrays are recorded with length
      // 0.
      const int64_t nd = div_offsets != nullptr ? div_offsets[n] : 0;
      OffsetsCopy offsets(n, div_offsets);
      const RecordedArray inputs[] = {f64("S", S, n),
                                      f64("K", K, n),
                                      f64("sigma", sigma, n),
                                      f64("r", r, n),
                                      f64("T", T, n),
                                      RecordedArray{"is_call", nullptr, is_call, n},
                                      offsets.array("div_offsets"),
                                      f64("div_t", div_t, nd),
                                      f64("div_amount", div_amount, nd)};
      const RecordedArray outputs[] = {f64("value", value, n), f64("delta", delta, n)};
      record_call("exercise_value", n, inputs, params(steps, 0), outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

// Here sigma is the output and price the input. An option whose price lies outside what
// volatilities 0.01 to 3 can produce gets NaN while the call still returns TN_OK.
extern "C" TN_API int32_t tn_exercise_iv(int64_t n, const double* price, const double* S, const double* K,
                                         const double* r, const double* T, const int32_t* is_call,
                                         const int64_t* div_offsets, const double* div_t,
                                         const double* div_amount, int32_t steps, int32_t iters,
                                         double* sigma) {
  static constexpr const char* op = "tn_exercise_iv";
  if (n < 0 || price == nullptr || S == nullptr || K == nullptr || r == nullptr || T == nullptr ||
      is_call == nullptr || sigma == nullptr)
    return bad(op, "NULL argument");
  // Each iteration halves a bracket 2.99 wide, so 60 of them go beyond the resolution of a double
  // near 1. At least one is needed to move the bracket at all.
  if (steps < 3 || iters < 1 || iters > 60) return bad(op, "steps >= 3, iters 1..60");
  if (steps > kMaxSteps) return bad(op, "steps must be at most 100000");
  if (div_offsets != nullptr && !offsets_ok(n, div_offsets, div_t, div_amount))
    return bad(op, "bad dividend offsets");
  return guard(op, [&]() -> int32_t {
    // The sigma field is NULL because the bisection supplies its own volatilities.
    ExerciseInputs in{S,       K,     nullptr,     r,     T,          is_call, nullptr,
                      nullptr, price, div_offsets, div_t, div_amount, steps,   iters};
    // The costliest export: an option is priced once per iteration, once more at 0.01, and
    // sometimes again at 3.
    if (run_options(n, [&](int64_t i) { exercise_iv_one(in, i, sigma + i); })) {
      fill_nan(sigma, n);
      return set_last_error(TN_ERR_NO_MEMORY, op, "out of memory");
    }
    record_safely([&] {
      const int64_t nd = div_offsets != nullptr ? div_offsets[n] : 0;
      OffsetsCopy offsets(n, div_offsets);
      const RecordedArray inputs[] = {f64("price", price, n),
                                      f64("S", S, n),
                                      f64("K", K, n),
                                      f64("r", r, n),
                                      f64("T", T, n),
                                      RecordedArray{"is_call", nullptr, is_call, n},
                                      offsets.array("div_offsets"),
                                      f64("div_t", div_t, nd),
                                      f64("div_amount", div_amount, nd)};
      const RecordedArray outputs[] = {f64("sigma", sigma, n)};
      record_call("exercise_iv", n, inputs, params(steps, iters), outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}
