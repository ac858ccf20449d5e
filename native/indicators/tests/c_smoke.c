/* A first caller of the exact indicators: SMA on 2 symbols x 10 bars at scale 100, an oversized tick, and
 * a VWAP volume of -1. Prints "ok" when every result is as documented. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tarnwick.h"

static int fail(const char* what) {
  printf("failed: %s (%s)\n", what, tn_last_error());
  return 1;
}

int main(void) {
  int64_t x[20];
  double out[20];
  int i;
  IndShape shape = {2, 10, 100, 0};
  for (i = 0; i < 20; ++i) x[i] = 100 * (i % 10 + 1);
  if (tn_indicators_sma(&shape, x, 20, out) != 0) return fail("sma w = 20");
  for (i = 0; i < 20; ++i)
    if (!isnan(out[i])) return fail("sma w = 20 gives NaN");
  x[0] = 100, x[1] = 200, x[2] = 600;
  if (tn_indicators_sma(&shape, x, 3, out) != 0 || out[2] != 3.0) return fail("sma w = 3");
  x[5] = (int64_t)1 << 46;
  if (tn_indicators_sma(&shape, x, 3, out) != -2 ||
      strcmp(tn_last_error(), "ind_sma: |ticks| must be below 2^46") != 0)
    return fail("sma 2^46");
  x[5] = 600;
  {
    int64_t vol[20];
    for (i = 0; i < 20; ++i) vol[i] = 1;
    vol[3] = -1;
    if (tn_indicators_vwap(&shape, x, NULL, NULL, NULL, vol, NULL, 0, out) != -2 ||
        strcmp(tn_last_error(), "vwap: volume must be in [0, 2^40)") != 0)
      return fail("vwap volume -1");
  }
  printf("ok\n");
  return 0;
}
