// tn_indicators_digest: runs every exact-indicator export on one fixed input set and prints one SHA-256 per
// section ("exports", "streams", "chain"). The set is repeated on each kernel row, at one thread and the
// whole pool, at tiles of 16 and the default; every repetition must give the same bytes. With --check FILE
// the lines are compared with a committed file, so that every build tree checks the same values.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel.h"
#include "route.h"
#include "sha256.h"
#include "tarnwick.h"

namespace {

using tn::ind::IndKernel;

// The digest tools' generator.
struct Lcg {
  uint64_t s;
  uint64_t next() {
    // Unsigned arithmetic wraps modulo 2^64, which is the modulus of this generator, so the
    // sequence is the same on each platform.
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of a generator with a power-of-two modulus repeat with short periods, so 11 are
    // dropped and 53 remain.
    return s >> 11;
  }
  // Both ends are included: range(-300, 300) reduces modulo 601. hi must not be below lo. Each
  // call takes one draw, so adding, removing or reordering calls changes every value drawn later
  // from the same generator.
  int64_t range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1)); }
};

constexpr int64_t kSym = 37, kBar = 3000;
constexpr int64_t kN = kSym * kBar;

// Series are stored symbol after symbol, bar t of symbol s at s * kBar + t. sess and off hold one
// entry per bar and per boundary, and are shared by all symbols.
struct Inputs {
  std::vector<int64_t> h, l, c, o, v, y;
  std::vector<double> rv, iv;
  std::vector<int32_t> sess;
  std::vector<int64_t> off;
};

Inputs make_inputs() {
  Inputs in;
  Lcg g{20261227};
  in.c.resize(kN), in.h.resize(kN), in.l.resize(kN), in.o.resize(kN), in.v.resize(kN), in.y.resize(kN);
  for (int64_t s = 0; s < kSym; ++s) {
    // Each symbol starts its own walk between 950000 and 1050000 ticks.
    int64_t x = 1000000 + g.range(-50000, 50000);
    for (int64_t t = 0; t < kBar; ++t) {
      const int64_t i = s * kBar + t;
      x += g.range(-300, 300);
      // The floor keeps the walk positive, however long it drifts down.
      if (x < 10) x = 10;
      // The walk x moves on even for symbols 1 to 3, whose close is replaced below, so their
      // overrides leave the draws of later symbols as they are.
      int64_t c = x;
      if (s == 1) c = 777777;                                    // constant
      if (s == 2) c = (t % 2 == 0) ? 5000 : 5100;                // alternating
      // Bars 0 to 3 give 2^42, 2, 3, 2^42, so a window of three or more bars mixes the huge tick
      // with tiny ones.
      if (s == 3) c = (t % 3 == 0) ? (int64_t{1} << 42) : 1 + t;  // large ticks far apart
      in.c[i] = c;
      in.o[i] = c + g.range(-50, 50);
      if (in.o[i] < 1) in.o[i] = 1;
      // Symbol 4 has no wicks: its high and low are exactly the larger and smaller of open and
      // close. The conditional also skips the draw, so the condition itself shapes the data of all
      // symbols after it.
      in.h[i] = std::max(in.c[i], in.o[i]) + (s == 4 ? 0 : g.range(0, 80));
      in.l[i] = std::min(in.c[i], in.o[i]) - (s == 4 ? 0 : g.range(0, 80));
      // Open and close are at least 1 here, so raising the low to 1 cannot lift it above either of
      // them.
      if (in.l[i] < 1) in.l[i] = 1;
      // Symbol 5 has no volume at all, so any volume-weighted window over it has a total weight of
      // zero.
      in.v[i] = s == 5 ? 0 : g.range(0, 1 << 20);
      in.y[i] = g.range(-100000, 100000);
    }
  }
  in.rv.resize(kN), in.iv.resize(kN);
  for (int64_t i = 0; i < kN; ++i) {
    // Values lie in [0, 1], except that each 97th index, starting at 0, is scaled by a million to
    // put outliers among small values.
    in.rv[i] = static_cast<double>(g.range(0, 1 << 30)) * 0x1p-30 * (i % 97 == 0 ? 1e6 : 1.0);
    // The largest draw adds 2^20 / 2^22 = 0.25, so values run from 0.05 to 0.30 and are never
    // zero.
    in.iv[i] = 0.05 + static_cast<double>(g.range(0, 1 << 20)) * 0x1p-22;
  }
  in.sess.resize(kBar);
  for (int64_t t = 0; t < kBar; ++t) in.sess[t] = static_cast<int32_t>(t / 390);
  for (int64_t k = 0; k <= kBar; k += 390) in.off.push_back(k);
  // The loop stops at 2730 because 3000 is not a multiple of 390, so the end is appended here.
  // That gives nine boundaries and eight sessions, the last of 270 bars, matching ids 0 to 7 in
  // sess. With an exact multiple the loop already pushes the end, and the test prevents an empty
  // last session.
  if (in.off.back() != kBar) in.off.push_back(kBar);
  return in;
}

