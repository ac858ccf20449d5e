/*
 * Looks up, reads and checks the fields of one contract, taking the label in each message from the
 * same table so that the wording matches the screen.
 */
#include "desktop/screens/pricer/pricer_inputs.h"

#include <cmath>
#include <stdexcept>

#include "tn_core/json.h"

namespace tn::desk {

const PricerField& pricerField(std::string_view key) {
  for (const PricerField& f : kPricerFields)
    if (key == f.key) return f;
  throw std::out_of_range("The pricer has no field " + std::string(key) + ".");
}

double fieldNumber(std::string_view key, std::string_view text) {
  // An unknown key throws std::out_of_range, which a handler for std::runtime_error does not
  // catch: it is a mistake in the calling code, not in the user's text.
  const PricerField& f = pricerField(key);
  const std::optional<double> v = parseNumericText(text);
  if (!v)
    throw std::runtime_error(std::string(f.label) + " must be a number, for example " + f.example + ".");
  if (!std::isfinite(*v)) throw std::runtime_error(std::string(f.label) + " is too large to price.");
  return *v;
}

std::optional<std::string> contractProblem(const PricerContract& c) {
  const auto label = [](std::string_view key) { return std::string(pricerField(key).label); };
  // Written as a negated comparison so that NaN is refused as well, since NaN > 0 is false. The
  // rate and the yield are not checked here and may be negative.
  if (!(c.S > 0)) return label("S") + " must be above 0.";
  if (!(c.K > 0)) return label("K") + " must be above 0.";
  if (!(c.T > 0))
    return label("T") +
           " must be above 0: at expiry an option is worth what it pays, and the pricer has "
           "nothing to compute.";
  if (c.sigma && !(*c.sigma > 0)) return label("sigma") + " must be above 0 (0.22 is 22%).";
  if (c.price && !(*c.price > 0)) return label("price") + " must be above 0.";
  return std::nullopt;
}

}  // namespace tn::desk
