/* The technical-analysis interface as a new C user sees it: the catalogue, a batch call, a stream and an
 * error text. Exit status 0 when every check holds. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tarnwick.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

static uint64_t bits_of(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}

/* SMA(5) over 2 symbols x 10 bars at scale 100: bars 0-3 NaN, then the averages of the last five ticks. */
static int sma_smoke(void) {
  int64_t close[20];
  double out[20];
  double* outs[1];
  double period = 5;
  IndShape shape;
  TaInputColumns in;
  int i, s, bad = 0;
  for (i = 0; i < 20; ++i) close[i] = 100 * (i % 10) + 1000 * (i / 10);
  memset(&in, 0, sizeof in);
  in.close = close;
  shape.nsym = 2;
  shape.nbar = 10;
  shape.scale = 100;
  shape.threads = 1;
  outs[0] = out;
  if (tn_ta_call(tn_ta_find("SMA"), &shape, &in, &period, 1, outs) != 0) return 1;
  for (s = 0; s < 2; ++s) {
    for (i = 0; i < 10; ++i) {
      double v = out[s * 10 + i];
      if (i < 4) bad |= bits_of(v) != 0x7ff8000000000000ULL;
      else bad |= v != (double)(i - 2) + 10.0 * s;
    }
  }
  return bad;
}

/* CDLENGULFING over three bars whose last two are a black bar and a white bar whose body covers it
 * strictly: NaN, NaN (the lookback is 2), then 100. */
static int engulfing_smoke(void) {
  const int64_t open[3] = {1000, 1010, 999}, high[3] = {1005, 1011, 1012}, low[3] = {995, 999, 998},
                close[3] = {1002, 1000, 1011};
  double out[3];
  double* outs[1];
  IndShape shape;
  TaInputColumns in;
  memset(&in, 0, sizeof in);
  in.open = open;
  in.high = high;
  in.low = low;
  in.close = close;
  shape.nsym = 1;
  shape.nbar = 3;
  shape.scale = 100;
  shape.threads = 1;
  outs[0] = out;
  if (tn_ta_call(tn_ta_find("CDLENGULFING"), &shape, &in, NULL, 0, outs) != 0) return 1;
  return bits_of(out[0]) != 0x7ff8000000000000ULL || bits_of(out[1]) != 0x7ff8000000000000ULL || out[2] != 100.0;
}

/* RSI(14) over 1 symbol x 20 bars: bars 0-13 NaN; the changes +2, -1 seven times give the mean gain 1 and
   the mean loss 1/2 (200/3); then +3 (3200/45), 0 (the same), -4 (540800/9173), 0, 0. */
static int rsi_smoke(void) {
  int64_t close[20];
  double out[20];
  double* outs[1];
  double period = 14;
  const double want[6] = {200.0 / 3.0, 3200.0 / 45.0, 3200.0 / 45.0, 540800.0 / 9173.0, 540800.0 / 9173.0,
                          540800.0 / 9173.0};
  const int64_t moves[5] = {3, 0, -4, 0, 0};
  IndShape shape;
  TaInputColumns in;
  int i, bad = 0;
  close[0] = 1000;
  for (i = 1; i < 15; ++i) close[i] = close[i - 1] + (i % 2 ? 2 : -1);
  for (i = 15; i < 20; ++i) close[i] = close[i - 1] + moves[i - 15];
  memset(&in, 0, sizeof in);
  in.close = close;
  shape.nsym = 1;
  shape.nbar = 20;
  shape.scale = 100;
  shape.threads = 1;
  outs[0] = out;
  if (tn_ta_call(tn_ta_find("RSI"), &shape, &in, &period, 1, outs) != 0) return 1;
  for (i = 0; i < 20; ++i) {
    if (i < 14) bad |= bits_of(out[i]) != 0x7ff8000000000000ULL;
    else bad |= fabs(out[i] - want[i - 14]) > 1e-12 * want[i - 14];
  }
  return bad;
}

/* HA over three bars with a gap up after the first (scale 1): opens 11, 11, 21; highs 14, 34, 35; lows 8,
   11, 21 (the open below the bar's low); closes 11, 31, 32. */
