#!/usr/bin/env bash
# End-to-end journeys of the real program: the built velmar under Xvfb with a tray host, driven
# by real input events (XTest, through xdotool) at the window's own coordinates, and checked
# from outside: the simulated mouse (velmar-sim show --json), the data folder, window titles.
# The last journey ends the tray host and gives the program a session bus of its own with a
# notification service (fake_notifications, built with the tests) instead.
#
#   e2e.sh BIN_DIR
#
# Each journey runs a private copy of the program's folder, so that it can have a cfg.ini of
# its own. Nothing here sleeps blindly: every step waits for a window, a file or a state, with
# a time limit.
set -uo pipefail

bin="$(cd "${1:?usage: e2e.sh BIN_DIR}" && pwd)"
for tool in Xvfb xdotool trayer jq dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done

work="$(mktemp -d)"
pids=()
small_mount=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "$small_mount" ]; then umount "$small_mount" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "e2e: FAIL: $*"; failures=$((failures + 1)); }
step() { echo "e2e: $*"; }

# wait_for, visible, click, program_windows, find_popup, ...
# shellcheck source=tests/e2e/window_helpers.sh
. "$(dirname "$0")/window_helpers.sh"
# shellcheck source=tests/e2e/journey_setup.sh
. "$(dirname "$0")/journey_setup.sh"

# --- the display, a tray host, the environment every program shares --------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "e2e: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
trayer --edge bottom --align right --widthtype request --height 24 >"$work/trayer.log" 2>&1 &
trayer_pid=$!
pids+=($!)
wait_for 10 xdotool search --class trayer || { echo "e2e: the tray host did not start"; exit 1; }

