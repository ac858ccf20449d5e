#!/usr/bin/env bash
# Signs in with the real executable under Xvfb against the loopback services of tn_test_services, with the
# session kept in gnome-keyring on a private D-Bus session: password and authenticator code typed by keys,
# the next start restored from the keyring while the keyring answers late (its daemon held for 3 s) and the
# account loaded, "sign out" from the palette, a start after it signed out, and a start from a TN_SESSION whose
# tokens have expired (renewed, then the account loaded). No file of the home and nothing on standard error
# holds a token. Waits are five times longer in a sanitizer build.
set -uo pipefail

if [[ "${1:-}" == --inner ]]; then
  set -u
  exe=$2; services=$3; work=$4
  scale=1; [[ -n "${TN_SANITIZED:-}" ]] && scale=5
  keyring=""
  fail() {
    echo "FAIL: $*"
    [[ -n "$keyring" ]] && kill -CONT $keyring 2>/dev/null
    [[ -n "${pid:-}" ]] && kill $pid 2>/dev/null; [[ -n "${spid:-}" ]] && kill $spid 2>/dev/null; exit 1
  }
  waitline() {  # file, pattern, seconds
    for i in $(seq $(( $3 * 10 * scale ))); do grep -Eq "$2" "$1" && return 0; sleep 0.1; done
    return 1
  }
  start() {  # log file
    "$exe" 2>"$1" & pid=$!
    wid=$(timeout $(( 20 * scale )) xdotool search --sync --name "^Tarnwick$" | head -1)
    [[ -n "$wid" ]] || fail "no window"
    xdotool windowfocus --sync "$wid"
  }
  stop() {
    kill -TERM $pid
    wait $pid; local status=$?
    [[ $status -eq 0 ]] || fail "exit $status"
  }
  "$services" --dir "$work" --session "$work/expired-session.json" --expired-session >"$work/services.txt" 2>&1 & spid=$!
  waitline "$work/services.txt" "^ready" 20 || fail "the services did not start"
  export TN_SETTINGS=$(sed -n 's/^settings //p' "$work/services.txt")
  password=$(sed -n 's/^password admin@firm.test //p' "$work/services.txt")

  start "$work/err1.txt"
  waitline "$work/err1.txt" "phase signedOut" 20 || fail "not signed out at the first start"
  sleep 1
  xdotool type --delay 20 "admin@firm.test"
  xdotool key Tab
  xdotool type --delay 20 "$password"
  xdotool key Return
  waitline "$work/err1.txt" "phase signingIn" 20 || fail "the password was not accepted"
  sleep 0.8
  code=$(grep "^totp admin@firm.test " "$work/services.txt" | tail -1 | cut -d" " -f3)
  xdotool type --delay 20 "$code"
  xdotool key Return
  waitline "$work/err1.txt" "phase signedIn console" 20 || fail "the code was not accepted"
  waitline "$work/err1.txt" 'route ""' 10 || fail "no overview route"
  sleep 1
  stop

  # A session whose tokens expired while its refresh token is good: renewed at the start, then the account.
  # (Before the palette's sign-out below, which ends every session of the user.)
  TN_SESSION="$work/expired-session.json" start "$work/err4.txt"
  waitline "$work/err4.txt" "phase signedIn console" 20 || fail "the expired session was not renewed"
  waitline "$work/err4.txt" "account loaded" 20 || fail "the renewed session did not load the account"
  grep -q "phase signedOut" "$work/err4.txt" && fail "signed out on the way to the renewed session"
  stop

  # The keyring answers late: its daemon (the owner of the secret service on this private bus) is held while
  # the restore reads the session.
  keyring=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}')
  [[ -n "$keyring" ]] || fail "no keyring daemon on the bus"
  kill -STOP $keyring
  ( sleep 3; kill -CONT $keyring ) &
  start "$work/err2.txt"
  waitline "$work/err2.txt" "phase signedIn console" 20 || fail "the sign-in was not restored"
  waitline "$work/err2.txt" "account loaded" 20 || fail "the restored sign-in did not load the account"
  keyring=""
  grep -q "phase signedOut" "$work/err2.txt" && fail "signed out on the way to the restored sign-in"
  sleep 1
  xdotool key ctrl+k; sleep 0.5
  xdotool type --delay 30 "sign out"; sleep 0.3
  xdotool key Return
  waitline "$work/err2.txt" "phase signedOut" 10 || fail "the palette did not sign out"
  sleep 0.5
  stop

  start "$work/err3.txt"
  waitline "$work/err3.txt" "phase signedOut" 20 || fail "still signed in after signing out"
  stop

  kill -TERM $spid; wait $spid

  if grep -rl "tkn-" "$HOME" "$work"/err*.txt; then fail "a token reached a file or standard error"; fi
  echo "sign-in passed"
  exit 0
fi

if [[ "${1:-}" == --keyring ]]; then
  printf "keyring-test" | gnome-keyring-daemon --login --components=secrets >/dev/null
  eval "$(gnome-keyring-daemon --start --components=secrets)"
  export GNOME_KEYRING_CONTROL
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --inner "$2" "$3" "$4"
fi

exe=$1; services=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache QT_QPA_PLATFORM=xcb
export QT_LOGGING_RULES="tn.app.*.info=true"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY TN_DEMO TN_OFFLINE TN_SESSION TN_SCREEN
dbus-run-session -- "$0" --keyring "$exe" "$services" "$work" 2> >(grep -v "Failed to set fd limit" >&2)