static int ha_smoke(void) {
  int64_t open[3] = {10, 30, 31}, high[3] = {14, 34, 35}, low[3] = {8, 28, 29}, close[3] = {12, 32, 33};
  const double want[4][3] = {{11, 11, 21}, {14, 34, 35}, {8, 11, 21}, {11, 31, 32}};
  double out[4][3];
  double* outs[4];
  IndShape shape;
  TaInputColumns in;
  int i, k, bad = 0;
  memset(&in, 0, sizeof in);
  in.open = open;
  in.high = high;
  in.low = low;
  in.close = close;
  shape.nsym = 1;
  shape.nbar = 3;
  shape.scale = 1;
  shape.threads = 1;
  for (k = 0; k < 4; ++k) outs[k] = out[k];
  if (tn_ta_call(tn_ta_find("HA"), &shape, &in, NULL, 0, outs) != 0) return 1;
  for (k = 0; k < 4; ++k) {
    for (i = 0; i < 3; ++i) bad |= out[k][i] != want[k][i];
  }
  return bad;
}

int main(void) {
  TaInfoRecord info;
  IndShape shape;
  TaInputColumns in;
  double x[10] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  double y[10];
  double* outs[1];
  double neg = -1, lnout = 0, root[3] = {2, 4, 9}, sq = 0;
  TaStream* s = NULL;
  int32_t exp_id, ln_id, sqrt_id, i;

  check(tn_ta_count() == 265, "tn_ta_count() = 265");
  exp_id = tn_ta_find("exp");
  check(exp_id == 33, "tn_ta_find(\"exp\") = 33");
  check(tn_ta_info(exp_id, &info) == 0, "tn_ta_info(33)");
  check(strcmp(info.name, "EXP") == 0, "name EXP");
  check(strcmp(info.group, "Math Transform") == 0, "group Math Transform");
  check(strcmp(info.description, "Vector Arithmetic Exp") == 0, "description");

  memset(&in, 0, sizeof in);
  in.real0 = x;
  shape.nsym = 2;
  shape.nbar = 5;
  shape.scale = 1;
  shape.threads = 0;
  outs[0] = y;
  check(tn_ta_call(exp_id, &shape, &in, NULL, 0, outs) == 0, "tn_ta_call EXP");
  for (i = 0; i < 10; ++i) check(y[i] == (i % 2 ? 2.718281828459045 : 1.0), "EXP(0) = 1, EXP(1) = e");

  ln_id = tn_ta_find("LN");
  in.real0 = &neg;
  shape.nsym = 1;
  shape.nbar = 1;
  outs[0] = &lnout;
  check(tn_ta_call(ln_id, &shape, &in, NULL, 0, outs) == 0, "tn_ta_call LN");
  check(bits_of(lnout) == 0x7ff8000000000000ULL, "LN(-1) is the quiet NaN");

  sqrt_id = tn_ta_find("SQRT");
  check(tn_ta_stream_create(sqrt_id, 1, 1, NULL, 0, &s) == 0, "stream of SQRT");
  check(tn_ta_stream_nout(s) == 1, "one output");
  for (i = 0; i < 3; ++i) {
    in.real0 = &root[i];
    check(tn_ta_stream_update(s, &in, &sq) == 0, "stream update");
    if (i == 0) check(sq == 1.4142135623730951, "SQRT(2)");
  }
  check(sq == 3.0, "SQRT(9)");
  tn_ta_stream_free(s);

  shape.scale = 0;
  check(tn_ta_call(exp_id, &shape, &in, NULL, 0, outs) == -2, "scale 0 refused");
  check(strcmp(tn_last_error(), "ta_call: scale must be in [1, 2^52]") == 0, "scale message");
  check(sma_smoke() == 0, "SMA over two symbols");
  check(engulfing_smoke() == 0, "CDLENGULFING over three bars");
  check(rsi_smoke() == 0, "RSI over twenty bars");
  check(ha_smoke() == 0, "HA with four outputs over a gap");
  if (failures == 0) printf("ok\n");
  return failures == 0 ? 0 : 1;
}
