#!/usr/bin/env bash
# The shared library exports the six certificate functions and none of the test hooks.
set -euo pipefail
lib="$1"
syms=$(nm -D --defined-only "$lib" | awk '{print $NF}')
for f in tn_cert_begin tn_cert_end tn_cert_abort tn_cert_load_key tn_cert_load_key_from_memory \
  tn_cert_verify_signature; do
  grep -qx "$f" <<<"$syms" || { echo "$f not exported"; exit 1; }
done
if nm -D -C "$lib" | grep -q 'tn::testing'; then echo "tn::testing symbol exported"; exit 1; fi
echo "ok"
