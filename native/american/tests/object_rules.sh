#!/usr/bin/env bash
# The lattice and dividend code calls no mathematical library: no object file of it may need an
# exponential, logarithm, error function or power from outside, and none holds a fused multiply-add that
# the compiler formed on its own.
set -euo pipefail
status=0
IFS=';' read -r -a objects <<< "$*"
for obj in "${objects[@]}"; do
  syms=$(nm -u "$obj")
  bad=$(echo "$syms" | awk '{print $NF}' | sed 's/@.*//' |
        grep -E '^_*(exp|expf|expl|exp2|expm1|log|logf|logl|log1p|log2|log10|erf|erfc|erfl|erfcl|pow|powf|powl)(_finite)?$' || true)
  if [[ -n "$bad" ]]; then
    echo "$(basename "$obj") needs: $bad"
    status=1
  fi
  # Fused multiply-adds the compiler formed on its own (alternating add/subtract forms are never written
  # by hand here) would make results depend on inlining.
  fused=$(objdump -d "$obj" | grep -cE 'vfmaddsub|vfmsubadd' || true)
  if [[ "$fused" != "0" ]]; then
    echo "$(basename "$obj") has compiler-formed fused multiply-add/subtract"
    status=1
  fi
done
echo "checked ${#objects[@]} object files"
exit $status
