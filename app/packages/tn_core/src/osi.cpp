/*
 * Converts between an option symbol and its parts. Both directions share one layout: a root, six
 * date digits, C or P, then the strike in thousandths as eight digits. parseOsi cuts the
 * 15-character tail off first and takes the rest as the root, so roots of different lengths need
 * no separator. It answers bad text with nullopt, while formatOsi throws invalid_argument for an
 * expiry or strike it cannot write.
 */
#include "tn_core/osi.h"

#include <cmath>
#include <stdexcept>

#include "tn_core/time.h"

namespace tn {

namespace {
bool digit(char c) {
  return c >= '0' && c <= '9';
}
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
}  // namespace

std::optional<OsiParts> parseOsi(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // The tail is fixed: 6 date digits, C/P, 8 strike digits.
  if (text.size() < 16) return std::nullopt;
  std::string_view tail = text.substr(text.size() - 15);
  for (int i = 0; i < 6; ++i)
    if (!digit(tail[i])) return std::nullopt;
  const char cp = upper(tail[6]);
  if (cp != 'C' && cp != 'P') return std::nullopt;
  for (int i = 7; i < 15; ++i)
    if (!digit(tail[i])) return std::nullopt;
  // Blanks padding a short root are dropped, so "XYZ   240119C00150000" gives the root XYZ.
  std::string_view head = text.substr(0, text.size() - 15);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
  if (head.empty() || head.size() > 6) return std::nullopt;
  std::string root;
  for (char c : head) {
    char u = upper(c);
    if (!((u >= 'A' && u <= 'Z') || digit(u) || u == '.')) return std::nullopt;
    root.push_back(u);
  }
  const int yy = (tail[0] - '0') * 10 + (tail[1] - '0');
  const int mm = (tail[2] - '0') * 10 + (tail[3] - '0');
  const int dd = (tail[4] - '0') * 10 + (tail[5] - '0');
  if (!isCalendarDate(2000 + yy, mm, dd)) return std::nullopt;
  // The digits 00150000 become 150000, which is a strike of 150.0.
  long long k = 0;
  for (int i = 7; i < 15; ++i) k = k * 10 + (tail[i] - '0');
  std::string expiry = "20";
  expiry.append(tail.substr(0, 2));
  expiry.push_back('-');
  expiry.append(tail.substr(2, 2));
  expiry.push_back('-');
  expiry.append(tail.substr(4, 2));
  return OsiParts{std::move(root), std::move(expiry), cp == 'C', static_cast<double>(k) / 1000.0};
}

std::string formatOsi(std::string_view root, std::string_view expiry, bool call, double strike) {
  auto date = normaliseDate(expiry);
  if (!date || date->substr(0, 2) != "20") throw std::invalid_argument("The expiry is not a date.");
  const double scaled = std::round(strike * 1000);
  // Tested after rounding, so 99999.9996 is refused because it rounds to nine digits. The negated
  // form also catches NaN, which fails both comparisons.
  if (!(scaled >= 0 && scaled <= 99'999'999))
    throw std::invalid_argument("The strike does not fit an option symbol.");
  std::string k = std::to_string(static_cast<long long>(scaled));
  std::string out(root);
  out += date->substr(2, 2);
  out += date->substr(5, 2);
  out += date->substr(8, 2);
  out.push_back(call ? 'C' : 'P');
  // The range check leaves k at most eight digits, so this count cannot wrap below zero.
  out.append(8 - k.size(), '0');
  out += k;
  return out;
}

}  // namespace tn
