#!/usr/bin/env bash
# Runs a command of Wine programs and then waits for the prefix's Wine session to end. A Wine
# session keeps the X display it started with: a test with a display of its own
# (own_display.sh) uses a prefix of its own, and lets its session end before the display goes,
# so the next run never meets a session whose display is gone.
#   WINEPREFIX=... wine_session.sh COMMAND [ARG...]
set -euo pipefail
status=0
"$@" || status=$?
/usr/lib/wine/wineserver -w
exit $status
