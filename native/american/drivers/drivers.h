// The American drivers: ALO grouping and batch runners, the lattice subset runner, the two-boundary route,
// the implied-volatility core and the options record of the exports.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "function_ref.h"
#include "kernel_table.h"
#include "records.h"
#include "tarnwick.h"

namespace tn::american {

// ---- options record -------------------------------------------------------------------------------------

struct AmericanOptions {
  AmArgs tmpl{};              // lattice template: steps, richardson, smoothing, order, max_evals, count
  int32_t threads = 0;        // participant limit (0: the whole pool)
  int32_t method = 0;         // 1: every option on the lattice; 0, 2: ALO by group
  int32_t accuracy = 0;       // ALO accuracy class
  int32_t alo_budget = 12;    // evaluation budget of the ALO implied-volatility kernel
  int32_t alo_start = 0;      // 1: cold ALO solves
  int32_t raw_max_evals = 0;  // the record's field 4 clamped below at 0 (recorded as "max_evals")
};

// Reads the record (NULL: the defaults). Returns 0, or −2 with "<op>: steps must be 16..100000" or
// "<op>: method 0..2, accuracy 0..2" set as the last error.
int32_t american_options_parse(const tn_american_opts* opts, int64_t n, const char* op, AmericanOptions& out);

// ---- classification ---------------------------------------------------------------------------------------

bool alo_hard_case(double sigma, double r, double q, double T) noexcept;
int32_t alo_group_classify(int32_t is_call, int32_t accuracy, double sigma, double r, double q,
                           double T) noexcept;
// Early exercise with two boundaries (a put with r ≤ 0 and q < r, a call with q ≤ 0 and r < q): the ALO
// method cannot represent it, the lattice prices it.
bool lattice_regime(int32_t is_call, double r, double q) noexcept;
inline int64_t alo_block_size(int32_t group) noexcept {
  return (group >= 3 && group <= 5) ? 8 : 64;
}

// Sorts list by the N keys key_of(i, keys) gives each entry, then by the entry, ascending, NaN as +∞. The keys
// are gathered once beside their entry, not read through the list at every compare.
template <size_t N, class KeyOf>
void sort_by_keys(std::vector<int64_t>& list, KeyOf key_of) {
  struct Keyed {
    std::array<double, N> k;
    int64_t entry;
  };
  std::vector<Keyed> keyed(list.size());
  for (size_t j = 0; j < list.size(); ++j) {
    keyed[j].entry = list[j];
    key_of(list[j], keyed[j].k);
    for (double& v : keyed[j].k)
      if (v != v) v = std::numeric_limits<double>::infinity();
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    for (size_t f = 0; f < N; ++f) {
      if (a.k[f] < b.k[f]) return true;
      if (b.k[f] < a.k[f]) return false;
    }
    return a.entry < b.entry;
  });
  for (size_t j = 0; j < list.size(); ++j) list[j] = keyed[j].entry;
}

// Sorts a group's options by (T, q, r, σ, index) ascending, NaN as +∞.
void alo_sort_group(std::vector<int64_t>& list, const double* T, const double* q, const double* r,
                    const double* sigma);

// ---- batch runners ----------------------------------------------------------------------------------------

using AloKernel = void (*)(const AloArgs&, int64_t, int64_t);

// Runs kernel over positions 0..count−1 of args in blocks of `block` on the pool (at most `threads`).
void alo_batch(AloKernel kernel, const AloArgs& args, int64_t count, int32_t threads, int64_t block);

// Runs several such batches (one per AloArgs, counts[k] options, blocks of alo_block_size of its group or
// smaller, a multiple of 4, so that each thread gets about sixteen) in one parallel region, so that the
// threads that finish one batch's last blocks take up the next's. Each thread reserves the kernels' jet
// scratch first, and runs a block four rows at a time with ThreadPool::help_from_block in between.
void alo_batches(AloKernel kernel, const std::vector<AloArgs>& args, const std::vector<int64_t>& counts,
                 int32_t threads);

