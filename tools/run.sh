#!/usr/bin/env bash
# Runs the built program as a newcomer meets it: in a window where there is a display, otherwise in
# the terminal or offscreen. Either way the screen is saved as a picture beside the build (unless
# SCHNITT_SCREENSHOT names another place), so that a run always leaves something to look at, even
# where the window could not be opened after all.
set -euo pipefail
program=$1

if [ -z "${SCHNITT_SCREENSHOT:-}" ]; then
  SCHNITT_SCREENSHOT="$(cd "$(dirname "$program")" && pwd)/schnitt-screen.png"
  export SCHNITT_SCREENSHOT
fi

choice=${SCHNITT_DISPLAY:-}
if [ "$choice" != window ] && { [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "$choice" = offscreen ]; }; then
  # Without a display there is no window to try for, and trying only makes SDL2 complain. At a
  # terminal (over SSH, in a container) detection draws the picture in the terminal itself, or
  # says why it cannot and goes on offscreen.
  where="the screen is saved to"
  if [ "$choice" = terminal ] ||
    { [ -z "$choice" ] && [ -t 0 ] && [ -t 1 ] && [ -n "${TERM:-}" ] && [ "$TERM" != dumb ]; }; then
    where="the picture is shown in this terminal and saved to"
  else
    export SCHNITT_DISPLAY=offscreen
  fi
  echo "schnitt: no window here; $where $SCHNITT_SCREENSHOT, and a key ends the run." >&2
else
  echo "schnitt: the screen is saved to $SCHNITT_SCREENSHOT when the run ends; a key ends it." >&2
fi
exec "$program"
