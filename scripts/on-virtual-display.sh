#!/usr/bin/env bash
# Runs a command on a virtual display of its own: CTest runs each windowed test case through
# this, several at once. Each running command holds one slot of a pool of virtual X servers
# (a lock on the slot's file, kept by the command until it exits), and a slot's server is
# started once and then reused by the commands that hold the slot after it, so that hundreds
# of short cases do not each wait for a server to start. "--stop" ends every server of the pool.
# The pool lives in the folder a first argument --pool=FOLDER names, or in one of this user's
# under /tmp.
set -u
pool="${TMPDIR:-/tmp}/kestralum-displays-$(id -u)"
case "${1:-}" in
  --pool=*) pool="${1#--pool=}"; shift ;;
esac
mkdir -p "$pool"

if [ "${1:-}" = --stop ]; then
  for pidfile in "$pool"/slot-*.pid; do
    [ -e "$pidfile" ] || continue
    [ "$(cat "/proc/$(cat "$pidfile")/comm" 2>/dev/null)" = Xvfb ] && kill "$(cat "$pidfile")"
    rm -f "$pidfile" "${pidfile%.pid}.display"
  done
  exit 0
fi

# Listing the cases needs no display.
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done

. "$(dirname "$0")/virtual-display.sh"

slot_lock=""
for slot in $(seq 0 255); do
  exec {slot_lock}>"$pool/slot-$slot.lock"
  flock -n "$slot_lock" && break
  exec {slot_lock}>&-
  slot_lock=""
done
if [ -z "$slot_lock" ]; then
  echo "no free virtual display slot in $pool" >&2
  exit 1
fi

pidfile="$pool/slot-$slot.pid"
displayfile="$pool/slot-$slot.display"
# The slot's server is there when its process is still the X server and its socket is open.
server_answers() {
  [ -s "$pidfile" ] && [ -s "$displayfile" ] \
    && [ "$(cat "/proc/$(cat "$pidfile")/comm" 2>/dev/null)" = Xvfb ] \
    && [ -S "/tmp/.X11-unix/X$(cut -c2- "$displayfile")" ]
}
if ! server_answers; then
  [ -s "$pidfile" ] && [ "$(cat "/proc/$(cat "$pidfile")/comm" 2>/dev/null)" = Xvfb ] && kill "$(cat "$pidfile")"
  # The server outlives this command, so it must not hold the slot's lock nor the caller's
  # output (a test runner waits for that to close).
  { start_virtual_display; } {slot_lock}>&- </dev/null >/dev/null 2>&1 || {
    echo "the virtual display did not start" >&2
    exit 1
  }
  echo "$xvfb" >"$pidfile"
  echo "$DISPLAY" >"$displayfile"
fi
DISPLAY="$(cat "$displayfile")"
export DISPLAY
exec "$@"
