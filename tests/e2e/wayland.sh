#!/usr/bin/env bash
# The core journeys of the real program on Wayland: the built velmar as a native Wayland client
# (Qt's wayland platform, qt6-wayland) of weston, driven by real input events at the window's own
# coordinates, and checked from outside (the simulated mouse, the data folder) and from the
# Wayland protocol the program speaks (WAYLAND_DEBUG): which windows and popups it has, whose
# children they are and where they stand. Any warning of Qt's Wayland support (popups, grabs,
# positioning) fails the test.
#
# weston runs nested in Xvfb with its X11 backend: its output is an X window, so xdotool's XTest
# input reaches it as the seat's pointer and keyboard (weston's headless backend has no input
# devices). Its kiosk shell centres every top-level window on the 1280x1024 output, which tells
# the test where a window stands; a popup stands where the protocol places it on its parent.
# A StatusNotifierItem tray host (fake_tray_host) and a notification service
# (fake_notifications) on a session bus of the test's own stand in for a desktop's panel.
#
#   wayland.sh BIN_DIR [SCREENSHOT_DIR]
#
# With SCREENSHOT_DIR, weston's own screenshots of the main window, the open function menu with
# its submenu and the key combination dialog are left there (wayland-*.png). Every step waits for
# a window, a popup, a file or a state, with a time limit; nothing sleeps blindly.
set -uo pipefail

bin="$(cd "${1:?usage: wayland.sh BIN_DIR [SCREENSHOT_DIR]}" && pwd)"
shots="${2:-}"
for tool in Xvfb weston xdotool jq dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "wayland: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done
[ -z "$shots" ] || command -v weston-screenshooter >/dev/null ||
  { echo "wayland: weston-screenshooter is missing"; exit 1; }
for helper in fake_tray_host fake_notifications; do
  [ -x "$bin/$helper" ] || { echo "wayland: $bin/$helper is not built"; exit 1; }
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
fail() { echo "wayland: FAIL: $*"; failures=$((failures + 1)); }
step() { echo "wayland: $*"; }

# wait_for
# shellcheck source=tests/e2e/window_helpers.sh
. "$(dirname "$0")/window_helpers.sh"
# shellcheck source=tests/e2e/journey_setup.sh
. "$(dirname "$0")/journey_setup.sh"

# --- the display, weston on it, the session bus with a tray host and notifications ------------
mkdir -p "$work/home/config" "$work/run" "$work/sim"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/data"
export XDG_CONFIG_HOME="$work/home/config" VELMAR_SIM_DIR="$work/sim"
# The journeys read the English texts, whatever the machine's language; one sets its own.
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "wayland: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

readonly output_w=1280 output_h=1024
weston --backend=x11-backend.so --shell=kiosk-shell.so --use-pixman --debug \
  --width=$output_w --height=$output_h --socket=velmar-wayland --idle-time=0 \
  >"$work/weston.log" 2>&1 &
pids+=($!)
wait_for 15 test -S "$XDG_RUNTIME_DIR/velmar-wayland" ||
  { echo "wayland: weston did not start"; cat "$work/weston.log"; exit 1; }
export WAYLAND_DISPLAY=velmar-wayland

cat >"$work/bus.conf" <<EOF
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
exec 4>"$work/bus.address"
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=4 >"$work/bus.log" 2>&1 &
pids+=($!)
exec 4>&-
wait_for 10 test -s "$work/bus.address" || { echo "wayland: no session bus"; exit 1; }
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus.address")"
export DBUS_SESSION_BUS_ADDRESS
"$bin/fake_tray_host" >"$work/tray.log" 2>&1 &
pids+=($!)
"$bin/fake_notifications" >"$work/notify.log" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^ready$' "$work/tray.log" || { echo "wayland: no tray host"; exit 1; }
wait_for 10 grep -q '^ready$' "$work/notify.log" || { echo "wayland: no notification service"; exit 1; }

