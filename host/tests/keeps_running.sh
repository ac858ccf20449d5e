#!/usr/bin/env bash
# Starts the executable and requires it to be still running after 3 seconds (timeout's status 124).
set -u
timeout 3 "$@"
status=$?
if [[ $status -ne 124 ]]; then
  echo "Tarnwick ended early with status $status"
  exit 1
fi
echo "still running after 3 seconds"
