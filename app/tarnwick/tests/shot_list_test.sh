#!/usr/bin/env bash
# scripts/shots over a list of two cases, one plain and one against a stub world: four images, the world's
# settings reached the run, and the world is gone afterwards.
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
echo "shot list passed"