// One labelled result. The label is for the reader only: digest() hashes the bytes alone, so
// repeated names do no harm.
struct Out {
  std::string name;
  std::vector<unsigned char> bytes;
};

// Copies the bytes at once, so callers can reuse the same buffer for the next call.
void add(std::vector<Out>& outs, const std::string& name, const void* p, size_t n) {
  outs.push_back({name, std::vector<unsigned char>(static_cast<const unsigned char*>(p),
                                                   static_cast<const unsigned char*>(p) + n)});
}

bool ok(int32_t st, const char* what) {
  if (st != 0) std::fprintf(stderr, "%s failed: %d %s\n", what, st, tn_last_error());
  return st == 0;
}

// Rows at the tick bound: ±(2^46 - 1) alternating, constant at either sign, uniform across the whole range,
// and a walk just below the bound. Each kind runs at a window its bound admits for such ticks; the status is
// part of the digest, the outputs only when the call succeeds.
bool run_edges(int32_t threads, std::vector<Out>& outs) {
  constexpr int64_t kEdgeSym = 5, kEdgeBar = 400, kM = (int64_t{1} << 46) - 1;
  constexpr int64_t n = kEdgeSym * kEdgeBar;
  std::vector<int64_t> h(n), l(n), c(n), v(n);
  Lcg g{46};
  for (int64_t s = 0; s < kEdgeSym; ++s) {
    // Only the last row uses this walk; the others set y directly.
    int64_t x = kM - 5000;
    for (int64_t t = 0; t < kEdgeBar; ++t) {
      const int64_t i = s * kEdgeBar + t;
      int64_t y = 0;
      switch (s) {
        // Neighbouring bars differ by 2^47 - 2, twice the bound, which stresses sums of
        // differences as well as sums of levels.
        case 0: y = t % 2 == 0 ? kM : -kM; break;
        case 1: y = kM; break;
        case 2: y = -kM; break;
        case 3: y = g.range(-kM, kM); break;
        // The walk stays between kM - 100000 and kM - 1. The upper limit leaves room for the high
        // at y + 1 to reach the bound without passing it.
        default: x = std::min(kM - 1, std::max(kM - 100000, x + g.range(-900, 900))), y = x; break;
      }
      c[i] = y;
      // Rows 0 to 3 have high, low and close equal, so the range within a bar is zero and only
      // moves between bars count.
      h[i] = s == 4 ? std::min(kM, y + 1) : y;
      l[i] = s == 4 ? y - 1 : y;
      v[i] = g.range(0, 1000);
    }
  }
  std::vector<double> a(n), b(n), d(n);
  const IndShape sh{kEdgeSym, kEdgeBar, 100, threads};
  // The status is stored before the test, so a rejected call still leaves its mark in the digest.
  // Its outputs are left out because the shared buffers may still hold the previous call's values.
  auto keep = [&](const std::string& name, int32_t st, int k) {
    add(outs, "edge." + name + ".status", &st, sizeof st);
    if (st != 0) return;
    add(outs, "edge." + name + ".0", a.data(), n * 8);
    if (k > 1) add(outs, "edge." + name + ".1", b.data(), n * 8);
    if (k > 2) add(outs, "edge." + name + ".2", d.data(), n * 8);
  };
  // The indicator runs while the arguments are evaluated, so the buffers are filled before keep
  // copies them. The final number says how many buffers the call writes.
  keep("sma", tn_indicators_sma(&sh, c.data(), 14, a.data()), 1);
  keep("ema", tn_indicators_ema(&sh, c.data(), 14, a.data()), 1);
  keep("wma", tn_indicators_wma(&sh, c.data(), 14, a.data()), 1);
  keep("var", tn_indicators_rolling_var(&sh, c.data(), 14, 1, a.data(), b.data(), d.data()), 3);
  keep("bbands", tn_indicators_bbands(&sh, c.data(), 14, 2.0, 1.5, a.data(), b.data(), d.data()), 3);
  keep("zscore", tn_indicators_zscore(&sh, c.data(), 14, a.data()), 1);
  keep("rsi", tn_indicators_rsi(&sh, c.data(), 14, a.data()), 1);
  keep("macd", tn_indicators_macd(&sh, c.data(), 12, 26, 9, a.data(), b.data(), d.data()), 3);
  keep("stoch", tn_indicators_stoch(&sh, h.data(), l.data(), c.data(), 14, 3, 3, a.data(), b.data()), 2);
  keep("atr", tn_indicators_atr(&sh, h.data(), l.data(), c.data(), 14, a.data()), 1);
  keep("adx", tn_indicators_adx(&sh, h.data(), l.data(), c.data(), 14, a.data(), b.data(), d.data()), 3);
  keep("keltner", tn_indicators_keltner(&sh, h.data(), l.data(), c.data(), 20, 10, 2.0, a.data(), b.data(), d.data()),
       3);
  keep("donchian", tn_indicators_donchian(&sh, h.data(), l.data(), 14, a.data(), b.data(), d.data()), 3);
  keep("obv", tn_indicators_obv(&sh, c.data(), v.data(), a.data()), 1);
  keep("twap", tn_indicators_twap(&sh, c.data(), nullptr, a.data()), 1);
  // Rows 0 to 3 pass two identical series, and in row 4 the second is the first plus one.
  keep("correl", tn_indicators_correl(&sh, c.data(), h.data(), 0, 14, a.data(), b.data()), 2);
  // A failing status above is recorded as data and does not stop the run, unlike in run_exports.
  return true;
}

