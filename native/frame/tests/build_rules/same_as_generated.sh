#!/usr/bin/env bash
# A committed generated file must be byte for byte what its generator writes.
# Usage: same_as_generated.sh GENERATOR FILE
set -euo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$1" > "$out"
if ! cmp -s "$out" "$2"; then
  echo "$2 differs from the output of $(basename "$1"):"
  diff "$out" "$2" | head -20 || true
  exit 1
fi
echo "$(basename "$2") matches its generator"
