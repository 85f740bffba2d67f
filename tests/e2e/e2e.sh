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

# --- journey 3: a fire key, then the profile exported through the file dialog and imported ----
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
# Among the program's windows that are not in $1, the popup that is $2 pixels high.
find_popup() {
  local w
  popup=""
  for w in $(comm -13 <(echo "$1") <(program_windows)); do
    [ "$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^HEIGHT=//p')" = "$2" ] && popup=$w
  done
  [ -n "$popup" ]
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
  xdotool mousemove --window "$popup" 30 $((1 + 4 * 20 + 10)) click 1
  wait_for 10 hidden_window "$popup" || fail "the key menu stayed open"
  type_into "$dlg" 325 102 20
  type_into "$dlg" 435 102 3
  click "$dlg" 355 170  # OK
  wait_for 10 hidden '^Fire key$' || { fail "the fire key dialog stayed open"; return; }
  apply || return
  # count 3, speed 20, the forward button, the fire function and matrix position 2
  [ "$(mouse '.key.Matrix[0][1]')" = $((0x0314F422)) ] || fail "button 2 is not the fire key"
  wait_for 10 stored_is '.Key[0][1].stFire | join(",")' "3,20,244,0" || fail "pro.dct lacks the fire key"

  step "export through the save dialog"
  mkdir -p "$work/export"
  before="$(program_windows)"
  click "$win" 170 615  # the profile label
  wait_for 10 find_popup "$before" 42 || { fail "no profile menu"; return; }
  xdotool mousemove --window "$popup" 30 11 click 1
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

journey_main_window
journey_button_page
journey_profile_files
if [ "$failures" -gt 0 ]; then
  echo "e2e: $failures failure(s); the program's output:"
  cat "$work/velmar.log"
  exit 1
fi
echo "e2e: all journeys passed"
