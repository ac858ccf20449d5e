// tn_ta_digest: runs every technical-analysis entry that has routines (defaults, routing off) on a fixed
// panel through the batch call and a stream, the correctly rounded kernels on a fixed input list and the
// exact routines on fixed operands, and prints one SHA-256 over all output bytes (--list: one per entry).
// Every build (default, baseline, the -O0 plain x86-64 probe) must print the same digest.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "cr.h"
#include "exact.h"
#include "panels.h"
#include "route.h"
#include "sha256.h"
#include "stream.h"

namespace {

using namespace tn::ta;

// Hashes one entry's batch call, then the same entry driven as a stream. Both statuses and values
// go into h, so a changed return code alters the digest even when the numbers agree. The output
// buffers start zeroed, giving defined bytes for anything the call leaves unwritten.
void entry_outputs(const TaCatalogue* c, const TaFunctionDef& e, const testing::TaPanel& p, tn::Sha256& h) {
  TaInputColumns in = p.columns();
  IndShape shape{p.nsym, p.nbar, 100, 0};
  std::vector<std::vector<double>> out(static_cast<size_t>(e.noutputs),
                                       std::vector<double>(static_cast<size_t>(p.nsym * p.nbar)));
  // Room for four outputs; an entry with more would overrun this array. Unused slots stay null.
  double* outs[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int32_t k = 0; k < e.noutputs; ++k) outs[k] = out[static_cast<size_t>(k)].data();
  int32_t rc = ta_call_def(&e, c->path, &shape, &in, nullptr, 0, outs);
  h.update(&rc, sizeof rc);
  for (auto& o : out) h.update(o.data(), o.size() * sizeof(double));
  // A stream over the first two symbols, bar by bar.
  TaStream* s = nullptr;
  // When no stream can be created, the entry's digest covers the batch part alone.
  if (ta_stream_create(&e, 2, 100, nullptr, 0, &s) != 0) return;
  std::vector<double> row(static_cast<size_t>(2 * e.noutputs));
  for (int64_t b = 0; b < p.nbar; ++b) {
    // Panel columns hold one symbol after another, so bar b of the second symbol sits nbar further
    // on: with 300 bars, bar 5 is read at 5 and 305. The panel therefore needs at least two
    // symbols.
    int64_t idx[2] = {b, p.nbar + b};
    int64_t cols[10][2];
    double reals[3][2];
    // The order here must match the cols assignments below; swapping two entries in one place only
    // would feed the wrong column without any error.
    const std::vector<int64_t>* ticks[10] = {&p.open, &p.high, &p.low, &p.close, &p.volume,
                                             &p.x1,   &p.bid,  &p.ask, &p.bid_size, &p.ask_size};
    const std::vector<double>* dbl[3] = {&p.real0, &p.real1, &p.periods};
    for (int j = 0; j < 10; ++j) {
      for (int i = 0; i < 2; ++i) cols[j][i] = (*ticks[j])[static_cast<size_t>(idx[i])];
    }
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 2; ++i) reals[j][i] = (*dbl[j])[static_cast<size_t>(idx[i])];
    }
    TaInputColumns r{};
    r.open = cols[0];
    r.high = cols[1];
    r.low = cols[2];
    r.close = cols[3];
    r.volume = cols[4];
    r.x1 = cols[5];
    r.bid = cols[6];
    r.ask = cols[7];
    r.bid_size = cols[8];
    r.ask_size = cols[9];
    r.real0 = reals[0];
    r.real1 = reals[1];
    r.periods = reals[2];
    // Session is indexed by bar alone, so both symbols share one value.
    r.session = &p.session[static_cast<size_t>(b)];
    rc = ta_stream_update(s, &r, row.data());
    h.update(&rc, sizeof rc);
    h.update(row.data(), row.size() * sizeof(double));
  }
  ta_stream_free(s);
}

