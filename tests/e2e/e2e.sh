#!/usr/bin/env bash
# End-to-end journeys of the real program: the built velmar under Xvfb with a tray host, driven
# by real input events (XTest, through xdotool) at the window's own coordinates, and checked
# from outside: the simulated mouse (velmar-sim show --json), the data folder, window titles.
#
#   e2e.sh BIN_DIR
#
# Each journey runs a private copy of the program's folder, so that it can have a cfg.ini of
# its own. Nothing here sleeps blindly: every step waits for a window, a file or a state, with
# a time limit.
set -uo pipefail

bin="$(cd "${1:?usage: e2e.sh BIN_DIR}" && pwd)"
for tool in Xvfb xdotool trayer jq; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "e2e: FAIL: $*"; failures=$((failures + 1)); }
step() { echo "e2e: $*"; }

# Waits until the command succeeds, at most $1 seconds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.05
  done
}

# --- the display, a tray host, the environment every program shares --------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "e2e: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
trayer --edge bottom --align right --widthtype request --height 24 >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 10 xdotool search --class trayer || { echo "e2e: the tray host did not start"; exit 1; }

mkdir -p "$work/home" "$work/run" "$work/sim"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/data"
export XDG_CONFIG_HOME="$work/home/config" VELMAR_SIM_DIR="$work/sim"
export QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS  # the tray is the XEmbed one above
sim() { "$bin/velmar-sim" "$@"; }
ctl() { "$bin/velmarctl" --dir "$app" --data "$data" "$@"; }
mouse() { sim show --json | jq -r "$1"; }

# A private copy of the program's folder with cfg.ini changed by "KEY=VALUE" arguments.
make_app() {
  app="$work/app-$1"; shift
  mkdir -p "$app"
  cp "$bin/velmar" "$bin/velmarctl" "$bin/libMenuEx.so" "$bin/libLowerdevSim.so" "$bin/text.xml" \
     "$bin/appico.ico" "$app/"
  cp -r "$bin/skins" "$app/"
  cp "$bin/cfg.ini" "$app/cfg.ini"
  for kv in "$@"; do
    sed -i "s/^${kv%%=*}=.*/$kv/" "$app/cfg.ini"
  done
  export VELMAR_DEVICE_LIB="$app/libLowerdevSim.so"
  data="$XDG_DATA_HOME/Velmar"
}

# Starts the program; its window id (once shown) in $win.
start_velmar() {
  (cd "$work" && exec "$app/velmar") >"$work/velmar.log" 2>&1 &
  velmar_pid=$!
  pids+=("$velmar_pid")
}
main_window() { xdotool search --onlyvisible --name '^Velmar$' | head -n1; }
visible() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }
hidden() { ! visible "$1"; }
click() {  # window x y
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
# Clicks the OK button of the skinned message dialog that is open.
answer_ok() {
  wait_for 10 visible '^Tips$' || { fail "no message dialog"; return 1; }
  local dlg; dlg="$(xdotool search --onlyvisible --name '^Tips$' | head -n1)"
  click "$dlg" 355 165
  wait_for 10 hidden '^Tips$' || fail "the message dialog stayed open"
}
# Clicks Apply and waits for the progress dialog to come and go.
apply() {
  click "$win" 831 666
  wait_for 10 visible '^MyProgressDlg\.\.$' || { fail "no progress dialog"; return 1; }
  wait_for 20 hidden '^MyProgressDlg\.\.$' || { fail "the progress dialog stayed open"; return 1; }
}
stored_id() { ctl profiles --json | jq -r ".profiles[$1].Id"; }
current_id() { od -An -tu4 -N4 "$data/curid.dct" | tr -d ' '; }
# Writes a 32-bit value into slot N's profile record of pro.dct at a field offset.
poke_profile() {  # slot offset value
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( $3 & 255 )) $(( ($3 >> 8) & 255 )) \
    $(( ($3 >> 16) & 255 )) $(( ($3 >> 24) & 255 )))" |
    dd of="$data/pro.dct" bs=1 seek=$(( $1 * 1856 + $2 )) conv=notrunc status=none
}
stop_velmar() {
  kill "$velmar_pid" 2>/dev/null
  wait "$velmar_pid" 2>/dev/null
}

# --- journey 1: profiles, apply, restore, a DPI balloon, a second copy ------------------------
journey_main_window() {
  make_app main TrayIcon=3 Pop=1
  sim reset
  ctl profiles init >/dev/null
  poke_profile 1 1692 $((0x250))  # profile 2 reports at 250 Hz
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"

  step "profile 2, apply"
  click "$win" 499 615
  apply
  [ "$(mouse .general.ReportRateCode)" = 2 ] || fail "the mouse did not get profile 2's rate"
  [ "$(current_id)" = "$(stored_id 1)" ] || fail "curid.dct does not name profile 2"
  [ "$(ctl profiles --json | jq -c '.profiles[1].DPI')" != null ] || fail "pro.dct unreadable"

  step "restore, apply"
  click "$win" 754 666
  answer_ok
  apply
  [ "$(mouse .general.ReportRateCode)" = 4 ] || fail "the defaults did not reach the mouse"

  step "DPI notification from the mouse"
  local before; before="$(xdotool search --onlyvisible --class velmar | wc -l)"
  sim event 07 80 31 05 05 || fail "velmar-sim event"
  wait_for 10 test "$(xdotool search --onlyvisible --class velmar | wc -l)" -gt "$before" ||
    fail "no balloon"
  [ "$(xdotool search --onlyvisible --name '^Velmar$' | wc -l)" = 1 ] || fail "the notification gave an error box"

  step "a second copy brings the first up"
  click "$win" 908 666  # cancel: hides to the tray
  wait_for 10 hidden '^Velmar$' || fail "cancel did not hide the window"
  (cd "$work" && "$app/velmar") >"$work/second.log" 2>&1 || fail "the second copy failed"
  wait_for 10 visible '^Velmar$' || fail "the second copy did not bring the window up"
  stop_velmar
}

