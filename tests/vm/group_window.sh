# The real window on the kernel's HID path: velmar under Xvfb with a tray host, with the real
# libLowerdev.so, against the mouse velmar-sim serves through /dev/uhid, driven by real input
# events at the window's own coordinates (those of tests/e2e/e2e.sh, whose helpers these
# follow). Sourced by guest.sh.

# shellcheck shell=bash disable=SC2154  # guest.sh's variables
# shellcheck disable=SC2034  # guest.sh reads the table
# visible, click, program_windows, find_popup, ... come from tests/e2e/window_helpers.sh, which
# guest.sh sources.
table=(
  "uhid-mouse | setup_window_mouse"
  "display    | start_display"
  "window     | window_journey"
)

setup_window_mouse() {
  # Debug=2: the window's log (Log.txt in its working folder) tells how often it saw the mouse
  # go and come.
  window=1 make_app window TrayIcon=3 Pop=1 BtnTips=0 Debug=2 || { fail "the program folder"; return; }
  last_step=uhid
  start_uhid || fail "velmar-sim uhid did not create three hidraw nodes: $(mouse_nodes)"
}

start_display() {
  last_step=xvfb
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$logs/xvfb.out" 2>"$logs/xvfb.err" &
  pids+=($!)
  wait_for 30 test -s "$work/display" || { fail "Xvfb did not start"; return; }
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY QT_QPA_PLATFORM=xcb
  last_step=trayer
  trayer --edge bottom --align right --widthtype request --height 24 \
    >"$logs/trayer.out" 2>"$logs/trayer.err" &
  pids+=($!)
  wait_for 30 xdotool search --class trayer || fail "the tray host did not start"
}

# Clicks a key button (window coordinates) and, in the function menu of 14 items it opens,
# item N.
choose_function() {  # x y item
  local before; before="$(program_windows)"
  click "$win" "$1" "$2"
  wait_for 20 find_popup "$before" $((14 * 20 + 2)) || { fail "no function menu for the key at $1,$2"; return 1; }
  xdotool mousemove --window "$menu" 30 $((1 + $3 * 20 + 10)) click 1
  wait_for 20 hidden_window "$menu" || fail "the function menu stayed open"
}
more_windows() { [ "$(program_windows | wc -l)" -gt "$1" ]; }
stored() { timeout 20 ctl profiles --json | jq -r ".profiles[0]$1"; }
stored_is() { [ "$(stored "$1")" = "$2" ]; }

