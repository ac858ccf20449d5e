// Price-to-tick quantising and the max-abs scan: fixed chunks on the worker pool, chunk results combined in
// chunk order on the caller, so neither depends on the thread count or the row.
#include <cmath>
#include <cstdint>
#include <limits>

#include "frame.h"
#include "fronts.h"
#include "kernel.h"
#include "scalar/scalar.h"
#include "thread_pool.h"

namespace tn::ind {
namespace {

// Chunk sizes count elements and the split depends on n alone: 300000 prices make two quantising
// chunks, of 262144 and 37856.
constexpr int64_t kQuantizeChunk = int64_t{1} << 18;
constexpr int64_t kMaxAbsChunk = int64_t{1} << 20;

// t is integral (or infinite or NaN): saturate instead of an out-of-range conversion.
int64_t to_tick(double t) noexcept {
  // NaN is unequal to itself and must leave here: both range tests below are false for it, and the
  // cast would be undefined.
  if (t != t) return 0;
  // The bound is 2^63 because INT64_MAX has no exact double; -2^63 has one, so the lower test is
  // strict and lets it convert.
  if (t >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (t < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

}  // namespace

int64_t ind_quantize_chunk(const double* x, int64_t n, int64_t* out, double scale) noexcept {
  int64_t off = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double y = x[i] * scale;
    // Adding 1.5 x 2^52 leaves no fraction bits in the sum for |y| below 2^51, so it rounds to an
    // integer, ties to even in the default mode: 2.5 gives 2, 3.5 gives 4. Reassociating the two
    // operations would cancel the rounding.
    const double t = (y + 6755399441055744.0) - 6755399441055744.0;
    out[i] = to_tick(t);
    off += std::fabs(y - t) > 1e-6 ? 1 : 0;
  }
  return off;
}

uint64_t ind_maxabs_chunk(const int64_t* x, int64_t n) noexcept {
  uint64_t m = 0;
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t u = static_cast<uint64_t>(x[i]);
    // Negating in unsigned arithmetic gives INT64_MIN its magnitude 2^63, where a signed negation
    // would overflow.
    const uint64_t a = x[i] < 0 ? uint64_t{0} - u : u;
    m = a > m ? a : m;
  }
  return m;
}

bool par_maxabs(const int64_t* x, int64_t n, uint64_t* result) noexcept {
  *result = 0;
  if (n <= 0) return true;
  const int64_t chunks = (n + kMaxAbsChunk - 1) / kMaxAbsChunk;
  auto* parts = static_cast<uint64_t*>(xcalloc(static_cast<size_t>(chunks), sizeof(uint64_t)));
  if (parts == nullptr) return false;
  const IndKernel* row = ind_variant_for_kind(0);
  // A task writes only its own parts[c], so the workers need no lock; the slots are read after
  // parallel_for returns.
  auto task = [&](int64_t c) noexcept {
    const int64_t lo = c * kMaxAbsChunk;
    const int64_t hi = lo + kMaxAbsChunk < n ? lo + kMaxAbsChunk : n;
    parts[c] = row->maxabs_chunk(x + lo, hi - lo);
  };
  parallel_for(thread_pool(), chunks, 0, task);
  uint64_t m = 0;
  for (int64_t c = 0; c < chunks; ++c) m = parts[c] > m ? parts[c] : m;
  xfree(parts);
  *result = m;
  return true;
}

// A null x passes and leaves *max_out unwritten. Once the scan has run, the maximum is stored
// before the bounds are tested, so a refused series reports it too.
int32_t ind_check_ticks(const int64_t* x, int64_t n, int64_t window, const char* name,
                        int64_t* max_out) noexcept {
  if (x == nullptr) return 0;
  uint64_t m = 0;
  if (!par_maxabs(x, n, &m)) return set_last_error(TN_ERR_NO_MEMORY, name, "out of memory");
  if (max_out != nullptr) {
    *max_out = m > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(m);
  }
  if (m >= (uint64_t{1} << 46)) return set_last_error(TN_ERR_BAD_ARG, name, "|ticks| must be below 2^46");
  // Here m is below 2^46 and exact as a double. With m = 2^46 - 1 a window of 128 gives 2^53 - 128
  // and passes, while 129 is refused; a window below 1 skips the test.
  if (window >= 1 && static_cast<double>(window) * static_cast<double>(m) >= 9007199254740992.0) {
    return set_last_error(TN_ERR_BAD_ARG, name, "max |ticks| x window must be below 2^53");
  }
  return 0;
}

}  // namespace tn::ind

extern "C" TN_API int32_t tn_indicators_quantize(int64_t n, const double* x, int64_t scale, int64_t* out,
                                                 int64_t* off_grid) {
  return tn::guard("quantize", [&]() -> int32_t {
    if (scale < 1 || n < 0 || x == nullptr || out == nullptr) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "quantize: bad argument");
    }
    const int64_t chunks = (n + tn::ind::kQuantizeChunk - 1) / tn::ind::kQuantizeChunk;
    // One slot is requested even for n = 0, since a zero-sized allocation may return null and
    // would be reported as out of memory.
    auto* counts = static_cast<int64_t*>(tn::xcalloc(static_cast<size_t>(chunks > 0 ? chunks : 1), 8));
    if (counts == nullptr) return tn::set_last_error(TN_ERR_NO_MEMORY, "quantize: out of memory");
    const tn::ind::IndKernel* row = tn::ind::ind_variant_for_kind(0);
    const double s = static_cast<double>(scale);
    auto task = [&](int64_t c) noexcept {
      const int64_t lo = c * tn::ind::kQuantizeChunk;
      const int64_t hi = lo + tn::ind::kQuantizeChunk < n ? lo + tn::ind::kQuantizeChunk : n;
      counts[c] = row->quantize_chunk(x + lo, hi - lo, out + lo, s);
    };
    tn::parallel_for(tn::thread_pool(), chunks, 0, task);
    int64_t total = 0;
    for (int64_t c = 0; c < chunks; ++c) total += counts[c];
    tn::xfree(counts);
    if (off_grid != nullptr) *off_grid = total;
    tn::clear_last_error();
    return TN_OK;
  });
}
