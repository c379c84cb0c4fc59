#!/usr/bin/env bash
# Runs a command under an Xvfb display of its own, as xvfb-run does, but lets the server pick a
# free display number itself (-displayfd): tests started side by side never race for a number.
#   own_display.sh COMMAND [ARG...]
set -euo pipefail
dir=$(mktemp -d)
mkfifo "$dir/number"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/number" &
xvfb=$!
stop() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"; }
trap stop EXIT
# The server writes its number once it accepts connections; nothing when it fails to start.
if ! read -r number <"$dir/number"; then
  echo "own_display.sh: Xvfb did not start" >&2
  exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
exit $status
