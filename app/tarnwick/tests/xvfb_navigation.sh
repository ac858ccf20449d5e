#!/usr/bin/env bash
# Drives the real executable under Xvfb by keys and a click: the palette to "Desk jobs", the sidebar row
# "Desk data", Ctrl+B and Ctrl+D stored at a clean exit, and the next start in the light theme.
set -uo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="tn.app.*.info=true" TN_DEMO=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -u
  work=$1; exe=$2
  fail() { echo "FAIL: $*"; kill $pid 2>/dev/null; exit 1; }
  # A window that is mapped but not yet viewable (a slow start, a sanitizer build) refuses to be read;
  # the grab is retried until it is.
  grab() {  # window, file
    for i in $(seq 40); do import -window "$1" "$2" 2>/dev/null && [[ -s "$2" ]] && return 0; sleep 0.25; done
    return 1
  }
  waitline() {  # pattern, seconds
    for i in $(seq $(( $2 * 10 ))); do grep -Eq "$1" "$work/err.txt" && return 0; sleep 0.1; done
    return 1
  }
  "$exe" 2>"$work/err.txt" & pid=$!
  wid=$(timeout 60 xdotool search --sync --name "^Tarnwick$" | head -1)
  [[ -n "$wid" ]] || fail "no window"
  xdotool windowfocus --sync "$wid"
  waitline "route \"workspace\"" 60 || fail "no workspace route"
  waitline "job [0-9T]+Z-[0-9a-f]{4} done 10000 rows" 240 || fail "no demo job"
  sleep 0.5
  grab root "$work/before.png" || fail "no screen image"

  xdotool key ctrl+k; sleep 0.5
  # "Go to Desk data" matches too (its group is "Data and jobs") and comes first in the list.
  xdotool type --delay 30 "desk jobs"; sleep 0.3
  xdotool key Down; sleep 0.2
  xdotool key Return
  waitline "route \"desk-jobs\"" 30 || fail "the palette did not reach desk-jobs"
  sleep 0.8
  grab root "$work/after.png" || fail "no screen image"
  ae=$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1 | cut -d" " -f1)
  awk "BEGIN{exit !($ae > 0)}" || fail "the window did not change"

  # The window sits at (240, 90) on a 1920 x 1080 screen. Sidebar: top bar 40, list padding 6, a 26-unit
  # pitch for group headers and rows; "Desk data" is the first row under the second header, after 8 rows.
  x=$((240 + 60)); y=$((90 + 40 + 6 + 26 + 8 * 26 + 26 + 13))
  xdotool mousemove $x $y click 1
  waitline "route \"desk-data\"" 30 || fail "the click did not reach desk-data"

  xdotool key ctrl+b; sleep 0.3
  xdotool key ctrl+d; sleep 0.3
  kill -TERM $pid
  wait $pid; status=$?
  [[ $status -eq 0 ]] || fail "exit $status"
  conf=$(find "$HOME/.config" -name Tarnwick.conf | head -1)
  grep -q "tn-sidebar=.*collapsed" "$conf" || fail "tn-sidebar not stored: $(cat "$conf")"
  grep -q "tn-theme=.*light" "$conf" || fail "tn-theme not stored"

  "$exe" 2>"$work/err2.txt" & pid=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^Tarnwick$" | head -1)
  [[ -n "$wid" ]] || fail "no window on the second start"
  for i in $(seq 600); do grep -q "route \"workspace\"" "$work/err2.txt" && break; sleep 0.1; done
  sleep 1.5
  grab "$wid" "$work/light.png" || fail "no window image on the second start"
  mean=$(convert "$work/light.png" -colorspace Gray -format "%[fx:mean]" info:)
  awk "BEGIN{exit !($mean > 0.5)}" || fail "not the light theme (mean $mean)"
  kill -TERM $pid
  wait $pid; status=$?
  [[ $status -eq 0 ]] || fail "second exit $status"
  echo "navigation passed"
' bash "$work" "$exe"
