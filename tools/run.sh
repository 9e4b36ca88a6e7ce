#!/usr/bin/env bash
# Runs the built program as a newcomer meets it: the screen is saved as a picture beside the build
# (unless SCHNITT_SCREENSHOT names another place), so that a run always leaves something to look
# at, and the program itself says in one line (--verbose) which display detection chose and where
# the picture goes.
set -euo pipefail
program=$1

if [ -z "${SCHNITT_SCREENSHOT:-}" ]; then
  SCHNITT_SCREENSHOT="$(cd "$(dirname "$program")" && pwd)/schnitt-screen.png"
  export SCHNITT_SCREENSHOT
fi
exec "$program" --verbose