bool run_exports(const Inputs& in, int32_t threads, std::vector<Out>& outs) {
  std::vector<double> a(kN), b(kN), c(kN);
  // k must equal the number of buffers the last call filled. A larger k would hash leftovers from
  // an earlier indicator, a smaller one would leave an output unchecked.
  auto keep = [&](const std::string& n, int k) {
    add(outs, n + ".0", a.data(), kN * 8);
    if (k > 1) add(outs, n + ".1", b.data(), kN * 8);
    if (k > 2) add(outs, n + ".2", c.data(), kN * 8);
  };
  // The last scale is built as a 64-bit value because 2^31 does not fit in a 32-bit int.
  for (int64_t scale : {int64_t{1}, int64_t{3}, int64_t{100}, int64_t{1} << 31}) {
    const IndShape s{kSym, kBar, scale, threads};
    const std::string sc = std::to_string(scale);
    for (int32_t w : {1, 2, 14, 255}) {
      const std::string tag = sc + "." + std::to_string(w);
      if (!ok(tn_indicators_sma(&s, in.c.data(), w, a.data()), "sma")) return false;
      keep("sma" + tag, 1);
      if (!ok(tn_indicators_ema(&s, in.c.data(), w, a.data()), "ema")) return false;
      keep("ema" + tag, 1);
      if (!ok(tn_indicators_wma(&s, in.c.data(), w, a.data()), "wma")) return false;
      keep("wma" + tag, 1);
      if (!ok(tn_indicators_rolling_var(&s, in.c.data(), w, w >= 2 ? 1 : 0, a.data(), b.data(), c.data()), "var"))
        return false;
      keep("var" + tag, 3);
      if (!ok(tn_indicators_bbands(&s, in.c.data(), w, 2.0, 1.5, a.data(), b.data(), c.data()), "bbands")) return false;
      keep("bbands" + tag, 3);
      if (!ok(tn_indicators_zscore(&s, in.c.data(), w, a.data()), "zscore")) return false;
      keep("zscore" + tag, 1);
      // These two run from window 2 upward, so window 1 adds no bytes for them.
      if (w >= 2) {
        if (!ok(tn_indicators_rsi(&s, in.c.data(), w, a.data()), "rsi")) return false;
        keep("rsi" + tag, 1);
        if (!ok(tn_indicators_adx(&s, in.h.data(), in.l.data(), in.c.data(), w, a.data(), b.data(), c.data()), "adx"))
          return false;
        keep("adx" + tag, 3);
      }
      if (!ok(tn_indicators_atr(&s, in.h.data(), in.l.data(), in.c.data(), w, a.data()), "atr")) return false;
      keep("atr" + tag, 1);
      if (!ok(tn_indicators_donchian(&s, in.h.data(), in.l.data(), w, a.data(), b.data(), c.data()), "donchian"))
        return false;
      keep("donchian" + tag, 3);
      // This form passes high, low and close with a window; the later call passes a single price
      // series with session ids and a window of 0.
      if (!ok(tn_indicators_vwap(&s, nullptr, in.h.data(), in.l.data(), in.c.data(), in.v.data(), nullptr,
                                 static_cast<uint32_t>(w), a.data()), "vwap"))
        return false;
      keep("vwap" + tag, 1);
      // w % 2 gives 1, 0, 0, 1 for the four windows, so both values of that argument are covered
      // without another loop.
      if (!ok(tn_indicators_correl(&s, in.c.data(), in.y.data(), w % 2, w, a.data(), b.data()), "correl")) return false;
      keep("correl" + tag, 2);
      if (!ok(tn_indicators_rv_close(&s, in.c.data(), w, 252.0, a.data()), "rv_close")) return false;
      keep("rv" + tag, 1);
    }
    if (!ok(tn_indicators_keltner(&s, in.h.data(), in.l.data(), in.c.data(), 20, 10, 2.0, a.data(), b.data(),
                                  c.data()), "keltner"))
      return false;
    keep("keltner" + sc, 3);
    if (!ok(tn_indicators_stoch(&s, in.h.data(), in.l.data(), in.c.data(), 14, 3, 3, a.data(), b.data()), "stoch"))
      return false;
    keep("stoch" + sc, 2);
    if (!ok(tn_indicators_macd(&s, in.c.data(), 12, 26, 9, a.data(), b.data(), c.data()), "macd")) return false;
    keep("macd" + sc, 3);
    if (!ok(tn_indicators_obv(&s, in.c.data(), in.v.data(), a.data()), "obv")) return false;
    keep("obv" + sc, 1);
    if (!ok(tn_indicators_vwap(&s, in.c.data(), nullptr, nullptr, nullptr, in.v.data(), in.sess.data(), 0, a.data()),
            "vwap session"))
      return false;
    keep("vwaps" + sc, 1);
    if (!ok(tn_indicators_twap(&s, in.c.data(), in.sess.data(), a.data()), "twap")) return false;
    keep("twap" + sc, 1);
    const int64_t ns = static_cast<int64_t>(in.off.size()) - 1;
    // One value per symbol and session: 37 * 8 = 296 in each buffer.
    std::vector<double> rv(kSym * ns), bv(kSym * ns), pk(kSym * ns), gk(kSym * ns);
    if (!ok(tn_indicators_realized(&s, in.o.data(), in.h.data(), in.l.data(), in.c.data(), ns, in.off.data(),
                                   rv.data(), bv.data(), pk.data(), gk.data()), "realized"))
      return false;
    for (auto* v : {&rv, &bv, &pk, &gk}) add(outs, "realized" + sc, v->data(), v->size() * 8);
  }
  // From here on the inputs are plain doubles with no IndShape, so these calls stand outside the
  // scale loop and run once.
  if (!ok(tn_indicators_har(kSym, kBar, in.rv.data(), a.data(), b.data(), c.data()), "har")) return false;
  keep("har", 3);
  if (!ok(tn_indicators_iv_rank(kSym, kBar, in.iv.data(), 20, a.data(), b.data()), "iv_rank")) return false;
  keep("iv_rank", 2);
  if (!ok(tn_indicators_vrp(kN, in.iv.data(), in.rv.data(), a.data(), b.data()), "vrp")) return false;
  keep("vrp", 2);
  std::vector<double> prices(kN);
  // Adds 0 to 4 ten-thousandths to a price with three decimals: the constant symbol's 777777 gives
  // 777.777 at one index and 777.7771 at the next, so some prices need a finer step than others.
  for (int64_t i = 0; i < kN; ++i) prices[i] = static_cast<double>(in.c[i]) / 1000.0 + (i % 5) * 1e-4;
  std::vector<int64_t> q(kN);
  int64_t off_grid = 0;
  if (!ok(tn_indicators_quantize(kN, prices.data(), 100, q.data(), &off_grid), "quantize")) return false;
  add(outs, "quantize", q.data(), kN * 8);
  add(outs, "quantize.off", &off_grid, 8);
  // The edge rows are appended to the same list, so they count towards the "exports" digest.
  return run_edges(threads, outs);
}

