// libFuzzer target of the catalogue parameters: the text "id count v0 v1 ..." (at most 13 values, any text
// strtod reads: nan, inf, 1e308; "-" for no array at all) read as a caller's parameter array. An accepted
// block keeps every value in its kind and holds its exact reading (a denominator of 1, 10^k or 2^k); a
// refusal is -2 with a message; the warm-up of accepted parameters is not negative.
#include <cstdlib>
#include <sstream>
#include <string>

#include "catalogue.h"
#include "tarnwick.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool exactDenominator(int64_t d) {
  if (d == 1) return true;
  for (int64_t p = 10, k = 1; k <= 18; ++k, p *= 10)
    if (d == p) return true;
  return d > 1 && d <= (int64_t{1} << 62) && (d & (d - 1)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tn::ta;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  long long rawId = 0, rawCount = 0;
  if (!(in >> rawId >> rawCount)) return 0;
  const TaCatalogue* catalogue = ta_catalogue();
  const auto id = static_cast<int32_t>(rawId);
  const auto given = static_cast<int32_t>(rawCount);
  double values[13] = {};
  bool none = false;
  std::string word;
  for (int i = 0; i < 13 && in >> word; ++i) {
    if (word == "-") none = true;
    values[i] = std::strtod(word.c_str(), nullptr);
  }
  const double* params = none ? nullptr : values;

  int32_t lookback = -7;
  const int32_t status = tn_ta_lookback(id, params, given, &lookback);
  check(status == 0 || status == -2);
  if (status != 0) {
    check(tn_last_error()[0] != '\0');
    return 0;
  }
  check(lookback >= 0);
  const TaFunctionDef* def = ta_entry(catalogue, id);
  check(def != nullptr);
  TaParams block;
  check(ta_parse_params(def, params, given, &block) == 0);
  for (int32_t i = 0; i < def->nparams; ++i) {
    const TaParamDef& p = def->params[i];
    check(block.value[i] >= p.min && block.value[i] <= p.max);
    check(exactDenominator(block.denominator[i]));
  }
  return 0;
}
