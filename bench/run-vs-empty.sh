#!/usr/bin/env bash
# The whole run against baselines built the same way, every figure a ratio taken within one round:
#   offscreen   schnitt, and schnitt writing its screenshot, against an empty C++ program linked as
#               schnitt is (bench/empty_program.cpp: the C++ run-time linked in, the same shared
#               libraries loaded), wall time from start to exit; beside them the same empty program
#               loading the C library alone;
#   window      schnitt against a bare SDL2 program that opens the same window with the same hints
#               and presents one frame (bench/bare_window.cpp), time from start to the first frame
#               in the window, under an Xvfb of its own;
#   memory      the peak resident memory of each offscreen run, from GNU time.
#
#   bash bench/run-vs-empty.sh [build/release/schnitt] [offscreen rounds] [window rounds]
#
# The baselines and the timer (bench/run_timer.cpp, which says how it counts) are built beside the
# program: cmake --build build/release --target schnitt empty_program empty_program_libc bare_window
# run_timer (make test builds them all).
# Every program starts with standard input, output and error on /dev/null, the plot channel on a
# scratch file and an environment of its own (env -i), so that what the shell holds plays no part.
set -euo pipefail
program=$(realpath "${1:-build/release/schnitt}")
offscreen_rounds=${2:-201}
window_rounds=${3:-61}
bench=$(dirname "$program")/bench
for built in "$program" "$bench/empty_program" "$bench/empty_program_libc" "$bench/run_timer"; do
  if [ ! -x "$built" ]; then
    echo "run-vs-empty: $built is not built (cmake --build $(dirname "$program") --target" \
      "schnitt empty_program empty_program_libc bare_window run_timer)" >&2
    exit 2
  fi
done

scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

clean_env=(env -i PATH=/usr/bin:/bin HOME="$scratch" SCHNITT_LPT1="$scratch/lpt1")

echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "### Offscreen"
echo
"${clean_env[@]}" SCHNITT_DISPLAY=offscreen "$bench/run_timer" offscreen "$offscreen_rounds" 20 \
  "empty program:$bench/empty_program" \
  "empty program, libc alone:$bench/empty_program_libc" \
  "schnitt:$program" \
  "schnitt with a screenshot:$program:SCHNITT_SCREENSHOT=$scratch/screen.png"
echo
echo "The screenshot: $(stat -c %s "$scratch/screen.png") bytes;" \
  "pngcheck: $(command -v pngcheck >/dev/null && pngcheck -q "$scratch/screen.png" >/dev/null 2>&1 &&
    echo clean || echo 'not clean or not installed')"

# Peak memory from GNU time: a child started by vfork shares its parent's pages until it execs,
# and the kernel keeps that high-water mark, so the timer cannot measure it itself.
echo
if [ -x /usr/bin/time ]; then
  peak() {
    for _ in $(seq 11); do
      "${clean_env[@]}" SCHNITT_DISPLAY=offscreen /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null |
        tail -1
    done | sort -n | sed -n 6p
  }
  echo "Peak resident memory (GNU time, median of 11): empty program $(peak "$bench/empty_program") KiB," \
    "schnitt $(peak "$program") KiB," \
    "schnitt with a screenshot $(peak env SCHNITT_SCREENSHOT="$scratch/screen.png" "$program") KiB"
else
  echo "Peak memory: skipped, GNU time (/usr/bin/time) is not installed"
fi

echo
echo "### First frame in a window"
echo
if ! command -v Xvfb >/dev/null; then
  echo "Skipped: Xvfb is not installed"
  exit 0
fi
if [ ! -x "$bench/bare_window" ]; then
  echo "Skipped: bench/bare_window is not built (SDL2 was not found)"
  exit 0
fi
# Xvfb takes the first free display number itself and writes it to the FIFO once it accepts
# clients; the read waits for that line (or for Xvfb's end) without looking again and again.
mkfifo "$scratch/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/displayfd" \
  >/dev/null 2>&1 &
xvfb_pid=$!
display=
read -r -t 30 display <"$scratch/displayfd" || true
if [ -z "$display" ]; then
  echo "Skipped: Xvfb did not start within 30 s"
  exit 0
fi
echo "Xvfb :$display, 1024 x 768, 24 bits (the window is not scaled)"
echo
"${clean_env[@]}" DISPLAY=":$display" "$bench/run_timer" window "$window_rounds" 5 \
  "bare SDL2 program:$bench/bare_window" \
  "schnitt:$program"