# Stage 2's DPI dragged from 1600 to 3500 on the second tab, button 4 made the middle click
# on the first, Apply: the mouse holds what the same stored profile gives through the dlopen
# simulator, byte for byte. Then the mouse reports a DPI change and the tray balloon shows.
window_journey() {
  [ -n "${DISPLAY:-}" ] || { fail "no display"; return; }
  fresh_mouse || return
  fresh_reference || return
  rm -rf "$data"
  step profiles-init ctl profiles init || { fail "velmarctl profiles init"; return; }
  local key_before; key_before="$(stored '.Key[0][3].dwFunID')"

  last_step=velmar
  local t0; t0="$(now)"
  (cd "$work" && VELMAR_DEVICE_LIB="$real_lib" exec "$app/velmar") >"$logs/velmar.out" 2>"$logs/velmar.err" &
  local velmar_pid=$!
  pids+=("$velmar_pid")
  wait_for 90 visible '^Velmar$' || { fail "the main window did not show"; return; }
  emit "note $scenario_name the window showed after $(since "$t0") s"
  win="$(xdotool search --onlyvisible --name '^Velmar$' | head -n1)"

  # The page stands at (38, 92) in the window; its sliders at x 110, stop k of 21 at
  # 10 + 16k, the rows 62 pixels apart; the X thumb at the top of its slider.
  click "$win" 251 65
  local stop4=$((38 + 110 + 10 + 16 * 4)) stop10=$((38 + 110 + 10 + 16 * 10)) thumb_y=$((92 + 69 + 62 + 6))
  xdotool mousemove --window "$win" "$stop4" "$thumb_y" mousedown 1 \
    mousemove --window "$win" $((stop4 + 40)) "$thumb_y" \
    mousemove --window "$win" "$stop10" "$thumb_y" mouseup 1
  click "$win" 101 65
  choose_function 195 352 2 || return  # button 4, "middle click"

  last_step=velmar
  click "$win" 831 666
  wait_for 30 visible '^MyProgressDlg\.\.$' || { fail "no progress dialog"; return; }
  wait_for 60 hidden '^MyProgressDlg\.\.$' || { fail "the progress dialog stayed open"; return; }

  # What the window stored is what it sent: the same profile through the simulator.
  wait_for 20 stored_is '.DPI[1].X' 3500 || fail "pro.dct does not hold stage 2 at 3500"
  [ "$(stored '.Key[0][3].dwFunID')" != "$key_before" ] || fail "pro.dct does not hold button 4's new function"
  step apply-reference ctl-ref apply --json || fail "the reference apply: exit $?"
  local got
  got="$(timeout 20 sim show --json)"
  compare_with_reference "$got" "$(timeout 20 sim-ref show --json)"
  # 3500 is the 11th DPI of the sensor; the middle click (0xF21x) at button 4's place.
  [ "$(jq -c '[.general.DpiCodes[1], .key.Matrix[0][3]]' <<<"$got")" = "[11,$((0xF214))]" ] ||
    fail "stage 2's code and button 4's function on the mouse: $(jq -c '[.general.DpiCodes, .key.Matrix[0]]' <<<"$got")"

  # The balloon is one more window of the program; the count is taken anew on every try.
  local before; before="$(program_windows | wc -l)"
  step event sim event 07 80 31 05 05 || fail "velmar-sim event"
  last_step=velmar
  wait_for 20 more_windows "$before" || fail "no balloon for the mouse's DPI report"
  [ "$(xdotool search --onlyvisible --name '^Velmar$' | wc -l)" = 1 ] || fail "the report gave an error box"

  # Unplugged and plugged in again: three nodes go and come, the window sees one removal (one
  # balloon) and one arrival, and its next Apply reaches the new mouse.
  step unplug sim unplug || fail "velmar-sim unplug"
  last_step=velmar
  wait_for 20 logged 'Device OUT' 1 || fail "the window did not see the mouse go"
  step plug sim plug || fail "velmar-sim plug"
  last_step=velmar
  wait_for 20 logged 'Device IN' 1 || fail "the window did not see the mouse come"
  local writes; writes="$(timeout 20 sim show --json | jq -r '.writes["6"] // 0')"
  click "$win" 831 666
  wait_for 30 visible '^MyProgressDlg\.\.$' || { fail "no progress dialog after the replug"; return; }
  wait_for 60 hidden '^MyProgressDlg\.\.$' || { fail "the progress dialog stayed open"; return; }
  [ "$(timeout 20 sim show --json | jq -r '.writes["6"] // 0')" = $((writes + 1)) ] ||
    fail "the Apply after the replug did not reach the mouse"
  # By now every event of the replug has come (an arrival waits 300 ms for the nodes to settle).
  logged 'Device OUT' 1 || fail "one unplug gave $(log_count 'Device OUT') removals in the window"
  logged 'Device IN' 1 || fail "one plug gave $(log_count 'Device IN') arrivals in the window"

  kill -TERM "$velmar_pid"
  wait_for 30 eval "! kill -0 $velmar_pid" || fail "velmar did not end on SIGTERM"
}

# How many lines of the window's log hold the text; logged TEXT N: exactly N.
log_count() {
  local n
  n="$(grep -c -- "$1" "$work/Log.txt" 2>/dev/null)"
  echo "${n:-0}"
}
logged() { [ "$(log_count "$1")" = "$2" ]; }
