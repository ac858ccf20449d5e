#!/usr/bin/env bash
# Runs builds of tn_american_digest and requires the same digest: this build's program against its -O0
# plain x86-64 twin (the lattice part, the only part the twin holds), then the whole digest against the
# same program of every build tree named in TARNWICK_DIGEST_PEERS (colon-separated build directories).
set -euo pipefail
own=$1 plain=$2
a=$("$own" --lattice)
b=$("$plain" --lattice)
echo "lattice, optimised: $a"
echo "lattice, plain -O0: $b"
[[ -n "$a" && "$a" == "$b" ]]
[[ -n "${TARNWICK_DIGEST_PEERS:-}" ]] || exit 0
full=$("$own")
echo "whole, this build: $full"
[[ -n "$full" ]]
IFS=: read -r -a peers <<<"$TARNWICK_DIGEST_PEERS"
for dir in "${peers[@]}"; do
  [[ -n "$dir" ]] || continue
  peer=$dir/bin/tn_american_digest
  [[ -x "$peer" ]] || { echo "no digest program in $dir (build its tn_american_digest)"; exit 1; }
  got=$("$peer")
  echo "whole, $dir: $got"
  [[ "$got" == "$full" ]]
done
