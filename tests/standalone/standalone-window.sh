#!/usr/bin/env bash
# Starts the standalone application on a virtual display and checks that its
# window opens at the editor's size and that the application keeps running.
# With a second argument, "deep" or "fifo", the framework's settings file is first made
# a 100,000-deep document or a FIFO, and ours the other one; with "utf8" both hold a stray
# UTF-8 lead byte before a closing quote, which to a parser that trusts it turns the rest of
# the line into 100,000 nested elements; with "framework" only the framework's file is damaged,
# cut short. Each damaged file must be kept aside, and the user told in one box (none when
# nothing is damaged). With "unreadable" the framework's file is one the user may not read
# (the application then runs as an ordinary user): it must stay as it is, and the user be told.
set -u
app="$1"
damage="${2:-}"
home=$(mktemp -d)
log=$(mktemp)
export HOME="$home"

app_pid=""
xvfb=""
suppressions=""
trap 'kill $app_pid $xvfb 2>/dev/null; rm -rf "$home" "$log" $suppressions' EXIT
. "$(dirname "$0")/../../scripts/virtual-display.sh"
start_virtual_display || exit 1

framework_settings="$home/.config/KESTRALUM.settings"
our_settings="$home/.config/QUILLFERN/KESTRALUM/KESTRALUM.settings"
deep_document() {
  { printf '<PROPERTIES>'; head -c 300000 /dev/zero | tr '\0' 'x' | sed 's/xxx/<a>/g'; printf '</PROPERTIES>'; } > "$1"
}
stray_lead_byte() {
  { printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="skin" val="2"/>\n'
    printf '  <VALUE name="other" val="\301" x="/>'; head -c 300000 /dev/zero | tr '\0' 'x' | sed 's/xxx/<a>/g'
    printf '"/>\n</PROPERTIES>\n'; } > "$1"
}
if [ -n "$damage" ]; then
  mkdir -p "$(dirname "$our_settings")"
  if [ "$damage" = unreadable ]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="windowX" val="40"/>\n</PROPERTIES>\n' > "$framework_settings"
    chmod 000 "$framework_settings"
  elif [ "$damage" = framework ]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="windowX" val="4' > "$framework_settings"
  elif [ "$damage" = utf8 ]; then
    stray_lead_byte "$framework_settings"; stray_lead_byte "$our_settings"
  elif [ "$damage" = deep ]; then
    deep_document "$framework_settings"; mkfifo "$our_settings"
  else
    mkfifo "$framework_settings"; deep_document "$our_settings"
  fi
fi

as_user=()
if [ "$damage" = unreadable ] && [ "$(id -u)" -eq 0 ]; then
  # Permissions do not bind the superuser.
  chown -R 65534:65534 "$home" "$log"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  # An instrumented build reads its sanitizers' suppressions as that user, who may not read
  # them where they lie (in the superuser's checkout): it is handed copies everyone may read.
  suppressions=$(mktemp -d)
  chmod 755 "$suppressions"
  for options in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    value="${!options:-}"
    [[ "$value" =~ (^|:)suppressions=([^:]+) ]] || continue
    original="${BASH_REMATCH[2]}"
    copy="$suppressions/$options.supp"
    install -m 644 "$original" "$copy" || exit 1
    export "$options=${value/suppressions=$original/suppressions=$copy}"
  done
fi
"${as_user[@]}" "$app" >"$log" 2>&1 &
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
notices=$(xwininfo -root -tree 2>/dev/null | grep -c '"Settings": ("KESTRALUM"')
if [ "$notices" -ne "$([ -n "$damage" ] && echo 1 || echo 0)" ]; then
  echo "$notices settings notices are open"; exit 1
fi
if [ "$damage" = unreadable ]; then
  if [ -e "$framework_settings.damaged" ] || [ "$(stat -c %a "$framework_settings")" != 0 ]; then
    echo "the unreadable settings file was not left as it was"; exit 1
  fi
  echo "unreadable settings left as they were"
elif [ -n "$damage" ]; then
  kept_files="$framework_settings.damaged $our_settings.damaged"
  [ "$damage" = framework ] && kept_files="$framework_settings.damaged"
  for kept in $kept_files; do
    if [ ! -e "$kept" ]; then
      echo "the damaged settings file was not kept as $kept"; exit 1
    fi
  done
  echo "damaged settings kept aside"
fi
echo "1 passed, 0 failed"
