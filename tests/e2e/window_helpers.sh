# What the journeys of the real window share (tests/e2e/e2e.sh, and the VM test's window group):
# waiting for a state and finding the program's windows under X. Sourced; defines functions only.
# shellcheck shell=bash

# Waits until the command succeeds, at most $1 seconds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.05
  done
}

visible() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }
hidden() { ! visible "$1"; }
click() {  # window x y
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
# The program's visible windows, one id a line.
program_windows() { xdotool search --onlyvisible --class velmar 2>/dev/null | sort; }
hidden_window() { ! xdotool search --onlyvisible --class velmar 2>/dev/null | grep -qx "$1"; }
# Among the program's windows that are not in $1, the popup that is $2 pixels high; its id in
# $menu.
find_popup() {  # before height
  local w
  menu=""
  for w in $(comm -13 <(echo "$1") <(program_windows)); do
    [ "$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^HEIGHT=//p')" = "$2" ] && menu=$w
  done
  [ -n "$menu" ]
}
