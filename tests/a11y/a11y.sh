#!/usr/bin/env bash
# What a screen reader finds in the real program: velmar under Xvfb against the simulated mouse,
# with its own session bus and accessibility bus, read through AT-SPI (a11y_tree.py): every
# visible control of every page and dialog must have a name, a proper role, the focusable state
# and (sliders) a value, and the controls must work through their accessible actions.
#
#   a11y.sh BIN_DIR
#
# Exits 77 (skipped) only when the tools are missing or the accessibility bus cannot start here.
set -uo pipefail

bin="$(cd "${1:?usage: a11y.sh BIN_DIR}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
python=/usr/bin/python3  # the system's Python, which has pyatspi
launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb dbus-run-session gdbus jq "$python" "$launcher"; do
  command -v "$tool" >/dev/null || { echo "a11y: $tool is missing"; exit 77; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "a11y: python3-pyatspi is missing"; exit 77; }

# Everything below runs inside a private session bus, which ends with it.
if [ -z "${VELMAR_A11Y_SESSION:-}" ]; then
  VELMAR_A11Y_SESSION=1 exec timeout -k 5 120 dbus-run-session -- "$0" "$@"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for
# shellcheck source=tests/e2e/window_helpers.sh
. "$here/../e2e/window_helpers.sh"
# make_app, sim, ctl
# shellcheck source=tests/e2e/journey_setup.sh
. "$here/../e2e/journey_setup.sh"

# A home of its own: the accessibility bus puts its socket under the runtime folder.
mkdir -p "$work/home" "$work/run" "$work/sim"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/data"
export XDG_CONFIG_HOME="$work/home/config" VELMAR_SIM_DIR="$work/sim"

# --- the accessibility bus: the launcher answers org.a11y.Bus on the session bus --------------
"$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
a11y_address() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | grep -q "unix:"
}
if ! wait_for 10 a11y_address; then
  echo "a11y: the accessibility bus did not start here"
  cat "$work/atspi.log"
  exit 77
fi

# --- the display and the program --------------------------------------------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "a11y: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0 LANGUAGE=en LANG=C.UTF-8

make_app a11y TrayIcon=0
sim reset
ctl profiles init >/dev/null
(cd "$work" && exec "$app/velmar") >"$work/velmar.log" 2>&1 &
velmar_pid=$!
pids+=("$velmar_pid")

"$python" "$here/a11y_tree.py" --pid "$velmar_pid"
status=$?
# Ended as a session ends it, the program must end cleanly with the accessibility bridge on.
kill "$velmar_pid" 2>/dev/null
wait "$velmar_pid"
ended=$?
if [ "$ended" != 0 ]; then
  echo "a11y: FAIL: velmar ended with status $ended"
  status=1
fi
if [ "$status" != 0 ]; then
  echo "a11y: the program's output:"
  tail -n 40 "$work/velmar.log"
fi
exit "$status"
