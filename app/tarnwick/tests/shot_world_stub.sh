#!/usr/bin/env bash
# A world for the shot-list test: writes a TN_SETTINGS file with one unknown key, says where, and waits for
# SIGTERM. It records its pid so the test can tell that it was stopped.
set -u
echo $$ >> "${SHOT_STUB_PIDS:-/dev/null}"
printf '{"not_a_setting":"x"}' > settings.json
echo "settings $PWD/settings.json"
echo ready
trap 'exit 0' TERM
while :; do sleep 0.2; done
