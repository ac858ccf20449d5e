// The price transforms AVGPRICE, MEDPRICE, TYPPRICE, WCLPRICE, the two-input operators ADD, SUB, MULT,
// DIV, the running CUMSUM and the CROSSOVER / CROSSANY signals. Every price is one correctly rounded ratio
// of exact 128-bit integers; the signals are 1.0 or 0.0.
#include "exact.h"
#include "operators.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// The inputs of one bar in ticks (absent columns 0).
struct Bar {
  int64_t o, h, l, c, x, y;
};

double avgprice(const Bar& b, int64_t s) noexcept {
  return exact_ratio_to_double(i128{b.o} + b.h + b.l + b.c, i128{4} * s);
}
double medprice(const Bar& b, int64_t s) noexcept { return exact_ratio_to_double(i128{b.h} + b.l, i128{2} * s); }
double typprice(const Bar& b, int64_t s) noexcept {
  return exact_ratio_to_double(i128{b.h} + b.l + b.c, i128{3} * s);
}
double wclprice(const Bar& b, int64_t s) noexcept {
  return exact_ratio_to_double(i128{b.h} + b.l + i128{2} * b.c, i128{4} * s);
}
double add(const Bar& b, int64_t s) noexcept { return exact_ratio_to_double(i128{b.x} + b.y, s); }
double sub(const Bar& b, int64_t s) noexcept { return exact_ratio_to_double(i128{b.x} - b.y, s); }
double mult(const Bar& b, int64_t s) noexcept { return exact_ratio_to_double(i128{b.x} * b.y, i128{s} * s); }
// The ticks' scale cancels; a zero divisor gives the signed infinities and NaN for 0/0.
double div(const Bar& b, int64_t) noexcept { return ta_div_ticks(b.x, b.y); }

using Formula = double (*)(const Bar&, int64_t);

template <Formula F>
struct PriceState : TaScaleState {
  void init(const TaParams*, int64_t s) noexcept { init_scale(s); }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = F(Bar{r->open, r->high, r->low, r->close, r->x0, r->x1}, scale);
  }
};

inline int64_t at(const int64_t* col, int64_t i) noexcept { return col ? col[i] : 0; }

// One straight loop over the columns, 0 into the unused outputs.
template <Formula F>
int32_t price_batch(const TaSeries* s, const TaParams*, int64_t scale, int64_t nbar) noexcept {
  for (int64_t i = 0; i < nbar; ++i) {
    Bar b{at(s->open, i), at(s->high, i), at(s->low, i), at(s->close, i), at(s->x0, i), at(s->x1, i)};
    if (s->out[0]) s->out[0][i] = F(b, scale);
    for (int k = 1; k < kTaMaxOutputs; ++k) {
      if (s->out[k]) s->out[k][i] = 0.0;
    }
  }
  return 1;
}

template <Formula F>
constexpr TaSlotRow price_row(const char* name) {
  TaSlots slots = TaFlatStateSlots<PriceState<F>>::slots(ta_lookback_const<0>);
  slots.batch = price_batch<F>;
  return TaSlotRow{name, slots, nullptr};
}

// DIV keeps no state: a one-byte token.
void* create_token(const TaParams*, int64_t) noexcept { return ta_alloc(1); }
void free_token(void* s) noexcept { ta_free(s); }
void* clone_token(const void*) noexcept { return ta_alloc(1); }
int32_t copy_nothing(void*, const void*) noexcept { return 0; }
void update_div(void*, const TaRow* r, double* out) noexcept { out[0] = ta_div_ticks(r->x0, r->x1); }

struct CumsumState {
  i128 sum;
  int64_t scale;
  void init(const TaParams*, int64_t s) noexcept {
    sum = 0;
    scale = s;
  }
  void update(const TaRow* r, double* out) noexcept {
    // Wrap-around addition: the exact sum of any plausible series stays far inside 128 bits.
    sum = static_cast<i128>(static_cast<u128>(sum) + static_cast<u128>(static_cast<i128>(r->x0)));
    out[0] = exact_ratio_to_double(sum, scale);
  }
};

template <int Either>
struct CrossState {
  int64_t pa, pb, seen;
  int32_t either;
  void init(const TaParams*, int64_t) noexcept {
    pa = pb = seen = 0;
    either = Either;
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t n = seen++;
    int64_t a = r->x0, b = r->x1;
    double v = 0.0;
    if (n > 0) {
      bool above = a > b && pb >= pa;
      bool below = a < b && pa >= pb;
      v = above || (below && either != 0) ? 1.0 : 0.0;
    }
    pa = a;
    pb = b;
    out[0] = v;
  }
};

constexpr TaSlotRow kRows[] = {
    price_row<add>("ADD"),
    price_row<avgprice>("AVGPRICE"),
    {"CROSSANY", TaFlatStateSlots<CrossState<1>>::slots(ta_lookback_const<1>), nullptr},
    {"CROSSOVER", TaFlatStateSlots<CrossState<0>>::slots(ta_lookback_const<1>), nullptr},
    {"CUMSUM", TaFlatStateSlots<CumsumState>::slots(ta_lookback_const<0>), nullptr},
    {"DIV",
     TaSlots{ta_lookback_const<0>, nullptr, create_token, update_div, free_token, clone_token, copy_nothing,
             price_batch<div>, nullptr},
     nullptr},
    price_row<medprice>("MEDPRICE"),
    price_row<mult>("MULT"),
    price_row<sub>("SUB"),
    price_row<typprice>("TYPPRICE"),
    price_row<wclprice>("WCLPRICE"),
};

}  // namespace

double ta_div_ticks(int64_t x, int64_t y) noexcept {
  if (y == 0) {
    if (x == 0) return __builtin_nan("");
    return x < 0 ? -__builtin_inf() : __builtin_inf();
  }
  return exact_ratio_to_double(x, y);
}

extern const TaSlotTable kTaSlotsOperators = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
