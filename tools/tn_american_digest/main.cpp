// tn_american_digest: runs the American lattice code and the early-exercise exports on a fixed input set
// (4,096 options from a fixed seed plus edge rows) and prints one SHA-256 over all output bytes. Every
// build (default, sanitizers, baseline, and the -O0 plain x86-64 probe) must print the same digest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iv_kernel_one.h"
#include "kernel_table.h"
#include "lattice/kernels.h"
#include "lattice/pass.h"
#include "records.h"
#include "sha256.h"
#include "tarnwick.h"

namespace {

// A small deterministic generator: the same numbers on every machine and build.
struct Lcg {
  uint64_t s = 0x2545f4914f6cdd1dULL;
  // The state wraps modulo 2^64, which is defined for unsigned integers. The top 53 bits are
  // scaled by 2^-53, so the conversion is exact and the result lies in [0, 1).
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
  // Maps a draw linearly, so a draw of 0.5 in the range 70 to 130 gives 100.
  double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// Parallel columns, one row per option. add leaves target alone: main fills it from the first
// lattice run, and until then the columns have no targets for a volatility run.
struct Inputs {
  std::vector<double> S, K, T, r, q, sigma, target;
  std::vector<int32_t> call;
  void add(bool c, double s, double k, double t, double rr, double qq, double v) {
    S.push_back(s);
    K.push_back(k);
    T.push_back(t);
    r.push_back(rr);
    q.push_back(qq);
    sigma.push_back(v);
    call.push_back(c ? 1 : 0);
  }
  int64_t n() const { return static_cast<int64_t>(S.size()); }
};

// Returns 4,108 rows: the generated ones at 0 to 4095 and twelve edge rows at 4096 to 4107. main
// tests for i >= 4096 and the American exports' part for the last twelve rows, so adding or moving
// edge rows affects both.
Inputs make_inputs() {
  Inputs in;
  Lcg g;
  for (int i = 0; i < 4096; ++i)
    in.add(g.next() < 0.5, 100.0, g.in(70, 130), g.in(0.05, 3), g.in(0, 0.08), g.in(0, 0.05), g.in(0.1, 0.8));
  // Edge rows: the anchors, an option exercised at once, invalid and hostile inputs.
  in.add(false, 36, 40, 1, .06, 0, .2);
  in.add(true, 100, 100, 1, .03, .07, .25);
  in.add(false, 100, 110, 3, .08, 0, .15);
  in.add(false, 80, 100, 1, .05, 0, .2);
  in.add(true, 100, 100, 1, 0, .1, .1);
  in.add(false, 100, 100, 1, .05, 0, 1e-12);
  // Squaring 1e-300 underflows to zero in a double, while the square of the 1e-12 above is still a
  // normal number, so the two rows reach different arithmetic.
  in.add(false, 100, 100, 1, .05, 0, 1e-300);
  in.add(false, 100, 100, 1, .05, 0, -0.2);
  in.add(true, __builtin_nan(""), 100, 1, .05, 0, .2);
  in.add(true, 100, 100, 0, .05, 0, .2);
  in.add(true, 100, 100, 1, __builtin_nan(""), 0, .2);
  in.add(false, 100, 100, 1, -0.02, -0.04, .3);  // a negative-rate put
  return in;
}

// Points at a local of main, which sets it before the first absorb. absorb does not test it for
// null.
tn::Sha256* g_sha = nullptr;
tn::Sha256* g_section = nullptr;  // with --sections: a digest per part as well
void absorb(const void* p, size_t bytes) {
  g_sha->update(p, bytes);
  if (g_section != nullptr) g_section->update(p, bytes);
}
// Does nothing without --sections. The names and the part digests go to standard output and do not
// enter the overall digest.
void section(const char* name) {
  if (g_section != nullptr) std::printf("  %-28s %s\n", name, g_section->final_hex().c_str());
}
void absorb(const std::vector<double>& v) {
  absorb(v.data(), v.size() * sizeof(double));
}

// Expects true for success, so callers of the exports compare the return code with 0 first.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tn_american_digest: %s failed: %s\n", what, tn_last_error());
    std::exit(1);
  }
}

// Builds the argument record for a lattice batch. With iv set, the targets are the input and main
// receives volatilities; otherwise sigma is the input and main receives prices. The unused
// pointers are null. The record borrows the vectors, so they must outlive it and must not be
// resized while it is in use.
tn::AmArgs record(Inputs& in, int64_t n, bool iv, std::vector<double>& main, std::vector<double>& greeks,
                  int32_t steps, int32_t richardson, int32_t smoothing, int32_t order) {
  // Clearing first keeps the results of an earlier run out of the digest. It also has to precede
  // the data() calls below, because assign may move the storage.
  main.assign(n, 0.0);
  greeks.assign(3 * n, 0.0);
  return tn::AmArgs{in.S.data(),
                    in.K.data(),
                    in.T.data(),
                    in.r.data(),
                    in.q.data(),
                    iv ? in.target.data() : nullptr,
                    iv ? nullptr : in.sigma.data(),
                    in.call.data(),
                    iv ? main.data() : nullptr,
                    greeks.data(),
                    iv ? nullptr : main.data(),
                    n,
                    steps,
                    richardson,
                    smoothing,
                    order,
                    0,
                    nullptr};
}

}  // namespace