bool run_streams(const Inputs& in, std::vector<Out>& outs) {
  // ni and nr say how many entries of ip and rp are meant; the rest are zero filler.
  struct Cfg {
    int32_t kind, ni;
    int32_t ip[4];
    int32_t nr;
    double rp[4];
  };
  // Kind 15 appears twice, with parameter 0 and with 12, so both settings are hashed.
  const Cfg cfgs[] = {{1, 1, {20}, 0, {}},   {2, 1, {14}, 0, {}},      {3, 1, {9}, 0, {}},      {4, 2, {10, 1}, 0, {}},
                      {5, 1, {20}, 0, {}},   {6, 1, {15}, 0, {}},      {7, 1, {14}, 0, {}},     {8, 0, {}, 0, {}},
                      {9, 0, {}, 0, {}},     {10, 1, {14}, 0, {}},     {11, 1, {5}, 0, {}},     {12, 0, {}, 0, {}},
                      {13, 1, {7}, 0, {}},   {14, 0, {}, 0, {}},       {15, 1, {0}, 0, {}},     {15, 1, {12}, 0, {}},
                      {16, 1, {30}, 0, {}},  {17, 1, {20}, 0, {}}};
  const int64_t nb = 600;
  std::vector<int64_t> h(kSym), l(kSym), c(kSym), v(kSym), y(kSym);
  for (const Cfg& cfg : cfgs) {
    IndStream* st = nullptr;
    if (!ok(tn_indicators_stream_create(cfg.kind, kSym, 100, cfg.ip, cfg.ni, cfg.rp, cfg.nr, &st), "stream")) return false;
    // An update writes one value per output and symbol, so the size is known only once the stream
    // exists.
    std::vector<double> out(static_cast<size_t>(tn_indicators_stream_nout(st) * kSym));
    std::vector<double> all;
    for (int64_t t = 0; t < nb; ++t) {
      for (int64_t s = 0; s < kSym; ++s) {
        // A stream takes one bar of all symbols at a time, while the inputs hold all bars of one
        // symbol together, so each step gathers a column.
        const int64_t i = s * kBar + t;
        h[s] = in.h[i], l[s] = in.l[i], c[s] = in.c[i], v[s] = in.v[i], y[s] = in.y[i];
      }
      // Only kind 16 gets the second series. The integer before the output goes from 0 to 5 over
      // the 600 bars, changing every 100; the 390-bar sessions would change only once.
      if (!ok(tn_indicators_stream_update(st, nullptr, h.data(), l.data(), c.data(), v.data(),
                                          cfg.kind == 16 ? y.data() : nullptr, static_cast<int32_t>(t / 100), out.data()),
              "stream update"))
        return false;
      // The next update overwrites out, so each bar's values are appended here in time order.
      all.insert(all.end(), out.begin(), out.end());
    }
    tn_indicators_stream_free(st);
    add(outs, "stream" + std::to_string(cfg.kind), all.data(), all.size() * 8);
  }
  return true;
}

