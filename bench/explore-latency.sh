#!/usr/bin/env bash
# From pointer input to the presented frame of an exploration, under an Xvfb of its own (1024 x 768,
# the window at scale 1): bench/explore_latency.cpp says how it counts.
#
#   bash bench/explore-latency.sh [build/release/schnitt] [motions]
set -euo pipefail
program=$(realpath "${1:-build/release/schnitt}")
motions=${2:-300}
timer=$(dirname "$program")/bench/explore_latency
[ -x "$timer" ] || { echo "explore-latency: $timer is not built" >&2; exit 2; }
scratch=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
exec {numberfd}< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -t 15 number <&"$numberfd"
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')"
env -i PATH=/usr/bin:/bin HOME="$scratch" DISPLAY=":$number" SCHNITT_LPT1="$scratch/lpt1" \
  "$timer" "$program" "$motions" </dev/null
