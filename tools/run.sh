#!/usr/bin/env bash
# Runs the built program as a newcomer meets it: in a window where there is a display, otherwise
# offscreen with the screen saved as a picture beside the build, so that a run shows something.
set -euo pipefail
program=$1

choice=${SCHNITT_DISPLAY:-}
if [ "$choice" != window ] && { [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "$choice" = offscreen ]; }; then
  # Without a display there is no window to try for, and trying only makes SDL2 complain.
  export SCHNITT_DISPLAY=offscreen
  if [ -z "${SCHNITT_SCREENSHOT:-}" ]; then
    SCHNITT_SCREENSHOT="$(cd "$(dirname "$program")" && pwd)/schnitt-screen.png"
    export SCHNITT_SCREENSHOT
  fi
  echo "schnitt: no window here; the screen is saved to $SCHNITT_SCREENSHOT, and a key ends the run." >&2
fi
exec "$program"
