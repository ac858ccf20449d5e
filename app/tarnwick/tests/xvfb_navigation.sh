#!/usr/bin/env bash
# Drives the real executable under Xvfb by keys and a click: the palette to "Desk jobs", the sidebar row
# "Desk data", Ctrl+B and Ctrl+D stored at a clean exit, and the next start in the light theme. Then, signed in
# to the console world of tn_test_services, every console and module page from the palette, each right after
# the overview (whose loads, the job list among them, are cached by then): the window stays up and the run ends
# cleanly. Waits are five times longer in a sanitizer build.
set -uo pipefail
exe=$1; services=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="tn.app.*.info=true" TN_DEMO=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -u
  work=$1; exe=$2; services=$3
  scale=1; [[ -n "${TN_SANITIZED:-}" ]] && scale=5
  fail() { echo "FAIL: $*"; kill $pid 2>/dev/null; [[ -n "${spid:-}" ]] && kill $spid 2>/dev/null; exit 1; }
  # A window that is mapped but not yet viewable (a slow start, a sanitizer build) refuses to be read;
  # the grab is retried until it is.
  grab() {  # window, file
    for i in $(seq 40); do import -window "$1" "$2" 2>/dev/null && [[ -s "$2" ]] && return 0; sleep 0.25; done
    return 1
  }
  waitline() {  # pattern, seconds[, file]
    for i in $(seq $(( $2 * 10 * scale ))); do grep -Eq "$1" "${3:-$work/err.txt}" && return 0; sleep 0.1; done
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

  [[ -n "$services" ]] || { echo "navigation passed (no console services given)"; exit 0; }
  # Every console and module page after the overview, against the console world.
  "$services" --dir "$work" --world console --session "$work/session.json" >"$work/services.txt" 2>&1 & spid=$!
  waitline "^ready" 60 "$work/services.txt" || fail "the services did not start"
  settings=$(sed -n "s/^settings //p" "$work/services.txt")
  env -u TN_DEMO TN_SETTINGS="$settings" TN_SESSION="$work/session.json" "$exe" 2>"$work/console.txt" & pid=$!
  wid=$(timeout $(( 60 * scale )) xdotool search --sync --onlyvisible --name "^Tarnwick$" | head -1)
  [[ -n "$wid" ]] || fail "no window for the console"
  xdotool windowfocus --sync "$wid"
  waitline "account loaded" 30 "$work/console.txt" || fail "the console account did not load"
  sleep $(( 3 * scale ))  # the overview loads the job list, which the module pages then find cached
  go() {  # palette words, route id
    local before
    before=$(grep -c "route " "$work/console.txt")
    xdotool key ctrl+k; sleep 0.4
    xdotool type --delay 12 "$1"; sleep 0.3
    xdotool key Return
    for i in $(seq $(( 100 * scale ))); do
      [[ $(grep -c "route " "$work/console.txt") -gt $before ]] && break
      sleep 0.1
    done
    grep "route " "$work/console.txt" | tail -1 | grep -qF "route \"$2\"" || fail "\"$1\" did not reach \"$2\""
    sleep 0.8
    kill -0 $pid 2>/dev/null || fail "the application ended on \"$2\": $(tail -3 "$work/console.txt")"
  }
  pages=(
    "data connections console|data" "jobs console|jobs" "modules console|modules"
    "greeks engine modules|greeks" "theoretical option pricer modules|pricer"
    "volatility surface builder modules|surface" "option history modules|history"
    "reproducibility certificates modules|certificates" "implied volatility solver modules|iv"
    "american option pricer modules|american" "early-exercise monitor modules|exercise"
    "surrogate pricers modules|surrogates" "model calibrator modules|calibration"
    "dealer exposure modules|exposure" "implied variance index modules|tvi" "event move calculator modules|events"
    "to indicators modules|indicators" "rich/cheap scanner modules|scanner" "strategy replay modules|replay"
    "usage and billing administration|usage" "team and security administration|team"
    "api keys administration|keys" "audit log administration|audit")
  for page in "${pages[@]}"; do
    go "overview console" ""
    go "${page%%|*}" "${page##*|}"
  done
  kill -TERM $pid
  wait $pid; status=$?
  [[ $status -eq 0 ]] || fail "console exit $status"
  kill -TERM $spid; wait $spid
  echo "navigation passed"
' bash "$work" "$exe" "$services"