bool run_chain(std::vector<Out>& outs) {
  Lcg g{77};
  std::vector<double> K, T, mid, S, r, q;
  std::vector<int32_t> call;
  // off starts at 0 and gains an entry per chain, so chain ch covers rows off[ch] to off[ch + 1] -
  // 1: 13 entries from 0 to 480.
  std::vector<int64_t> oi, vol, off{0};
  for (int ch = 0; ch < 12; ++ch) {
    const double s = 80 + ch * 5;
    for (int i = 0; i < 40; ++i) {
      const bool c = i % 2 == 0;
      const double k = s * (0.8 + 0.01 * i);
      // Expiries are 5, 25, 45 or 65 days plus ch. Calls have even i, so they get the 5 and 45 day
      // terms and puts the 25 and 65 day ones.
      const double t = (5 + 20 * (i % 4) + ch) / 365.0;
      // A price from intrinsic value plus a smooth time value: the solver decides what it implies.
      const double intrinsic = c ? std::max(s - k, 0.0) : std::max(k - s, 0.0);
      // For ch = 0 and i = 0, spot 80 and strike 64 give a call worth 16 plus 0.08 * 80 * sqrt(5 /
      // 365), about 16.75.
      K.push_back(k), T.push_back(t), call.push_back(c), mid.push_back(intrinsic + 0.08 * s * std::sqrt(t));
      // The comma operator fixes the order of the two draws; as arguments of one call their order
      // would be unspecified. Some volumes are negative on purpose of range, from -5.
      oi.push_back(g.range(0, 1000)), vol.push_back(g.range(-5, 500));
    }
    off.push_back(static_cast<int64_t>(K.size()));
    // The rate cycles through 0, 0.01 and 0.02, so a zero rate is included.
    S.push_back(s), r.push_back(0.01 * (ch % 3)), q.push_back(0.005);
  }
  // The call fills 15 doubles for each of the 12 chains.
  std::vector<double> out(15 * 12);
  if (!ok(tn_indicators_chain(12, off.data(), K.data(), T.data(), call.data(), mid.data(), oi.data(), vol.data(),
                              S.data(), r.data(), q.data(), 100.0, out.data()), "chain"))
    return false;
  add(outs, "chain", out.data(), out.size() * 8);
  return true;
}

