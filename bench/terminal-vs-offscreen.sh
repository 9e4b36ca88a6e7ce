#!/usr/bin/env bash
# The whole run with the terminal display against the offscreen run, both started the same way:
# standard output a pseudo terminal of 100 x 40 cells that a launcher reads empty, standard input
# at its end (/dev/null, so the final key is the end of input) and the plot channel on a scratch
# file. Three ways, started alternately round after round:
#
#   offscreen   SCHNITT_DISPLAY=offscreen
#   cells       SCHNITT_DISPLAY=terminal, TERM=xterm-256color: character cells in 16 colours
#   sixels      SCHNITT_DISPLAY=terminal, TERM=foot (sixels by name): 1000 x 780 pixels, as the
#               pseudo terminal tells no pixel size and cells of 10 x 20 are assumed
#   kitty       SCHNITT_DISPLAY=terminal, TERM=xterm-kitty: the kitty protocol
#
#   bash bench/terminal-vs-offscreen.sh [build/release/schnitt] [rounds]
#
# Per start the launcher takes the wall time from spawn to exit, the CPU time of the child (user and
# system, all its threads) and the bytes it wrote to the terminal; it prints medians. Peak resident
# memory comes from GNU time, since a child of the launcher shares its pages until it execs. The
# launcher (bench/terminal_timer.cpp) is built beside the program:
# cmake --build build/release --target schnitt terminal_timer (make test builds it too).
set -euo pipefail
program=$(realpath "${1:-build/release/schnitt}")
rounds=${2:-51}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

timer=$(dirname "$program")/bench/terminal_timer
if [ ! -x "$timer" ]; then
  echo "terminal-vs-offscreen: $timer is not built" \
    "(cmake --build $(dirname "$program") --target schnitt terminal_timer)" >&2
  exit 2
fi

echo "$rounds starts of each, medians; $(nproc) cores"
"$timer" "$rounds" "$program" "$scratch/lpt1"

if [ -x /usr/bin/time ]; then
  echo "peak resident memory (GNU time, median of 11)"
  for way in "offscreen xterm-256color" "terminal xterm-256color" "terminal foot" \
    "terminal xterm-kitty"; do
    set -- $way
    for _ in $(seq 11); do
      script -qfc "stty cols 100 rows 40; env -i PATH=/usr/bin:/bin SCHNITT_DISPLAY=$1 TERM=$2 \
        SCHNITT_LPT1=$scratch/lpt1 /usr/bin/time -o $scratch/rss -f %M $program </dev/null" \
        /dev/null >/dev/null
      cat "$scratch/rss"
    done | sort -n | sed -n 6p | sed "s/^/  SCHNITT_DISPLAY=$1 TERM=$2: /; s/\$/ KiB/"
  done
fi
