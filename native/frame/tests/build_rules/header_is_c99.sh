#!/usr/bin/env bash
# The public header compiles as C99 with every warning an error.
set -euo pipefail
header="$1"
cc=${CC:-cc}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '#include "%s"\nint main(void) { return tn_abi_version() == TN_ABI_VERSION ? 0 : 1; }\n' "$header" > "$out/t.c"
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -c "$out/t.c" -o "$out/t.o"
echo "ok"