// The sixteen route kinds at the catalogue's default periods and the edge periods 1, 2, 3 and 255.
bool run_routes(const Inputs& in, int32_t threads, std::vector<Out>& outs) {
  struct Def {
    int32_t kind;
    int32_t ip[4];
    double dp[4];
  };
  const Def defaults[] = {{40, {30}, {}},         {41, {30}, {}},         {42, {5}, {7, 10}},   {43, {30}, {}},
                          {44, {14}, {}},         {45, {14}, {}},         {46, {14}, {}},       {47, {14}, {}},
                          {48, {14}, {}},         {49, {14}, {}},         {50, {12, 26}, {}},   {51, {12, 26}, {}},
                          {52, {9}, {}},          {53, {30}, {}},         {54, {12, 26, 9}, {}}, {55, {20, 10}, {2, 1}}};
  std::vector<double> a(kN), b(kN), c(kN);
  double* const o[3] = {a.data(), b.data(), c.data()};
  for (int64_t scale : {int64_t{1}, int64_t{100}}) {
    for (const Def& d : defaults) {
      const int nout = (d.kind == 52 || d.kind == 54 || d.kind == 55) ? 3 : 1;
      // 0 stands for the defaults in the table; the other values replace the first period.
      for (int32_t e : {0, 1, 2, 3, 255}) {
        if (e == 1 && (d.kind == 48 || d.kind == 49)) continue;
        Def x = d;
        if (e > 0) {
          x.ip[0] = e;
          // The second period follows the first at a distance of 4, so kind 54 at e = 255 runs
          // with 255, 259 and 3.
          if (d.kind == 50 || d.kind == 51 || d.kind == 54 || d.kind == 55) x.ip[1] = e + 4;
          if (d.kind == 54) x.ip[2] = 3;
        }
        // Kinds 42 and 55 carry their own second value in the table, which must not be
        // overwritten.
        if (d.kind != 42 && d.kind != 55) x.dp[1] = 1;
        const int64_t w = x.ip[0];
        // With period 14, kinds 45, 48 and 49 pass 30 and kind 44 passes 14; all others pass 0. It
        // is computed from the replaced period, so 255 gives 512.
        const int64_t win = (d.kind == 45 || d.kind == 48 || d.kind == 49) ? 2 * w + 2 : d.kind == 44 ? w : 0;
        if (!ok(tn::ind::ind_run_ta_route(d.kind, kSym, kBar, scale, threads, in.h.data(), in.l.data(), in.c.data(),
                                          x.ip, x.dp, o, win), "route"))
          return false;
        for (int k = 0; k < nout; ++k) add(outs, "route" + std::to_string(d.kind), o[k], kN * 8);
      }
    }
  }
  return true;
}

