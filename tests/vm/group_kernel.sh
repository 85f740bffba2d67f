# The command-line tool on the kernel's HID path: velmarctl with the real libLowerdev.so
# (hidapi on hidraw, a libudev monitor) against the mouse velmar-sim serves through /dev/uhid.
# Sourced by guest.sh, whose helpers it uses. The first rows run before udevd ever started (the
# library must then follow the kernel's own announcements), the others with udevd and the
# shipped udev rule.

# shellcheck shell=bash disable=SC2154  # guest.sh's variables
# shellcheck disable=SC2034  # guest.sh reads the table
table=(
  "uhid-mouse             | setup_mouse"
  "hotplug-kernel-uevents | hotplug bare"
  "udevd                  | start_udevd"
  "udev-rule              | udev_rule"
  "apply                  | apply_checked"
  "two-mice               | two_mice"
  "retry-2-failed-reads   | read_retries 2 succeeds"
  "retry-3-failed-reads   | read_retries 3 fails"
  "fault-short            | fault_row short,153,--count,100 info,apply"
  "fault-wrong-id         | fault_row wrong-id,--count,100 info,apply"
  "fault-no-answer        | fault_row no-answer,--count,100 apply"
  "fault-vanish           | fault_row vanish apply"
  "input-report           | input_report"
  "hotplug-udev           | hotplug udevd"
  "no-access              | no_access"
  "report                 | maintainer_report"
)

udevd_running=0

setup_mouse() {
  make_app kernel || { fail "the program folder"; return; }
  # Five profiles, the first one current, which most rows apply.
  step profiles-init ctl profiles init || fail "velmarctl profiles init"
  last_step=uhid
  start_uhid || { fail "velmar-sim uhid did not create three hidraw nodes: $(mouse_nodes)"; return; }
  step uhid-show sim show --json || fail "velmar-sim show"
  [ "$(out_jq uhid-show .plugged)" = true ] || fail "the mouse is not plugged in"
  # Every device of the mouse is 258A:1007 on the USB bus; one of them has the vendor page.
  vendor_node >/dev/null || fail "no node of the mouse has a vendor-defined collection"
}

# After udevd started, every change of the mouse waits for udev to have announced it, so that
# no announcement of a change before a step reaches a monitor the step starts.
settle() { [ "$udevd_running" = 0 ] || udevadm settle -t 30; }

start_udevd() {
  # The shipped rule, not one the host may have installed: rules in /etc would come first.
  [ -d /etc/udev/rules.d ] && mount -t tmpfs tmpfs /etc/udev/rules.d
  mkdir -p /run/udev/rules.d
  cp "$DATA_DIR/70-velmar.rules" /run/udev/rules.d/
  step udevd /lib/systemd/systemd-udevd --daemon || { fail "systemd-udevd did not start"; return; }
  udevd_running=1
  step udevd-ping udevadm control --ping || fail "udevd does not answer"
  # The nodes that are there already get the rules too.
  step trigger udevadm trigger --action=add --subsystem-match=hidraw || fail "udevadm trigger"
  step settle udevadm settle -t 30 || fail "udevadm settle"
}

# The shipped rule tags the mouse's vendor node for the seat's user.
udev_rule() {
  fresh_mouse || return
  local node; node="$(vendor_node)" || { fail "no vendor node"; return; }
  step udevadm-info udevadm info "$node" || { fail "udevadm info $node"; return; }
  grep -Eq '^E: TAGS=.*:uaccess:' "$logs/udevadm-info.out" || fail "$node has no uaccess tag"
  grep -Eq '^E: CURRENT_TAGS=.*:uaccess:' "$logs/udevadm-info.out" ||
    fail "$node has no current uaccess tag"
}

# The DPI list of the shipped sensor (0x3360); a stage's code is its place in it, from 1.
dpi_3360=(500 800 1000 1200 1600 2000 2500 2800 3000 3200 3500 4000 4500 5000 6000 7000 8000 9000
          10000 12000 24000)
dpi_code() {
  local i
  for i in "${!dpi_3360[@]}"; do [ "${dpi_3360[$i]}" = "$1" ] && { echo $((i + 1)); return; }; done
  echo 0
}

# Positions in the general block an apply may change: report rate (7), stage count (70), the
# X/Y flag (71), the DPI codes (73 to 88), the lighting (92 to 95) and the stage colours (99 to
# 116). Every other byte, the password among them, stays as the mouse had it.
changed_outside_apply() {  # before_hex after_hex
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= n; i++) {
      p = i - 1
      if (x[i] != y[i] && !(p == 7 || p == 70 || p == 71 || (p >= 73 && p <= 88) ||
                            (p >= 92 && p <= 95) || (p >= 99 && p <= 116)))
        printf "%d ", p
    }
  }'
}

