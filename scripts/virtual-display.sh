# Sourced by the scripts that run the standalone application on a virtual display.
# start_virtual_display starts Xvfb on a free display (the server picks it and writes it to
# us), exports DISPLAY and sets xvfb to the server's pid, for the caller's EXIT trap to kill.
start_virtual_display() {
  local displayfile
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  xvfb=$!
  # Generous: a loaded machine may take seconds to start it.
  for _ in $(seq 1 300); do
    [ -s "$displayfile" ] && break
    sleep 0.1
  done
  if [ ! -s "$displayfile" ]; then
    rm -f "$displayfile"
    echo "the virtual display did not start"
    return 1
  fi
  DISPLAY=":$(head -n 1 "$displayfile")"
  export DISPLAY
  rm -f "$displayfile"
}
