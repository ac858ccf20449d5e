#!/usr/bin/env bash
# Every sign-in screen through TN_SCREEN and TN_SHOT under Xvfb: each run exits 0 and writes a picture that
# is not blank and differs from every other screen's.
set -uo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb
fail() { echo "FAIL: $*"; exit 1; }
names=(sign-in signed-out second-factor totp-setup sign-up confirm-sign-up reset confirm-reset onboarding)
for name in "${names[@]}"; do
  rm -rf "$work/home"; mkdir -p "$work/home"
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    TN_SCREEN="$name" TN_SHOT="$work/$name.png" timeout 90 xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" \
    2>"$work/$name.err"
  status=$?
  [[ $status -eq 0 ]] || { cat "$work/$name.err"; fail "$name exit $status"; }
  sd=$(convert "$work/$name.png" -format "%[fx:standard_deviation]" info:)
  awk "BEGIN{exit !($sd > 0)}" || fail "$name is blank"
done
for a in "${names[@]}"; do
  for b in "${names[@]}"; do
    [[ "$a" < "$b" ]] || continue
    ae=$(compare -metric AE "$work/$a.png" "$work/$b.png" null: 2>&1 | cut -d' ' -f1)
    awk "BEGIN{exit !($ae > 0)}" || fail "$a and $b look the same"
  done
done
echo "sign-in screens passed"
