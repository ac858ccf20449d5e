// The American implied-volatility core: a European first guess per option, the ALO implied-volatility
// kernel by group, the lattice kernel, repricing of the answers that need it, a batched bracketing and
// Brent root search as the fallback, and the flatness test.
#include <algorithm>
#include <cmath>
#include <limits>

#include "counters.h"
#include "drivers.h"
#include "iv_core_internal.h"
#include "iv_kernel_one.h"
#include "nan.h"
#include "thread_pool.h"

namespace tn::american {
namespace {

// Recovers σ from American prices in passes that narrow the set of unsettled options. A European
// guess sorts the options between the ALO kernels and the lattice; answers whose method or group
// leaves doubt are repriced, and those that miss the target price go with the unsolved ones to a
// root search. A last test withdraws volatilities the price does not determine. The passes share
// arrays indexed by option, group and status among them, so their order matters. The pricer is
// supplied by the caller and takes whole lists, so the search advances its options together.
bool finite(double x) {
  return x - x == 0.0;
}

// The first-pass rejection: 5 invalid, 2 at or above the bound, 1 no time value, else 0.
int32_t reject_code(const IvCoreInputs& in, int64_t i) {
  const double p = in.price[i], S = in.S[i], K = in.K[i], T = in.T[i];
  if (!finite(p) || !finite(S) || !finite(K) || !finite(T) || !finite(in.r[i]) || !finite(in.q[i]))
    return kIvInvalid;
  if (T <= 0.0 || K <= 0.0 || S <= 0.0) return kIvInvalid;
  const bool call = in.is_call[i] != 0;
  // The bound is the spot for a call and the strike for a put. Reaching it exactly is already a
  // rejection.
  if (p >= (call ? S : K)) return kIvAboveRange;
  const double intrinsic = call ? S - K : K - S;
  // For a call with S = 100 and K = 90 the intrinsic value is 10 and the margin 4e-10, so
  // 10.0000000003 counts as no time value. A price below intrinsic gives a negative difference and
  // ends here too.
  if (p - std::max(intrinsic, 0.0) <= 4e-12 * std::max(std::fabs(S), std::fabs(K))) return kIvNoTimeValue;
  return kIvSolved;
}

// Largest price error accepted as a hit, scaled by the larger of spot and strike: S = 100 and K =
// 120 give 4.8e-10.
double tol_of(const IvCoreInputs& in, int64_t i) {
  return 4e-12 * std::max(std::fabs(in.S[i]), std::fabs(in.K[i]));
}

// Slot 3 over every non-empty group list (sorted by T, q, r, σE, index).
void alo_iv_groups(const KernelTable* table, std::vector<int64_t> (&lists)[7], const IvCoreInputs& in,
                   const double* sigma_e, double* sigma, double* greeks3, double* greeks9, int32_t* flags,
                   const AmericanOptions& opt) {
  // The argument blocks hold bare pointers into these sorted copies, so the copies must live until
  // alo_batches returns. The array has a fixed seven entries, so a list stays put while later
  // groups are added.
  std::vector<int64_t> sorted[7];
  std::vector<AloArgs> args;
  std::vector<int64_t> counts;
  for (int32_t g = 0; g < 7; ++g) {
    if (lists[g].empty()) continue;
    std::vector<int64_t>& list = sorted[g];
    list = lists[g];
    alo_sort_group(list, in.T, in.q, in.r, sigma_e);
    AloArgs a{};
    a.S = in.S;
    a.K = in.K;
    a.T = in.T;
    a.r = in.r;
    a.q = in.q;
    a.sigma = nullptr;
    a.target = in.price;
    // The European guess serves both as the kernel's starting volatility and as the sort key
    // above.
    a.start = sigma_e;
    a.is_call = in.is_call;
    a.index = list.data();
    a.out = sigma;
    a.greeks3 = greeks3;
    a.greeks9 = greeks9;
    a.n = in.n;
    a.group = g;
    a.max_evals = opt.alo_budget;
    a.alo_start = opt.alo_start;
    a.flags = flags;
    args.push_back(a);
    counts.push_back(static_cast<int64_t>(list.size()));
  }
  alo_batches(table->alo_iv, args, counts, opt.threads);  // every group in one region
}

// Search state of one option. The error f is model price minus target. The fields a, b, c with
// their errors are Brent's points, b being the current best, and d and e are its last two step
// lengths; x is the volatility to price in the next sweep.
struct Fallback {
  double a, b, c, fa, fb, fc, d, e;
  int32_t
      phase;  // 0 first probe, 1 second probe, 2 low probe, 3 high probe, 4 Brent, 5 done, 6 flatness probe
  // lo is the largest volatility known to price too low and hi the smallest known to price too
  // high; NaN means not found yet.
  double lo, f_lo, hi, f_hi, s0, x;
  int32_t brent_steps;
};

}  // namespace

IvCoreStats& iv_core_stats() noexcept {
  static IvCoreStats stats;
  return stats;
}

// Runs one small state machine per option. Each sweep collects the next trial volatility of every
// open option, prices them in one batch and moves each machine on by one evaluation. On a false
// return from the pricer the search stops at once, with sigma and status only partly updated.
bool iv_fallback_search(const IvCoreInputs& in, const std::vector<int64_t>& list, double* sigma,
                        int32_t* status, std::vector<int64_t>& solved, IvPricer pricer,
                        FallbackTrace* trace) {
  const double nan = quiet_nan();
  const int64_t m = static_cast<int64_t>(list.size());
  std::vector<Fallback> st(m);
  for (int64_t j = 0; j < m; ++j) {
    Fallback& f = st[j];
    f = Fallback{nan, nan, nan, nan, nan, nan, nan, nan, 0, nan, nan, nan, nan, nan, nan, 0};
    const double s = sigma[list[j]];
    // The limits are about 0.001/0.999 and 5/1.001, which keeps the probes at 0.999·s and 1.001·s
    // within roughly 0.001 to 5. A NaN from an unsolved option fails the comparison and starts at
    // the low probe.
    if (0.001001 < s && s < 4.9950049950049955) {
      f.phase = 0;
      f.s0 = s;
      f.x = 0.999 * s;
    } else {
      f.phase = 2;
      f.x = 0.001;
    }
  }
  // Both arrays cover all n options because the pricer indexes by option and not by list position;
  // 0.25 is just a filler for the unlisted ones.
  std::vector<double> trial(in.n, 0.25), P(in.n, nan);
  std::vector<int64_t> active, slot;
  int32_t sweeps_done = 0;
  // Ends the search of list position j. Phase 5 keeps it out of later sweeps, and only code 0
  // enters it in solved.
  auto done = [&](int64_t j, double s, int32_t code) {
    const int64_t i = list[j];
    if constexpr (alo::kAloCounters) iv_core_stats().sweep_hist[std::min(sweeps_done, 200)] += 1;
    sigma[i] = s;
    status[i] = code;
    st[j].phase = 5;
    if (code == kIvSolved) solved.push_back(i);
  };
  // Brent's common part: the next point, or the end of the search.
  auto brent_common = [&](int64_t j) {
    Fallback& f = st[j];
    // Keeps the point with the smaller error in b. The old b becomes both a and c, so the values
    // are copied first and the next interpolation is a secant step.
    if (std::fabs(f.fc) < std::fabs(f.fb)) {
      const double a = f.b, b = f.c, c = f.b, fa = f.fb, fb = f.fc, fc = f.fb;
      f.a = a, f.b = b, f.c = c, f.fa = fa, f.fb = fb, f.fc = fc;
    }
    // Twice the double epsilon relative to b, so the bracket may shrink to rounding level before
    // the search gives up on it.
    const double tol1 = 4.440892098500626e-16 * std::fabs(f.b);
    const double mid = (f.c - f.b) / 2;
    if (std::fabs(mid) <= tol1 || f.brent_steps >= 150) {
      const int64_t i = list[j];
      // The bracket has closed without a direct hit, so a wider margin applies: for S = K = 100 it
      // is 1e-8 instead of 4e-10. Beyond that the option is reported as not converged.
      if (std::fabs(f.fb) <= 25.0 * tol_of(in, i)) {
        if (trace != nullptr) trace->interval_exit.push_back(i);
        done(j, f.b, kIvSolved);
      } else {
        done(j, nan, kIvNotConverged);
      }
      return;
    }
    f.brent_steps += 1;
    if (std::fabs(f.e) >= tol1 && std::fabs(f.fa) > std::fabs(f.fb)) {
      const double s = f.fb / f.fa;
      double p, q;
      // With a equal to c there are only two distinct points and a secant step is used; with
      // three, inverse quadratic interpolation.
      if (f.a == f.c) {
        p = 2 * mid * s;
        q = 1 - s;
      } else {
        const double u = f.fa / f.fc, v = f.fb / f.fc;
        p = s * (2 * mid * u * (u - v) - (f.b - f.a) * (v - 1));
        q = (u - 1) * (v - 1) * (s - 1);
      }
      // The sign moves into q so that p is a magnitude. A step pointing away from c then makes
      // 3·mid·q negative and fails the next test.
      if (p > 0) q = -q;
      p = std::fabs(p);
      // The step must stay within about three quarters of the bracket and below half of e. With b
      // = 0.2 and c = 0.4, mid is 0.1 and the step must be under 0.15; otherwise the bracket is
      // halved.
      if (2 * p < std::min(3 * mid * q - std::fabs(tol1 * q), std::fabs(f.e * q))) {
        f.e = f.d;
        f.d = p / q;
      } else {
        f.d = f.e = mid;
      }
    } else {
      f.d = f.e = mid;
    }
    f.a = f.b;
    f.fa = f.fb;
    // Moves by at least tol1 towards c, so that a tiny step still makes progress.
    f.x = std::fabs(f.d) > tol1 ? f.b + f.d : (mid > 0 ? f.b + tol1 : f.b - tol1);
  };
  // Needs both ends of the bracket, with errors of opposite sign. It chooses the first Brent point
  // itself, so the next sweep has an x to price.
  auto start_brent = [&](int64_t j) {
    Fallback& f = st[j];
    f.phase = 4;
    f.a = f.c = f.lo;
    f.fa = f.fc = f.f_lo;
    f.b = f.hi;
    f.fb = f.f_hi;
    f.d = f.e = f.hi - f.lo;
    brent_common(j);
  };
  // The opening probes and the 150 Brent steps fit within 200 sweeps.
  for (int sweep = 0; sweep < 200; ++sweep) {
    active.clear();
    slot.clear();
    for (int64_t j = 0; j < m; ++j) {
      // active and slot are filled in parallel: one gives the pricer option indices, the other
      // leads back to the search states.
      if (st[j].phase == 5) continue;
      active.push_back(list[j]);
      slot.push_back(j);
      trial[list[j]] = st[j].x;
    }
    if (active.empty()) break;
    if (trace != nullptr)
      for (int64_t k = 0; k < static_cast<int64_t>(active.size()); ++k)
        trace->trials.push_back({active[k], trial[active[k]]});
    if (!pricer(active, trial.data(), P.data())) return false;
    if (trace != nullptr) trace->sweeps += 1;
    ++sweeps_done;
    for (int64_t j : slot) {
      Fallback& fs = st[j];
      const int64_t i = list[j];
      const double x = fs.x;
      const double f = P[i] - in.price[i];
      if (f != f) {
        // A low probe the pricer cannot evaluate says nothing either way; the high probe can still show a
        // price above the attainable range.
        if (fs.phase == 2 && fs.hi != fs.hi) {
          fs.phase = 3;
          fs.x = 5.0;
        } else {
          // A NaN price in another phase, or with a high end already known, ends the search
          // unsolved.
          done(j, nan, kIvNotConverged);
        }
        continue;
      }
      // Tested before the bracket is updated, so past this point f is clearly positive or
      // negative.
      if (std::fabs(f) <= tol_of(in, i)) {
        if (trace != nullptr) trace->value_exit.push_back(i);
        done(j, x, kIvSolved);
        continue;
      }
      // Starting from 0.2, a first probe at 0.1998 that prices too low and a second at 0.2002 that
      // prices too high give the bracket 0.1998 to 0.2002.
      if (f < 0 && (fs.lo != fs.lo || fs.lo < x)) {
        fs.lo = x;
        fs.f_lo = f;
      }
      if (f > 0 && (fs.hi != fs.hi || fs.hi > x)) {
        fs.hi = x;
        fs.f_hi = f;
      }
      switch (fs.phase) {
        case 6: {
          const double scale = std::max(std::fabs(in.S[i]), std::fabs(in.K[i]));
          // f_lo holds the error at 0.001, so the target cancels and the difference is the price
          // change up to 0.001002. For S = K = 100 a change within 2e-8 is flat; otherwise the
          // target lies below the reachable prices.
          done(j, nan, std::fabs(f - fs.f_lo) <= 2e-10 * scale ? kIvFlat : kIvBelowRange);
          break;
        }
        case 0:
          fs.phase = 1;
          fs.x = 1.001 * fs.s0;
          break;
        case 1:
          // A sign change between the two probes is enough for Brent; otherwise the search widens,
          // low end first.
          if (fs.lo == fs.lo && fs.hi == fs.hi) {
            start_brent(j);
          } else {
            fs.phase = 2;
            fs.x = 0.001;
          }
          break;
        case 2:
          // Even the lowest volatility prices too high. f_lo is borrowed to carry this error to
          // the flatness probe.
          if (f > 0) {
            fs.f_lo = f;
            fs.phase = 6;
            // No high end means the earlier probes, if there were any, priced too low, so 5.0 is
            // tried. If they priced too high, the bracket runs from 0.001 to the smaller probe.
            fs.x = 0.001002;
          } else if (fs.hi != fs.hi) {
            fs.phase = 3;
            fs.x = 5.0;
          } else {
            start_brent(j);
          }
          break;
        case 3:
          if (f < 0) {
            done(j, nan, kIvAboveRange);
          } else if (fs.lo != fs.lo) {
            done(j, nan, kIvNotConverged);  // no evaluable σ below the price to bracket with
          } else {
            start_brent(j);
          }
          break;
        default: {  // 4: a Brent step with this evaluation
          fs.b = x;
          fs.fb = f;
          // If the new error has the same sign as the one at c, the root lies between the new
          // point and the previous one, so c moves to a to restore the bracket.
          if ((fs.fb > 0 && fs.fc > 0) || (fs.fb <= 0 && fs.fc <= 0)) {
            fs.c = fs.a;
            fs.fc = fs.fa;
            fs.d = fs.e = fs.b - fs.a;
          }
          brent_common(j);
          break;
        }
      }
    }
  }
  for (int64_t j = 0; j < m; ++j)
    if (st[j].phase != 5) done(j, nan, kIvNotConverged);
  // Options finish in whatever sweep settles them, while the binary searches on solved need
  // ascending order.
  std::sort(solved.begin(), solved.end());
  return true;
}

bool DefaultPricer::operator()(const std::vector<int64_t>& list, const double* sigma,
                               double* price) const noexcept {
  // The pricer interface is noexcept, so exhausted memory has to become a false return, which the
  // core passes on as its own failure.
  try {
    return price_american_run(table, &list, in->n, in->S, in->K, in->T, in->r, in->q, sigma, in->is_call,
                              price, nullptr, opt->method, opt->accuracy, opt->tmpl, opt->threads);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool american_iv_core(const KernelTable* table, std::vector<int64_t>& solved, const IvCoreInputs& in,
                      double* sigma, double* greeks3, double* greeks9, int32_t* status_out,
                      const AmericanOptions& opt, IvPricer pricer) {
  const int64_t n = in.n;
  const double nan = quiet_nan();
  std::vector<double> sigma_e(n);
  // group holds −1 for the lattice, −2 for a rejected input and 0..6 for the ALO group that last
  // ran the option.
  std::vector<int8_t> marker(n), group(n, -1);
  std::vector<int32_t> flags(n, 0), status(n, 0);

  // 1. European pass: a first volatility per option and its marker (0 lattice, 1 ALO, 2 ALO hard case).
  constexpr int64_t kBlock = 256;
  // The block count rounds up: 600 options make three blocks, the last covering 512 to 599. Blocks
  // write disjoint entries, so they need no locking.
  parallel_for(thread_pool(), (n + kBlock - 1) / kBlock, opt.threads, [&](int64_t b) noexcept {
    for (int64_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
      sigma_e[i] = iv_kernel_one(in.is_call[i], in.price[i], in.S[i], in.K[i], in.T[i], in.r[i], in.q[i]);
      if (opt.method == 1 || lattice_regime(in.is_call[i], in.r[i], in.q[i])) {
        marker[i] = 0;
      } else {
        marker[i] = alo_hard_case(sigma_e[i], in.r[i], in.q[i], in.T[i]) ? 2 : 1;
      }
    }
  });

  // 2. First pass: reject, and sort the rest into the lattice list and the ALO groups.
  std::vector<int64_t> lists[7], lattice;
  const int32_t hard_group = opt.accuracy == 1 ? 4 : opt.accuracy == 2 ? 5 : 3;
  for (int64_t i = 0; i < n; ++i) {
    if (reject_code(in, i) != kIvSolved) {
      sigma[i] = nan;
      group[i] = -2;
    } else if (marker[i] == 0) {
      lattice.push_back(i);
    } else {
      // The volatility is not known yet, so 0.5 stands in for the first grouping; a hard case
      // overrides the result. Step 4 regroups with the solved value.
      int32_t g = alo_group_classify(in.is_call[i], opt.accuracy, 0.5, in.r[i], in.q[i], in.T[i]);
      if (marker[i] == 2) g = hard_group;
      group[i] = static_cast<int8_t>(g);
      lists[g].push_back(i);
    }
  }

  // 3. ALO pass, then 4. once more for the options whose group changes with the solved σ.
  alo_iv_groups(table, lists, in, sigma_e.data(), sigma, greeks3, greeks9, flags.data(), opt);
  for (auto& l : lists) l.clear();
  for (int64_t i = 0; i < n; ++i) {
    if (group[i] < 0) continue;
    // Where the kernel found no answer, the European guess decides the group.
    const double s = sigma[i] != sigma[i] ? sigma_e[i] : sigma[i];
    const int32_t g = alo_group_classify(in.is_call[i], opt.accuracy, s, in.r[i], in.q[i], in.T[i]);
    if (g != group[i]) {
      group[i] = static_cast<int8_t>(g);
      lists[g].push_back(i);
    }
  }
  alo_iv_groups(table, lists, in, sigma_e.data(), sigma, greeks3, greeks9, flags.data(), opt);

  // 5. Lattice pass.
  AmArgs t = opt.tmpl;
  // The count is also the stride of the Greek rows, so it must be n and not the length of the
  // lattice list.
  t.count = n;
  if (!tree_subset(table, lattice, in.S, in.K, in.T, in.r, in.q, in.price, nullptr, in.is_call, sigma,
                   greeks3, 3, nullptr, t, true, opt.threads))
    return false;

  // 6. Status pass; 7. repricing of the answers that need it.
  std::vector<int64_t> fallback, verify;
  for (int64_t i = 0; i < n; ++i) {
    status[i] = reject_code(in, i);
    if (status[i] != kIvSolved) {
      sigma[i] = nan;
      continue;
    }
    if (sigma[i] != sigma[i]) {
      fallback.push_back(i);
    } else if (group[i] == -1) {
      verify.push_back(i);
    } else if (alo_group_classify(in.is_call[i], opt.accuracy, sigma[i], in.r[i], in.q[i], in.T[i]) !=
               group[i]) {
      verify.push_back(i);
    }
  }
  if constexpr (alo::kAloCounters) {
    iv_core_stats().options += n;
    iv_core_stats().verified += static_cast<int64_t>(verify.size());
  }
  if (!verify.empty()) {
    std::vector<double> P(n, nan);
    if (!pricer(verify, sigma, P.data())) return false;
    // The negated comparison also sends NaN prices to the fallback, where the failed σ serves as
    // the starting point.
    for (int64_t i : verify)
      if (!(std::fabs(P[i] - in.price[i]) <= tol_of(in, i))) fallback.push_back(i);
  }
  // Failed repricings were appended after the unsolved options, so the list is put back in index
  // order.
  std::sort(fallback.begin(), fallback.end());
  solved.clear();
  if constexpr (alo::kAloCounters) iv_core_stats().fallback += static_cast<int64_t>(fallback.size());

  // 8. Fallback root search.
  if (!fallback.empty() && !iv_fallback_search(in, fallback, sigma, status.data(), solved, pricer, nullptr))
    return false;

  // 9. Flatness: the kernel's flag for ALO answers it kept; ±0.1 % repricing for lattice and fallback
  // answers.
  for (int64_t i = 0; i < n; ++i)
    if (sigma[i] != sigma[i]) flags[i] = 0;
  // The root search replaced these answers, so a flag the kernel set for the earlier one no longer
  // applies.
  for (int64_t i : solved) flags[i] = 0;
  std::vector<int64_t> probe;
  for (int64_t i = 0; i < n; ++i) {
    if (sigma[i] != sigma[i]) continue;
    if (group[i] == -1 || std::binary_search(solved.begin(), solved.end(), i)) probe.push_back(i);
  }
  if (!probe.empty()) {
    std::vector<double> lo(n, 0.25), hi(n, 0.25), Plo(n, nan), Phi(n, nan);
    for (int64_t i : probe) {
      lo[i] = 0.999 * sigma[i];
      hi[i] = 1.001 * sigma[i];
    }
    if (!pricer(probe, lo.data(), Plo.data()) || !pricer(probe, hi.data(), Phi.data())) return false;
    for (int64_t i : probe) {
      const double scale = std::max(std::fabs(in.S[i]), std::fabs(in.K[i]));
      // With S = K = 100, a price change of at most 2e-8 between 0.999·σ and 1.001·σ marks the
      // answer flat. A NaN difference compares false and leaves the answer standing.
      flags[i] = std::fabs(Phi[i] - Plo[i]) <= 2e-10 * scale ? 1 : 0;
    }
  }
  // Withdrawn options stay in solved, so a caller that uses the list must still test σ for NaN.
  for (int64_t i = 0; i < n; ++i) {
    if (flags[i] != 0) {
      sigma[i] = nan;
      status[i] = kIvFlat;
    }
  }
  // Codes are gathered internally and copied out only when the passes have succeeded; on an
  // earlier false return the caller's array is left unwritten.
  if (status_out != nullptr) std::copy(status.begin(), status.end(), status_out);
  return true;
}

}  // namespace tn::american
