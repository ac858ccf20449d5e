#!/usr/bin/env bash
# The one object check of the bit-exact native code. Results must not depend on the platform's maths
# library nor on instructions the compiler formed on its own (GCC's vectoriser fuses multiply-adds even
# under -ffp-contract=off), so each subsystem names what its objects must not need or hold.
#
# Usage: object_rules.sh CALLS INSNS EXCEPTIONS OBJECT...
#   CALLS       extended regular expression over the names an object needs from outside (as `nm -u` lists
#               them, version suffixes removed); it must match a whole name. "-": no call is forbidden.
#   INSNS       extended regular expression over the instruction mnemonics of `objdump -d`. "-": none.
#   EXCEPTIONS  ','-separated entries FILE=ALLOWED: an object whose file name ends in FILE may hold
#               instructions matching ALLOWED all the same. "-": no exception.
# ("-" stands for an empty argument, which CMake drops from a command line.)
#   OBJECT...   object files, as separate arguments or ';'-separated lists (CMake's $<TARGET_OBJECTS>).
# Names every object and every finding that breaks a rule; exits 1 when there is one.
set -euo pipefail
if [[ $# -lt 3 ]]; then
  echo "usage: object_rules.sh CALLS INSNS EXCEPTIONS OBJECT..." >&2
  exit 2
fi
calls="$1"
insns="$2"
exceptions="$3"
shift 3
[[ "$calls" == "-" ]] && calls=""
[[ "$insns" == "-" ]] && insns=""
[[ "$exceptions" == "-" ]] && exceptions=""

objects=()
for arg in "$@"; do
  IFS=';' read -r -a parts <<< "$arg"
  for p in "${parts[@]}"; do
    [[ -n "$p" ]] && objects+=("$p")
  done
done
if [[ ${#objects[@]} -eq 0 ]]; then
  echo "no object files given" >&2
  exit 2
fi

IFS=',' read -r -a allow_entries <<< "$exceptions"

# The instructions an object may hold despite INSNS (empty when it has no exception).
allowed_for() {
  local obj="$1" entry file
  for entry in "${allow_entries[@]}"; do
    [[ -z "$entry" ]] && continue
    file="${entry%%=*}"
    if [[ "$obj" == *"$file" ]]; then
      echo "${entry#*=}"
      return
    fi
  done
}

status=0
for obj in "${objects[@]}"; do
  name=$(basename "$obj")
  if [[ -n "$calls" ]]; then
    bad=$(nm -u "$obj" | awk '{print $NF}' | sed 's/@.*//' | grep -E "^(${calls})\$" | sort -u | tr '\n' ' ' || true)
    if [[ -n "$bad" ]]; then
      echo "$name needs: $bad"
      status=1
    fi
  fi
  if [[ -n "$insns" ]]; then
    # The mnemonic is the third tab-separated field of a disassembled instruction line.
    mnemonics=$(objdump -d --no-show-raw-insn "$obj" | awk -F'\t' 'NF >= 2 {split($2, w, " "); print w[1]}')
    found=$(echo "$mnemonics" | grep -E "^(${insns})\$" || true)
    allowed=$(allowed_for "$obj")
    if [[ -n "$found" && -n "$allowed" ]]; then
      found=$(echo "$found" | grep -vE "^(${allowed})\$" || true)
    fi
    if [[ -n "$found" ]]; then
      echo "$name holds: $(echo "$found" | sort | uniq -c | awk '{printf "%s (%s) ", $2, $1}')"
      status=1
    fi
  fi
done
echo "checked ${#objects[@]} object files"
exit $status
