#!/usr/bin/env bash
# The real executable against the loopback desk world under Xvfb: every desk route and research in turn,
# each PNG not uniform, the stream live, every section loaded and no stream failure in the log.
set -euo pipefail
exe=$1 services=$2
work=$(mktemp -d)
trap 'kill $svc 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache QT_QPA_PLATFORM=xcb
mkfifo "$work/out"
"$services" --dir "$work" --session "$work/session.json" > "$work/out" &
svc=$!
exec 3< "$work/out"
settings="" session=""
while read -r -t 30 line <&3; do
  case "$line" in
    settings\ *) settings=${line#settings } ;;
    session\ *) session=${line#session } ;;
    ready) break ;;
  esac
done
[[ -n "$settings" && -n "$session" ]] || { echo "the desk services did not start"; exit 1; }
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
echo "xvfb fenwold passed"