# Starts the program as a Wayland client only (no X display to fall back on), with the protocol
# it speaks in velmar.log.
start_velmar() {
  # In a sanitizer build, leaks are not looked for here: Qt's Wayland plugin is unloaded before
  # LeakSanitizer runs, so what it and libwayland-client keep for the process's life cannot be
  # told from ours. The X11 journeys run the same code of ours with leak checks.
  (cd "$work" && exec env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 \
     ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$app/velmar") \
    >"$work/velmar.log" 2>&1 &
  velmar_pid=$!
  pids+=("$velmar_pid")
}
velmar_ended() {
  local state; state="$(ps -o stat= -p "$velmar_pid" 2>/dev/null)"
  [ -z "$state" ] || [[ "$state" == Z* ]]
}

# The program's windows as the protocol log tells them, one a line:
#   toplevel TITLE X Y W H PARENT   (PARENT: the toplevel's parent title, or -)
#   popup X Y W H PARENT            (PARENT: "toplevel TITLE" or "popup W H" of its parent)
# for those shown (their surface entered the output) and not destroyed since. X and Y are on the
# output: a top-level window centred on it (the kiosk shell), a popup where it was configured on
# its parent.
windows() {
  awk -v ow=$output_w -v oh=$output_h '
    /^\[/ {
      line = $0
      sub(/^\[[^]]*\] *(-> )?/, "", line)
      if (match(line, /^wl_compositor@[0-9]+\.create_surface\(new id wl_surface@[0-9]+\)/)) {
        split(line, a, /wl_surface@/); s = a[2] + 0; shown[s] = 0
      } else if (match(line, /^xdg_wm_base@[0-9]+\.get_xdg_surface/)) {
        n = split(line, a, /@/); x = a[3] + 0; s = a[4] + 0; surf[x] = s; kind[x] = ""
      } else if (match(line, /^xdg_surface@[0-9]+\.get_toplevel/)) {
        split(line, a, /@/); x = a[2] + 0; t = a[3] + 0; top[t] = x; kind[x] = "toplevel"
        title[x] = ""; tparent[x] = "-"
      } else if (match(line, /^xdg_toplevel@[0-9]+\.set_title\(/)) {
        split(line, a, /@/); t = a[2] + 0; v = line; sub(/^[^"]*"/, "", v); sub(/"\)$/, "", v)
        title[top[t]] = v
      } else if (match(line, /^xdg_toplevel@[0-9]+\.set_parent\(xdg_toplevel@/)) {
        split(line, a, /@/); t = a[2] + 0; p = a[3] + 0; tparent[top[t]] = top[p]
      } else if (match(line, /^xdg_surface@[0-9]+\.set_window_geometry\(/)) {
        split(line, a, /[@(), ]+/); x = a[2] + 0; w[x] = a[5] + 0; h[x] = a[6] + 0
      } else if (match(line, /^xdg_positioner@[0-9]+\.set_size\(/)) {
        split(line, a, /[@(), ]+/); psize[a[2] + 0] = (a[3] + 0) " " (a[4] + 0)
      } else if (match(line, /^xdg_surface@[0-9]+\.get_popup\(/)) {
        split(line, a, /@/); x = a[2] + 0; q = a[3] + 0; par = a[4] + 0; k = a[5] + 0
        pop[q] = x; kind[x] = "popup"; parent[x] = par; split(psize[k], z, " ")
        w[x] = z[1]; h[x] = z[2]; px[x] = 0; py[x] = 0
      } else if (match(line, /^xdg_popup@[0-9]+\.configure\(/)) {
        split(line, a, /[@(), ]+/); x = pop[a[2] + 0]; px[x] = a[3] + 0; py[x] = a[4] + 0
        w[x] = a[5] + 0; h[x] = a[6] + 0
      } else if (match(line, /^wl_surface@[0-9]+\.enter\(wl_output@/)) {
        split(line, a, /@/); shown[a[2] + 0] = 1
      } else if (match(line, /^xdg_toplevel@[0-9]+\.destroy\(\)/)) {
        split(line, a, /@/); kind[top[a[2] + 0]] = ""
      } else if (match(line, /^xdg_popup@[0-9]+\.destroy\(\)/)) {
        split(line, a, /@/); kind[pop[a[2] + 0]] = ""
      } else if (match(line, /^wl_surface@[0-9]+\.destroy\(\)/)) {
        split(line, a, /@/); shown[a[2] + 0] = 0
      }
    }
    function ax(x) { return kind[x] == "toplevel" ? int((ow - w[x]) / 2) : ax(parent[x]) + px[x] }
    function ay(x) { return kind[x] == "toplevel" ? int((oh - h[x]) / 2) : ay(parent[x]) + py[x] }
    function name(x) { return kind[x] == "toplevel" ? "toplevel " title[x] : "popup " w[x] " " h[x] }
    END {
      for (x in kind) {
        if (kind[x] == "" || !shown[surf[x]]) continue
        if (kind[x] == "toplevel")
          print "toplevel", title[x], ax(x), ay(x), w[x], h[x], tparent[x] == "-" ? "-" : title[tparent[x]]
        else
          print "popup", ax(x), ay(x), w[x], h[x], name(parent[x])
      }
    }' "$work/velmar.log"
}
# The shown top-level window TITLE: its place and size in $wx $wy $ww $wh, its parent in $wparent.
window() {
  local found
  found="$(windows | awk -v t="$1" '$1 == "toplevel" && $2 == t' | tail -n1)"
  [ -n "$found" ] || return 1
  read -r _ _ wx wy ww wh wparent <<<"$found"
}
visible() { window "$1"; }
hidden() { ! window "$1"; }
# The shown popup $1 pixels high: its place in $mx $my, its parent in $mparent.
popup() {
  local found
  found="$(windows | awk -v h="$1" '$1 == "popup" && $5 == h' | tail -n1)"
  [ -n "$found" ] || return 1
  read -r _ mx my _ _ mparent <<<"$found"
}
no_popup() { ! windows | grep -q '^popup'; }
# Pointer actions at output coordinates.
click_at() { xdotool mousemove --sync "$1" "$2" click 1; }
hover_at() { xdotool mousemove --sync "$1" "$2"; }
# A click at coordinates of the main window.
click() { click_at $((main_x + $1)) $((main_y + $2)); }

shot() {  # name: weston's screenshot of the whole output
  [ -n "$shots" ] || return 0
  local before; before="$(ls "$work"/shots 2>/dev/null)"
  mkdir -p "$work/shots" "$shots"
  (cd "$work/shots" && weston-screenshooter) >/dev/null 2>&1
  local new; new="$(comm -13 <(echo "$before") <(ls "$work/shots") | head -n1)"
  [ -n "$new" ] && mv "$work/shots/$new" "$shots/wayland-$1.png" || fail "no screenshot $1"
}

# --- the journey: the function menu and its submenu, a dialog, apply, the tray ----------------
journey_wayland() {
  make_app wayland TrayIcon=3 Pop=1
  sim reset
  ctl profiles init >/dev/null
  start_velmar
  if ! wait_for 20 visible Velmar; then
    if grep -q 'Qt platform plugin "wayland"' "$work/velmar.log"; then
      echo "wayland: Qt's Wayland support is missing (scripts/setup.sh installs qt6-wayland)"
      exit 77
    fi
    fail "the main window did not show"
    return
  fi
  main_x=$wx main_y=$wy
  [ "$ww $wh" = "960 700" ] || fail "the main window is ${ww}x$wh"
  shot main

  step "the tray icon is the host's (StatusNotifierItem), with its menu"
  wait_for 10 grep -q '^item ' "$work/tray.log" || { fail "no item registered with the tray host"; return; }
  local item; item="$(grep '^item ' "$work/tray.log" | tail -n1 | cut -d' ' -f2-)"
  # shellcheck disable=SC2086
  "$bin/fake_tray_host" show $item >"$work/item" || fail "the tray item does not answer"
  grep -q 'icon=yes menu=/' "$work/item" || fail "the tray item lacks its icon or menu: $(cat "$work/item")"

  step "button 3: the function menu, its multimedia submenu, mute"
  click 195 309
  wait_for 10 popup 282 || { fail "no function menu"; return; }
  # Below the key button (38 + 90, 92 + 116 + 2 * (gap + 30) + 30), a child of the main window.
  [ "$((mx - main_x)),$((my - main_y)) $mparent" = "128,324 toplevel Velmar" ] ||
    fail "the function menu stands at $((mx - main_x)),$((my - main_y)) on $mparent"
  local root_x=$mx root_y=$my
  hover_at $((root_x + 30)) $((root_y + 1 + 8 * 20 + 5))
  hover_at $((root_x + 30)) $((root_y + 1 + 8 * 20 + 10))
  wait_for 10 popup 242 || { fail "no multimedia submenu"; return; }
  # At the menu's right edge, beside its item: the child of the menu, not of the window.
  [ "$((mx - root_x)),$((my - root_y)) $mparent" = "146,160 popup 148 282" ] ||
    fail "the submenu stands at $((mx - root_x)),$((my - root_y)) on $mparent"
  shot function-menu
  hover_at $((mx + 30)) $((my + 1 + 5 * 20 + 10))
  click_at $((mx + 30)) $((my + 1 + 5 * 20 + 10))  # "Mute"
  wait_for 10 no_popup || fail "the function menu stayed open"

  step "Escape closes the submenu, then the menu"
  click 195 352  # button 4
  wait_for 10 popup 282 || { fail "no function menu for button 4"; return; }
  root_x=$mx root_y=$my
  hover_at $((root_x + 30)) $((root_y + 1 + 5 * 20 + 10))  # "DPI"
  wait_for 10 popup 62 || { fail "no DPI submenu"; return; }
  xdotool key Escape
  no_submenu() { ! popup 62; }
  wait_for 10 no_submenu || fail "Escape left the submenu open"
  popup 282 || fail "Escape closed the whole menu at once"
  xdotool key Escape
  wait_for 10 no_popup || fail "Escape left the menu open"

  step "button 4: key combination Ctrl+B in the dialog"
  click 195 352
  wait_for 10 popup 282 || { fail "no function menu for button 4"; return; }
  click_at $((mx + 30)) $((my + 1 + 10 * 20 + 10))  # "Key combination"
  wait_for 10 visible Tips || { fail "no capture dialog"; return; }
  [ "$wparent" = Velmar ] || fail "the dialog is not transient for the main window ($wparent)"
  local dlg_x=$wx dlg_y=$wy
  xdotool keydown Control_L keydown b keyup b keyup Control_L
  shot dialog
  click_at $((dlg_x + 355)) $((dlg_y + 165))  # OK
  wait_for 10 hidden Tips || fail "the capture dialog stayed open"

  step "the profile menu opens where the press was; Escape closes it"
  click 170 615
  wait_for 10 popup 42 || { fail "no profile menu"; return; }
  [ "$((mx - main_x)),$((my - main_y)) $mparent" = "170,615 toplevel Velmar" ] ||
    fail "the profile menu stands at $((mx - main_x)),$((my - main_y)) on $mparent"
  xdotool key Escape
  wait_for 10 no_popup || fail "Escape left the profile menu open"

  step "apply: the mouse holds mute on button 3 and Ctrl+B on button 4"
  click 831 666
  wait_for 10 visible 'MyProgressDlg..' || { fail "no progress dialog"; return; }
  [ "$wparent" = Velmar ] || fail "the progress dialog is not transient for the main window"
  wait_for 20 hidden 'MyProgressDlg..' || { fail "the progress dialog stayed open"; return; }
  wait_for 10 test -s "$data/curid.dct" || fail "the apply saved nothing"
  [ "$(ctl profiles --json | jq -r '.profiles[0].Key[0][2].dwFunID')" = $((0x04000028)) ] ||
    fail "pro.dct does not give button 3 mute"
  # The key matrix entry pro.dct's profile gives for button 3 (mute), not the middle click.
  local expected; expected="$(ctl profiles --json | jq -r '.profiles[0].Matrix[0][2]')"
  [ "$expected" != $((0xF213)) ] || fail "pro.dct gives button 3 the middle click's matrix entry"
  [ "$(mouse '.key.Matrix[0][2]')" = "$expected" ] || fail "button 3 is not mute on the mouse"
  [ "$(mouse '.key.Matrix[0][3]')" = $((0x00050164)) ] || fail "button 4 is not Ctrl+B on the mouse"

  step "a DPI change from the mouse: the balloon through the tray host's notifications"
  sim event 07 80 31 05 05 || fail "velmar-sim event"
  wait_for 10 grep -q 'summary=Info body=DPI' "$work/notify.log" ||
    fail "no DPI balloon: $(cat "$work/notify.log")"

  step "cancel hides the window into the tray; the tray's click brings it back"
  click 908 666
  wait_for 10 hidden Velmar || { fail "cancel did not hide the window"; return; }
  # shellcheck disable=SC2086
  "$bin/fake_tray_host" activate $item || fail "the tray item did not take the click"
  wait_for 10 visible Velmar || fail "the tray's click did not bring the window back"
  # shellcheck disable=SC2086
  "$bin/fake_tray_host" activate $item || fail "the tray item did not take the second click"

  step "the tray menu's Exit ends the program"
  # shellcheck disable=SC2086
  "$bin/fake_tray_host" menu $item Exit || fail "the tray menu has no working Exit"
  wait_for 10 velmar_ended || { fail "Exit did not end the program"; kill "$velmar_pid"; }
  wait "$velmar_pid" 2>/dev/null
  local status=$?
  [ "$status" = 0 ] || fail "velmar ended with status $status"
}

journey_wayland

# Qt's Wayland support warns where a program breaks the protocol's rules (a popup without its
# parent, a grab from the wrong parent, a position the compositor cannot use): none may appear.
# The protocol log's own lines start with a time stamp in brackets.
if grep -v '^\[' "$work/velmar.log" | grep -iE 'wayland|xdg|grab|popup|positio|transient' >"$work/warnings"; then
  fail "Qt's Wayland support warned:"
  cat "$work/warnings"
fi
sanitizer_pattern='ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:'
if grep -qE "$sanitizer_pattern" "$work/velmar.log"; then
  fail "a sanitizer report:"
  grep -E -A30 "$sanitizer_pattern" "$work/velmar.log" | head -n 60
fi
if [ "$failures" -gt 0 ]; then
  echo "wayland: $failures failure(s); the program's windows: $(windows | tr '\n' ';')"
  echo "wayland: the program's output without the protocol:"
  grep -v '^\[' "$work/velmar.log" | tail -n 50
  exit 1
fi
echo "wayland: all journeys passed"
