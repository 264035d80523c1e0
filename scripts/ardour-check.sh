#!/usr/bin/env bash
# Runs the built KESTRALUM.vst3 in Ardour (the version Debian ships), headless with its Dummy
# backend, through the scenarios in scripts/ardour/. Prints what each scenario reports and
# exits non-zero when one fails.
#
# Usage: scripts/ardour-check.sh [build-dir]
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
bundle="$build/KESTRALUM_artefacts/Release/VST3/KESTRALUM.vst3"
scripts="$root/scripts/ardour"

if [ ! -d "$bundle" ]; then
  echo "ardour-check: no plug-in at $bundle; build it first (make ardour-check does)." >&2
  exit 2
fi

lua=$(command -v ardour7-lua || command -v ardour8-lua || true)
scanner=$(ls /usr/lib/ardour*/ardour-vst3-scanner 2>/dev/null | head -n 1)
if [ -z "$lua" ] || [ -z "$scanner" ]; then
  echo "ardour-check: Ardour's headless tools are missing; run: bash scripts/install-deps.sh ardour" >&2
  exit 2
fi
libdir="$(dirname "$scanner")"

# A private home: Ardour's configuration, caches and plug-in search path stay inside it.
work="$(mktemp -d /tmp/kestralum-ardour.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
unset VST3_PATH
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/$(basename "$libdir")/scripts"
ln -s "$bundle" "$HOME/.vst3/KESTRALUM.vst3"
cp "$scripts/level-probe.lua" "$XDG_CONFIG_HOME/$(basename "$libdir")/scripts/"

echo "ardour-check: $("$lua" --version 2>&1 | head -n 1), plug-in $bundle"
# Ardour finds VST 3 plug-ins through the cache its scanner writes.
if ! LD_LIBRARY_PATH="$libdir" "$scanner" -f -q "$HOME/.vst3/KESTRALUM.vst3"; then
  echo "ardour-check: Ardour's scanner could not load the plug-in" >&2
  exit 1
fi

# The plug-in's framework opens an X display even without a window: give it a private one.
if ! command -v xvfb-run >/dev/null; then
  echo "ardour-check: xvfb-run is missing; run: bash scripts/install-deps.sh" >&2
  exit 2
fi

failed=0
run() { # name, then environment assignments; runs one Lua script and shows its report
  local script="$1"
  shift
  local log="$work/$script.$RANDOM.log"
  env KL_SCRIPTS="$scripts" "$@" timeout "${limit:-300}" xvfb-run -a "$lua" "$scripts/$script.lua" >"$log" 2>&1
  if [ $? -eq 124 ]; then
    grep -E "^$script: " "$log"
    echo "$script: FAIL (still running after ${limit:-300} s: Ardour hung)"
    return 1
  fi
  grep -E "^$script: " "$log" || { echo "ardour-check: $script printed no report; its output:"; cat "$log"; }
  if grep -qE "^$script: .*FAIL|assertion failed|^Error" "$log" || ! grep -q "^$script: " "$log"; then
    grep -E "assertion failed|^Error" "$log"
    return 1
  fi
}

echo "== program change, edits, save, reopen =="
run program-edit-reopen KL_SESSION_DIR="$work/program" KL_PHASE=save || failed=1
run program-edit-reopen KL_SESSION_DIR="$work/program" KL_PHASE=check || failed=1

echo "== edits 30-59 ms after a program change =="
run program-edit-timing KL_SESSION_DIR="$work/timing" || failed=1

echo "== a user preset from Ardour's preset menu =="
# A hang shows as a script that never reports: it is stopped after a minute.
limit=60 run user-preset KL_SESSION_DIR="$work/preset" || failed=1

echo "== an instance added, given a user preset and removed at once, 50 times =="
limit=120 run add-load-remove KL_SESSION_DIR="$work/add-load-remove" || failed=1

echo "== mono track level =="
run mono-track-level KL_SESSION_DIR="$work/mono" || failed=1

if [ "$failed" -ne 0 ]; then
  echo "ardour-check: FAILED"
  exit 1
fi
echo "ardour-check: all scenarios passed"
