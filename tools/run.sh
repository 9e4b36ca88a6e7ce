#!/usr/bin/env bash
# Runs the built program as a newcomer meets it: in a window where there is a display, otherwise
# offscreen with the screen saved as a picture beside the build, so that a run shows something.
set -euo pipefail
program=$1

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${SCHNITT_DISPLAY:-}" = offscreen ]; then
  if [ -z "${SCHNITT_SCREENSHOT:-}" ]; then
    SCHNITT_SCREENSHOT="$(cd "$(dirname "$program")" && pwd)/schnitt-screen.png"
    export SCHNITT_SCREENSHOT
  fi
  echo "schnitt: no display, so the screen is saved to $SCHNITT_SCREENSHOT; press a key to end the run." >&2
fi
exec "$program"
