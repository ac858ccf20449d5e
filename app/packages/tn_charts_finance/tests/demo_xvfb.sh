#!/usr/bin/env bash
# Runs tn_chart_demo under Xvfb: a crosshair shows under the pointer (the time-axis strip changes at the
# pointer's x), a Ctrl+wheel zooms (the strip changes away from it), SIGTERM ends the program with 0, and the
# "Plots" tab shows.
set -euo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=xcb

export TN_XVFB_SHOT_DIR=${TN_XVFB_SHOT_DIR:-/tmp}
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -u
  work=$1
  "$0" --bars 100000 > "$work/out.txt" & pid=$!
  wid=$(timeout 30 xdotool search --sync --name "^Tarnwick charts$" | head -1)
  [[ -n "$wid" ]] || { echo "no window"; kill $pid; exit 1; }
  xdotool windowmove "$wid" 0 0
  sleep 2
  read -r _ wx wy ww wh < <(grep "^chart:" "$work/out.txt")
  echo "chart $wx $wy $ww $wh"
  # The bottom 22 px of the chart are its time axis.
  strip() { convert "$1" -crop "${ww}x22+${wx}+$((wy + wh - 22))" +repage "$2"; }
  xdotool mousemove 1900 1060
  sleep 1
  import -window root "$work/one.png"
  px=$((wx + 600)); py=$((wy + 300))
  xdotool mousemove "$px" "$py"
  sleep 1
  import -window root "$work/two.png"
  sd=$(convert "$work/two.png" -format "%[fx:standard_deviation]" info:)
  echo "deviation $sd"
  awk "BEGIN{exit !($sd > 0)}" || { echo "blank screenshot"; kill $pid; exit 1; }
  cp "$work/two.png" "${TN_XVFB_SHOT_DIR:-/tmp}/tn-chart-demo-xvfb.png" 2>/dev/null || true
  strip "$work/one.png" "$work/s1.png"; strip "$work/two.png" "$work/s2.png"
  # The crosshair time tag at the pointer: the strip differs within 60 px of its x.
  near=$(compare -metric AE -crop "120x22+$((px - wx - 60))+0" "$work/s1.png" "$work/s2.png" null: 2>&1 || true)
  echo "changed pixels near the pointer: $near"
  [[ "${near%% *}" != 0 ]] || { echo "no crosshair tag"; kill $pid; exit 1; }
  xdotool keydown ctrl click 4 keyup ctrl
  sleep 1
  import -window root "$work/three.png"
  strip "$work/three.png" "$work/s3.png"
  far=$(compare -metric AE -crop "300x22+$((px - wx + 200))+0" "$work/s2.png" "$work/s3.png" null: 2>&1 || true)
  echo "changed pixels away from the pointer: $far"
  [[ "${far%% *}" != 0 ]] || { echo "the zoom did not change the time axis"; kill $pid; exit 1; }
  kill -TERM $pid
  for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid; status=$?
  echo "exit $status"
  [[ $status -eq 0 ]] || exit 1
  # The "Plots" tab: every builder'"'"'s plot, shot and kept beside the chart'"'"'s.
  "$0" --bars 1000 --plots > /dev/null & pid=$!
  wid=$(timeout 30 xdotool search --sync --name "^Tarnwick charts$" | head -1)
  [[ -n "$wid" ]] || { echo "no plots window"; kill $pid; exit 1; }
  xdotool windowmove "$wid" 0 0
  xdotool mousemove 1900 1060
  sleep 2
  import -window root "$work/plots.png"
  sd=$(convert "$work/plots.png" -crop 1440x900+0+0 -format "%[fx:standard_deviation]" info:)
  echo "plots deviation $sd"
  awk "BEGIN{exit !($sd > 0)}" || { echo "blank plots screenshot"; kill $pid; exit 1; }
  convert "$work/plots.png" -crop 1440x900+0+0 +repage "${TN_XVFB_SHOT_DIR:-/tmp}/tn-chart-demo-plots-xvfb.png" 2>/dev/null || true
  kill -TERM $pid
  wait $pid
' "$exe" "$work"

echo "chart demo under Xvfb passed"
