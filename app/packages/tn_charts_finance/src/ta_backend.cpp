/*
 * Supplies the plain helpers around indicator data: exactness names and codes, the input lookup,
 * the error type and the conversion to ticks.
 */
#include "tn_charts_finance/ta_backend.h"

#include <algorithm>

namespace tn {

std::string toString(TaExactness e) {
  switch (e) {
    case TaExactness::integer: return "TaExactness.integer";
    case TaExactness::rounded: return "TaExactness.rounded";
    case TaExactness::doubleDouble: return "TaExactness.doubleDouble";
  }
  return "TaExactness.integer";
}

TaExactness exactnessOf(int32_t code) {
  if (code <= 0) return TaExactness::integer;
  if (code == 1) return TaExactness::rounded;
  return TaExactness::doubleDouble;
}

bool TaFunctionInfo::reads(std::string_view input) const {
  return std::find(inputs.begin(), inputs.end(), input) != inputs.end();
}

// The base is built before message is moved, so what() gets the text or, when it is empty, a line
// such as "Indicator error -2"; message_ then stays empty.
TaException::TaException(int32_t code, std::string message)
    : std::runtime_error(message.empty() ? "Indicator error " + std::to_string(code) : message),
      code_(code),
      message_(std::move(message)) {}

void ticksInto(std::span<const double> values, int64_t* out) {
  for (size_t i = 0; i < values.size(); ++i) out[i] = tickOf(values[i]);
}

}  // namespace tn
