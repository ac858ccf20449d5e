#!/usr/bin/env bash
# Runs tn_european_digest of this build and of every build tree named in TARNWICK_DIGEST_PEERS
# (colon-separated build directories) and requires one digest.
set -euo pipefail
own=$("$1")
echo "this build: $own"
[[ "$own" =~ ^[0-9a-f]{64}$ ]]
IFS=: read -r -a peers <<<"${TARNWICK_DIGEST_PEERS:-}"
for dir in "${peers[@]}"; do
  [[ -n "$dir" ]] || continue
  peer=$dir/bin/tn_european_digest
  [[ -x "$peer" ]] || { echo "no digest program in $dir (build its tn_european_digest)"; exit 1; }
  got=$("$peer")
  echo "$dir: $got"
  [[ "$got" == "$own" ]]
done
