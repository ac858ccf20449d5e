// Parameter parsing: defaults, kinds, ranges, the entry's cross check, and the exact reading of every value
// as mantissa / denominator. Text conversions are std::to_chars / std::from_chars, which never depend on
// the process locale (the application sets one).
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "catalogue.h"
#include "frame.h"

namespace tn::ta {

namespace {

// ta_parse_params takes the parameters in order through default, whole-number test, range test and
// exact reading, then runs the entry's own check on the finished set. Failures build their text in
// Message and return what tn::set_last_error gives; success returns 0. ta_exact_reading looks for
// a short decimal fraction and falls back on base2_reading when the digits or the power of ten do
// not fit. ta_isqrt and ta_ma_lookback stand apart and turn an average's type and period into a
// bar count.
constexpr size_t kMessageBytes = 200;

// A bounded text builder for the 200-byte messages (truncates, never allocates).
struct Message {
  char text[kMessageBytes];
  size_t len = 0;
  void add(std::string_view s) noexcept {
    // One byte is held back for the terminator, so len stops at 199 and text always ends in a
    // zero.
    size_t room = kMessageBytes - 1 - len;
    size_t n = s.size() < room ? s.size() : room;
    std::memcpy(text + len, s.data(), n);
    len += n;
    text[len] = '\0';
  }
  // The %g text in the C locale.
  void add_g(double v) noexcept {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 6);
    add(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  }
  Message() noexcept { text[0] = '\0'; }
};

int32_t fail(const Message& m) noexcept { return tn::set_last_error(TN_ERR_BAD_ARG, m.text); }

int32_t fail3(const char* a, const char* b, const char* c) noexcept {
  Message m;
  m.add(a);
  m.add(b);
  m.add(c);
  return fail(m);
}

bool base2_reading(double v, int64_t* mantissa, int64_t* denominator) noexcept {
  int e = 0;
  double m = std::frexp(v, &e);
  int64_t big = static_cast<int64_t>(m * 0x1p53);
  // Here v = big / 2^k. Halving an even big lowers k with it: 0.375 starts with k = 54 and ends as
  // 3/8.
  int k = 53 - e;
  if (e <= 52) {
    while (k > 0 && (big & 1) == 0) {
      big >>= 1;
      --k;
    }
  }
  // 2^62 is the largest power of two an int64_t holds, and a negative k would need a larger
  // mantissa instead.
  if (k < 0 || k > 62) return false;
  *mantissa = big;
  *denominator = int64_t{1} << k;
  return true;
}

}  // namespace

bool ta_exact_reading(double v, int64_t* mantissa, int64_t* denominator) noexcept {
  if (v == 0) {
    *mantissa = 0;
    *denominator = 1;
    return true;
  }
  if (!std::isfinite(v)) return false;
  if (v == std::floor(v) && std::fabs(v) < 9e15) {
    *mantissa = static_cast<int64_t>(v);
    *denominator = 1;
    return true;
  }
  // The shortest scientific text that reads back exactly.
  char buf[64];
  size_t len = 0;
  bool found = false;
  // p counts the digits after the point; 0.1 already stops at p = 0. Seventeen significant digits,
  // p = 16, are enough for any finite double.
  for (int p = 0; p <= 16 && !found; ++p) {
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific, p);
    len = static_cast<size_t>(r.ptr - buf);
    double back = 0;
    auto b = std::from_chars(buf, buf + len, back);
    found = b.ec == std::errc() && back == v;
  }
  if (!found) return base2_reading(v, mantissa, denominator);
  bool negative = false;
  int64_t digits = 0;
  int count = 0;
  size_t i = 0;
  if (buf[0] == '-') {
    negative = true;
    i = 1;
  }
  for (; i < len && buf[i] != 'e'; ++i) {
    if (buf[i] >= '0' && buf[i] <= '9') {
      digits = digits * 10 + (buf[i] - '0');
      ++count;
    }
  }
  int exponent = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over.
  std::from_chars(buf + i + 1 + (buf[i + 1] == '+' ? 1 : 0), buf + len, exponent);
  // The exponent belongs to the first digit and q to the last: 2.5e-01 has digits 25 and q = -2,
  // so it reads 25/100.
  int q = exponent - count + 1;
  while (q < 0 && digits % 10 == 0) {
    digits /= 10;
    ++q;
  }
  if (q >= 0) {
    // 10^q is exact for q <= 22; beyond, the product is far above the limit anyway.
    double p10 = 1;
    for (int j = 0; j < q && j < 23; ++j) p10 *= 10;
    // The size is tested in floating point before the integer loop, which could otherwise overflow
    // int64_t.
    if (q > 22 || static_cast<double>(digits) * p10 >= 9e18) return base2_reading(v, mantissa, denominator);
    int64_t m = digits;
    for (int j = 0; j < q; ++j) m *= 10;
    *mantissa = negative ? -m : m;
    *denominator = 1;
    return true;
  }
  // 10^18 is the largest power of ten that fits the denominator.
  if (q < -18) return base2_reading(v, mantissa, denominator);
  int64_t d = 1;
  for (int j = 0; j < -q; ++j) d *= 10;
  *mantissa = negative ? -digits : digits;
  *denominator = d;
  return true;
}