# Devices, info and apply, every byte of both blocks checked on the mouse's side against the
# same apply through the dlopen simulator, which starts from the same mouse.
apply_checked() {
  fresh_mouse || return
  fresh_reference || return
  # Profile 3 (not current): 250 Hz, X and Y apart, stage 2 at 3500 x 4500, stage 1 in #123456, stage 6
  # off, neon lighting over a steady base, key mode 2.
  poke_profile 2 1692 $((0x250))
  poke_profile 2 1716 1
  poke_profile 2 $((1720 + 16)) 3500
  poke_profile 2 $((1720 + 16 + 4)) 4500
  poke_profile 2 $((1720 + 8)) $((0x563412))
  poke_profile 2 $((1720 + 5 * 16 + 12)) 1
  poke_profile 2 1816 $((0x00030104))
  poke_profile 2 1820 $((0x09020008))
  poke_profile 2 608 1

  step devices ctl devices --json || fail "velmarctl devices: exit $?"
  [ "$(out_jq devices .)" = '{"count":1,"found":true}' ] || fail "devices: $(step_out devices)"
  step info ctl info --json || fail "velmarctl info: exit $?"
  local before; before="$(mouse .general.hex)"
  [ "$(out_jq info '[.general.PasswordMatches, .general.hex]')" = "[true,\"$before\"]" ] ||
    fail "info shows another general block than the mouse has, or another password"
  [ "$(timeout 20 sim-ref show --json | jq -r .general.hex)" = "$before" ] ||
    fail "the reference mouse does not start as the mouse does"

  step apply ctl apply --profile 3 --json || fail "velmarctl apply: exit $?"
  [ "$(out_jq apply .result)" = true ] || fail "apply does not report success"
  step apply-reference ctl-ref apply --profile 3 --json || fail "the reference apply: exit $?"

  local got want
  got="$(timeout 20 sim show --json)"
  want="$(timeout 20 sim-ref show --json)"
  compare_with_reference "$got" "$want"
  local outside; outside="$(changed_outside_apply "$before" "$(jq -r .general.hex <<<"$got")")"
  [ -z "$outside" ] || fail "the apply changed general block bytes it does not set: $outside"

  # The profile's own values, decoded on the mouse's side.
  local codes=() y_codes=() enabled=0 x y off
  while read -r x y off; do
    codes+=($(($(dpi_code "$x") | (off ? 0x80 : 0))))
    y_codes+=($(($(dpi_code "$y") | (off ? 0x80 : 0))))
    [ "$off" = 0 ] && enabled=$((enabled + 1))
  done < <(timeout 20 ctl profiles --json | jq -r '.profiles[2].DPI[] | "\(.X) \(.Y) \(.bDisable)"')
  [ "${codes[1]:-}" = "$(dpi_code 3500)" ] && [ "${y_codes[1]:-}" = "$(dpi_code 4500)" ] ||
    fail "profile 3 does not hold the stage written into it: ${codes[*]} / ${y_codes[*]}"
  local decoded='[.general.DpiCodes, .general.YDpiCodes, .general.ReportRateCode, .general.StageCount,
                  .general.XYSeparate, .general.Colours[0], .general.Lighting, .key.KeyMode]'
  local expected
  expected="[[$(IFS=,; echo "${codes[*]}")],[$(IFS=,; echo "${y_codes[*]}")],2,$enabled,true,$((0x563412)),[72,1,3,146],2]"
  [ "$(jq -c "$decoded" <<<"$got")" = "$expected" ] ||
    fail "DPI codes, Y codes, rate, stages, X/Y, colour 1, lighting, key mode: $(jq -c "$decoded" <<<"$got"), expected $expected"
}

