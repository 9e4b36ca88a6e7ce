#!/usr/bin/env bash
# Runs the program offscreen on the built-in scene and on a table of user scenes and keeps what each
# run gives: the screenshot, the report lines (--report) and the plot file, one folder per scene.
# Two such folders of two builds (the x87 one and the software real, or another machine's under
# qemu) must be equal byte for byte: `diff -r A B`.
#
#   tools/scene-bytes.sh PROGRAM OUTDIR [RUNNER...]     RUNNER: e.g. qemu-aarch64 -L /usr/aarch64-linux-gnu
set -euo pipefail
program=$1
out=$2
shift 2
mkdir -p "$out"

# name | options: the three answers, the tolerance's edge cases of a tangent, scales and corners.
scenes=(
  "built-in|"
  "two-points|--line=-10,-3,1,0.4"
  "no-intersection|--line=-19,17,1,0"
  "tangent-outside-by-1e-8|--line=-4.00000001,-2,0,1"
  "tangent-inside-by-1e-6|--line=-3.999999,-2,0,1"
  "secant-inside-by-1e-5|--line=-3.99999,-2,0,1"
  "slanted-tangent|--line=6,10,1,0"
  "small-circle-fine-scale|--circle=0.1,0.2,0.3 --scale=20 --corner=-0.5,-0.4"
  "large-circle-coarse-scale|--circle=-150,80,400 --scale=0.02 --corner=-700,-500 --line=-10,-3,3,7"
)
status=0
for row in "${scenes[@]}"; do
  name=${row%%|*}
  read -r -a options <<<"${row#*|}"
  dir=$out/$name
  mkdir -p "$dir"
  rm -f "$dir"/*
  if ! "$@" "$program" --display=offscreen --screenshot="$dir/screen.png" --plot="$dir/plot.hpgl" \
    --report "${options[@]}" </dev/null >"$dir/report.txt" 2>"$dir/errors.txt"; then
    echo "scene-bytes.sh: $name: exit status $?" >&2
    status=1
  fi
done
exit $status
