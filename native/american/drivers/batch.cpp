// ALO grouping, the batch runners over the ALO and lattice kernels, and the two-boundary route.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include "alo/kernels.h"
#include "drivers.h"
#include "frame.h"
#include "lattice/kernels.h"
#include "lattice/pass.h"
#include "lattice/workspace.h"
#include "nan.h"
#include "thread_pool.h"
#include "tls_slots.h"

namespace tn::american {

// ---- options record ---------------------------------------------------------------------------------------

int32_t american_options_parse(const tn_american_opts* opts, int64_t n, const char* op,
                               AmericanOptions& out) {
  out = AmericanOptions{};
  AmArgs& t = out.tmpl;
  t.count = n;
  t.steps = 500;
  t.richardson = 0;
  t.smoothing = 1;
  t.order = 2;
  t.max_evals = 16;
  if (opts == nullptr) return TN_OK;
  if (opts->steps > 0 && (opts->steps < 16 || opts->steps > 100000))
    return set_last_error(TN_ERR_BAD_ARG, op, "steps must be 16..100000");
  if (static_cast<uint32_t>(opts->method) > 2 || static_cast<uint32_t>(opts->accuracy) > 2)
    return set_last_error(TN_ERR_BAD_ARG, op, "method 0..2, accuracy 0..2");
  t.steps = opts->steps > 0 ? opts->steps : 500;
  t.richardson = opts->richardson != 0 ? 1 : 0;
  t.smoothing = opts->smoothing != 0 ? 1 : 0;
  t.order = (opts->order >= 2 && opts->order <= 4) ? opts->order : 2;
  t.max_evals = opts->max_evals > 0 ? opts->max_evals : 16;
  out.threads = opts->threads;
  out.method = opts->method;
  out.accuracy = opts->accuracy;
  out.alo_budget = opts->max_evals > 0 ? opts->max_evals : 12;
  out.alo_start = opts->alo_start == 1 ? 1 : 0;
  out.raw_max_evals = std::max(opts->max_evals, 0);
  return TN_OK;
}

// ---- classification ---------------------------------------------------------------------------------------

bool alo_hard_case(double sigma, double r, double q, double T) noexcept {
  return sigma <= 0.2 && std::fabs(r - q) >= 0.03 && T >= 0.75;
}

int32_t alo_group_classify(int32_t is_call, int32_t accuracy, double sigma, double r, double q,
                           double T) noexcept {
  const double carry = is_call != 0 ? q - r : r - q;
  const bool hard = carry >= 4.0 * sigma * sigma || alo_hard_case(sigma, r, q, T);
  if (hard) return accuracy == 1 ? 4 : accuracy == 2 ? 5 : 3;
  if (accuracy != 1 && std::fabs(r - q) < 0.01) return 6;
  return accuracy;
}

bool lattice_regime(int32_t is_call, double r, double q) noexcept {
  // The put equivalent (a call exchanges r and q) has r′ ≤ 0 and q′ < r′.
  const double rp = is_call != 0 ? q : r, qp = is_call != 0 ? r : q;
  return rp <= 0.0 && qp < rp;
}

void alo_sort_group(std::vector<int64_t>& list, const double* T, const double* q, const double* r,
                    const double* sigma) {
  sort_by_keys<4>(list, [&](int64_t i, std::array<double, 4>& k) { k = {T[i], q[i], r[i], sigma[i]}; });
}

// ---- batch runners ----------------------------------------------------------------------------------------

void alo_batch(AloKernel kernel, const AloArgs& args, int64_t count, int32_t threads, int64_t block) {
  if (count < 1) return;
  const int64_t nblocks = (count + block - 1) / block;
  parallel_for(thread_pool(), nblocks, threads, [&](int64_t b) noexcept {
    const int64_t first = b * block;
    kernel(args, first, std::min(block, count - first));
  });
}

void alo_batches(AloKernel kernel, const std::vector<AloArgs>& args, const std::vector<int64_t>& counts,
                 int32_t threads) {
  struct Block {
    size_t args;
    int64_t first, count;
  };
  // Blocks small enough that every thread gets about sixteen: a region of a few blocks (the second
  // implied-volatility pass re-solves the few options whose group changed with their volatility; a
  // structure's few hundred rows) would keep most threads idle behind one or two, and a long region's
  // threads help a caller that does not wait only between their blocks, so long blocks keep it waiting.
  // Every block size is a multiple of four, so each four-lane step holds the same options whatever the
  // size, and the bits do not change.
  int32_t participants = thread_pool().size();
  if (threads > 0 && threads < participants) participants = threads;
  if (thread_cap() > 0 && thread_cap() < participants) participants = thread_cap();
  int64_t total = 0;
  for (int64_t c : counts) total += c;
  const int64_t cap = std::max<int64_t>(4, (total / (16 * static_cast<int64_t>(participants))) & ~int64_t{3});
  // Blocks are handed out in order, so the costly ones go first: an option of the hard groups (the small
  // blocks) costs about eight of the others, and their blocks, last in group order, kept the other threads
  // waiting at the end of the region. Then the blocks shrink as the work left falls below a block a thread
  // (guided, never under four), so that the region's last blocks end close together.
  const auto weight = [](int32_t group) { return alo_block_size(group) < 64 ? int64_t{8} : int64_t{1}; };
  std::vector<size_t> order(args.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return weight(args[a].group) > weight(args[b].group); });
  int64_t work = 0;
  for (size_t k = 0; k < args.size(); ++k) work += counts[k] * weight(args[k].group);
  std::vector<Block> blocks;
  for (size_t k : order) {
    const int64_t w = weight(args[k].group);
    const int64_t block = std::min(cap, alo_block_size(args[k].group));
    for (int64_t first = 0; first < counts[k];) {
      const int64_t guided = (work / (w * participants)) & ~int64_t{3};
      const int64_t size = std::min({block, std::max<int64_t>(4, guided), counts[k] - first});
      blocks.push_back({k, first, size});
      first += size;
      work -= size * w;
    }
  }
  parallel_for(thread_pool(), static_cast<int64_t>(blocks.size()), threads, [&](int64_t b) noexcept {
    const Block& k = blocks[static_cast<size_t>(b)];
    alo::alo_stage_scratch_reserve(args[k.args].group);  // without it the kernel runs as well, only slower
    // Four rows at a time, taking up the blocks of a caller that does not wait in between: a block of
    // slow rows lasts milliseconds (tens for some implied volatilities). Each four-lane step is the same
    // either way, so the bits do not change.
    for (int64_t p = 0; p < k.count; p += 4) {
      if (p > 0) ThreadPool::help_from_block();
      kernel(args[k.args], k.first + p, std::min<int64_t>(4, k.count - p));
    }
  });
}

