// RSI and CMO (Wilder-smoothed gains and losses in double-double), MOM and the rate-of-change family
// (exact tick differences and ratios of the price n bars back, one correctly rounded quotient each).
#include "exact.h"
#include "rolling.h"
#include "rsi.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Bars go through update, which writes NaN until enough have arrived and one value after that.
// RsiFlat passes x0 to a shared Wilder state and picks the RSI or CMO reading by its template
// argument; RocState holds recent ticks in a ring and picks its formula the same way. kRows ties
// function names to these states, and the table at the end exports the rows with their count.
template <int Cmo>
struct RsiFlat {
  TaRsiState rsi;

  void init(const TaParams* p, int64_t) noexcept { ta_rsi_init(&rsi, ta_int_param(p, 0)); }
  void update(const TaRow* r, double* out) noexcept {
    if (!ta_wilder_rsi_push(&rsi, static_cast<double>(r->x0))) {
      out[0] = __builtin_nan("");
      return;
    }
    out[0] = Cmo ? ta_wilder_cmo_value(&rsi) : ta_wilder_rsi_value(&rsi);
  }
};

// Modes: 0 ROC, 1 ROCP, 2 ROCR, 3 ROCR100; 4 MOM (the difference over the scale).
template <int Mode>
struct RocState {
  TaBuffer<int64_t> ring;
  int32_t capacity, write, n;
  int64_t pushes, scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    n = ta_int_param(p, 0);
    // With n + 1 slots, the slot after the newest tick holds the one n bars back, so update
    // advances write before reading f. For n = 2 the third push wraps write to 0, where the first
    // tick lies.
    capacity = n + 1;
    write = 0;
    pushes = 0;
    scale = s;
    return ring.allocate(capacity);
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t g = r->x0;
    ring.data[write] = g;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    if (pushes < capacity) {
      out[0] = __builtin_nan("");
      return;
    }
    int64_t f = ring.data[write];
    if (Mode == 4) {
      out[0] = exact_ratio_to_double(i128{g} - f, scale);
      return;
    }
    if (f == 0) {
      out[0] = 0.0;
      return;
    }
    // The scale cancels in these ratios, so ticks suffice: g = 110 and f = 100 give 10, 0.1, 1.1
    // and 110 for modes 0 to 3.
    i128 num = Mode == 0 ? 100 * (i128{g} - f) : Mode == 1 ? i128{g} - f : Mode == 2 ? i128{g} : 100 * i128{g};
    out[0] = exact_ratio_to_double(num, f);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const RocState& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring)) return -4;
    // Assigning the whole struct overwrites ring too, so this state's own buffer is set aside and
    // put back.
    TaBuffer<int64_t> keep = ring;
    *this = src;
    ring = keep;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"CMO", TaFlatStateSlots<RsiFlat<1>, kInX0>::slots(nullptr), nullptr},
    {"MOM", ta_state_slots<RocState<4>>(nullptr), nullptr},
    {"ROC", ta_state_slots<RocState<0>>(nullptr), nullptr},
    {"ROCP", ta_state_slots<RocState<1>>(nullptr), nullptr},
    {"ROCR", ta_state_slots<RocState<2>>(nullptr), nullptr},
    {"ROCR100", ta_state_slots<RocState<3>>(nullptr), nullptr},
    {"RSI", TaFlatStateSlots<RsiFlat<0>, kInX0>::slots(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsMomentumRsi = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
