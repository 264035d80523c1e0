#!/usr/bin/env bash
# Starts the standalone application where no display can be opened: with DISPLAY unset, with
# DISPLAY naming a display no server holds, and naming one whose server takes the connection
# but never answers (a stopped server). Each time it must stop with exit code 1 and one line
# on standard error that says no display could be opened.
set -u
app="$1"
home=$(mktemp -d)
err=$(mktemp)
xvfb=""
trap 'if [ -n "$xvfb" ]; then kill -CONT $xvfb; kill $xvfb; fi 2>/dev/null; rm -rf "$home" "$err"' EXIT
export HOME="$home"

. "$(dirname "$0")/../../scripts/virtual-display.sh"
start_virtual_display || exit 1
silent="$DISPLAY"
kill -STOP $xvfb
unset DISPLAY

# A display number no server holds (nothing listens on its socket, no lock file).
unused=""
for n in $(seq 990 1090); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    unused=$n
    break
  fi
done
[ -n "$unused" ] || { echo "no free display number"; exit 1; }

failed=0
for case in unset ":$unused" ":$unused.0" "$silent"; do
  if [ "$case" = unset ]; then
    env -u DISPLAY timeout -s KILL 90 "$app" >/dev/null 2>"$err"
  else
    DISPLAY="$case" timeout -s KILL 90 "$app" >/dev/null 2>"$err"
  fi
  code=$?
  lines=$(wc -l <"$err")
  verdict=ok
  if [ $code -ne 1 ]; then
    verdict="exit code $code"
  elif [ "$lines" -ne 1 ] || ! grep -qi "no display could be opened" "$err"; then
    verdict="standard error is not one line saying no display could be opened"
  fi
  echo "DISPLAY $case: exit code $code, standard error: $(head -c 300 "$err" | tr '\n' '|'): $verdict"
  [ "$verdict" = ok ] || failed=1
done

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
