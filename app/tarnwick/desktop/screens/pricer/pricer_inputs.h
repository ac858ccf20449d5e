// The single contract of the pricer: its fields as the screen labels them, read as numbers and checked
// against what the pricing models accept, with sentences that name each field by its label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tn::desk {

struct PricerField {
  const char* key;      // "S", "K", "T", "r", "q", "sigma", "price"
  const char* label;    // as the screen shows it
  const char* example;  // the default text, named in the sentences
};
inline constexpr PricerField kPricerFields[] = {
    {"S", "Underlying (S)", "100"},     {"K", "Strike (K)", "100"},      {"T", "Years to expiry", "0.25"},
    {"r", "Rate (continuous)", "0.04"}, {"q", "Dividend yield", "0.01"}, {"sigma", "Volatility", "0.22"},
    {"price", "Market price", "4.80"}};

// The field of a key; std::out_of_range for a key that is none of them.
const PricerField& pricerField(std::string_view key);

// The number in a contract field, the trimmed text parsed. Throws std::runtime_error with a sentence naming
// the field by its label: "<label> must be a number, for example <example>." and, for a text that reads
// as an infinity, "<label> is too large to price.".
double fieldNumber(std::string_view key, std::string_view text);

struct PricerContract {
  double S, K, T, r, q;
  std::optional<double> sigma, price;  // the volatility, or the market price whose volatility is solved
};
// None when the models can price the terms, else the first problem in the order of the fields, as a
// sentence naming the field by its label (a strike, an underlying, a volatility or a price at or below 0, a
// time to expiry of 0 or less).
std::optional<std::string> contractProblem(const PricerContract& c);

// The sentence shown when the engine answers the terms with a theoretical value that is not a number.
inline constexpr const char* kNoFiniteValue =
    "These terms have no finite theoretical value: a figure is beyond what the model computes. Check the "
    "underlying, the strike and the years to expiry.";

}  // namespace tn::desk