bool tree_subset(const KernelTable* table, const std::vector<int64_t>& list, const double* S, const double* K,
                 const double* T, const double* r, const double* q, const double* target, const double* sigma,
                 const int32_t* is_call, double* sigma_out, double* greeks_out, int32_t ngreeks,
                 double* price_out, const AmArgs& tmpl, bool iv_mode, int32_t threads) {
  const int64_t m = static_cast<int64_t>(list.size());
  if (m == 0) return true;
  std::vector<double> dS(m), dK(m), dT(m), dr(m), dq(m), dtarget, dsigma, out(m, 0.0), greeks;
  std::vector<int32_t> dcall(m);
  if (target != nullptr) dtarget.resize(m);
  if (sigma != nullptr) dsigma.resize(m);
  // Slot 1 writes three Greek rows whenever it is given some.
  if (greeks_out != nullptr) greeks.assign(static_cast<size_t>(3 * m), 0.0);
  for (int64_t j = 0; j < m; ++j) {
    const int64_t i = list[j];
    dS[j] = S[i];
    dK[j] = K[i];
    dT[j] = T[i];
    dr[j] = r[i];
    dq[j] = q[i];
    dcall[j] = is_call[i];
    if (target != nullptr) dtarget[j] = target[i];
    if (sigma != nullptr) dsigma[j] = sigma[i];
  }
  AmArgs a = tmpl;
  a.S = dS.data();
  a.K = dK.data();
  a.T = dT.data();
  a.r = dr.data();
  a.q = dq.data();
  a.target = target != nullptr ? dtarget.data() : nullptr;
  a.sigma = sigma != nullptr ? dsigma.data() : nullptr;
  a.is_call = dcall.data();
  a.sigma_out = iv_mode ? out.data() : nullptr;
  a.price_out = iv_mode ? nullptr : out.data();
  a.greeks_out = greeks_out != nullptr ? greeks.data() : nullptr;
  a.count = m;
  a.failed = nullptr;
  const bool ok = lattice::lattice_batch(table, iv_mode, a, threads);
  const int64_t N = tmpl.count;
  for (int64_t j = 0; j < m; ++j) {
    const int64_t i = list[j];
    (iv_mode ? sigma_out : price_out)[i] = out[j];
    if (greeks_out != nullptr) {
      greeks_out[i] = greeks[j];
      greeks_out[N + i] = greeks[m + j];
      if (ngreeks != 2) greeks_out[2 * N + i] = greeks[2 * m + j];
    }
  }
  return ok;
}