mkdir -p "$work/home" "$work/run" "$work/sim"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/data"
export XDG_CONFIG_HOME="$work/home/config" VELMAR_SIM_DIR="$work/sim"
# The journeys read the English texts, whatever the machine's language; one sets its own.
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES
export QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS  # the tray is the XEmbed one above
# Starts the program; its window id (once shown) in $win. Its output is in velmar.log, and the
# output of the runs before in velmar-earlier.log.
start_velmar() {
  if [ -f "$work/velmar.log" ]; then cat "$work/velmar.log" >>"$work/velmar-earlier.log"; fi
  (cd "$work" && exec "$app/velmar") >"$work/velmar.log" 2>&1 &
  velmar_pid=$!
  pids+=("$velmar_pid")
}
main_window() { xdotool search --onlyvisible --name '^Velmar$' | head -n1; }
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
# Asks the program to end (SIGTERM) as a session does; it must end cleanly.
stop_velmar() {
  kill "$velmar_pid" 2>/dev/null
  wait "$velmar_pid" 2>/dev/null
  local status=$?
  [ "$status" = 0 ] || fail "velmar ended with status $status"
}
# A build with sanitizers reports to the program's output; any report fails the test.
sanitizer_pattern='ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:'
check_sanitizers() {
  local f
  for f in "$work"/*.log; do
    grep -qE "$sanitizer_pattern" "$f" 2>/dev/null || continue
    fail "a sanitizer report in $(basename "$f"):"
    grep -E -A30 "$sanitizer_pattern" "$f" | head -n 60
  done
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
  # The count is taken anew on every try.
  more_windows() { [ "$(xdotool search --onlyvisible --class velmar | wc -l)" -gt "$1" ]; }
  wait_for 10 more_windows "$before" || fail "no balloon"
  [ "$(xdotool search --onlyvisible --name '^Velmar$' | wc -l)" = 1 ] || fail "the notification gave an error box"

  step "a second copy brings the first up"
  click "$win" 908 666  # cancel: hides to the tray
  wait_for 10 hidden '^Velmar$' || fail "cancel did not hide the window"
  (cd "$work" && "$app/velmar") >"$work/second.log" 2>&1 || fail "the second copy failed"
  wait_for 10 visible '^Velmar$' || fail "the second copy did not bring the window up"
  stop_velmar
}

# --- journey 2: the button page: two functions, report rate and pointer speed, apply ---------
# Among the windows that are not in $1, a skinned menu of $2 items (14, the function menu, when
# not given): items of 20 pixels and a frame.
find_menu() { find_popup "$1" $(( ${2:-14} * 20 + 2 )); }
# Clicks a key button (window coordinates) and, in the function menu it opens, item N.
choose_function() {  # x y item
  local before; before="$(program_windows)"
  click "$win" "$1" "$2"
  wait_for 10 find_menu "$before" || { fail "no function menu for the key at $1,$2"; return 1; }
  xdotool mousemove --window "$menu" 30 $((1 + $3 * 20 + 10)) click 1
  wait_for 10 hidden_window "$menu" || fail "the function menu stayed open"
}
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

# --- journey 3: DPI stages, X and Y apart, a stage colour and the lighting on the second tab ----
# The shipped mouse: sensor 0x3360, six stages of 800, 1600, 3200, 6000, 12000 and 24000 DPI.
# The page stands at (38, 92) in the window; its sliders at x 110, the rows 62 pixels apart.
dpi_3360=(500 800 1000 1200 1600 2000 2500 2800 3000 3200 3500 4000 4500 5000 6000 7000 8000 9000
          10000 12000 24000)
dpi_code() {  # the position of a DPI value in the sensor's list, counted from 1
  local i; for i in "${!dpi_3360[@]}"; do [ "${dpi_3360[$i]}" = "$1" ] && { echo $((i + 1)); return; }; done
  echo 0
}
stop_x() { echo $(( 38 + 110 + 10 + 16 * $1 )); }  # stop k of 21 (10 + 320k/20), window pixels

journey_advanced_page() {
  make_app advanced TrayIcon=0 Pop=0 BtnTips=0
  sim reset
  rm -rf "$data"  # five new profiles, the first one current
  ctl profiles init >/dev/null
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"

  step "second tab: stage 6 off, stage 2's X thumb dragged from 1600 to 3500"
  click "$win" 251 65
  click "$win" 91 488  # stage 6's check
  local thumb_y=$(( 92 + 69 + 62 + 6 ))  # the X thumb stands at the top of its slider
  xdotool mousemove --window "$win" "$(stop_x 4)" "$thumb_y" mousedown 1 \
    mousemove --window "$win" "$(( $(stop_x 4) + 40 ))" "$thumb_y" \
    mousemove --window "$win" "$(stop_x 10)" "$thumb_y" mouseup 1

  step "X and Y apart, stage 3's Y thumb dragged from 3200 to 4500"
  click "$win" 246 530  # the X/Y check below the last row
  local y_thumb_y=$(( 92 + 69 + 2 * 62 + 36 - 6 ))  # the Y thumb stands at the bottom
  xdotool mousemove --window "$win" "$(stop_x 9)" "$y_thumb_y" mousedown 1 \
    mousemove --window "$win" "$(( $(stop_x 9) + 20 ))" "$y_thumb_y" \
    mousemove --window "$win" "$(stop_x 12)" "$y_thumb_y" mouseup 1

  step "stage 1's colour through the colour chooser"
  click "$win" 124 179  # stage 1's swatch
  wait_for 10 visible '^Select Color$' || { fail "no colour chooser"; return; }
  local chooser; chooser="$(xdotool search --onlyvisible --name '^Select Color$' | head -n1)"
  xdotool windowfocus --sync "$chooser" 2>/dev/null
  xdotool key alt+h ctrl+a  # the chooser's HTML field
  xdotool type '#123456'
  xdotool key Return
  wait_for 10 hidden '^Select Color$' || fail "the colour chooser stayed open"

  step "neon lighting, its base light steady"
  click "$win" 617 325  # the third mode
  local before; before="$(program_windows)"
  click "$win" 746 387  # its effect option
  wait_for 10 find_menu "$before" 3 || { fail "the effect menu did not open"; return; }
  xdotool mousemove --window "$menu" 30 $((1 + 1 * 20 + 10)) click 1  # its second item
  wait_for 10 hidden_window "$menu" || fail "the effect menu stayed open"
  apply || return

  step "the mouse and pro.dct hold what was set"
  local want_x=(800 3500 3200 6000 12000 24000) want_y=(800 3500 4500 6000 12000 24000)
  local codes=() y_codes=() k
  for k in 0 1 2 3 4 5; do  # stage 6 is off: bit 7
    codes+=($(( $(dpi_code "${want_x[$k]}") | (k == 5 ? 0x80 : 0) )))
    y_codes+=($(( $(dpi_code "${want_y[$k]}") | (k == 5 ? 0x80 : 0) )))
  done
  local colour=$(( 0x563412 ))  # #123456 as 0x00BBGGRR
  [ "$(mouse_json .general.DpiCodes)" = "[$(IFS=,; echo "${codes[*]}")]" ] ||
    fail "DPI codes $(mouse_json .general.DpiCodes), expected ${codes[*]}"
  [ "$(mouse_json .general.YDpiCodes)" = "[$(IFS=,; echo "${y_codes[*]}")]" ] ||
    fail "Y DPI codes $(mouse_json .general.YDpiCodes), expected ${y_codes[*]}"
  [ "$(mouse .general.StageCount)" = 5 ] || fail "the mouse does not count five stages"
  [ "$(mouse .general.XYSeparate)" = true ] || fail "the mouse does not have X and Y apart"
  [ "$(mouse '.general.Colours[0]')" = "$colour" ] || fail "stage 1's colour did not reach the mouse"
  # Bytes 92 to 95: neon (4) over steady (8); speed 1; level 3; fixed 2 under 85 % (9).
  [ "$(mouse_json .general.Lighting)" = "[$(( 8 | 4 << 4 )),1,3,$(( 2 | 9 << 4 ))]" ] ||
    fail "lighting bytes $(mouse_json .general.Lighting)"
  local stored; stored="$(ctl profiles --json | jq -c '.profiles[0] | {XYSeparate, DPI, swRGB, nrRGB}')"
  local expect_stored
  expect_stored="$(jq -cn --argjson c "$colour" '{XYSeparate: 1,
      X: [800, 3500, 3200, 6000, 12000, 24000], Y: [800, 3500, 4500, 6000, 12000, 24000],
      off: [0, 0, 0, 0, 0, 1], colour: $c,
      swRGB: {Mode: 4, Parameter1: 1, Parameter2: 3}, nrRGB: {Mode: 8, Fixed: 2, Parameter: 9}}')"
  [ "$(jq -c '{XYSeparate, X: [.DPI[].X], Y: [.DPI[].Y], off: [.DPI[].bDisable],
      colour: .DPI[0].Color, swRGB, nrRGB}' <<<"$stored")" = "$expect_stored" ] ||
    fail "pro.dct holds $stored"
  stop_velmar
}

# --- journey: the keyboard alone: a key combination on button 4, DPI stage 2, apply ----------
# Only key events: Tab and Shift+Tab walk the controls in reading order (the window's buttons,
# the page tabs, the page, the profile row, the command row), Space and Return press, the arrows
# walk a menu and move a slider. The windows are given the keyboard as a window manager would.
keys() { xdotool key --delay 40 "$@"; }
tabs() {  # N [shift]: N presses of Tab, or of Shift+Tab
  local k=Tab i; [ "${2:-}" = shift ] && k=shift+Tab
  for ((i = 0; i < $1; i++)); do keys "$k"; done
}

journey_keyboard() {
  make_app keyboard TrayIcon=0 Pop=0 BtnTips=0
  sim reset
  rm -rf "$data"  # five new profiles, the first one current
  ctl profiles init >/dev/null
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"
  xdotool windowfocus --sync "$win" 2>/dev/null

  step "keyboard: button 4 gets Ctrl+Shift+K through the function menu"
  # Minimise, exit, four page tabs, three key modes, then the key buttons: button 4 is the 13th.
  tabs 13
  local before; before="$(program_windows)"
  keys space
  wait_for 10 find_menu "$before" || { fail "Space on button 4 opened no function menu"; return; }
  keys Down Down Down Down Down Down Down Down Down Down Down Return  # the key combination
  wait_for 10 visible '^Tips$' || { fail "no capture dialog"; return; }
  local dlg; dlg="$(xdotool search --onlyvisible --name '^Tips$' | head -n1)"
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  keys ctrl+shift+k Tab space  # captured in the field; Tab on to OK; Space presses it
  wait_for 10 hidden '^Tips$' || { fail "the capture dialog stayed open"; return; }

  step "keyboard: stage 2's DPI one stop up on the second tab"
  xdotool windowfocus --sync "$win" 2>/dev/null
  tabs 9 shift  # back over the key buttons and modes to the second tab
  keys space
  # The next tabs, then per stage its check, its colour and its X and Y thumbs: stage 2's X.
  tabs 9
  keys Right

  step "keyboard: apply"
  tabs 14 shift  # back over the stages, the tabs and the window's buttons to apply
  keys Return
  wait_for 10 visible '^MyProgressDlg\.\.$' || { fail "Return on apply showed no progress"; return; }
  wait_for 20 hidden '^MyProgressDlg\.\.$' || { fail "the progress dialog stayed open"; return; }

  [ "$(mouse '.key.Matrix[0][3]')" = $((0x000E0364)) ] ||
    fail "button 4 is $(mouse '.key.Matrix[0][3]'), not Ctrl+Shift+K"
  local code; code="$(dpi_code 2000)"
  [ "$(mouse '.general.DpiCodes[1]')" = "$code" ] ||
    fail "stage 2's X DPI code is $(mouse '.general.DpiCodes[1]'), not $code (2000)"
  [ "$(mouse '.general.DpiCodes[0]')" = "$(dpi_code 800)" ] || fail "stage 1 changed"
  wait_for 10 stored_is '.Key[0][3].stCombo | join(",")' "3,75,0,0" ||
    fail "pro.dct lacks Ctrl+Shift+K on button 4"
  [ "$(stored '.DPI[1].X')" = 2000 ] || fail "pro.dct does not hold 2000 DPI for stage 2"
  stop_velmar
}

# --- journey 4: a macro named with a blank, recorded with a pause, on button 5, applied; -----
# its loop mode and count changed and applied at once; the program killed and started again
# The bytes of a hex string such as "00 01 2a", one number a line.
hex_bytes() { for b in $1; do echo $((16#$b)); done; }
macro_stored() { [ "$(ctl macros --json | jq -r '.macros | length')" = 1 ]; }
# The first entry of key mode 1's matrix that plays a macro.
macro_entry() { mouse '.key.Matrix[0] | map(select(. % 256 >= 144 and . % 256 < 160)) | .[0]'; }

journey_macro_page() {
  make_app macros
  sim reset
  rm -rf "$data"
  ctl profiles init >/dev/null
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"

  step "a new macro named \"Rapid fire\""
  click "$win" 736 65  # the macro page's tab
  click "$win" 243 544  # new
  wait_for 10 visible '^Tips$' || { fail "no name dialog"; return; }
  local dlg; dlg="$(xdotool search --onlyvisible --name '^Tips$' | head -n1)"
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  xdotool type --delay 40 "Rapid fire"
  click "$dlg" 355 165
  wait_for 10 hidden '^Tips$' || { fail "the name dialog stayed open"; return; }

  step "record a, a pause, b, right Ctrl"
  click "$win" 753 178  # record
  xdotool windowfocus --sync "$win" 2>/dev/null
  # The pause is part of what is recorded, not a wait for the program.
  xdotool keydown a keyup a sleep 0.4 keydown b keyup b keydown Control_R keyup Control_R
  click "$win" 753 178  # stop

  step "button 5 gets the macro, apply"
  click "$win" 101 65  # the button page's tab
  local before; before="$(program_windows)"
  click "$win" 195 395  # button 5
  wait_for 10 find_popup "$before" 282 || { fail "no function menu for button 5"; return; }
  local root=$menu
  before="$(program_windows)"
  xdotool mousemove --window "$root" 30 $((1 + 11 * 20 + 10))  # the macros item
  wait_for 10 find_popup "$before" 22 || { fail "no macro submenu"; return; }
  xdotool mousemove --window "$menu" 30 11 click 1
  wait_for 10 hidden_window "$root" || fail "the function menu stayed open"
  apply || return

  local buffer; buffer="$(mouse '.key.Macros[0]')"
  local b; mapfile -t b < <(hex_bytes "$buffer")
  # Loop count 1; a press of a (HID 4) and its release, then b (HID 5), then right Ctrl.
  [ "${b[0]},${b[1]},${b[3]},${b[5]}" = "0,1,4,4" ] || fail "the mouse's macro buffer is $buffer"
  [ $((b[2] & 0x80)) = 0 ] && [ $((b[4] & 0x80)) = 128 ] || fail "a's press and release: $buffer"
  # The pause after a's release: tens of milliseconds in its first byte, or hundreds in a
  # third byte with 3 in the fourth when it is longer than 1270 ms.
  local pause
  if [ "${b[7]}" = 3 ]; then pause=$(((b[4] & 0x7F) + b[6] * 100)); else pause=$(((b[4] & 0x7F) * 10)); fi
  [ "$pause" -ge 300 ] || fail "the pause after a is $pause ms: $buffer"
  local entry; entry="$(macro_entry)"
  [ "$entry" != null ] && [ $(((entry >> 12) & 15)) = 1 ] ||
    fail "no key of key mode 1 plays macro buffer 1: $(sim show --json | jq -c '.key.Matrix[0]')"
  [ $(((entry >> 8) & 15)) = 1 ] || fail "the macro does not repeat a number of times: $entry"

  step "a press below the only macro keeps it chosen: repeat until pressed again, apply"
  click "$win" 736 65  # the macro page's tab
  click "$win" 280 480  # the empty part of the macro list
  click "$win" 687 261  # repeat until pressed again
  apply || return
  entry="$(macro_entry)"
  [ $(((entry >> 8) & 15)) = 4 ] || fail "the mouse's macro does not repeat until pressed: $entry"

  step "a repeat count typed, then apply at once"
  click "$win" 687 327  # repeat this many times
  type_into "$win" 743 352 7
  apply || return  # the count field still has the focus
  buffer="$(mouse '.key.Macros[0]')"
  mapfile -t b < <(hex_bytes "$buffer")
  [ "${b[0]},${b[1]}" = "0,7" ] || fail "the mouse's macro repeats ${b[0]},${b[1]} times: $buffer"

  step "killed right after the apply: mac.dct holds the macro pro.dct names"
  kill -KILL "$velmar_pid"
  wait "$velmar_pid" 2>/dev/null
  wait_for 10 macro_stored || { fail "mac.dct does not hold one macro"; return; }
  local id; id="$(ctl macros --json | jq -r '.macros[0].Id')"
  [ "$(ctl profiles --json | jq -r '.profiles[0].Key[0][4].dwMacroID')" = "$id" ] ||
    fail "button 5 does not name the stored macro"
  [ "$(ctl macros --json | jq -r '.macros[0].LoopCount')" = 7 ] || fail "mac.dct lacks the count"
  [ "$(ctl macros --json | jq -r '.macros[0].Name')" = "Rapid fire" ] || fail "the macro's name"
  # Right Ctrl is HID 0xE4. (xdotool holds left Ctrl around it as the modifier a Ctrl key
  # needs, so a left Ctrl may come with it.)
  local events; events="$(ctl macros --json | jq -c '[.macros[0].Events[] | [.pressed, .key]]')"
  [ "$(jq -c '.[0:4]' <<<"$events")" = '[[true,4],[false,4],[true,5],[false,5]]' ] &&
    [ "$(jq -c 'map(select(.[1] == 228))' <<<"$events")" = '[[true,228],[false,228]]' ] ||
    fail "mac.dct's events: $events"
  [ "$(ctl macros --json | jq -r '.macros[0].Buffer')" = "${buffer// /}" ] ||
    fail "mac.dct's macro differs from what the mouse got"

  step "started again, button 5 still plays the macro"
  sim reset
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show again"; return; }
  win="$(main_window)"
  apply || return
  entry="$(macro_entry)"
  [ "$entry" != null ] && [ "$(mouse '.key.Macros[0]')" = "$buffer" ] ||
    fail "after the restart the mouse did not get the macro: $(mouse_json '.key.Matrix[0]')"
  stop_velmar
}

# --- journey 5: a fire key, then the profile exported through the file dialog and imported ----
# Appends a macro record (244 bytes) to a mac.dct: a name of ASCII letters and one key pressed
# and released.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( $1 & 255 )) $(( ($1 >> 8) & 255 )) \
  $(( ($1 >> 16) & 255 )) $(( ($1 >> 24) & 255 )); }
write_macro() {  # file id name key
  local name=$3 key i
  key="$(printf '\\x%02x' "$4")"
  {
    printf "$(le32 $((0xFAFB8890)))$(le32 "$2")$(le32 0)$(le32 0)"
    for ((i = 0; i < 20; i++)); do
      if [ "$i" -lt "${#name}" ]; then printf "$(printf '\\x%02x' "'${name:i:1}")\\x00"; else printf '\0\0'; fi
    done
    printf "$(le32 0)\\x01\\x00\\x0b\\x00${key}\\x0a\\x00${key}"
    head -c $((244 - 68)) /dev/zero
  } >>"$1"
}
# Types into the edit field at window coordinates, replacing its text.
type_into() {  # window x y text
  click "$1" "$2" "$3"
  xdotool key ctrl+a
  xdotool type --delay 20 "$4"
}
# velmarctl on another computer's data folder.
ctl_on() { local folder=$1; shift; "$bin/velmarctl" --dir "$app" --data "$folder" "$@"; }

journey_profile_files() {
  make_app files
  sim reset
  rm -rf "$data"
  ctl profiles init >/dev/null
  # Button 5 of key mode 1 plays the macro "Dash" (identity 0x777), which presses A.
  write_macro "$data/mac.dct" $((0x777)) Dash 4
  poke_profile 0 $((612 + 4 * 36)) $((0x05000000))
  poke_profile 0 $((612 + 4 * 36 + 24)) $((0x777))
  # The user's own files beside the ones the program saves.
  mkdir -p "$work/export"
  echo mine >"$data/pro.dct.backup"
  echo mine >"$work/export/travel.cjg.backup"
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"

  step "button 2: fire key with the forward button, speed 20, count 3"
  choose_function 195 266 9 || return
  wait_for 10 visible '^Fire key$' || { fail "no fire key dialog"; return; }
  local dlg; dlg="$(xdotool search --onlyvisible --name '^Fire key$' | head -n1)"
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  local before; before="$(program_windows)"
  click "$dlg" 200 103  # the key button
  wait_for 10 find_popup "$before" 162 || { fail "no key menu"; return; }
  xdotool mousemove --window "$menu" 30 $((1 + 4 * 20 + 10)) click 1
  wait_for 10 hidden_window "$menu" || fail "the key menu stayed open"
  type_into "$dlg" 325 102 20
  type_into "$dlg" 435 102 3
  click "$dlg" 355 170  # OK
  wait_for 10 hidden '^Fire key$' || { fail "the fire key dialog stayed open"; return; }
  apply || return
  # count 3, speed 20, the forward button, the fire function and matrix position 2
  [ "$(mouse '.key.Matrix[0][1]')" = $((0x0314F422)) ] || fail "button 2 is not the fire key"
  wait_for 10 stored_is '.Key[0][1].stFire | join(",")' "3,20,244,0" || fail "pro.dct lacks the fire key"

  step "export through the save dialog"
  before="$(program_windows)"
  click "$win" 170 615  # the profile label
  wait_for 10 find_popup "$before" 42 || { fail "no profile menu"; return; }
  xdotool mousemove --window "$menu" 30 11 click 1
  wait_for 10 visible '^Save As$' || { fail "no save dialog"; return; }
  local save; save="$(xdotool search --onlyvisible --name '^Save As$' | head -n1)"
  xdotool windowfocus --sync "$save" 2>/dev/null
  xdotool key ctrl+a
  xdotool type --delay 20 "$work/export/travel"
  xdotool key Return
  local file="$work/export/travel.cjg"
  wait_for 10 test -s "$file" || { fail "the profile file was not written"; return; }
  wait_for 10 hidden '^Save As$' || fail "the save dialog stayed open"
  [ "$(stat -c %s "$file")" = 3808 ] || fail "the profile file is not 3808 bytes"
  stop_velmar
  [ "$(cat "$data/pro.dct.backup" "$work/export/travel.cjg.backup" 2>&1)" = $'mine\nmine' ] ||
    fail "saving removed or changed the user's .backup files"

  step "import where another macro has the same identity, and where the same macro is"
  local other="$work/other" same="$work/same"
  ctl_on "$other" profiles init >/dev/null
  write_macro "$other/mac.dct" $((0x777)) Crouch $((0x1D))
  ctl_on "$other" import "$file" >/dev/null || fail "velmarctl import failed"
  local fresh; fresh="$(ctl_on "$other" macros --json | jq -r '.macros[] | select(.Name == "Dash") | .Id')"
  [ -n "$fresh" ] && [ "$fresh" != $((0x777)) ] || fail "the differing macro did not get a fresh id"
  [ "$(ctl_on "$other" macros --json | jq '.macros | length')" = 2 ] || fail "mac.dct should hold two macros"
  [ "$(ctl_on "$other" profiles --json | jq -r '.profiles[0].Key[0][4].dwMacroID')" = "$fresh" ] ||
    fail "button 5 does not name the imported macro"
  [ "$(ctl_on "$other" profiles --json | jq -r '.profiles[0].Key[0][1].stFire | join(",")')" = "3,20,244,0" ] ||
    fail "the fire key did not travel"
  ctl_on "$same" profiles init >/dev/null
  write_macro "$same/mac.dct" $((0x777)) Dash 4
  ctl_on "$same" import "$file" >/dev/null || fail "velmarctl import failed"
  [ "$(ctl_on "$same" macros --json | jq -c '[.macros[].Id]')" = "[$((0x777))]" ] ||
    fail "the same macro was added again"
  [ "$(ctl_on "$same" profiles --json | jq -r '.profiles[0].Key[0][4].dwMacroID')" = $((0x777)) ] ||
    fail "button 5 does not name the macro that was there"
}

# --- journey 6: the mouse unplugged and plugged again with TrayIcon 1 --------------------------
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

# --- journey 9: velmarctl changes the settings while the window is open: a key combination on
# button 4, 3200 DPI on stage 2, a macro on button 5, applied from the command line -------------
journey_scripted() {
  make_app scripted TrayIcon=3 Debug=1
  sim reset
  rm -rf "$data"
  ctl profiles init >/dev/null
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"

  step "velmarctl: Ctrl+Shift+K on button 4, stage 2 at 3200 DPI, a macro on button 5, --apply"
  ctl set button 4 key ctrl+shift+k >/dev/null || fail "velmarctl set button 4"
  ctl set dpi 2 3200 >/dev/null || fail "velmarctl set dpi 2"
  ctl macro new Dash "a down, 20ms, a up, 20ms" >/dev/null || fail "velmarctl macro new"
  ctl set button 5 macro dash --apply >/dev/null || fail "velmarctl set button 5 --apply"
  scripted_settings_in_mouse() {
    [ "$(mouse '.key.Matrix[0][3]')" = $((0x000E0364)) ] || fail "$1: button 4 is not Ctrl+Shift+K"
    [ "$(mouse '.key.Matrix[0][4]')" = $((0x1195)) ] || fail "$1: button 5 does not play the macro"
    [ "$(mouse '.general.DpiCodes[1]')" = 10 ] || fail "$1: stage 2 is not at 3200 DPI"
  }
  scripted_settings_in_mouse "velmarctl"

  step "the open window reads them without a restart; its own apply keeps them"
  wait_for 10 status_logged 'Mouse connected.*Reloaded at' 1 ||
    fail "the window did not read the changed files again"
  apply || return
  scripted_settings_in_mouse "the window's apply"
  stop_velmar
}

# --- journey 10: the window speaks the desktop's language, Qt's colour chooser too, with no file
# copied; a Language setting of the user's own outranks the desktop ------------------------------
# A window of the program's that was not among $1 (a list of ids) is showing: its id in
# $new_window.
new_top_window() {
  new_window="$(comm -13 <(echo "$1") <(program_windows) | head -n1)"
  [ -n "$new_window" ]
}
journey_languages() {
  make_app languages TrayIcon=3 Debug=1
  sim reset
  local run locale tag want title
  # locale|text file's language|the title Qt's colour chooser has in that language
  for run in "de_DE|de|Farbauswahl" "fr_FR|fr|Sélectionner une couleur" "ja_JP|ja|色を選択" \
             "C|en|Select Color"; do
    IFS='|' read -r locale tag want <<<"$run"
    step "LANG=$locale.UTF-8: the texts and the colour chooser in \"$tag\""
    LANG="$locale.UTF-8" start_velmar
    wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
    win="$(main_window)"
    if [ "$tag" = en ]; then
      logged "Texts: $app/text.xml (en)" || fail "LANG=C: not the English texts"
    else
      logged "Texts: $app/text.$tag.xml ($tag)" || fail "LANG=$locale: not text.$tag.xml"
    fi
    click "$win" 251 65   # the DPI page
    local before; before="$(program_windows)"
    click "$win" 124 179  # stage 1's swatch
    wait_for 10 new_top_window "$before" || { fail "no colour chooser"; stop_velmar; continue; }
    title="$(xdotool getwindowname "$new_window")"
    [ "$title" = "$want" ] || fail "LANG=$locale: the colour chooser is titled \"$title\", not \"$want\""
    xdotool windowfocus --sync "$new_window" 2>/dev/null
    xdotool key Escape
    wait_for 10 hidden_window "$new_window" || fail "the colour chooser stayed open"
    stop_velmar
  done

  step "Language=fr in the user's cfg.ini outranks LANG=de_DE.UTF-8"
  mkdir -p "$XDG_CONFIG_HOME/velmar"
  printf '[OPT]\nLanguage=fr\n' >"$XDG_CONFIG_HOME/velmar/cfg.ini"
  LANG=de_DE.UTF-8 start_velmar
  wait_for 15 visible '^Velmar$' || fail "the main window did not show"
  logged "Texts: $app/text.fr.xml (fr)" || fail "the Language setting was not followed"
  stop_velmar
  rm -f "$XDG_CONFIG_HOME/velmar/cfg.ini"
}

# --- journey 8: the data folder on a full, then a read-only filesystem (a small tmpfs of the
# test's own, when it may mount one) ---------------------------------------------------------
# Answers every message dialog that is open, one after another; how many in $answered.
answer_all() {
  answered=0
  local dlg
  while wait_for 2 visible '^Tips$'; do
    dlg="$(xdotool search --onlyvisible --name '^Tips$' | head -n1)"
    click "$dlg" 355 165
    # The next message may follow at once under the same title: this one is gone.
    wait_for 10 hidden_window "$dlg" || { fail "a message dialog stayed open"; return 1; }
    answered=$((answered + 1))
  done
}
logged() { grep -q "$1" "$work/velmar.log"; }

# The macro list and the current profile did not change: the apply and the quit leave their
# files as they are, and no failed save of them is logged, full disk or read-only.
unchanged_saves_skipped() {
  cmp -s "$data/mac.dct" "$work/mac.before" || fail "mac.dct changed"
  cmp -s "$data/curid.dct" "$work/curid.before" || fail "curid.dct changed"
  ! logged '^Save macro:' || fail "an unchanged mac.dct was written: $(grep '^Save macro:' "$work/velmar.log")"
}

journey_small_disk() {
  local mnt="$work/small" home=$XDG_DATA_HOME
  mkdir -p "$mnt"
  if ! mount -t tmpfs -o size=256k,mode=0700 velmar-e2e "$mnt" 2>/dev/null; then
    step "full and read-only filesystems skipped: no tmpfs can be mounted here (it needs root)"
    return
  fi
  small_mount=$mnt
  export XDG_DATA_HOME="$mnt"
  make_app small TrayIcon=3 Debug=1
  sim reset
  ctl profiles init >/dev/null
  # A first run while there is room stores the current profile and the (empty) macro list.
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  stop_velmar
  cp "$data/pro.dct" "$work/pro.before"
  cp "$data/mac.dct" "$work/mac.before" && cp "$data/curid.dct" "$work/curid.before" ||
    fail "the first run did not store mac.dct and curid.dct"
  dd if=/dev/zero of="$mnt/filler" bs=1k 2>/dev/null  # up to the last free block

  step "full: the apply reaches the mouse, the failed saves are told, pro.dct keeps what it had"
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"
  click "$win" 740 205  # the report rate's second stop
  apply || return
  answer_all
  [ "$answered" -ge 1 ] || fail "no failed save was told"
  [ "$(mouse .general.ReportRateCode)" = 2 ] || fail "the mouse did not get the new rate"
  logged 'pro.dct was not saved, err=28' || fail "pro.dct's save did not fail with ENOSPC"
  logged '^Status: .*but not saved' || fail "the status line called the apply a success"
  cmp -s "$data/pro.dct" "$work/pro.before" || fail "the full filesystem changed pro.dct"
  stop_velmar
  unchanged_saves_skipped

  step "read-only: told again in the next run, nothing changes"
  rm -f "$mnt/filler"
  mount -o remount,ro "$mnt" || { fail "cannot make the tmpfs read-only"; return; }
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"
  click "$win" 740 205
  apply || return
  answer_all
  [ "$answered" -ge 1 ] || fail "no failed save was told on the read-only filesystem"
  logged 'pro.dct was not saved, err=30' || fail "pro.dct's save did not fail with EROFS"
  cmp -s "$data/pro.dct" "$work/pro.before" || fail "the read-only filesystem changed pro.dct"
  stop_velmar
  unchanged_saves_skipped
  umount "$mnt" && small_mount=""
  export XDG_DATA_HOME="$home"
}

# --- journey 7: no tray host: the DPI balloon is a desktop notification; unplugging shows in --
# the status line; cancel asks about an edit not applied; SIGTERM ends it while it asks
# A session bus of the journey's own: nothing but the fake service and the program on it.
bus_config() {
  cat <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}
# The program has ended (a child of this script stays a zombie until waited for).
velmar_ended() {
  local state; state="$(ps -o stat= -p "$velmar_pid" 2>/dev/null)"
  [ -z "$state" ] || [[ "$state" == Z* ]]
}
notified() { grep -q "$1" "$work/notify.log"; }
# The status line (logged with Debug 1) has said $1 at least $2 times.
status_logged() { [ "$(grep -c "^Status: $1" "$work/velmar.log")" -ge "$2" ]; }

journey_no_tray_host() {
  [ -x "$bin/fake_notifications" ] || { fail "fake_notifications is not built"; return; }
  step "no tray host"
  kill "$trayer_pid"
  wait_for 10 bash -c '! xdotool search --class trayer' || { fail "the tray host stayed"; return; }
  bus_config >"$work/bus.conf"
  exec 4>"$work/bus.address"
  dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=4 >"$work/bus.log" 2>&1 &
  pids+=($!)
  exec 4>&-
  wait_for 10 test -s "$work/bus.address" || { fail "no session bus"; return; }
  export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus.address")"
  "$bin/fake_notifications" >"$work/notify.log" 2>&1 &
  pids+=($!)
  wait_for 10 notified '^ready$' || { fail "the notification service did not start"; return; }

  make_app notray TrayIcon=3 Pop=1 Debug=1
  sim reset
  ctl profiles init >/dev/null
  start_velmar
  wait_for 15 visible '^Velmar$' || { fail "the main window did not show"; return; }
  win="$(main_window)"

  step "DPI notification from the mouse"
  sim event 07 80 31 05 05 || fail "velmar-sim event"
  wait_for 10 notified '^notify app=Velmar replaces=0 .* summary=Info body=DPI  [0-9XY]' ||
    fail "no DPI notification: $(cat "$work/notify.log")"

  step "unplugged: the status line says so"
  local start; start=$(date +%s%N)
  sim unplug || fail "velmar-sim unplug"
  wait_for 10 status_logged 'No mouse found' 1 ||
    fail "the status line did not tell the mouse was gone: $(grep '^Status' "$work/velmar.log")"
  step "the status line changed $((($(date +%s%N) - start) / 1000000)) ms after the unplug"
  sim plug || fail "velmar-sim plug"
  wait_for 10 status_logged 'Mouse connected' 2 || fail "the status line did not tell the mouse was back"

  step "an edit not applied: cancel asks, stay"
  # Removed so that the saves at the end can be seen; the window notices it before the edit.
  rm -f "$data/curid.dct"
  wait_for 10 grep -q "Read again after a change on disk" "$work/velmar.log" ||
    fail "the window did not notice curid.dct was gone"
  click "$win" 660 325  # enhance pointer precision
  click "$win" 908 666
  wait_for 10 visible '^Tips$' || { fail "cancel did not ask about the edit"; return; }
  local dlg; dlg="$(xdotool search --onlyvisible --name '^Tips$' | head -n1)"
  click "$dlg" 464 164  # stay
  wait_for 10 hidden '^Tips$' || fail "the question stayed open"
  visible '^Velmar$' && ! velmar_ended || fail "staying ended the program"

  step "asked again, the session ends the program (SIGTERM): the question goes, the saves run"
  click "$win" 908 666
  wait_for 10 visible '^Tips$' || { fail "cancel did not ask again"; return; }
  kill -TERM "$velmar_pid"
  wait_for 10 velmar_ended || { fail "SIGTERM left the program waiting for the answer"; stop_velmar; }
  wait "$velmar_pid" 2>/dev/null
  local status=$?
  [ "$status" = 0 ] || fail "velmar ended with status $status"
  [ -s "$data/curid.dct" ] || fail "the program ended without saving the current profile"
  unset DBUS_SESSION_BUS_ADDRESS
}

# Every profile a journey leaves in the data folder goes through its readable form and back
# (velmarctl export --json, import --json): the profile file exported after is the one exported
# before, and pro.dct and mac.dct are as they were.
json_round_trip() {
  local count n
  count="$(ctl profiles --json | jq '.profiles | length')" || { fail "profiles --json"; return; }
  for ((n = 1; n <= count; n++)); do
    local before="$work/round-trip.cjg" after="$work/round-trip-again.cjg" doc="$work/round-trip.json"
    ctl export --profile "$n" "$before" >/dev/null || { fail "export of profile $n"; continue; }
    ctl export --profile "$n" "$doc" >/dev/null || { fail "export --json of profile $n"; continue; }
    local pro mac
    pro="$(cksum <"$data/pro.dct")" mac="$(cksum <"$data/mac.dct" 2>/dev/null)"
    ctl import --profile "$n" "$doc" >/dev/null || { fail "import --json of profile $n"; continue; }
    ctl export --profile "$n" "$after" >/dev/null || { fail "export of profile $n again"; continue; }
    cmp -s "$before" "$after" || fail "profile $n changed through its JSON form"
    [ "$(cksum <"$data/pro.dct")" = "$pro" ] || fail "the JSON import of profile $n changed pro.dct"
    [ "$(cksum <"$data/mac.dct" 2>/dev/null)" = "$mac" ] || fail "the JSON import of profile $n changed mac.dct"
  done
}

journey_main_window
json_round_trip
journey_button_page
json_round_trip
journey_advanced_page
json_round_trip
journey_keyboard
json_round_trip
journey_macro_page
json_round_trip
journey_profile_files
json_round_trip
journey_hotplug
json_round_trip
journey_scripted
json_round_trip
journey_languages
journey_small_disk
journey_no_tray_host  # last: it ends the tray host
json_round_trip
check_sanitizers
if [ "$failures" -gt 0 ]; then
  echo "e2e: $failures failure(s); the program's output:"
  cat "$work/velmar.log"
  exit 1
fi
echo "e2e: all journeys passed"
