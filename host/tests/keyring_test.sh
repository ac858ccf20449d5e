#!/usr/bin/env bash
# Runs the keychain test twice in a private home: under its own D-Bus session with gnome-keyring's secret
# service unlocked, and with no session bus at all. Works as root and without a display.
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
  # --login creates and unlocks a login keyring in the throw-away home (an empty password would leave it
  # uncreated and ask a prompter for one); --start then serves it as the secret service.
  printf "keyring-test" | gnome-keyring-daemon --login --components=secrets >/dev/null
  eval "$(gnome-keyring-daemon --start --components=secrets)"
  export GNOME_KEYRING_CONTROL
  "$0" --gtest_filter=Keyring.WriteReadAndRemoveThroughTheSecretService
' "$exe" 2> >(grep -v "Failed to set fd limit" >&2)

env -u DBUS_SESSION_BUS_ADDRESS TN_KEYRING_CASE=nobus "$exe" --gtest_filter=Keyring.WithoutASessionBusNothingIsStoredAnywhere
