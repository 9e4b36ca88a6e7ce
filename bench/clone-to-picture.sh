#!/usr/bin/env bash
# From a fresh clone to the picture, as a newcomer meets the program once the packages are there:
# `git clone` and `make run` (configure, build, run offscreen to the end of standard input, the
# screenshot written), pinned to two cores, on COUNT fresh clones one after the other; each wall
# time and CPU time (user and system, all the processes), and their medians. On a shared machine
# the wall time is what the other users leave of the two cores; half the CPU time is what it would
# be on two cores of its own.
#
#   bash bench/clone-to-picture.sh [REPOSITORY] [COUNT] [CORES]
#
# REPOSITORY defaults to this clone's committed HEAD, COUNT to 3, CORES to 0,1 (taskset's list).
# PRESETS (environment, default "run") lists the presets that make run builds with, one clone of
# each a round: PRESETS="run release" sets the program's own build beside the full one's side by
# side (the release preset needs the tests' packages as well).
# The packages of `tools/setup.sh run` must be installed first: their download is the network's
# time, not the build's. No display is used (DISPLAY and WAYLAND_DISPLAY unset), so the run is the
# offscreen one.
set -euo pipefail
repository=${1:-$(git -C "$(dirname "$0")" rev-parse --show-toplevel)}
count=${2:-3}
cores=${3:-0,1}
presets=${PRESETS:-run}

bash "$(dirname "$0")/../tools/setup.sh" run || exit 2

scratch=$(mktemp -d /tmp/clone-to-picture.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
declare -A times cpus
for ((i = 1; i <= count; i++)); do
  for preset in $presets; do
    clone=$scratch/clone-$i-$preset
    env -u DISPLAY -u WAYLAND_DISPLAY JOBS=2 RUN_PRESET="$preset" taskset -c "$cores" \
      bash -c 'TIMEFORMAT="%R %U %S"
        time { git clone -q "$1" "$2" && make -s -C "$2" run; } </dev/null >"$3" 2>&1' \
      - "$repository" "$clone" "$scratch/run.log" 2>"$scratch/time" || {
      echo "clone-to-picture: clone $i ($preset) failed:" >&2
      cat "$scratch/run.log" >&2
      exit 1
    }
    if [ ! -s "$clone/build/$preset/schnitt-screen.png" ]; then
      echo "clone-to-picture: clone $i ($preset) left no picture" >&2
      exit 1
    fi
    read -r wall user system <"$scratch/time"
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {printf "%.2f", u + s}')
    times[$preset]+="$wall "
    cpus[$preset]+="$cpu "
    echo "clone $i, preset $preset: $wall s, CPU time $cpu s"
    rm -rf "$clone"
  done
done
median() {
  printf '%s\n' "$@" | sort -n |
    awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
for preset in $presets; do
  # shellcheck disable=SC2086  # the lists are words
  echo "preset $preset: median of $count: $(median ${times[$preset]}) s on cores $cores," \
    "CPU time $(median ${cpus[$preset]}) s"
done
