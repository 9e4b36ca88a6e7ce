#!/usr/bin/env bash
# Measures what the final key wait of schnitt costs in CPU time. The program runs its plot and then
# waits for its key; the CPU time it spends in five seconds of waiting (from /proc/PID/schedstat,
# in nanoseconds, start-up left out) is set against the wall time of those five seconds, and the
# times its threads were woken meanwhile (voluntary context switches) are counted:
#   offscreen  standard input a pipe that stays open, then the key is written into it
#   window     a real SDL2 window under Xvfb (where Xvfb and xdotool are there), then a key sent
# Prints both and exits 1 when a wait takes 0.1 % of a core or more.
#
#   tools/keywait-cpu.sh [path of the built schnitt]   (default: build/release/schnitt)
set -euo pipefail

program=${1:-build/release/schnitt}
[ -x "$program" ] || { echo "keywait-cpu: $program is not built" >&2; exit 2; }
wait_s=5
limit=0.1
status=0

cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
now_ns() { date +%s%N; }

# Measures the process `pid` for wait_s seconds once it is waiting; prints the line for `name`.
measure() {
  local name=$1 pid=$2
  local cpu0 t0 cpu1 t1 woken0 woken1
  cpu0=$(cpu_ns "$pid")
  woken0=$(wakeups "$pid")
  t0=$(now_ns)
  sleep "$wait_s"
  cpu1=$(cpu_ns "$pid")
  woken1=$(wakeups "$pid")
  t1=$(now_ns)
  awk -v n="$name" -v c=$((cpu1 - cpu0)) -v w=$((t1 - t0)) -v l="$limit" \
    -v k=$((woken1 - woken0)) 'BEGIN {
    share = c / w * 100
    printf "%-10s wait %.2f s  CPU %.2f ms  %.3f %% of a core  %d wake-ups\n", n, w / 1e9, c / 1e6,
      share, k
    exit !(share < l) }' || status=1
}

# Offscreen: keys from a pipe that the script holds open.
fifo=$(mktemp -u)
mkfifo "$fifo"
SCHNITT_DISPLAY=offscreen "$program" <"$fifo" >/dev/null &
pid=$!
exec {keys}>"$fifo"
rm -f "$fifo"
sleep 0.5  # the plot is drawn and the wait has begun
measure offscreen "$pid"
printf 'k' >&"$keys"
exec {keys}>&-
wait "$pid" || true

# Window: a real SDL2 window under Xvfb, ended by a key sent to it.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  exec {numberfd}< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
  xvfb=$!
  read -r -t 10 number <&"$numberfd" || number=
  if [ -n "$number" ]; then
    DISPLAY=":$number" SCHNITT_DISPLAY=window "$program" </dev/null >/dev/null &
    pid=$!
    id=$(DISPLAY=":$number" timeout 10 xdotool search --sync --name 'Schnitt Kreis/Gerade' |
      head -n 1)
    sleep 0.5
    measure window "$pid"
    # The window goes with the key press, so the release that follows may find it gone.
    DISPLAY=":$number" timeout 5 xdotool key --window "$id" space 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" || true
  fi
  kill "$xvfb" 2>/dev/null || true
fi
exit "$status"