namespace {

// Floors a price at the intrinsic value w: a price below w > 0 becomes w, a negative one 0 (NaN stays).
// Returns 1 when floored at w, 2 when set to 0, else 0.
int floor_price(int32_t is_call, double S, double K, double& price) noexcept {
  const double w = is_call != 0 ? S - K : K - S;
  if (w > 0.0 && price < w) {
    price = w;
    return 1;
  }
  if (!(w > 0.0) && price < 0.0) {
    price = 0.0;
    return 2;
  }
  return 0;
}

struct GroupLists {
  std::vector<int64_t> lists[7];
};

// The arguments of one ALO group's batch: the option arrays, the group's sorted list and its number; the
// caller sets the output.
AloArgs group_args(const double* S, const double* K, const double* T, const double* r, const double* q,
                   const double* sigma, const int32_t* is_call, const std::vector<int64_t>& list, int64_t n,
                   int32_t group) {
  AloArgs a{};
  a.S = S;
  a.K = K;
  a.T = T;
  a.r = r;
  a.q = q;
  a.sigma = sigma;
  a.is_call = is_call;
  a.index = list.data();
  a.n = n;
  a.group = group;
  return a;
}

// The options of one ALO group that share a boundary: the stage reads only the put-equivalent K, T, r, q
// and σ (a call's put-equivalent strike is its spot), so options equal in those bits solve one boundary.
// Options whose inputs the kernel replaces by placeholders solve their own.
struct SharedBoundaries {
  std::vector<int64_t> solve, reuse;  // the first option of each boundary, then the others
  std::vector<int64_t> slot;          // per option of the batch: its boundary's slot
  std::vector<double> store;
};

bool alo_priceable(double S, double K, double T, double r, double q, double sigma) noexcept {
  auto finite_positive = [](double x) { return x > 0.0 && x < std::numeric_limits<double>::infinity(); };
  return finite_positive(S) && finite_positive(K) && T - T == 0.0 && T >= 0.0 && r - r == 0.0 &&
         q - q == 0.0 && finite_positive(sigma);
}

bool share_boundaries(const std::vector<int64_t>& list, int64_t n, const double* S, const double* K,
                      const double* T, const double* r, const double* q, const double* sigma,
                      const int32_t* is_call, SharedBoundaries& out) {
  struct Key {
    uint64_t bits[5];
    int64_t option;
  };
  auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
  std::vector<Key> keys;
  keys.reserve(list.size());
  for (int64_t i : list) {
    if (!alo_priceable(S[i], K[i], T[i], r[i], q[i], sigma[i])) continue;
    const bool call = is_call[i] != 0;
    keys.push_back({{bits(call ? S[i] : K[i]), bits(T[i]), bits(call ? q[i] : r[i]), bits(call ? r[i] : q[i]),
                     bits(sigma[i])},
                    i});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    for (int f = 0; f < 5; ++f)
      if (a.bits[f] != b.bits[f]) return a.bits[f] < b.bits[f];
    return a.option < b.option;
  });
  size_t distinct = 0;
  for (size_t j = 0; j < keys.size(); ++j)
    distinct += j == 0 || !std::equal(keys[j].bits, keys[j].bits + 5, keys[j - 1].bits);
  if (distinct == keys.size()) return false;
  out.slot.assign(static_cast<size_t>(n), 0);
  int64_t slots = 0;
  for (size_t j = 0; j < keys.size(); ++j) {
    const bool first = j == 0 || !std::equal(keys[j].bits, keys[j].bits + 5, keys[j - 1].bits);
    if (first) ++slots;
    out.slot[static_cast<size_t>(keys[j].option)] = slots - 1;
    (first ? out.solve : out.reuse).push_back(keys[j].option);
  }
  // The options left out take a slot of their own.
  std::vector<char> keyed(static_cast<size_t>(n), 0);
  for (const Key& k : keys) keyed[static_cast<size_t>(k.option)] = 1;
  for (int64_t i : list) {
    if (keyed[static_cast<size_t>(i)] != 0) continue;
    out.slot[static_cast<size_t>(i)] = slots++;
    out.solve.push_back(i);
  }
  // Lanes of alike options run alike iteration counts.
  alo_sort_group(out.solve, T, q, r, sigma);
  out.store.assign(static_cast<size_t>(slots * kAloPriceBoundaryStride), 0.0);
  return true;
}

}  // namespace