# Nothing reached the mouse: no block written, the general block as it was, its password too.
nothing_written() {  # general_hex_before
  local now; now="$(timeout 20 sim show --json | jq -r '"\(.writes["4"] // 0) \(.writes["6"] // 0) \(.general.PasswordMatches)|\(.general.hex)"')"
  [ "${now%%|*}" = "0 0 true" ] || fail "writes of general and key block, password matches: ${now%%|*}"
  [ "${now#*|}" = "$1" ] || fail "the general block changed"
}

# Two mice attached: the apply is refused and writes nothing.
two_mice() {
  fresh_mouse || return
  local before; before="$(mouse .general.hex)"
  step count-2 sim set count 2 || { fail "velmar-sim set count 2"; return; }
  wait_for 20 node_count_is 6 || { fail "two mice do not give six hidraw nodes: $(mouse_nodes)"; return; }
  settle
  step devices ctl devices --json || fail "velmarctl devices: exit $?"
  [ "$(out_jq devices .count)" = 2 ] || fail "devices counts $(out_jq devices .)"
  step apply ctl apply
  local status=$?
  [ "$status" = 1 ] || fail "apply with two mice: exit $status"
  nothing_written "$before"
  step count-1 sim set count 1 || fail "velmar-sim set count 1"
  wait_for 20 node_count_is 3 || fail "back to one mouse: $(mouse_nodes)"
}

# Reads that fail are tried again, three times in all: two failures are overcome; after
# three the apply fails and writes nothing.
read_retries() {  # failures succeeds|fails
  fresh_mouse || return
  local before; before="$(mouse .general.hex)"
  step fail-next sim fail-next "$1" get || { fail "velmar-sim fail-next $1 get"; return; }
  step apply ctl apply --json
  local status=$?
  if [ "$2" = succeeds ]; then
    [ "$status" = 0 ] || fail "apply after $1 failed reads: exit $status"
    local got; got="$(mouse '"\(.writes["4"] // 0) \(.writes["6"] // 0) \(.key.PasswordCopyMatches)"')"
    [ "$got" = "1 1 true" ] || fail "writes of general and key block, key block's password copy: $got"
  else
    [ "$status" = 1 ] || fail "apply after $1 failed reads: exit $status"
    [ "$(out_jq apply .result)" != true ] || fail "apply reports success"
    nothing_written "$before"
  fi
}

# A mouse that answers reads badly: info finds no mouse, apply fails, nothing is written.
# The short answer lacks only the last byte, the password's zero: read into a buffer of zeros it
# would pass for the whole block.
fault_row() {  # fault-words-with-commas commands-with-commas
  fresh_mouse || return
  local before; before="$(mouse .general.hex)"
  local fault="${1//,/ }"
  # shellcheck disable=SC2086
  step fault sim fault $fault || { fail "velmar-sim fault $fault"; return; }
  local command
  for command in ${2//,/ }; do
    local t0 status; t0=${EPOCHREALTIME/[.,]/}
    case "$command" in
      info)
        limit=60 step info ctl info --json
        status=$?
        [ "$status" = 1 ] || fail "info with fault $fault: exit $status"
        [ "$(out_jq info .found)" = false ] || fail "info: $(out_jq info .)"
        ;;
      apply)
        limit=60 step apply ctl apply --json
        status=$?
        [ "$status" = 1 ] || fail "apply with fault $fault: exit $status"
        [ "$(out_jq apply .result)" != true ] || fail "apply reports success"
        ;;
    esac
    local took; took="$(since "$t0")"
    emit "note $scenario_name $command ended after $took s"
    # A mouse that does not answer is given up within the kernel's time-outs (5 s a read)
    # and the retries.
    [ $(( ${EPOCHREALTIME/[.,]/} - t0 )) -le 25000000 ] || fail "$command took $took s"
  done
  step fault-none sim fault none || fail "velmar-sim fault none"
  if [ "$(mouse .plugged)" = false ]; then
    step plug sim plug || fail "velmar-sim plug"
  fi
  wait_for 20 node_count_is 3 || fail "the mouse did not come back: $(mouse_nodes)"
  nothing_written "$before"
}

# Input report 7 reaches velmarctl watch.
input_report() {
  fresh_mouse || return
  settle
  local before; before="$(reads 4)"
  (limit=40 step watch ctl watch --count 1 --json) &
  local watcher=$!
  # The watch has the mouse open once it has read the general block.
  wait_for 20 reads_above 4 "$before" || { fail "the watch did not open the mouse"; kill "$watcher"; return; }
  step event sim event 07 80 31 05 05 || fail "velmar-sim event"
  wait "$watcher" || fail "velmarctl watch: exit $?"
  last_step=watch
  [ "$(step_out watch)" = '{"wParam":84226432}' ] || fail "watch printed: $(step_out watch | head -c 300)"
}
reads_above() { [ "$(reads "$1")" -gt "$2" ]; }

# The mouse unplugged and plugged again: one removal and one arrival for its three nodes in
# velmarctl watch, and the next apply reaches the new devices. "bare": no udevd has run yet,
# "udevd": udevd announces the nodes.
hotplug() {  # bare|udevd
  if [ "$1" = bare ] && [ -e /run/udev/control ]; then
    fail "udevd is running"
    return
  fi
  fresh_mouse || return
  settle
  local before; before="$(reads 4)"
  timeout 120 ctl watch --json >"$logs/watch.out" 2>"$logs/watch.err" &
  local watcher=$!
  pids+=("$watcher")
  wait_for 20 reads_above 4 "$before" || { fail "the watch did not open the mouse"; kill "$watcher"; return; }
  step unplug sim unplug || fail "velmar-sim unplug"
  wait_for 20 node_count_is 0 || fail "the nodes stayed: $(mouse_nodes)"
  step plug sim plug || fail "velmar-sim plug"
  wait_for 20 node_count_is 3 || fail "the nodes did not come back: $(mouse_nodes)"
  settle
  # The watch reads the mouse's input reports only once it has opened the new mouse, after
  # the arrival: a report that gets through marks the end of what the plug announced.
  local end=$((SECONDS + 20))
  until grep -q wParam "$logs/watch.out"; do
    [ "$SECONDS" -ge "$end" ] && break
    sim event 07 80 31 05 05 >/dev/null 2>&1
    wait_for 1 grep -q wParam "$logs/watch.out"
  done
  kill -TERM "$watcher" 2>/dev/null
  wait_for 10 eval "! kill -0 $watcher" || kill -KILL "$watcher" 2>/dev/null
  last_step=watch
  grep -q wParam "$logs/watch.out" || fail "no input report after the plug"
  local kinds; kinds="$(jq -r 'select(.kind) | .kind' "$logs/watch.out" | tr '\n' ' ')"
  [ "$kinds" = "removal arrival " ] || fail "watch saw: ${kinds:-nothing}"
  jq -r 'select(.kind) | .path' "$logs/watch.out" | grep -qiv '258A:1007' &&
    fail "a path does not name the mouse: $(jq -r 'select(.kind) | .path' "$logs/watch.out")"
  step apply ctl apply --json || fail "apply after the plug: exit $?"
  [ "$(writes)" = "1 1" ] || fail "the apply did not reach the new mouse: writes $(writes)"
}

# A user who may not open the nodes hears which node it is and what gives access.
no_access() {
  fresh_mouse || return
  settle
  local node mine; mine="$(mouse_nodes)"
  for node in $mine; do
    chown 0:0 "$node" && chmod 0600 "$node"
  done
  local home=/tmp/nobody
  rm -rf "$home"
  mkdir -p "$home/bin"
  # The build's velmarctl and device library, where this user can reach them (the build tree
  # may lie in a home folder that is closed to others).
  cp "$BIN/velmarctl" "$real_lib" "$home/bin/"
  chmod -R a+rX "$home/bin"
  chown 65534:65534 "$home"
  cat >"$work/bin/as-nobody" <<TOOL
#!/bin/bash
exec setpriv --reuid=65534 --regid=65534 --clear-groups \\
  env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \\
  XDG_RUNTIME_DIR="$home" VELMAR_DEVICE_LIB="$home/bin/libLowerdev.so" \\
  "$home/bin/velmarctl" --dir "$app" --data "$home/data" "\$@"
TOOL
  chmod +x "$work/bin/as-nobody"
  step nobody-init as-nobody profiles init || { fail "profiles init as nobody"; return; }
  local command status named
  for command in info apply; do
    step "nobody-$command" as-nobody "$command"
    status=$?
    [ "$status" = 1 ] || fail "$command as nobody: exit $status"
    named="$(grep -o '/dev/hidraw[0-9]*' "$logs/nobody-$command.err" | head -n1)"
    [ -n "$named" ] && grep -qx "$named" <<<"$mine" || fail "$command names no node of the mouse"
    grep -q 'udev rule' "$logs/nobody-$command.err" || fail "$command does not point at the udev rule"
  done
  [ "$(writes)" = "0 0" ] || fail "blocks were written: $(writes)"
}

# The maintainers' report names every node of the mouse and never its password.
maintainer_report() {
  fresh_mouse || return
  settle
  local file="$work/report.txt"
  rm -f "$file"
  step report ctl report "$file" || fail "velmarctl report: exit $?"
  [ -s "$file" ] || { fail "no report written"; return; }
  cp "$file" "$logs/report-file.out"
  last_step=report-file
  local node
  for node in $(mouse_nodes); do
    grep -qF "$node" "$file" || fail "the report does not name $node"
  done
  # The six bytes in any spacing, case and prefix, in decimal as cfg.ini could hold them, or
  # raw; in the report and in what the command printed.
  local b sep="" hexpattern=""
  for b in 5a c3 e7 19 0f 00; do
    hexpattern+="$sep(0x)?$b"
    sep="[^0-9a-z]{0,3}"
  done
  local f
  for f in "$file" "$logs/report.out" "$logs/report.err"; do
    grep -Eiq "$hexpattern" "$f" && fail "$(basename "$f") holds the password in hex"
    grep -Eq '90[^0-9]{1,3}195[^0-9]{1,3}231[^0-9]{1,3}25[^0-9]{1,3}15[^0-9]{1,3}0([^0-9]|$)' "$f" &&
      fail "$(basename "$f") holds the password in decimal"
    LC_ALL=C grep -qaP '\x5a\xc3\xe7\x19\x0f\x00' "$f" && fail "$(basename "$f") holds the password bytes"
  done
}