// Solves (iv_mode) or prices the listed options on the lattice of `table`: gathers them into dense arrays,
// runs slot 1 or 2 through lattice_batch and scatters σ or the price, and ngreeks Greek rows (stride
// tmpl.count), to the caller's arrays. False when a lattice workspace could not be allocated. Throws
// std::bad_alloc when the dense arrays cannot be.
bool tree_subset(const KernelTable* table, const std::vector<int64_t>& list, const double* S, const double* K,
                 const double* T, const double* r, const double* q, const double* target, const double* sigma,
                 const int32_t* is_call, double* sigma_out, double* greeks_out, int32_t ngreeks,
                 double* price_out, const AmArgs& tmpl, bool iv_mode, int32_t threads);

// Prices the listed options (all n when list is NULL): ALO slot 5 by group (slot 4 with vega and volga at
// idx and n + idx when greeks_out is given), the lattice for method 1 and the two-boundary regime; then
// the floor at intrinsic value. False when a lattice workspace could not be allocated.
bool price_american_run(const KernelTable* table, const std::vector<int64_t>* list, int64_t n,
                        const double* S, const double* K, const double* T, const double* r, const double* q,
                        const double* sigma, const int32_t* is_call, double* price_out, double* greeks_out,
                        int32_t method, int32_t accuracy, const AmArgs& tmpl, int32_t threads);

// The nine ALO values (9·idx + k) of the listed options, the two-boundary ones from the lattice (with the
// template's steps, Richardson and smoothing), then the floor. False when a lattice workspace could not be
// allocated.
bool greeks_american_alo_run(const KernelTable* table, const std::vector<int64_t>& list, int64_t n,
                             const double* S, const double* K, const double* T, const double* r,
                             const double* q, const double* sigma, const int32_t* is_call, int32_t accuracy,
                             double* out, const AmArgs& tmpl, int32_t threads);

// The nine values of one option by slot 4 of the active row on the calling thread, unfloored; a group
// outside 0..6 runs group 0.
void alo_one_option(int32_t is_call, int32_t group, double out[9], double S, double K, double T, double r,
                    double q, double sigma) noexcept;

// The nine values of a two-boundary option on the lattice (seven passes in a per-thread workspace). NaN for
// invalid inputs. False when the workspace could not be allocated.
bool regime_nine_values(int32_t is_call, double S, double K, double T, double r, double q, double sigma,
                        const AmArgs& tmpl, double out[9]) noexcept;

// ---- implied-volatility core ------------------------------------------------------------------------------

// Prices the listed options at their σ (per-option array) into price (per option); false on a lattice
// workspace failure. The core's price error function.
using IvPricer =
    FunctionRef<bool(const std::vector<int64_t>& list, const double* sigma, double* price) noexcept>;

struct IvCoreInputs {
  int64_t n;
  const double *price, *S, *K, *T, *r, *q;
  const int32_t* is_call;
};

// Status codes of the implied-volatility forms.
enum IvStatus : int32_t {
  kIvSolved = 0,
  kIvNoTimeValue = 1,
  kIvAboveRange = 2,
  kIvBelowRange = 3,
  kIvNotConverged = 4,
  kIvInvalid = 5,
  kIvFlat = 6,
};

// Fills sigma, status (when given), the Greek rows the kernels write, and `solved` with the options the
// fallback root search solved (ascending). Returns false on a lattice workspace failure; throws
// std::bad_alloc when its working arrays cannot be allocated.
bool american_iv_core(const KernelTable* table, std::vector<int64_t>& solved, const IvCoreInputs& in,
                      double* sigma, double* greeks3, double* greeks9, int32_t* status,
                      const AmericanOptions& opt, IvPricer pricer);

// The default pricer: price_american_run with the call's method, accuracy, template and threads.
struct DefaultPricer {
  const KernelTable* table;
  const IvCoreInputs* in;
  const AmericanOptions* opt;
  bool operator()(const std::vector<int64_t>& list, const double* sigma, double* price) const noexcept;
};

// ---- named American Greeks ----------------------------------------------------------------------------

// The computation behind tn_greeks_american_named after its argument checks: count 1..17 values per
// option at k·n + i. Records the call; returns 0, or −4 on exhausted memory.
int32_t greeks_american_named_run(int64_t n, const double* S, const double* K, const double* T,
                                  const double* r, const double* q, const double* sigma,
                                  const int32_t* is_call, double* out, int32_t count,
                                  int32_t threads) noexcept;

}  // namespace tn::american