bool price_american_run(const KernelTable* table, const std::vector<int64_t>* list, int64_t n,
                        const double* S, const double* K, const double* T, const double* r, const double* q,
                        const double* sigma, const int32_t* is_call, double* price_out, double* greeks_out,
                        int32_t method, int32_t accuracy, const AmArgs& tmpl, int32_t threads) {
  GroupLists groups;
  std::vector<int64_t> lattice;
  const int64_t count = list != nullptr ? static_cast<int64_t>(list->size()) : n;
  for (int64_t j = 0; j < count; ++j) {
    const int64_t i = list != nullptr ? (*list)[j] : j;
    if (method == 1 || lattice_regime(is_call[i], r[i], q[i])) {
      lattice.push_back(i);
    } else {
      groups.lists[alo_group_classify(is_call[i], accuracy, sigma[i], r[i], q[i], T[i])].push_back(i);
    }
  }
  std::vector<double> nine;
  if (greeks_out != nullptr) {
    bool any = false;
    for (const auto& g : groups.lists) any = any || !g.empty();
    if (any) nine.assign(static_cast<size_t>(9 * n), 0.0);
  }
  // Every group's batch in one parallel region, so that a small call (a structure's few hundred rows)
  // spreads its four-lane steps over every thread instead of a few blocks of 64; a lane's result does not
  // depend on the block it runs in. The shared boundaries' readers follow their solves, in blocks of the
  // group's size: they only evaluate the price, too little work for many small blocks.
  SharedBoundaries shared[7];
  std::vector<AloArgs> first, second;
  std::vector<int64_t> first_counts;
  for (int32_t g = 0; g < 7; ++g) {
    std::vector<int64_t>& gl = groups.lists[g];
    if (gl.empty()) continue;
    alo_sort_group(gl, T, q, r, sigma);
    AloArgs a = group_args(S, K, T, r, q, sigma, is_call, gl, n, g);
    const int64_t m = static_cast<int64_t>(gl.size());
    SharedBoundaries& sb = shared[g];
    if (greeks_out == nullptr && share_boundaries(gl, n, S, K, T, r, q, sigma, is_call, sb)) {
      // The shared boundaries first, then the options that read them.
      a.out = price_out;
      a.boundary = sb.store.data();
      a.boundary_of = sb.slot.data();
      a.boundary_mode = 1;
      a.index = sb.solve.data();
      first.push_back(a);
      first_counts.push_back(static_cast<int64_t>(sb.solve.size()));
      a.boundary_mode = 2;
      a.index = sb.reuse.data();
      second.push_back(a);
    } else {
      a.out = greeks_out == nullptr ? price_out : nine.data();
      first.push_back(a);
      first_counts.push_back(m);
    }
  }
  AloKernel kernel = greeks_out == nullptr ? table->alo_price : table->alo_greeks;
  alo_batches(kernel, first, first_counts, threads);
  for (size_t k = 0; k < second.size(); ++k) {
    const SharedBoundaries& sb = shared[second[k].group];
    alo_batch(kernel, second[k], static_cast<int64_t>(sb.reuse.size()), threads,
              alo_block_size(second[k].group));
  }
  if (greeks_out != nullptr) {
    for (const auto& gl : groups.lists)
      for (int64_t i : gl) {
        price_out[i] = nine[9 * i];
        greeks_out[i] = nine[9 * i + 3];
        greeks_out[n + i] = nine[9 * i + 4];
      }
  }
  AmArgs t = tmpl;
  t.count = n;
  const bool ok = tree_subset(table, lattice, S, K, T, r, q, nullptr, sigma, is_call, nullptr, greeks_out, 2,
                              price_out, t, false, threads);
  for (int64_t j = 0; j < count; ++j) {
    const int64_t i = list != nullptr ? (*list)[j] : j;
    if (floor_price(is_call[i], S[i], K[i], price_out[i]) != 0 && greeks_out != nullptr) {
      greeks_out[i] = 0.0;
      greeks_out[n + i] = 0.0;
    }
  }
  return ok;
}

