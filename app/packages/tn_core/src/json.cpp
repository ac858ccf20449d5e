#include "tn_core/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "tn_core/short_decimal.h"

namespace tn {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string textForm(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return v.get_ref<const std::string&>();
    case Json::value_t::number_integer:
      return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
      return std::string(buf, r.ptr);
    }
    case Json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "";
    default:
      return v.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

using detail::eightDigits;
using detail::eightDigitValue;

constexpr uint64_t kPow10Whole[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Gathers digits into mant while fewer than 19 are taken: eight at a time while a whole word of them
// fits, then the rest at once. The digits taken and where it stopped are those of a one-by-one loop.
[[gnu::always_inline]] inline const char* takeDigits(const char* p, const char* end, uint64_t& mant,
                                                     int& digits) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8 && digits <= 19 - 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (!eightDigits(w)) break;
      mant = mant * 100'000'000 + eightDigitValue(w);
      digits += 8;
      p += 8;
    }
  }
  // The rest (under eight bytes, or under eight digits of room) in one word: its digits run up to the first
  // byte that fails the digit test, which a carry of the test's addition can only follow, never precede.
  const size_t room = static_cast<size_t>(19 - digits);
  const size_t k = std::min({static_cast<size_t>(end - p), room, size_t{8}});
  if (k == 0) return p;
  const uint64_t w = detail::shortWord(p, k);
  const uint64_t x = ((w & 0xF0F0F0F0F0F0F0F0) | (((w + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ^
                     0x3333333333333333;
  const size_t count = x == 0 ? 8 : std::min(k, static_cast<size_t>(__builtin_ctzll(x) >> 3));
  if (count == 0) return p;
  uint64_t d = w << (8 * (8 - count));
  if (count < 8) d |= 0x3030303030303030 >> (8 * count);
  mant = mant * kPow10Whole[count] + eightDigitValue(d);
  digits += static_cast<int>(count);
  return p + count;
}

__extension__ typedef unsigned __int128 u128;

// 5^-k for k = 1..19 as 128-bit truncations: T_k = floor(2^shift / 5^k) with shift = 127 + the bit length
// of 5^k, so 2^127 < T_k < 2^128 and 5^-k = (T_k + d)·2^-shift for some 0 <= d < 1. Made by exact long
// division at compile time.
struct InversePowerOfFive {
  uint64_t hi, lo;
  int shift;
};
constexpr int kMaxFractionDigits = 19;
constexpr std::array<InversePowerOfFive, kMaxFractionDigits + 1> makeInversePowersOfFive() {
  std::array<InversePowerOfFive, kMaxFractionDigits + 1> t{};
  uint64_t five = 1;
  for (int k = 1; k <= kMaxFractionDigits; ++k) {
    five *= 5;
    const int shift = 127 + std::bit_width(five);
    u128 q = 0;
    uint64_t rem = 1;  // 2^0, doubled once per quotient bit
    for (int i = 0; i < shift; ++i) {
      rem <<= 1;
      q <<= 1;
      if (rem >= five) {
        rem -= five;
        q |= 1;
      }
    }
    t[static_cast<size_t>(k)] = {static_cast<uint64_t>(q >> 64), static_cast<uint64_t>(q), shift};
  }
  return t;
}
constexpr auto kInversePowersOfFive = makeInversePowersOfFive();

// m / 10^k, correctly rounded, for 0 < m < 2^64 and 1 <= k <= 19, without a division: m (normalised to
// m1 = m·2^lz) times T_k gives V = m1·5^-k·2^(shift-64) within (A, A + 2), A the product's upper 128 bits
// (at least 2^126; V > A since 5^-k is no binary fraction, so d > 0). When no halfway point between two
// doubles lies in that range every value in it rounds alike, so the double is A's rounding; otherwise
// (the one integer in the range, A + 1, is a halfway point) false.
[[gnu::always_inline]] inline bool divideByPowerOfTen(uint64_t m, int k, double& out) {
  const InversePowerOfFive& t = kInversePowersOfFive[static_cast<size_t>(k)];
  const int lz = __builtin_clzll(m);
  const uint64_t m1 = m << lz;
  const u128 a = static_cast<u128>(m1) * t.hi + ((static_cast<u128>(m1) * t.lo) >> 64);
  const auto top = static_cast<uint64_t>(a >> 64);
  const auto bottom = static_cast<uint64_t>(a);
  // The 53 bits kept and the rounding bit all lie in the upper word: A has 127 or 128 bits.
  const int above = static_cast<int>(top >> 63);
  const int drop = 10 + above;  // bits of the upper word below the 53 kept
  const uint64_t roundBit = (top >> (drop - 1)) & 1;
  const uint64_t belowMask = (uint64_t{1} << (drop - 1)) - 1;
  const uint64_t below = top & belowMask;
  // A + 1 a halfway point: A's remainder is one less than half.
  if (!roundBit && below == belowMask && bottom == ~uint64_t{0}) return false;
  uint64_t mant = (top >> drop) + roundBit;
  // x = A·2^(64 - shift - lz - k); the 53 kept bits scale by 2^(64 + drop).
  int e = 128 + drop - t.shift - lz - k;
  if (mant == uint64_t{1} << 53) {
    mant >>= 1;
    ++e;
  }
  const auto biased = static_cast<uint64_t>(e + 52 + 1023);  // always a normal double: 1e-19 <= x < 2^64
  out = std::bit_cast<double>((biased << 52) | (mant & ((uint64_t{1} << 52) - 1)));
  return true;
}

// Leading zeros add nothing to the mantissa, so this finds the mantissa and exponent that the general loop
// of parseNumericText finds, and so the same double.
bool plainDecimal(std::string_view s, double& out) {
  if (readShortDecimal(s, out)) return true;
  if (s.empty()) return false;
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  const char* const start = p;
  uint64_t mant = 0;
  int digits = 0, fraction = 0;
  p = takeDigits(p, end, mant, digits);
  if (p < end && *p == '.') {
    ++p;
    const char* const first = p;
    p = takeDigits(p, end, mant, digits);
    fraction = static_cast<int>(p - first);
  }
  if (p != end || digits == 0) return false;
  double v;
  if (fraction == 0 || mant == 0) {
    // One correctly rounded conversion (the signed one is the cheaper where it fits).
    v = mant <= uint64_t{INT64_MAX} ? static_cast<double>(static_cast<int64_t>(mant))
                                    : static_cast<double>(mant);
  } else if (mant <= (uint64_t{1} << 53)) {
    // One correctly rounded operation, as in the general path. The product below measured slower than
    // this division here: its chain of dependent integer steps is as long as the division's latency.
    v = static_cast<double>(mant) / kPow10[fraction];
  } else if (!divideByPowerOfTen(mant, fraction, v)) {
    const auto r = std::from_chars(start, end, v);  // an exact tie: rare, and read exactly
    if (r.ec != std::errc() || r.ptr != end) return false;
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

bool readPlainDecimal(std::string_view text, double& out) {
  return plainDecimal(text, out);
}

bool readNumericText(std::string_view text, double& out) {
  std::string_view s = trimBlanks(text);
  if (s.empty()) return false;
  if (plainDecimal(s, out)) return true;
  const std::optional<double> v = parseNumericText(s);
  if (v) out = *v;
  return v.has_value();
}

std::optional<double> parseNumericText(std::string_view text) {
  std::string_view s = trimBlanks(text);
  if (s.empty()) return std::nullopt;
  if (double v; plainDecimal(s, v)) return v;
  size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    ++i;
  }
  const size_t start = i;
  // One pass: check the grammar and gather up to 19 significant digits for the exact fast path.
  uint64_t mant = 0;
  int sig = 0, exp10 = 0;
  bool exact = true, wholeIsZero = true;
  size_t digits = 0;
  auto take = [&](char c, bool fraction) {
    ++digits;
    if (mant == 0 && c == '0') {
      if (fraction) --exp10;
      return;
    }
    if (sig >= 19) {
      exact = false;
      return;
    }
    mant = mant * 10 + static_cast<uint64_t>(c - '0');
    ++sig;
    if (fraction) --exp10;
  };
  while (i < s.size() && isDigit(s[i])) {
    if (s[i] != '0') wholeIsZero = false;
    take(s[i++], false);
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) take(s[i++], true);
  }
  if (digits == 0) return std::nullopt;
  bool negativeExponent = false, hasExponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    size_t expDigits = 0;
    int e = 0;
    while (i < s.size() && isDigit(s[i])) {
      if (e < 100000) e = e * 10 + (s[i] - '0');
      ++i;
      ++expDigits;
    }
    if (expDigits == 0) return std::nullopt;
    hasExponent = true;
    exp10 += negativeExponent ? -e : e;
  }
  if (i != s.size()) return std::nullopt;
  // Up to 2^53 with a power of ten of at most 22: one correctly rounded operation.
  if (exact && mant <= (uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
    double v = static_cast<double>(mant);
    v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    return negative ? -v : v;
  }
  double value = 0;
  auto r = std::from_chars(s.data() + start, s.data() + s.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    const bool underflow = hasExponent ? negativeExponent : wholeIsZero;
    value = underflow ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<int64_t> parseWholeText(std::string_view text) {
  std::string_view s = trimBlanks(text);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || (s[0] == '-' && s.size() == 1)) return std::nullopt;
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

const Json& emptyJsonObject() {
  static const Json empty = Json::object();
  return empty;
}

const Json& emptyJsonList() {
  static const Json empty = Json::array();
  return empty;
}

const Json* jFind(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end()) return nullptr;
  return &*it;
}

std::optional<double> numberOf(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return parseNumericText(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<int64_t> wholeOf(const Json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  std::optional<double> d = numberOf(v);
  if (!d || !std::isfinite(*d)) return std::nullopt;
  double t = std::trunc(*d);
  if (t < -9.2233720368547758e18 || t >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<std::string> jText(const Json& obj, std::string_view key) {
  const Json* v = jFind(obj, key);
  if (!v || v->is_null()) return std::nullopt;
  return textForm(*v);
}

std::string jTextOr(const Json& obj, std::string_view key, std::string_view fallback) {
  std::optional<std::string> t = jText(obj, key);
  return t ? *t : std::string(fallback);
}

std::optional<double> jNum(const Json& obj, std::string_view key) {
  const Json* v = jFind(obj, key);
  return v ? numberOf(*v) : std::nullopt;
}

std::optional<int64_t> jWhole(const Json& obj, std::string_view key) {
  const Json* v = jFind(obj, key);
  return v ? wholeOf(*v) : std::nullopt;
}

bool jFlag(const Json& obj, std::string_view key) {
  const Json* v = jFind(obj, key);
  return v && v->is_boolean() && v->get<bool>();
}

const Json& jObject(const Json& obj, std::string_view key) {
  const Json* v = jFind(obj, key);
  return v && v->is_object() ? *v : emptyJsonObject();
}

const Json& jList(const Json& obj, std::string_view key) {
  const Json* v = jFind(obj, key);
  return v && v->is_array() ? *v : emptyJsonList();
}

}  // namespace tn
