#!/usr/bin/env bash
# Starts Tarnwick under Xvfb and checks its frame as the window system reports it.
set -euo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=xcb

run_check() {  # screen, expected "x y w h", action
  local screen=$1 want=$2 action=$3
  xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
    set -u
    "$0" & pid=$!
    wid=$(timeout 20 xdotool search --sync --name "^Tarnwick$" | head -1)
    [[ -n "$wid" ]] || { echo "no window"; kill $pid; exit 1; }
    sleep 1
    geo=$(xwininfo -id "$wid" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4} /Width:/{w=\$2} /Height:/{h=\$2} END{print x, y, w, h}")
    echo "frame: $geo"
    if [[ "$geo" != "$1" ]]; then echo "expected $1"; kill $pid; exit 1; fi
    if [[ "$2" == shot ]]; then
      import -window root "$3/tarnwick-xvfb.png"
      sd=$(convert "$3/tarnwick-xvfb.png" -format "%[fx:standard_deviation]" info:)
      echo "screenshot deviation $sd"
      awk "BEGIN{exit !($sd > 0)}" || { echo "blank screenshot"; kill $pid; exit 1; }
      xdotool windowmove "$wid" 100 50
      sleep 1
    fi
    kill -TERM $pid
    for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    wait $pid; status=$?
    echo "exit $status"
    [[ $status -eq 0 ]]
  ' "$exe" "$want" "$action" "$work"
}

run_check 1920x1080 "240 90 1440 900" shot
run_check 1920x1080 "100 50 1440 900" none
rm -rf "$work/config"
run_check 1280x800 "0 0 1280 800" none
cp "$work/tarnwick-xvfb.png" "${TN_XVFB_SHOT_DIR:-/tmp}/tarnwick-xvfb.png" 2>/dev/null || true
echo "xvfb smoke passed"
