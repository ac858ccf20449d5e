#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and requires what a user runs to be there: the host, App and the
# engine library it opens, and tnkey beside the host; the installed tnkey writes and reads a certificate.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/Tarnwick bin/tnkey lib/libApp.so lib/libtarnwick.so; do
  [[ -e "$prefix/$f" ]] || { echo "missing after install: $f"; exit 1; }
done
[[ -x "$prefix/bin/tnkey" ]] || { echo "bin/tnkey is not executable"; exit 1; }
env -u TARNWICK_CERT_KEY "$prefix/bin/tnkey" demo-certificate "$prefix/demo.json"
out="$("$prefix/bin/tnkey" verify "$prefix/demo.json" "$(printf 'a%.0s' {1..64})" 2>&1 || true)"
grep -q '^recorded_calls: 2$' <<< "$out" || { echo "the installed tnkey did not read the certificate: $out"; exit 1; }
echo "installed: Tarnwick, App, libtarnwick and tnkey"
