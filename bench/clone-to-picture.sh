#!/usr/bin/env bash
# From a fresh clone to the picture, as a newcomer meets the program once the packages are there:
# `git clone` and `make run` (configure, build, run offscreen to the end of standard input, the
# screenshot written), pinned to two cores, on COUNT fresh clones one after the other; each wall
# time and their median.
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
declare -A times
for ((i = 1; i <= count; i++)); do
  for preset in $presets; do
    clone=$scratch/clone-$i-$preset
    start=$(date +%s.%N)
    env -u DISPLAY -u WAYLAND_DISPLAY JOBS=2 RUN_PRESET="$preset" taskset -c "$cores" \
      bash -c 'git clone -q "$1" "$2" && make -s -C "$2" run' - "$repository" "$clone" \
      </dev/null >"$scratch/run.log" 2>&1 || {
      echo "clone-to-picture: clone $i ($preset) failed:" >&2
      cat "$scratch/run.log" >&2
      exit 1
    }
    end=$(date +%s.%N)
    if [ ! -s "$clone/build/$preset/schnitt-screen.png" ]; then
      echo "clone-to-picture: clone $i ($preset) left no picture" >&2
      exit 1
    fi
    took=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}')
    times[$preset]+="$took "
    echo "clone $i, preset $preset: $took s"
    rm -rf "$clone"
  done
done
for preset in $presets; do
  median=$(printf '%s\n' ${times[$preset]} | sort -n |
    awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
  echo "preset $preset: median of $count: $median s on cores $cores"
done
