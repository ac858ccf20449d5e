#!/usr/bin/env bash
# The real executable against the loopback desk world under Xvfb: every desk route and research in turn,
# each PNG not uniform, the stream live, every section loaded and no stream failure in the log. Then the desk
# as the service refuses and accepts it again: a refused stream ("desk refuse") and a denied desk ("desk deny")
# both come back live once the service accepts ("desk ok"), without a sign-out. Waits are five times longer
# in a sanitizer build.
set -euo pipefail
exe=$1 services=$2
work=$(mktemp -d)
trap 'kill $svc 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache QT_QPA_PLATFORM=xcb
mkfifo "$work/out"
"$services" --dir "$work" --session "$work/session.json" > "$work/out" &
svc=$!
exec 3< "$work/out"
# Reads the services' settings and session lines from the descriptor until "ready".
readServices() {
  settings="" session=""
  while read -r -t 30 line <&$1; do
    case "$line" in
      settings\ *) settings=${line#settings } ;;
      session\ *) session=${line#session } ;;
      ready) break ;;
    esac
  done
  [[ -n "$settings" && -n "$session" ]]
}
readServices 3 || { echo "the desk services did not start"; exit 1; }
routes="fd-pnl;fd-positions;fd-fills;fd-strategy;fd-data;fd-futures;fd-analytics;fd-alerts;fd-research"
status=0
TN_SETTINGS=$settings TN_SESSION=$session TN_SHOT="$work/shots" TN_SHOT_STEPS=$routes TN_SHOT_DELAY=3000 \
  QT_LOGGING_RULES="tn.fenwold.info=true" xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" 2> "$work/log" || status=$?
echo "exit $status"
[[ $status -eq 0 ]] || { cat "$work/log"; exit 1; }
count=$(ls "$work/shots"/*.png | wc -l)
[[ $count -eq 9 ]] || { echo "expected 9 PNGs, found $count"; exit 1; }
for png in "$work/shots"/*.png; do
  sd=$(convert "$png" -format "%[fx:standard_deviation]" info:)
  awk "BEGIN{exit !($sd > 0)}" || { echo "uniform image $png"; exit 1; }
done
grep -q "stream live" "$work/log" || { echo "the stream never went live"; cat "$work/log"; exit 1; }
for s in summary pnl positions orders fills strategy data futures analytics alerts; do
  grep -q "section $s loaded" "$work/log" || { echo "section $s never loaded"; cat "$work/log"; exit 1; }
done
if grep -q "stream failure" "$work/log"; then echo "a stream failure was logged"; cat "$work/log"; exit 1; fi

# Refused, then accepted; denied, then accepted.
kill $svc 2>/dev/null || true
mkdir -p "$work/2"
mkfifo "$work/in2" "$work/out2"
"$services" --dir "$work/2" --session "$work/2/session.json" < "$work/in2" > "$work/out2" &
svc=$!
exec 4> "$work/in2" 5< "$work/out2"
readServices 5 || { echo "the desk services did not start again"; exit 1; }
cat <&5 > "$work/services2.txt" &
export TN_SETTINGS=$settings TN_SESSION=$session TN_GOTO=fd-pnl QT_LOGGING_RULES="tn.fenwold.info=true"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -u
  exe=$1; log=$2
  scale=1; [[ -n "${TN_SANITIZED:-}" ]] && scale=5
  "$exe" 2> "$log" & app=$!
  fail() { echo "FAIL: $*"; kill $app 2>/dev/null; cat "$log"; cat "$(dirname "$log")/services2.txt"; exit 1; }
  # Waits until the log holds more than `after` lines matching the pattern.
  waitmore() {  # pattern, after, seconds
    for i in $(seq $(( $3 * 10 * scale ))); do
      [[ $(grep -c "$1" "$log") -gt $2 ]] && return 0
      kill -0 $app 2>/dev/null || return 1
      sleep 0.1
    done
    return 1
  }
  waitmore "stream live" 0 60 || fail "the stream never went live"
  live=$(grep -c "stream live" "$log")
  echo "desk refuse" >&4; echo "desk drop" >&4
  waitmore "stream refused" 0 30 || fail "the stream was not refused"
  echo "desk ok" >&4
  waitmore "stream live" $live 30 || fail "the refused stream did not come back once accepted"
  live=$(grep -c "stream live" "$log")
  echo "desk deny" >&4
  waitmore "stream off" 0 60 || fail "the denied desk did not stop"
  echo "desk ok" >&4
  waitmore "stream live" $live 60 || fail "the denied desk did not come back once accepted"
  kill -TERM $app; wait $app; status=$?
  [[ $status -eq 0 ]] || fail "exit $status"
' bash "$exe" "$work/log2" || { echo "the refused and denied desk did not recover"; exit 1; }
echo "xvfb fenwold passed"
