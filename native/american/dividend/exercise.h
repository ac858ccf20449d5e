// Per-option work of the early-exercise exports: the decision (exercise now or hold through the coming
// ex-date or to the horizon), the American value, and the implied volatility by bisection.
#pragma once

#include <cstdint>

namespace tn::dividend {

// The export's arrays, as passed (nothing retained).
struct ExerciseInputs {
  const double* S;
  const double* K;
  const double* sigma;  // decision and value
  const double* r;
  const double* T;
  const int32_t* is_call;
  const double* h;             // decision
  const double* d_ovn;         // decision; may be NULL
  const double* price;         // implied volatility
  const int64_t* div_offsets;  // NULL: no dividends (value and implied volatility)
  const double* div_t;
  const double* div_amount;
  int32_t steps;
  int32_t iters;  // implied volatility
};

// Each writes only option i's outputs; an option it cannot evaluate gets NaN (should -1). They throw
// std::bad_alloc when scratch cannot be allocated.
void exercise_decision_one(const ExerciseInputs& in, int64_t i, double* out5, int32_t* should);
void exercise_value_one(const ExerciseInputs& in, int64_t i, double* value, double* delta);
void exercise_iv_one(const ExerciseInputs& in, int64_t i, double* sigma);

}  // namespace tn::dividend
