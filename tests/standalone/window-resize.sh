#!/usr/bin/env bash
# Resizes the standalone application's window from outside, as a window manager does, to
# sizes below and above its limits: each time the window must come back within the limits
# (the editor from 1080 x 675 up to the screen) with the editor filling it at its ratio, and
# wholly on the screen (no window manager places it here).
set -u
app="$1"
resize="$2"
home=$(mktemp -d)
log=$(mktemp)
export HOME="$home"

app_pid=""
xvfb=""
trap 'kill $app_pid $xvfb 2>/dev/null; rm -rf "$home" "$log"' EXIT
. "$(dirname "$0")/../../scripts/virtual-display.sh"
start_virtual_display || exit 1

"$app" >"$log" 2>&1 &
app_pid=$!

# The wrapper's title bar and borders around the editor, which opens at 1296 x 810. The window
# is mapped before the editor has sized it, sooner still in a slow (instrumented) build, and the
# framework replaces that first window with another when it makes it resizable for the editor:
# every window of that name is asked again, for up to 90 s, until one has the editor's size.
# The tool prints WIDTHxHEIGHT+X+Y.
window=""
opened=""
while [ $SECONDS -lt 90 ]; do
  for candidate in $(xwininfo -root -tree 2>/dev/null | grep '"KESTRALUM": ("KESTRALUM"' | awk '{ print $1 }'); do
    got=$("$resize" "$candidate" 2>/dev/null) || continue
    IFS='x+' read -r W H X Y <<<"${got//-/+-}"
    if [ -n "$W" ] && [ "$W" -ge 1296 ] && [ "$H" -ge 810 ]; then
      window=$candidate
      opened=$got
      break 2
    fi
  done
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no KESTRALUM window of the editor's size appeared"; cat "$log"; exit 1
fi
border_w=$(( W - 1296 ))
border_h=$(( H - 810 ))
echo "opened at $opened"

failed=0
for size in "700 400" "2500 1600" "1930 1100" "1500 1000" "1200 1100" "3000 2000" "1900 1190"; do
  got=$("$resize" "$window" $size)
  IFS='x+' read -r W H X Y <<<"${got//-/+-}"
  w=$(( W - border_w ))
  h=$(( H - border_h ))
  verdict=$(awk -v w="$w" -v h="$h" -v W="$W" -v H="$H" -v X="$X" -v Y="$Y" 'BEGIN {
    if (w < 1080 || h < 675) print "below the smallest size";
    else if (W > 1920 || H > 1200) print "larger than the screen";
    else if (w / h < 1.59 || w / h > 1.61) print "not filled by the editor at its ratio";
    else if (X < 0 || Y < 0 || X + W > 1920 || Y + H > 1200) print "partly off the screen";
    else print "ok" }')
  echo "resized to ${size/ /x}: window $got, editor area ${w}x${h}: $verdict"
  [ "$verdict" = ok ] || failed=1
done

if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "the application stopped"; cat "$log"; exit 1
fi
[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
