// Hand-built candle series for the pattern tests: bars as open/high/low/close ticks, a quiet background
// with round averages, and a pattern run through its catalogue batch routine (the gate applies, the
// interface's NaN mask does not).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "catalogue.h"
#include "tarnwick.h"

namespace tn::ta::testing {

struct Bar {
  int64_t o, h, l, c;
};

// A background bar: body 2, range 10, both shadows 4. Ten of them give, at the next bar, BodyLong =
// BodyShort = 2, BodyDoji = ShadowVeryShort = 1, ShadowShort = 4, Near = 2, Far = 6 and Equal = 1/2.
inline Bar quiet_bar(int64_t base = 1000) { return {base, base + 6, base - 4, base + 2}; }

inline std::vector<Bar> quiet(int n, int64_t base = 1000) {
  return std::vector<Bar>(static_cast<size_t>(n), quiet_bar(base));
}

// A bar from its open, close and the two shadows.
inline Bar bar(int64_t o, int64_t c, int64_t upper, int64_t lower) {
  return {o, (o > c ? o : c) + upper, (o < c ? o : c) - lower, c};
}

inline const TaFunctionDef* pattern_def(const char* name) {
  return ta_entry(ta_catalogue(), tn_ta_find(name));
}

// Every bar's code through the pattern's batch routine.
inline std::vector<int32_t> run_pattern(const char* name, const std::vector<Bar>& bars, std::vector<double> params = {}) {
  const TaFunctionDef* def = pattern_def(name);
  EXPECT_NE(def, nullptr) << name;
  if (def == nullptr) return {};
  TaParams p;
  EXPECT_EQ(ta_parse_params(def, params.data(), static_cast<int32_t>(params.size()), &p), 0) << name;
  std::vector<int64_t> o, h, l, c;
  for (const Bar& b : bars) {
    o.push_back(b.o);
    h.push_back(b.h);
    l.push_back(b.l);
    c.push_back(b.c);
  }
  std::vector<double> out(bars.size(), -1.0);
  TaSeries s{};
  s.open = o.data(), s.high = h.data(), s.low = l.data(), s.close = c.data();
  s.out[0] = out.data();
  EXPECT_EQ(def->slots.batch(&s, &p, 1, static_cast<int64_t>(bars.size())), 1);
  std::vector<int32_t> codes;
  for (double v : out) codes.push_back(static_cast<int32_t>(v));
  return codes;
}

inline int32_t last_code(const char* name, const std::vector<Bar>& bars, std::vector<double> params = {}) {
  std::vector<int32_t> codes = run_pattern(name, bars, std::move(params));
  return codes.empty() ? -999 : codes.back();
}

}  // namespace tn::ta::testing
