#!/usr/bin/env bash
# The ALO kernels call no exponential, logarithm, error function or power from the platform's library.
set -euo pipefail
bad=$(nm -u "$@" | awk '{print $NF}' | grep -E '^(exp|expl|expf|log|logl|logf|erf|erfl|erfc|erfcl|pow|powl|powf|exp2|log2)(@.*)?$' || true)
if [[ -n "$bad" ]]; then
  echo "library calls in the ALO objects: $bad"
  exit 1
fi
echo "no exp/log/erf/erfc/pow symbols in $# objects"
