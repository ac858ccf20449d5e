#!/usr/bin/env bash
# scripts/shots over a list of two cases, one plain and one against a stub world: four images, the world's
# settings reached the run, and the world is gone afterwards. Then a program that crashes: the failure names its
# status and shows the end of its log and, where the kernel leaves a core in the working folder, its backtrace.
set -uo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cat > "$work/cases.txt" <<CASES
# two cases
plain    desk-jobs  TN_OFFLINE=1 TN_SHOT_DELAY=0
worldly  -          TN_SCREEN=signed-out TN_SHOT_DELAY=0 world=test-stub
CASES
export TN_SHOTS_TEST_WORLD="$repo/app/tarnwick/tests/shot_world_stub.sh" SHOT_STUB_PIDS="$work/pids"
"$repo/scripts/shots" --cases "$work/cases.txt" --out "$work/out" --only plain,worldly || fail "shots failed"
for f in plain-dark plain-light worldly-dark worldly-light; do [[ -s "$work/out/$f.png" ]] || fail "missing $f"; done
grep -q "TN_SETTINGS: not_a_setting: not a setting; the built-in value is used." \
  "$repo/build/shots/logs/worldly-dark.txt" || fail "the settings did not reach the run"
[[ $(wc -l < "$work/pids") -eq 2 ]] || fail "the world did not run twice"
while read -r pid; do
  if kill -0 "$pid" 2>/dev/null; then fail "world $pid still runs"; fi
done < "$work/pids"

mkdir -p "$work/crashing/bin"
cat > "$work/crash.c" <<'C'
#include <stdio.h>
#include <signal.h>
int main(void) {
  fprintf(stderr, "about to fall over\n");
  fflush(stderr);
  raise(SIGSEGV);
  return 0;
}
C
cc -g -O0 -o "$work/crashing/bin/Tarnwick" "$work/crash.c" || fail "cannot build the crashing program"
out=$(TN_BUILD_DIR="$work/crashing" "$repo/scripts/shots" --cases "$work/cases.txt" --out "$work/out2" --only plain 2>&1)
[[ $? -ne 0 ]] || fail "a crashed run passed"
grep -q "the case plain (dark) ended with status 139" <<<"$out" || fail "no status in: $out"
grep -q "about to fall over" <<<"$out" || fail "no log end in: $out"
if [[ "$(cat /proc/sys/kernel/core_pattern)" != "|"* && "$(ulimit -Hc)" != 0 ]]; then
  grep -q "in main () at .*crash.c" <<<"$out" || fail "no backtrace in: $out"
fi
echo "shot list passed"