# --- journey 2: the button page: two functions, report rate and pointer speed, apply ---------
# The program's visible windows, one id a line.
program_windows() { xdotool search --onlyvisible --class velmar 2>/dev/null | sort; }
# Among the windows that are not in $1, the function menu: 14 items of 20 pixels and a frame.
find_menu() {
  local w
  menu=""
  for w in $(comm -13 <(echo "$1") <(program_windows)); do
    [ "$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^HEIGHT=//p')" = 282 ] && menu=$w
  done
  [ -n "$menu" ]
}
# Clicks a key button (window coordinates) and, in the function menu it opens, item N.
choose_function() {  # x y item
  local before; before="$(program_windows)"
  click "$win" "$1" "$2"
  wait_for 10 find_menu "$before" || { fail "no function menu for the key at $1,$2"; return 1; }
  xdotool mousemove --window "$menu" 30 $((1 + $3 * 20 + 10)) click 1
  wait_for 10 hidden_window "$menu" || fail "the function menu stayed open"
}
hidden_window() { ! xdotool search --onlyvisible --class velmar 2>/dev/null | grep -qx "$1"; }
stored() { ctl profiles --json | jq -r ".profiles[0]$1"; }
stored_is() { [ "$(stored "$1")" = "$2" ]; }

journey_button_page() {
  make_app buttons
  sim reset
  rm -rf "$data"  # five new profiles, the first one current
  ctl profiles init >/dev/null
  # Button 3 of key mode 2 starts switched off, so that its new function shows.
  poke_profile 0 $((612 + 360 + 2 * 36)) $((0x080000A2))
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"

  step "key mode 2: button 3 middle click, button 4 Ctrl+B"
  click "$win" 170 171                  # the second key mode
  choose_function 195 309 2 || return   # button 3, "middle click"
  choose_function 195 352 10 || return  # button 4, "key combination"
  wait_for 10 visible '^Tips$' || { fail "no capture dialog"; return; }
  local dlg; dlg="$(xdotool search --onlyvisible --name '^Tips$' | head -n1)"
  xdotool mousemove --window "$dlg" 265 60
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  xdotool keydown Control_L keydown b keyup b keyup Control_L
  click "$dlg" 355 165
  wait_for 10 hidden '^Tips$' || fail "the capture dialog stayed open"

  step "report rate at its second stop, pointer speed 20, apply"
  click "$win" 740 205
  click "$win" 900 298
  apply || return
  [ "$(mouse .key.KeyMode)" = 2 ] || fail "the mouse is not in key mode 2"  # key mode + 1
  [ "$(mouse '.key.Matrix[1][2]')" = $((0xF213)) ] || fail "button 3 is not the middle click"
  [ "$(mouse '.key.Matrix[1][3]')" = $((0x00050164)) ] || fail "button 4 is not Ctrl+B"
  [ "$(mouse '.key.Matrix[0][3]')" = $((0xF414)) ] || fail "key mode 1 changed"
  [ "$(mouse .general.ReportRateCode)" = 2 ] || fail "the mouse did not get 250 Hz"
  wait_for 10 stored_is .WinMouse.PointerSpeed 20 || fail "pro.dct lacks pointer speed 20"
  [ "$(stored .ReportRate)" = $((0x250)) ] || fail "pro.dct does not hold 250 Hz"
  [ "$(stored '.Key[1][3].stCombo | join(",")')" = "1,66,0,0" ] || fail "pro.dct lacks Ctrl+B"
  stop_velmar
}

# --- journey 3: the mouse unplugged and plugged again with TrayIcon 1 --------------------------
# A second copy asks the first to show its window; with Suwnd 0 the window comes up only while
# the mouse is open.
show_again() {
  (cd "$work" && "$app/velmar") >>"$work/second.log" 2>&1
  wait_for 2 visible '^Velmar$'
}

journey_hotplug() {
  make_app hotplug TrayIcon=1 Suwnd=0
  sim reset
  rm -rf "$data"  # five new profiles, the first one current
  ctl profiles init >/dev/null
  poke_profile 0 1692 $((0x250))  # the first profile reports at 250 Hz
  start_velmar
  wait_for 15 test -S "$XDG_RUNTIME_DIR/velmar-Velmar.sock" || { fail "velmar did not start"; return; }
  wait_for 15 show_again || { fail "the main window did not show"; return; }

  step "unplug hides the window"
  sim unplug || fail "velmar-sim unplug"
  wait_for 10 hidden '^Velmar$' || { fail "unplugging did not hide the window"; return; }

  step "plug brings the mouse back, apply reaches it"
  sim plug || fail "velmar-sim plug"
  wait_for 15 show_again || { fail "the mouse did not come back"; return; }
  win="$(main_window)"
  [ "$(mouse .general.ReportRateCode)" != 2 ] || fail "the mouse reports at 250 Hz already"
  apply || return
  [ "$(mouse .general.ReportRateCode)" = 2 ] || fail "the apply after plugging did not reach the mouse"
  stop_velmar
}

journey_main_window
journey_button_page
journey_hotplug
if [ "$failures" -gt 0 ]; then
  echo "e2e: $failures failure(s); the program's output:"
  cat "$work/velmar.log"
  exit 1
fi
echo "e2e: all journeys passed"
