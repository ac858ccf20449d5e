#!/usr/bin/env bash
# Runs the session keyring test in a private home under its own D-Bus session with gnome-keyring's secret
# service unlocked. Works as root and without a display.
set -euo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

TN_KEYRING_CASE=service dbus-run-session -- bash -c '
  set -e
  printf "keyring-test" | gnome-keyring-daemon --login --components=secrets >/dev/null
  eval "$(gnome-keyring-daemon --start --components=secrets)"
  export GNOME_KEYRING_CONTROL
  "$0"
' "$exe" 2> >(grep -v "Failed to set fd limit" >&2)