// Bytes are joined in the order they were added, without names or lengths. Reordering the add
// calls changes the digest, renaming a result does not.
std::string digest(const std::vector<Out>& outs) {
  tn::Sha256 h;
  for (const Out& o : outs) h.update(o.bytes.data(), o.bytes.size());
  return h.final_hex();
}

// Returns 0 when both sets of sections agree and 1 otherwise; main uses it as the exit code. An
// unreadable file or malformed line ends the comparison at once, while differing sections are all
// reported first.
int compare(const std::map<std::string, std::string>& got, const char* file) {
  std::ifstream f(file);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return 1;
  }
  std::map<std::string, std::string> want;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty()) continue;
    std::istringstream ls(line);
    std::string sec, hex, rest;
    ls >> sec >> hex;
    // A line must have exactly two fields: the extraction into rest succeeds only if a third
    // exists. 64 characters is the length of a SHA-256 in hex.
    if (sec.empty() || hex.size() != 64 || (ls >> rest)) {
      std::fprintf(stderr, "malformed line in %s: %s\n", file, line.c_str());
      return 1;
    }
    want[sec] = hex;
  }
  int bad = 0;
  for (const auto& [sec, hex] : got) {
    auto it = want.find(sec);
    if (it == want.end()) {
      std::fprintf(stderr, "section %s missing from %s\n", sec.c_str(), file);
      bad = 1;
    } else if (it->second != hex) {
      std::fprintf(stderr, "section %s differs: %s, committed %s\n", sec.c_str(), hex.c_str(), it->second.c_str());
      bad = 1;
    }
  }
  // The second pass catches sections that are in the file but were not computed, which the first
  // pass cannot see.
  for (const auto& [sec, hex] : want) {
    if (!got.count(sec)) {
      std::fprintf(stderr, "section %s only in %s\n", sec.c_str(), file);
      bad = 1;
    }
  }
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  const char* check = nullptr;
  // Any other argument list leaves check null, and the program then prints the digests without
  // comparing them.
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) check = argv[2];
  const Inputs in = make_inputs();
  const IndKernel* rows[3] = {tn::ind::ind_get_neon2x2(), tn::ind::ind_get_neon1x4(), tn::ind::ind_get_scalar()};
  std::map<std::string, std::string> first;
  bool have = false;
  for (const IndKernel* row : rows) {
    for (int32_t threads : {1, 0}) {
      for (int32_t tile : {16, 1024}) {
        tn::ind::testing::force_row(row);
        // The two switches after the tile change together with it, 0 and 1 at tile 16 and 1 and 0
        // at 1024, so both values of each are run without more repetitions.
        tn::ind::testing::set_switches(row, tile, tile == 16 ? 0 : 1, tile == 16 ? 1 : 0, 0);
        std::vector<Out> e, s, c, r;
        // Streams and the chain take no thread count, but are repeated as well, since the forced
        // row and switches may affect them.
        if (!run_exports(in, threads, e) || !run_streams(in, s) || !run_chain(c) || !run_routes(in, threads, r)) return 1;
        const std::map<std::string, std::string> now{
            {"exports", digest(e)}, {"streams", digest(s)}, {"chain", digest(c)}, {"routes", digest(r)}};
        // The first repetition, the first row with one thread and tile 16, becomes the reference
        // for the eleven that follow.
        if (!have) {
          first = now, have = true;
          continue;
        }
        for (const auto& [sec, hex] : now) {
          if (first[sec] != hex) {
            std::fprintf(stderr, "%s differs on row %s, threads %d, tile %d\n", sec.c_str(), row->name, threads, tile);
            return 1;
          }
        }
      }
    }
  }
  // Undoes the forced row and switches once all repetitions agree.
  tn::ind::testing::force_row(nullptr);
  tn::ind::testing::reset_switches();
  // The explicit list fixes the print order; iterating the map would print the sections
  // alphabetically.
  for (const char* sec : {"exports", "streams", "chain", "routes"}) std::printf("%s %s\n", sec, first[sec].c_str());
  return check != nullptr ? compare(first, check) : 0;
}
