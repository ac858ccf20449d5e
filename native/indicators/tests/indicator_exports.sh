#!/usr/bin/env bash
# The shared library exports the 29 exact-indicator functions and none of their test hooks.
set -euo pipefail
lib="$1"
syms=$(nm -D --defined-only "$lib" | awk '{print $NF}')
for f in sma ema wma rolling_var bbands zscore rsi atr adx keltner donchian stoch macd rv_close obv vwap twap \
  correl realized har iv_rank vrp quantize stream_create stream_nout stream_update stream_free chain cuda; do
  grep -qx "tn_indicators_$f" <<<"$syms" || { echo "tn_indicators_$f not exported"; exit 1; }
done
n=$(grep -c '^tn_indicators_' <<<"$syms")
[ "$n" -eq 29 ] || { echo "$n tn_indicators_ exports, expected 29"; exit 1; }
if nm -D -C "$lib" | grep -q 'tn::ind'; then echo "tn::ind symbol exported"; exit 1; fi
echo "ok"
