#!/usr/bin/env bash
# The shared library exports only tn_* symbols (plus the loader's _init/_fini) and is marked NODELETE.
set -euo pipefail
lib="$1"
bad=$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v -E '^(tn_|_init$|_fini$)' || true)
if [[ -n "$bad" ]]; then
  echo "symbols other than tn_* exported:"
  echo "$bad"
  exit 1
fi
nm -D --defined-only "$lib" | grep -q ' T tn_version$' || { echo "tn_version not exported"; exit 1; }
if nm -D --defined-only "$lib" | grep -q 'testing'; then echo "test hooks exported"; exit 1; fi
readelf -d "$lib" | grep -q 'NODELETE' || { echo "library is not linked with -z nodelete"; exit 1; }
echo "ok"
