#!/usr/bin/env bash
# Starts the standalone application on a virtual display and checks that its
# window opens at the editor's size and that the application keeps running.
set -u
app="$1"
home=$(mktemp -d)
log=$(mktemp)
export HOME="$home"

Xvfb :97 -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app_pid $xvfb 2>/dev/null; rm -rf "$home" "$log"' EXIT
export DISPLAY=:97
sleep 1

"$app" >"$log" 2>&1 &
app_pid=$!

# The window holds the editor at its opening size of 1296 x 810 (plus the wrapper's bar).
found=""
for _ in $(seq 1 60); do
  sleep 0.25
  found=$(xwininfo -root -tree 2>/dev/null | grep -i '"KESTRALUM"' \
          | awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+\+/) { split ($i, s, /[x+]/); if (s[1] >= 1296 && s[2] >= 810) print } }' \
          | head -n 1)
  [ -n "$found" ] && break
done

if [ -z "$found" ]; then
  echo "no KESTRALUM window of the editor's size appeared"; xwininfo -root -tree | grep -i kestralum; cat "$log"; exit 1
fi
echo "window: $found"
sleep 2
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "the application stopped"; cat "$log"; exit 1
fi
echo "1 passed, 0 failed"
