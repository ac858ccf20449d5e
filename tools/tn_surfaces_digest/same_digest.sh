#!/usr/bin/env bash
# Runs two builds of tn_surfaces_digest and requires the same digest.
set -euo pipefail
a=$("$1")
b=$("$2")
echo "optimised: $a"
echo "plain -O0: $b"
[[ -n "$a" && "$a" == "$b" ]]