bool greeks_american_alo_run(const KernelTable* table, const std::vector<int64_t>& list, int64_t n,
                             const double* S, const double* K, const double* T, const double* r,
                             const double* q, const double* sigma, const int32_t* is_call, int32_t accuracy,
                             double* out, const AmArgs& tmpl, int32_t threads) {
  GroupLists groups;
  std::vector<int64_t> regime;
  for (int64_t i : list) {
    if (lattice_regime(is_call[i], r[i], q[i])) {
      regime.push_back(i);
    } else {
      groups.lists[alo_group_classify(is_call[i], accuracy, sigma[i], r[i], q[i], T[i])].push_back(i);
    }
  }
  std::vector<AloArgs> args;
  std::vector<int64_t> counts;
  for (int32_t g = 0; g < 7; ++g) {
    std::vector<int64_t>& gl = groups.lists[g];
    if (gl.empty()) continue;
    alo_sort_group(gl, T, q, r, sigma);
    AloArgs a = group_args(S, K, T, r, q, sigma, is_call, gl, n, g);
    a.out = out;
    args.push_back(a);
    counts.push_back(static_cast<int64_t>(gl.size()));
  }
  alo_batches(table->alo_greeks, args, counts, threads);  // every group in one region
  bool ok = true;
  if (!regime.empty()) {
    constexpr int64_t kBlock = 8;
    const int64_t m = static_cast<int64_t>(regime.size());
    std::atomic<bool> failed{false};
    parallel_for(thread_pool(), (m + kBlock - 1) / kBlock, threads, [&](int64_t b) noexcept {
      for (int64_t j = b * kBlock; j < std::min(m, (b + 1) * kBlock); ++j) {
        const int64_t i = regime[j];
        if (!regime_nine_values(is_call[i], S[i], K[i], T[i], r[i], q[i], sigma[i], tmpl, out + 9 * i))
          failed.store(true, std::memory_order_relaxed);
      }
    });
    ok = !failed.load();
  }
  for (int64_t i : list) {
    double* v = out + 9 * i;
    double p = v[0];
    const int f = floor_price(is_call[i], S[i], K[i], p);
    if (f == 1) {
      v[0] = p;
      v[1] = is_call[i] != 0 ? 1.0 : -1.0;
      for (int k = 2; k < 9; ++k) v[k] = 0.0;
    } else if (f == 2) {
      for (int k = 0; k < 9; ++k) v[k] = 0.0;
    }
  }
  return ok;
}

