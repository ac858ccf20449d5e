/*
 * Guesses an upload's format by testing its name and leading text against known markers, and
 * builds the JSON request body from the wizard's text fields. Numeric fields that cannot be read
 * fall back to a substitute value, while the two JSON fields throw and stop the build.
 */
#include "upload_rules.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <regex>
#include <stdexcept>

namespace tn::console {

namespace {

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// key only names the field in the error text, so the user can tell which input to correct.
Json decoded(const std::string& text, const char* key) {
  std::optional<Json> v = parseJsonBounded(text);
  if (!v) throw std::runtime_error(std::string(key) + ": not valid JSON");
  return std::move(*v);
}

}  // namespace

std::string guessFormat(std::string_view name, std::string_view head) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::regex databento("ts_recv|bid_px_00", std::regex::ECMAScript);
  static const std::regex ibkr("conId|lastTradeDateOrContractMonth", std::regex::ECMAScript);
  const std::string h(head);
  // The first match wins, so the order matters: a name containing "databento" outranks any marker
  // found in the head. Names are compared in lower case, but the head patterns are case-sensitive.
  if (contains(lower, "databento")) return "databento";
  if (std::regex_search(h, databento)) return "databento";
  // The extension decides between the two versions and has to be tested first: "ThetaData.JSON"
  // gives v2, and "thetadata.csv" falls through to v3.
  if (contains(lower, "thetadata") && lower.ends_with(".json")) return "thetadata-v2";
  if (contains(lower, "thetadata")) return "thetadata-v3";
  if (contains(lower, "ibkr")) return "ibkr-csv";
  if (std::regex_search(h, ibkr)) return "ibkr-csv";
  return "";
}

Json uploadBody(const std::string& name, int64_t size, const UploadFields& f) {
  Json body = Json::object();
  body["filename"] = name;
  body["bytes"] = size;
  body["output"] = f.output;
  body["surfaces"] = f.surfaces;
  const auto steps = parseWholeText(trimmed(f.treeSteps));
  // Text without a whole number, or one outside the 32-bit range such as "3000000000", is sent as
  // 200.
  const bool fits =
      steps && *steps >= std::numeric_limits<int32_t>::min() && *steps <= std::numeric_limits<int32_t>::max();
  body["tree_steps"] = fits ? *steps : 200;
  if (!f.format.empty()) body["vendor"] = f.format;
  // A blank rate leaves the key out, whereas text that is not a number sends an explicit null.
  if (const std::string rate = trimmed(f.rate); !rate.empty()) {
    if (auto r = parseNumericText(rate))
      body["rate"] = *r;
    else
      body["rate"] = nullptr;
  }
  // Both texts are decoded before either is placed, so a bad one sends nothing.
  const std::string yields = trimmed(f.yields), prices = trimmed(f.prices);
  const Json y = yields.empty() ? Json() : decoded(yields, "yields");
  const Json p = prices.empty() ? Json() : decoded(prices, "underlying_prices");
  // The test is on the typed text, not the decoded value, so a field whose JSON decodes to null is
  // still sent.
  if (!yields.empty()) body["yields"] = y;
  if (!prices.empty()) body["underlying_prices"] = p;
  return body;
}

}  // namespace tn::console
