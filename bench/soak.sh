#!/usr/bin/env bash
# Soak: runs the offscreen program many times in a row and reports the failures and the spread of
# the wall time of one run.
#
#   bench/soak.sh [COUNT] [PROGRAM]     COUNT runs (default 1000) of PROGRAM (default
#                                       build/release/schnitt)
#
# Each run: SCHNITT_DISPLAY=offscreen, the screen saved to a scratch file, standard input from
# /dev/null (its end is the final key), the printer port a scratch file, at most 10 s. A failure is
# a non-zero exit status (a timeout included) or a missing screenshot; a screenshot that differs
# from the first run's is counted apart. Exits non-zero when anything failed or differed.
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-1000}
program=${2:-build/release/schnitt}
if ! [[ $count =~ ^[0-9]+$ ]] || [ "$count" -lt 1 ]; then
  echo "soak.sh: the count must be a positive whole number, not '$count'" >&2
  exit 2
fi
if [ ! -x "$program" ]; then
  echo "soak.sh: $program is not built (make build, or give the program as the second argument)" >&2
  exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
times=$scratch/times
: >"$times"

failures=0
differing=0
reference=
for ((i = 1; i <= count; i++)); do
  shot=$scratch/screen.png
  rm -f "$shot" "$scratch/lpt1"
  start=$(date +%s%N)
  status=0
  SCHNITT_DISPLAY=offscreen SCHNITT_SCREENSHOT="$shot" SCHNITT_LPT1="$scratch/lpt1" \
    timeout --kill-after=2 10 "$program" </dev/null >"$scratch/output" 2>&1 || status=$?
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >>"$times"
  if [ "$status" -ne 0 ] || [ ! -s "$shot" ]; then
    failures=$((failures + 1))
    echo "run $i: exit status $status, screenshot $([ -s "$shot" ] && echo written || echo missing)" >&2
    head -c 400 "$scratch/output" >&2
    continue
  fi
  if [ -z "$reference" ]; then
    reference=$scratch/reference.png
    cp "$shot" "$reference"
  elif ! cmp -s "$shot" "$reference"; then
    differing=$((differing + 1))
    echo "run $i: the screenshot differs from the first run's" >&2
  fi
done

# Wall time of one run in microseconds: minimum, median, 95th percentile (nearest rank), maximum.
sort -n "$times" -o "$times"
rank() { sed -n "$1p" "$times"; }
p50=$(((count + 1) / 2))
p95=$(((95 * count + 99) / 100))
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }
echo "soak: $count runs of $program"
echo "failures: $failures (non-zero exit or no screenshot); differing screenshots: $differing"
echo "wall time per run: min $(ms "$(rank 1)"), median $(ms "$(rank "$p50")"), p95 $(ms "$(rank "$p95")"), max $(ms "$(rank "$count")")"
[ "$failures" -eq 0 ] && [ "$differing" -eq 0 ]