void alo_one_option(int32_t is_call, int32_t group, double out[9], double S, double K, double T, double r,
                    double q, double sigma) noexcept {
  const int32_t call = is_call != 0 ? 1 : 0;
  AloArgs a{};
  a.S = &S;
  a.K = &K;
  a.T = &T;
  a.r = &r;
  a.q = &q;
  a.sigma = &sigma;
  a.is_call = &call;
  a.index = nullptr;
  a.out = out;
  a.n = 1;
  a.group = (group >= 0 && group <= 6) ? group : 0;
  a.max_evals = 12;
  cpu_path_table()->alo_greeks(a, 0, 1);
}

// ---- the two-boundary route ---------------------------------------------------------------------------

namespace {

int32_t regime_slot() noexcept {
  static const int32_t slot = tls_slot_index_new();
  return slot;
}

}  // namespace

bool regime_nine_values(int32_t is_call, double S, double K, double T, double r, double q, double sigma,
                        const AmArgs& tmpl, double out[9]) noexcept {
  auto finite_positive = [](double x) { return x > 0.0 && x < std::numeric_limits<double>::infinity(); };
  const bool valid = finite_positive(S) && finite_positive(K) && finite_positive(T) &&
                     finite_positive(sigma) && r - r == 0.0 && q - q == 0.0;
  if (!valid) {
    for (int k = 0; k < 9; ++k) out[k] = quiet_nan();
    return true;
  }
  lattice::TreeWorkspace* ws = lattice::tree_workspace_in_slot(regime_slot());
  if (ws == nullptr || !lattice::tree_workspace_size(ws, tmpl.steps, 4, 1)) {
    for (int k = 0; k < 9; ++k) out[k] = quiet_nan();
    return false;
  }
  const int32_t steps = tmpl.steps;
  const bool rich = tmpl.richardson != 0, smooth = tmpl.smoothing != 0;
  lattice::PassIn<1> in{S, K, T, r, q, sigma, sigma, is_call != 0 ? 1.0 : -1.0};
  const lattice::PassOut<1, 4> base =
      lattice::lattice_eval<1, 4>(in, steps, rich, smooth, true, ws->one_rows, ws->one_payoff);
  auto price = [&](lattice::PassIn<1> p) {
    return lattice::lattice_eval<1, 1>(p, steps, rich, smooth, true, ws->one_rows, ws->one_payoff).root[0];
  };
  // ∂V/∂T at the base spacing: the grid volatility σ·√(T/T±) keeps σ_g·√(T±/N) equal to the base pass's.
  const double tp = T * (1.0 + 1e-3), tm = T * (1.0 - 1e-3);
  lattice::PassIn<1> up = in, dn = in;
  up.T = tp;
  up.sigma_grid = sigma * std::sqrt(T / tp);
  dn.T = tm;
  dn.sigma_grid = sigma * std::sqrt(T / tm);
  const double dT = (price(up) - price(dn)) / (tp - tm);
  lattice::PassIn<1> rp = in, rm = in, qp = in, qm = in;
  rp.r = r + 1e-4;
  rm.r = r - 1e-4;
  qp.q = q + 1e-4;
  qm.q = q - 1e-4;
  const double rho = (price(rp) - price(rm)) / ((r + 1e-4) - (r - 1e-4));
  const double phi = (price(qp) - price(qm)) / ((q + 1e-4) - (q - 1e-4));
  const double v[9] = {base.root[0],       base.delta, base.gamma, base.root[1], 2.0 * base.root[2],
                       6.0 * base.root[3], dT,         rho,        phi};
  for (int k = 0; k < 9; ++k) out[k] = canon_nan(v[k]);
  return true;
}

}  // namespace tn::american