void kernels(tn::Sha256& h) {
  std::vector<double> xs = {0.0, -0.0, 0.5, -0.75, 1.0, -1.0, 2.5, 10.0, 100.5, 709.5, -745.0, 1e-300, 1e300, 1e22,
                            0x1p-1074, 3.141592653589793, 1.5707963267948966, 0.9999999999999999};
  testing::SplitMix r(99);
  // Odd passes reinterpret 64 random bits as a double, which can give NaN, infinities and
  // subnormals; even passes use a moderate value scaled by 40 around zero.
  for (int i = 0; i < 2000; ++i) {
    uint64_t b = r.next();
    double x;
    std::memcpy(&x, &b, sizeof x);
    xs.push_back(i % 2 ? x : (r.unit() - 0.5) * 40);
  }
  double (*const fs[])(double) = {cr_acos, cr_asin, cr_atan, cr_cos, cr_sin,   cr_tan,   cr_cosh,
                                  cr_sinh, cr_tanh, cr_exp, cr_ln,  cr_log10, cr_todeg, cr_torad};
  for (auto f : fs) {
    for (double x : xs) {
      double y = f(x);
      // NaN sign and payload bits may differ between builds, so every NaN is replaced by one fixed
      // pattern before its bytes are hashed. Signed zeros are left distinct.
      if (y != y) y = __builtin_nan("");
      h.update(&y, sizeof y);
    }
  }
}

void exact(tn::Sha256& h) {
  testing::SplitMix r(7);
  for (int i = 0; i < 3000; ++i) {
    i128 n = (static_cast<i128>(static_cast<int64_t>(r.next())) << (r.next() % 64)) + static_cast<int64_t>(r.next());
    // Widening to 128 bits comes before the increment, so the largest int64_t does not overflow
    // when 1 is added.
    i128 d = static_cast<i128>(static_cast<int64_t>(r.next() >> (r.next() % 63))) + 1;
    double q = exact_ratio_to_double(n, d);
    // Both operands are made non-negative because a real square root needs a ratio that is not
    // negative.
    double s = exact_sqrt_ratio(n < 0 ? -n : n, d < 0 ? -d : d);
    // The shifts keep the operands below 2^62 and 2^44, so after adding 1 both are positive and
    // fit int64_t, as a logarithm of their ratio requires.
    DoubleDouble l = exact_log_ratio(static_cast<int64_t>(r.next() >> 2) + 1, static_cast<int64_t>(r.next() >> 20) + 1);
    h.update(&q, sizeof q);
    h.update(&s, sizeof s);
    h.update(&l, sizeof l);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool list = argc > 1 && std::strcmp(argv[1], "--list") == 0;
  // Static storage keeps the table alive for as long as the registered pointer may be used. It is
  // installed before any entry runs.
  static const TaRouteTargets none{};
  testing::set_route_targets(&none);
  testing::TaPanel panel = testing::make_panel(3, 300, 2026);
  tn::Sha256 all;
  for (const TaCatalogue* c : {ta_catalogue_neon(), ta_catalogue_scalar()}) {
    for (int32_t i = 0; i < c->count; ++i) {
      const TaFunctionDef& e = c->entries[i];
      // Placeholders add nothing to the digest, so filling one in changes the final value.
      if (e.placeholder) continue;
      tn::Sha256 one;
      entry_outputs(c, e, panel, one);
      std::string d = one.final_hex();
      if (list) std::printf("%s %s %s\n", c->path, e.name, d.c_str());
      // The total is built from the hex digests, not the raw outputs, so it can be recomputed from
      // the --list lines taken in order.
      all.update(d.data(), d.size());
    }
  }
  tn::Sha256 k;
  kernels(k);
  std::string kd = k.final_hex();
  tn::Sha256 x;
  exact(x);
  std::string xd = x.final_hex();
  if (list) std::printf("kernels %s\nexact %s\n", kd.c_str(), xd.c_str());
  all.update(kd.data(), kd.size());
  all.update(xd.data(), xd.size());
  std::printf("%s\n", all.final_hex().c_str());
  return 0;
}
