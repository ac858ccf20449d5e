#!/usr/bin/env bash
# Runs two builds of tn_american_digest and requires the same digest.
set -euo pipefail
a=$("$1" --lattice)
b=$("$2" --lattice)
echo "optimised: $a"
echo "plain -O0: $b"
[[ -n "$a" && "$a" == "$b" ]]