#if defined(TN_DIGEST_ALO)
// The American exports (tools/tn_american_digest/alo_part.cpp).
namespace digest_alo {
// Declared by hand rather than through a header, so a change to the parameters must be made here
// and at the definition alike.
void run(const std::vector<double>& S, const std::vector<double>& K, const std::vector<double>& T,
         const std::vector<double>& r, const std::vector<double>& q, const std::vector<double>& sigma,
         const std::vector<int32_t>& call, void (*absorb)(const void*, size_t), void (*section)(const char*));
}
#endif

int main(int argc, char** argv) {
  tn::Sha256 sha, part;
  g_sha = &sha;
  // --lattice: the lattice and early-exercise parts only (what every build of the sources can run).
  bool lattice_only = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--sections") == 0) g_section = &part;
    if (std::strcmp(argv[a], "--lattice") == 0) lattice_only = true;
  }
  Inputs in = make_inputs();
  const int64_t n = in.n();
  std::vector<double> out, greeks;

  // Slot 2 on both rows, with and without Richardson and smoothing.
  for (const tn::KernelTable* table : {&tn::kRowNeon2x2, &tn::kRowScalar}) {
    for (int setting = 0; setting < 3; ++setting) {
      // Setting 0 is smoothing alone, 1 is smoothing with Richardson, and 2 is neither.
      const int32_t rich = setting == 1, smooth = setting != 2;
      tn::AmArgs a = record(in, n, false, out, greeks, 64, rich, smooth, 2);
      check(tn::lattice::lattice_batch(table, false, a, 0), "slot 2");
      absorb(out);
      absorb(greeks);
      section(table == &tn::kRowNeon2x2 ? "slot 2 neon2x2" : "slot 2 scalar");
      // Copied at once, because the next call of record clears out. These smoothed prices without
      // Richardson are needed by the subset below and by the later records built with iv set.
      if (table == &tn::kRowNeon2x2 && setting == 0) in.target = out;  // targets of the IV runs
    }
  }
  // Slot 1, orders 2, 3 and 4, on both rows over the first 640 options and the edge rows.
  Inputs sub;
  // Keeps 640 generated rows and the twelve edge rows, 652 in all.
  for (int64_t i = 0; i < n; ++i)
    if (i < 640 || i >= 4096) {
      sub.add(in.call[i] != 0, in.S[i], in.K[i], in.T[i], in.r[i], in.q[i], in.sigma[i]);
      // The raise follows the row number in the full set, not in sub. Row 4096 leaves a remainder
      // of 1 and keeps its target, while row 4098 is raised by 1 %.
      sub.target.push_back(in.target[i] * (i % 3 == 0 ? 1.01 : 1.0));
    }
  for (const tn::KernelTable* table : {&tn::kRowNeon2x2, &tn::kRowScalar}) {
    for (int32_t order : {2, 3, 4}) {
      // Richardson is switched on for order 3 alone, so the three orders do not differ in the
      // order only.
      tn::AmArgs a = record(sub, sub.n(), true, out, greeks, 64, order == 3, 1, order);
      check(tn::lattice::lattice_batch(table, true, a, 0), "slot 1");
      absorb(out);
      absorb(greeks);
      section(table == &tn::kRowNeon2x2 ? "slot 1 neon2x2" : "slot 1 scalar");
    }
  }
  // The pass at width 4, one lane and four lanes, with delta and gamma.
  {
    const int32_t steps = 100;
    const size_t E = 2 * static_cast<size_t>(tn::lattice::tree_max_band(steps)) + 3;
    auto aligned = [](size_t bytes) {
      // Rounds the size up to a multiple of the 64-byte alignment, as aligned_alloc expects: 100
      // bytes become 128.
      return static_cast<double*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
    };
    // Both buffers are sized for four lanes of 8-byte doubles, and the one-lane calls below reuse
    // them.
    double* rows = aligned(2 * E * 4 * 4 * 8);
    double* payoff = aligned(E * 4 * 8);
    // Takes the first 256 options in 64 groups of four.
    for (int64_t i = 0; i + 4 <= 256; i += 4) {
      tn::lattice::PassIn<4> p4;
      for (int l = 0; l < 4; ++l) {
        const int64_t j = i + l;
        p4.S[l] = in.S[j], p4.K[l] = in.K[j], p4.T[l] = in.T[j], p4.r[l] = in.r[j], p4.q[l] = in.q[j];
        // The four-lane pass gets a grid volatility 10 % above the option's own, while the
        // one-lane pass below uses the same value for both.
        p4.sigma[l] = in.sigma[j], p4.sigma_grid[l] = in.sigma[j] * 1.1,
        p4.theta[l] = in.call[j] ? 1.0 : -1.0;
      }
      // The three flags repeat every 16 options. For i = 0, 4, 8 and 12 they are false/true/true,
      // true/true/true, false/false/true and true/false/false.
      const auto o4 = tn::lattice::lattice_eval<4, 4>(p4, steps, (i / 4) % 2 == 1, (i / 8) % 2 == 0,
                                                      i % 16 != 12, rows, payoff);
      absorb(&o4, sizeof o4);
      // Only the first option of the group runs in one lane, with fixed flags. Its result is not
      // compared with the four-lane one; both simply enter the digest.
      const tn::lattice::PassIn<1> p1{in.S[i], in.K[i],     in.T[i],     in.r[i],
                                      in.q[i], in.sigma[i], in.sigma[i], in.call[i] ? 1.0 : -1.0};
      const auto o1 = tn::lattice::lattice_eval<1, 4>(p1, steps, false, true, true, rows, payoff);
      absorb(&o1, sizeof o1);
    }
    section("lattice_eval width 4");
    // The starting volatility and the single-option European kernel.
    tn::AmArgs a = record(in, n, true, out, greeks, 500, 0, 1, 2);
    std::vector<double> starts, ones;
    for (int64_t i = 0; i < n; ++i) {
      // Keeps 512 generated rows and the twelve edge rows. The European kernel further down runs
      // on the full set.
      if (i < 4096 && i % 8 != 0) continue;
      starts.push_back(tn::lattice::tree_iv_start_sigma(a, i, rows, payoff));
    }
    for (int64_t i = 0; i < n; ++i)
      ones.push_back(
          tn::iv_kernel_one(in.call[i], in.target[i], in.S[i], in.K[i], in.T[i], in.r[i], in.q[i]));
    absorb(starts);
    section("tree_iv_start_sigma");
    absorb(ones);
    section("iv_kernel_one");
    std::free(rows);
    std::free(payoff);
  }
  // The early-exercise exports on 96 options with dividend schedules.
  {
    const int64_t m = 96;
    std::vector<double> h(m), ovn(m), dt, da, value(m), delta(m), sig(m), o5(5 * m);
    // Option i owns the dividends from off[i] up to off[i + 1]. The counts cycle through 0, 1 and
    // 2, so the offsets begin 0, 0, 1, 3, 3, 4, 6, and an option without dividends repeats the
    // previous offset.
    std::vector<int64_t> off = {0};
    std::vector<int32_t> should(m);
    // A fresh generator starts from the same seed as the one in make_inputs, so it replays that
    // sequence from its beginning.
    Lcg g;
    for (int64_t i = 0; i < m; ++i) {
      h[i] = i % 4 == 0 ? 0.0 : g.in(0, 0.02);
      ovn[i] = i % 5 == 0 ? 0.0 : g.in(0, 0.01);
      for (int k = 0; k < static_cast<int>(i % 3); ++k) {
        // Dates reach up to 1.1 times the option's expiry, so some can fall after it. An option's
        // two dates are independent draws and can come in either order.
        dt.push_back(g.in(0, in.T[i] * 1.1));
        da.push_back(g.in(0, 3));
      }
      off.push_back(static_cast<int64_t>(dt.size()));
    }
    check(tn_exercise_decision(m, in.S.data(), in.K.data(), in.sigma.data(), in.r.data(), in.T.data(),
                               in.call.data(), h.data(), ovn.data(), off.data(), dt.data(), da.data(), 60,
                               o5.data(), should.data()) == 0,
          "tn_exercise_decision");
    check(tn_exercise_value(m, in.S.data(), in.K.data(), in.sigma.data(), in.r.data(), in.T.data(),
                            in.call.data(), off.data(), dt.data(), da.data(), 80, value.data(),
                            delta.data()) == 0,
          "tn_exercise_value");
    // The values just computed are the targets here, so this call has to follow tn_exercise_value.
    check(tn_exercise_iv(m, value.data(), in.S.data(), in.K.data(), in.r.data(), in.T.data(), in.call.data(),
                         off.data(), dt.data(), da.data(), 40, 24, sig.data()) == 0,
          "tn_exercise_iv");
    absorb(o5);
    absorb(should.data(), should.size() * sizeof(int32_t));
    absorb(value);
    absorb(delta);
    absorb(sig);
    section("exercise exports");
  }
#if defined(TN_DIGEST_ALO)
  if (!lattice_only) {
    // Lambdas without captures convert to the plain function pointers that run takes. The targets
    // are not passed, since run prices its own.
    digest_alo::run(in.S, in.K, in.T, in.r, in.q, in.sigma, in.call, [](const void* p, size_t b) { absorb(p, b); },
                    [](const char* name) { section(name); });
  }
#else
  (void)lattice_only;
#endif
  // Printed last, after the parts that feed it. In a build with the American exports, --lattice
  // leaves their bytes out, so its digest is comparable only with other lattice-only runs.
  std::printf("%s\n", sha.final_hex().c_str());
  return 0;
}
