// Running catalogue entries in the family tests: one call over a whole panel, one symbol's columns as
// plain vectors, one hand-made series through tn_ta_call, and the ulp distance of two doubles.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "panels.h"
#include "tarnwick.h"

namespace tn::ta::testing {

constexpr uint64_t kQuietNaN = 0x7ff8000000000000ULL;

// tn_ta_call of `name` over the panel; element k holds output k of every symbol (symbol-major). rc is the
// call's status.
inline std::vector<std::vector<double>> call_panel(const char* name, const TaPanel& p, int64_t scale,
                                                   const std::vector<double>& params, int32_t threads, int32_t* rc) {
  int32_t id = tn_ta_find(name);
  TaInfoRecord info{};
  tn_ta_info(id, &info);
  std::vector<std::vector<double>> out(static_cast<size_t>(info.noutputs),
                                       std::vector<double>(static_cast<size_t>(p.nsym * p.nbar)));
  std::vector<double*> ptr;
  for (auto& o : out) ptr.push_back(o.data());
  IndShape shape{p.nsym, p.nbar, scale, threads};
  TaInputColumns in = p.columns();
  *rc = tn_ta_call(id, &shape, &in, params.data(), static_cast<int32_t>(params.size()), ptr.data());
  return out;
}

// One symbol's bars.
struct Bars {
  std::vector<int64_t> o, h, l, c, v, x1;  // x1 may be empty (the entry's default column)
  std::vector<int64_t> bid, ask, bid_size, ask_size;
  std::vector<double> real0;
  std::vector<int32_t> session;  // empty: none
  size_t size() const { return c.size(); }
};

inline Bars symbol_bars(const TaPanel& p, int64_t s) {
  auto slice = [&](const std::vector<int64_t>& v) {
    return std::vector<int64_t>(v.begin() + s * p.nbar, v.begin() + (s + 1) * p.nbar);
  };
  Bars b;
  b.o = slice(p.open), b.h = slice(p.high), b.l = slice(p.low), b.c = slice(p.close), b.v = slice(p.volume);
  b.x1 = slice(p.x1);
  b.bid = slice(p.bid), b.ask = slice(p.ask), b.bid_size = slice(p.bid_size), b.ask_size = slice(p.ask_size);
  b.real0.assign(p.real0.begin() + s * p.nbar, p.real0.begin() + (s + 1) * p.nbar);
  b.session = p.session;
  return b;
}

// One series of bars through tn_ta_call (x0 is the close); every output, NaN where the call masks.
inline std::vector<std::vector<double>> call_bars(const char* name, const Bars& b, int64_t scale,
                                                  const std::vector<double>& params, int32_t* rc) {
  int32_t id = tn_ta_find(name);
  TaInfoRecord info{};
  tn_ta_info(id, &info);
  int64_t n = static_cast<int64_t>(b.size());
  std::vector<std::vector<double>> out(static_cast<size_t>(info.noutputs), std::vector<double>(b.size()));
  std::vector<double*> ptr;
  for (auto& o : out) ptr.push_back(o.data());
  TaInputColumns in{};
  in.open = b.o.data();
  in.high = b.h.data();
  in.low = b.l.data();
  in.close = b.c.data();
  in.volume = b.v.data();
  if (!b.x1.empty()) in.x1 = b.x1.data();
  if (!b.bid.empty()) in.bid = b.bid.data(), in.ask = b.ask.data();
  if (!b.bid_size.empty()) in.bid_size = b.bid_size.data(), in.ask_size = b.ask_size.data();
  if (!b.real0.empty()) in.real0 = b.real0.data();
  if (!b.session.empty()) in.session = b.session.data();
  IndShape shape{1, n, scale, 1};
  *rc = tn_ta_call(id, &shape, &in, params.data(), static_cast<int32_t>(params.size()), ptr.data());
  return out;
}

// Steps between two doubles of one sign (0 when equal or both NaN, a large number across signs or for
// one NaN).
inline uint64_t ulp_distance(double a, double b) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return 0;
  if (std::isnan(a) || std::isnan(b) || std::signbit(a) != std::signbit(b)) return UINT64_MAX;
  uint64_t x = std::bit_cast<uint64_t>(a), y = std::bit_cast<uint64_t>(b);
  return x > y ? x - y : y - x;
}

}  // namespace tn::ta::testing
