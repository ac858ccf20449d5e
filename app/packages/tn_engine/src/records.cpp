/*
 * Defines the Greek name lists and the containers that carry option inputs and results as named
 * columns.
 */
#include "tn_engine/records.h"

namespace tn {

const std::array<std::string_view, 20> kEuropeanGreekNames = {
    "price", "delta", "vega", "theta", "rho",       "phi",   "gamma", "vanna", "charm",  "volga",
    "veta",  "vera",  "rho2", "phi2",  "delta_rho", "speed", "color", "zomma", "ultima", "vanna_vol"};
// Lacks phi2, delta_rho and vanna_vol and has another order, so an index is not shared between the
// lists: index 2 is gamma here and vega above.
const std::array<std::string_view, 17> kAmericanGreekNames = {
    "price", "delta", "gamma", "theta", "vega",  "volga", "ultima", "rho", "phi",
    "vanna", "zomma", "charm", "veta",  "speed", "color", "vera",   "rho2"};

bool OptionColumns::consistent() const {
  const std::size_t n = S.size();
  return K.size() == n && T.size() == n && r.size() == n && q.size() == n && sigma.size() == n &&
         call.size() == n;
}

// names[i] labels values[i]. A returned pointer can go stale once set() appends a new name,
// because values may reallocate.
const std::vector<double>* NamedSeries::find(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return &values[i];
  }
  return nullptr;
}

std::vector<double>* NamedSeries::find(std::string_view name) {
  return const_cast<std::vector<double>*>(static_cast<const NamedSeries&>(*this).find(name));
}

void NamedSeries::set(std::string name, std::vector<double> v) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      values[i] = std::move(v);
      return;
    }
  }
  names.push_back(std::move(name));
  values.push_back(std::move(v));
}

// Gives 21 names: the two below, then 19 of the 20 European ones, in their order.
std::vector<std::string> bookSeriesNames() {
  std::vector<std::string> out = {"iv", "model_price"};
  for (std::string_view n : kEuropeanGreekNames) {
    if (n != "price") out.emplace_back(n);
  }
  return out;
}

}  // namespace tn
