#!/usr/bin/env bash
# Measures how much CPU the standalone application uses while it sits idle on a
# virtual display (software rendering, no audio device, no input): the process's
# user + system time over a fixed window, as a share of one core.
#
# usage: scripts/measure-idle-cpu.sh [app] [seconds] [max-percent]
# With max-percent the script fails when the measured share is above it. Each thread's
# exact time on a CPU is listed too, to show where what is left goes.
set -u
app="${1:-build/KESTRALUM_artefacts/Release/Standalone/KESTRALUM}"
seconds="${2:-20}"
limit="${3:-}"

if [ ! -x "$app" ]; then
  echo "no application at $app (build it first)"; exit 2
fi

home=$(mktemp -d)
log=$(mktemp)
export HOME="$home"
# No sound server and no sound card: the application runs without an audio device.
export JACK_NO_START_SERVER=1
unset PULSE_SERVER

app_pid=""
xvfb=""
trap 'kill $app_pid $xvfb 2>/dev/null; wait 2>/dev/null; rm -rf "$home" "$log"' EXIT
. "$(dirname "$0")/virtual-display.sh"
start_virtual_display || exit 1

"$app" >"$log" 2>&1 &
app_pid=$!

# Wait for the window, then let the start-up work (fonts, backdrop) settle.
for _ in $(seq 1 80); do
  sleep 0.25
  xwininfo -root -tree 2>/dev/null | grep -qi '"KESTRALUM"' && break
done
if ! xwininfo -root -tree 2>/dev/null | grep -qi '"KESTRALUM"'; then
  echo "no KESTRALUM window appeared"; cat "$log"; exit 1
fi
sleep 3

# Fields 14 and 15 of /proc/<pid>/stat: user and system time of all threads, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
# Each thread's time on a CPU in nanoseconds (first field of its schedstat), exact where the
# clock-tick counts above miss short wake-ups.
thread_times() {
  for task in /proc/"$app_pid"/task/*; do
    printf '%s %s %s\n' "${task##*/}" "$(tr ' ' '_' <"$task/comm")" "$(awk '{ print $1 }' "$task/schedstat" 2>/dev/null)"
  done | sort
}
hz=$(getconf CLK_TCK)
threads_before=$(thread_times)
start=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "the application stopped"; cat "$log"; exit 1
fi
end=$(cpu_ticks)
end_ns=$(date +%s%N)
threads_after=$(thread_times)

join <(echo "$threads_before") <(echo "$threads_after") | awk -v s="$seconds" '$3 != "" && $5 != "" {
  printf "  thread %-8s %-16s %7.1f ms on a CPU (%.2f %%)\n", $1, $2, ($5 - $3) / 1e6, ($5 - $3) / 1e7 / s }'

awk -v t=$((end - start)) -v hz="$hz" -v ns=$((end_ns - start_ns)) -v limit="$limit" 'BEGIN {
  cpu = t / hz; wall = ns / 1e9; share = 100 * cpu / wall;
  printf "idle editor: %.2f s of CPU in %.1f s = %.1f %% of a core\n", cpu, wall, share;
  if (limit != "" && share > limit + 0) { printf "above the limit of %s %%\n", limit; exit 1 }
}'
