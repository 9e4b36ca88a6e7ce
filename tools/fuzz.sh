#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz and runs each of them for a bounded time, every
# one on a scratch copy of its seed corpus so that the committed seeds stay as they are.
#
#   tools/fuzz.sh [SECONDS]      seconds per target: the argument, else FUZZ_SECONDS, else 20
#
# Exits non-zero when a target crashes, fails a check or hangs (more than 2 s on one input); the
# input that did it is kept in build/fuzz/findings/ and its path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-20}}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ] || [ "$seconds" -gt 60 ]; then
  echo "fuzz.sh: seconds per target must be a whole number from 1 to 60, not '$seconds'" >&2
  exit 2
fi
jobs=${JOBS:-4}
[ "$jobs" -gt 4 ] && jobs=4

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCHNITT_FUZZ=ON -DSCHNITT_TESTS=OFF -DSCHNITT_BENCH=OFF >/dev/null
targets=()
for source in fuzz/*.cpp; do
  targets+=("fuzz_$(basename "$source" .cpp)")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings=$build/findings
mkdir -p "$findings"

failed=()
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  mkdir -p "$scratch/$name"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -r "fuzz/corpus/$name/." "$scratch/$name/"
  fi
  # The key decoder is fed long inputs too: its time must stay linear in them.
  extra=()
  [ "$name" = key_sequences ] && extra=(-max_len=262144)
  echo "== $target: $seconds s"
  # A hard bound beside libFuzzer's own, in case the process itself stops answering.
  if timeout --kill-after=10 $((seconds + 30)) "$build/fuzz/$target" -max_total_time="$seconds" \
    -timeout=2 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" "${extra[@]}" \
    "$scratch/$name" >"$scratch/$name.log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' "$scratch/$name.log" || true
  else
    failed+=("$target")
    grep -v -E '^#[0-9]+' "$scratch/$name.log" | tail -n 40
    echo "== $target FAILED; inputs kept in $findings/:"
    ls -1 "$findings" | grep "^$name-" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: all ${#targets[@]} targets ran $seconds s each without a finding"