int32_t ta_parse_params(const TaFunctionDef* def, const double* params, int32_t nparams, TaParams* out) noexcept {
  // As unsigned, a negative count becomes huge and fails the same test.
  if (static_cast<uint32_t>(nparams) > static_cast<uint32_t>(kTaMaxParams)) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "ta: bad parameter count");
  }
  if (nparams > def->nparams) return fail3(def->name, ": too many parameters", "");
  std::memset(out, 0, sizeof(*out));
  for (int32_t i = 0; i < def->nparams; ++i) {
    const TaParamDef& d = def->params[i];
    double v = d.def;
    if (params != nullptr && i < nparams && !std::isnan(params[i])) v = params[i];
    // For kind 2 the value 11 is swapped for the default, or for 0 if the default is 11 itself.
    // This comes before the range test, so the replacement is tested.
    if (d.kind == 2 && v == 11) v = d.def == 11 ? 0.0 : d.def;
    if (d.kind != 1 && v != std::floor(v)) {
      Message m;
      m.add(def->name);
      m.add(": ");
      m.add(d.name);
      m.add(" must be a whole number");
      return fail(m);
    }
    // Written as a negated conjunction so that a NaN fails it too.
    if (!(v >= d.min && v <= d.max)) {
      Message m;
      m.add(def->name);
      m.add(": ");
      m.add(d.name);
      m.add(" = ");
      m.add_g(v);
      m.add(" outside [");
      m.add_g(d.min);
      m.add(", ");
      m.add_g(d.max);
      m.add("]");
      return fail(m);
    }
    out->value[i] = v;
    if (!ta_exact_reading(v, &out->mantissa[i], &out->denominator[i])) {
      Message m;
      m.add(def->name);
      m.add(": ");
      m.add(d.name);
      m.add(" has no exact decimal reading");
      return fail(m);
    }
  }
  if (def->slots.check != nullptr) {
    const char* complaint = def->slots.check(out);
    if (complaint != nullptr) return fail3(def->name, ": ", complaint);
  }
  return 0;
}

int32_t ta_isqrt(int32_t n) noexcept {
  if (n <= 0) return 0;
  // The floating-point root is a first guess that the two loops correct; 64-bit r keeps (r + 1)²
  // from overflowing near the int32_t limit.
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return static_cast<int32_t>(r);
}

int32_t ta_ma_lookback(int32_t type, int32_t n) noexcept {
  // Small periods are handled apart, since 3 * n - 3 and its like would turn negative at n = 0.
  if (n <= 1) {
    switch (type) {
      case 6: return n;
      case 7: return 32;
      case 14: return static_cast<int32_t>(std::floor(0.75 * n + 0.5));
      default: return 0;
    }
  }
  switch (type) {
    case 3: return 2 * n - 2;
    case 4: return 3 * n - 3;
    case 6: return n;
    case 7: return 32;
    case 8: return 6 * n - 6;
    // The root counts as at least 1: n = 16 gives 16 + 4 - 2 = 18, n = 2 gives 1.
    case 9: return n + (ta_isqrt(n) > 1 ? ta_isqrt(n) : 1) - 2;
    case 10: return 0;
    case 12: return (n - 1) + (n - 1) / 2;
    case 14: return static_cast<int32_t>(std::floor(0.75 * n + 0.5));
    default: return n - 1;  // 0, 1, 2, 5, 11, 13, 15 and any other type
  }
}

}  // namespace tn::ta
