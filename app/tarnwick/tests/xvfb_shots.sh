#!/usr/bin/env bash
# The screenshot option of the real executable under Xvfb: a single shot, steps, presses, and the exit
# statuses of an unwritable path, an unknown step and a label that nothing shown has.
set -uo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="tn.app.*.info=true"
fail() { echo "FAIL: $*"; exit 1; }

run() {  # name, then NAME=value…; the run's standard error goes to $work/<name>.err
  local name=$1; shift
  rm -rf "$work/home"; mkdir -p "$work/home"
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" "$@" \
    timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" 2>"$work/$name.err"
}
size() { identify -format "%wx%h" "$1"; }
sd() { convert "$1" -format "%[fx:standard_deviation]" info:; }

run single TN_DEMO=1 TN_GOTO=desk-jobs TN_SHOT="$work/jobs.png"; status=$?
[[ $status -eq 0 ]] || { cat "$work/single.err"; fail "single shot exit $status"; }
[[ $(size "$work/jobs.png") == 1440x900 ]] || fail "size $(size "$work/jobs.png")"
awk "BEGIN{exit !($(sd "$work/jobs.png") > 0)}" || fail "blank image"
# Under the sanitizers the 10,000-row run may outlast the 60-second settle limit; then the shot says so.
grep -Eq 'job [0-9T]+Z-[0-9a-f]{4} done 10000 rows' "$work/single.err" ||
  { [[ -n "${TN_SANITIZED:-}" ]] && grep -q "TN_SHOT: the screen did not settle" "$work/single.err"; } ||
  fail "no done line"

run steps TN_DEMO=1 TN_SHOT="$work/steps" TN_SHOT_DELAY=100 TN_SHOT_STEPS="desk-jobs;desk-greeks;workspace"; status=$?
[[ $status -eq 0 ]] || { cat "$work/steps.err"; fail "steps exit $status"; }
for f in 01-desk-jobs 02-desk-greeks 03-workspace; do [[ -f "$work/steps/$f.png" ]] || fail "missing $f"; done
for pair in "01-desk-jobs 02-desk-greeks" "02-desk-greeks 03-workspace" "01-desk-jobs 03-workspace"; do
  set -- $pair
  ae=$(compare -metric AE "$work/steps/$1.png" "$work/steps/$2.png" null: 2>&1 | cut -d' ' -f1)
  awk "BEGIN{exit !($ae > 0)}" || fail "$1 and $2 are the same"
done

run unwritable TN_OFFLINE=1 TN_SHOT="/nonexistent/dir/x.png" TN_SHOT_DELAY=0; status=$?
[[ $status -eq 1 ]] || fail "unwritable exit $status"
grep -q "TN_SHOT: /nonexistent/dir/x.png could not be written (" "$work/unwritable.err" || fail "no unwritable line"

run badstep TN_OFFLINE=1 TN_SHOT="$work/bad" TN_SHOT_STEPS="desk-jobs;no-such-route"; status=$?
[[ $status -eq 2 ]] || fail "unknown step exit $status"
[[ ! -e "$work/bad/01-desk-jobs.png" ]] || fail "a step was written"

run press TN_DEMO=1 TN_GOTO=workspace TN_SHOT="$work/palette.png" TN_SHOT_PRESS="Search screens and symbols"; status=$?
[[ $status -eq 0 ]] || { cat "$work/press.err"; fail "press exit $status"; }
ae=$(compare -metric AE "$work/palette.png" "$work/steps/03-workspace.png" null: 2>&1 | cut -d' ' -f1)
awk "BEGIN{exit !($ae > 0)}" || fail "the palette is not shown"

run nolabel TN_OFFLINE=1 TN_SHOT="$work/none.png" TN_SHOT_PRESS="Nothing like this"; status=$?
[[ $status -eq 2 ]] || fail "unknown label exit $status"
grep -q "TN_SHOT_PRESS: nothing shown is labelled Nothing like this." "$work/nolabel.err" || fail "no label line"
[[ ! -e "$work/none.png" ]] || fail "written anyway"
echo "xvfb shots passed"
