#!/usr/bin/env bash
# The guest side of the VM test: runs one group of scenarios (group_<GROUP>.sh) against the
# mouse that velmar-sim serves to the kernel through /dev/uhid, and reports on the second
# serial port, one line each:
#
#   plan NAME|NAME|...        the scenarios this group will run
#   result NAME pass|fail SECONDS
#   log NAME TEXT             why a scenario failed, and the logs of its failing steps
#   end                       the group ran to its end
#
#   guest.sh GROUP            (started by the guest's init; $VM_DIR, $BIN, $DATA_DIR from it)
#
# Nothing here sleeps blindly: every step waits for a state, with a time limit.
set -uo pipefail

group="${1:?usage: guest.sh GROUP}"
out=/dev/ttyS1
stty -F "$out" raw -echo 2>/dev/null
emit() { printf '%s\n' "$*" >"$out"; }
emit "booted $(cut -d' ' -f1 /proc/uptime)"

work=/tmp/vm
logs="$work/logs"
mkdir -p "$logs" /tmp/home
mkdir -p /tmp/run
chmod 700 /tmp/run
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run XDG_DATA_HOME=/tmp/home/data
export XDG_CONFIG_HOME=/tmp/home/config XDG_CACHE_HOME=/tmp/home/cache
unset DBUS_SESSION_BUS_ADDRESS

# The mouse's password, as cfg.ini's PSD gives it and as velmar-sim takes it. It ends in a zero
# byte, as the bytes of an answer cut short read when the reader fills its buffer with zeros.
psd_option="5A,C3,E7,19,0F,00"
psd_hex="5ac3e7190f00"
export real_lib="$BIN/libLowerdev.so"

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
}
trap cleanup EXIT

# --- scenario bookkeeping -----------------------------------------------------------------------
scenario_name=""
scenario_failures=0
failed_steps=()
last_step=""
# Times in microseconds, from the shell itself.
now() { local t=${EPOCHREALTIME/[.,]/}; echo "$t"; }
since() {  # start: seconds since then, to a tenth
  local d=$(( (${EPOCHREALTIME/[.,]/} - $1) / 100000 ))
  echo "$((d / 10)).$((d % 10))"
}

fail() {
  emit "log $scenario_name $*"
  scenario_failures=$((scenario_failures + 1))
  [ -n "$last_step" ] && failed_steps+=("$last_step")
}

# Runs a command as a named step of the scenario, its output kept in $logs/LABEL.out and .err,
# bounded by $limit seconds (30 unless set); its status is the command's (124: time out).
step() {
  local label=$1; shift
  last_step="$label"
  local t0 status
  [ "${VM_TRACE:-0}" = 1 ] && t0="$(now)"
  timeout -k 5 "${limit:-30}" "$@" >"$logs/$label.out" 2>"$logs/$label.err"
  status=$?
  [ "${VM_TRACE:-0}" = 1 ] && emit "note $scenario_name step $label: $(since "$t0") s, exit $status"
  return "$status"
}
step_out() { cat "$logs/$1.out"; }
# A jq filter on a step's output.
out_jq() { jq -c "$2" "$logs/$1.out"; }

# wait_for and the window helpers of the end-to-end journeys.
# shellcheck source=tests/e2e/window_helpers.sh
. "$E2E_DIR/window_helpers.sh"

emit_log_tail() {  # name file
  [ -s "$2" ] || return 0
  emit "log $scenario_name --- ${2#"$logs"/} (last lines)"
  tail -n 25 "$2" | cut -c1-240 | while IFS= read -r line || [ -n "$line" ]; do
    emit "log $scenario_name   $line"
  done
}

# scenario NAME FUNCTION [ARGS]: one row of the group's table.
scenario() {
  local name=$1; shift
  scenario_name="$name"
  scenario_failures=0
  failed_steps=()
  last_step=""
  local t0; t0="$(now)"
  echo "vm-guest: scenario $name"
  "$@"
  local took; took="$(since "$t0")"
  if [ "$scenario_failures" -eq 0 ]; then
    emit "result $name pass $took"
  else
    local s
    for s in $(printf '%s\n' "${failed_steps[@]}" | sort -u); do
      emit_log_tail "$name" "$logs/$s.out"
      emit_log_tail "$name" "$logs/$s.err"
    done
    printf '%s\n' "${failed_steps[@]}" | grep -qx uhid || emit_log_tail "$name" "$logs/uhid.err"
    emit "result $name fail $took"
  fi
}

# --- the program's folder, the simulated mouse --------------------------------------------------
# A private copy of the program's folder with cfg.ini changed by "KEY=VALUE" arguments; the
# mouse's password is always set. velmar-sim is copied too, so that it reads the same cfg.ini
# and can tell whether the mouse's password bytes are the configured ones. With window=1, the
# window's own files come along.
make_app() {
  app="$work/app-$1"; shift
  mkdir -p "$app"
  cp "$BIN/velmar-sim" "$BIN/libLowerdevSim.so" "$BIN/text.xml" "$BIN/cfg.ini" "$app/"
  if [ "${window:-0}" = 1 ]; then
    cp "$BIN/velmar" "$BIN/libMenuEx.so" "$BIN/appico.ico" "$app/"
    ln -s "$BIN/skins" "$app/skins"
  fi
  chmod -R a+rX "$app"
  local kv
  for kv in "PSD=$psd_option" "$@"; do
    grep -q "^${kv%%=*}=" "$app/cfg.ini" || { echo "cfg.ini has no ${kv%%=*}" >&2; return 1; }
    sed -i "s/^${kv%%=*}=.*/$kv/" "$app/cfg.ini"
  done
  data="$XDG_DATA_HOME/Velmar"
  export VM_APP="$app" VM_DATA="$data"
  ln -sf "$app/velmar-sim" "$work/bin/sim"
}

export VELMAR_SIM_DIR="$work/sim"
export REF_SIM="$work/sim-reference"  # the simulated mouse of libLowerdevSim.so, as the oracle

# The commands the scenarios run, as programs (so that a step can bound them with timeout):
#   ctl      the real velmarctl with the real device library, on the kernel's HID path
#   ctl-ref  the same velmarctl against the dlopen simulator, on the reference mouse
#   sim      velmar-sim of the program folder (a link: it still finds the folder's cfg.ini);
#            sim-ref the same on the reference mouse
mkdir -p "$work/bin"
export PATH="$work/bin:$PATH"
cat >"$work/bin/ctl" <<'TOOL'
#!/bin/bash
VELMAR_DEVICE_LIB="$BIN/libLowerdev.so" exec "$BIN/velmarctl" --dir "$VM_APP" --data "$VM_DATA" "$@"
TOOL
cat >"$work/bin/ctl-ref" <<'TOOL'
#!/bin/bash
VELMAR_DEVICE_LIB="$BIN/libLowerdevSim.so" VELMAR_SIM_DIR="$REF_SIM" \
  exec "$BIN/velmarctl" --dir "$VM_APP" --data "$VM_DATA" "$@"
TOOL
cat >"$work/bin/sim-ref" <<'TOOL'
#!/bin/bash
VELMAR_SIM_DIR="$REF_SIM" exec "$VM_APP/velmar-sim" "$@"
TOOL
chmod +x "$work/bin"/*

# The mouse as velmar-sim shows it, through a jq filter (programs start slowly in the guest:
# one jq for what a check needs).
mouse() { timeout 20 sim show --json | jq -r "$1"; }
reads() { mouse "(.reads[\"$1\"] // 0)"; }
# The counts of general and key blocks written, "W4 W6".
writes() { mouse '"\(.writes["4"] // 0) \(.writes["6"] // 0)"'; }

# The mouse's hidraw nodes (/dev/hidrawN) into the array nodes. (Read with the shell's own
# read: every program started in the guest costs a noticeable while.)
find_nodes() {
  local d line
  nodes=()
  for d in /sys/class/hidraw/hidraw*; do
    [ -e "$d/device/uevent" ] || continue
    while read -r line; do
      [ "$line" = "HID_ID=0003:0000258A:00001007" ] && [ -c "/dev/${d##*/}" ] && nodes+=("/dev/${d##*/}")
    done <"$d/device/uevent" 2>/dev/null
  done
}
# The same, one a line.
mouse_nodes() {
  find_nodes
  [ ${#nodes[@]} = 0 ] || printf '%s\n' "${nodes[@]}"
}
node_count_is() { find_nodes; [ ${#nodes[@]} = "$1" ]; }
# The node whose report descriptor has a vendor-defined usage page (0xFFxx).
vendor_node() {
  local n
  for n in $(mouse_nodes); do
    od -An -tx1 -v "/sys/class/hidraw/${n#/dev/}/device/report_descriptor" | tr -s ' \n' ' ' |
      grep -Eq ' 06 [0-9a-f]{2} ff ' && { echo "$n"; return 0; }
  done
  return 1
}

uhid_pid=""
# Ready, or ended: a server that has ended is not waited for.
uhid_ready() { grep -qx ready "$logs/uhid.out" || ! kill -0 "$uhid_pid" 2>/dev/null; }
start_uhid() {
  : >"$logs/uhid.out"
  sim uhid >"$logs/uhid.out" 2>"$logs/uhid.err" &
  uhid_pid=$!
  pids+=("$uhid_pid")
  wait_for 20 uhid_ready && grep -qx ready "$logs/uhid.out" || return 1
  wait_for 20 node_count_is 3
}

# A fresh mouse with the configured password, served through /dev/uhid as three devices; a
# server that died in an earlier scenario is a failure of that scenario, and is restarted.
fresh_mouse() {
  if [ -z "$uhid_pid" ] || ! kill -0 "$uhid_pid" 2>/dev/null; then
    [ -n "$uhid_pid" ] && fail "velmar-sim uhid had ended"
    last_step=uhid
    start_uhid || { fail "velmar-sim uhid did not create the mouse"; return 1; }
  fi
  step reset sim reset || { fail "velmar-sim reset"; return 1; }
  step password sim set password "$psd_hex" || { fail "velmar-sim set password"; return 1; }
  wait_for 20 node_count_is 3 || { fail "the mouse does not have three hidraw nodes: $(mouse_nodes)"; return 1; }
}

# The same fresh mouse for the dlopen simulator.
fresh_reference() {
  rm -rf "$REF_SIM"
  step ref-reset sim-ref reset && step ref-password sim-ref set password "$psd_hex" ||
    { fail "the reference mouse"; return 1; }
}

# The mouse got what the dlopen simulator got from the same apply: both blocks byte for byte
# (their password bytes masked), the same writes, and its password bytes are the configured
# ones in the general block and in the key block's copy.
compare_with_reference() {  # mouse_json reference_json
  local blocks='[.general.hex, .key.hex, .writes]'
  [ "$(jq -c "$blocks" <<<"$1")" = "$(jq -c "$blocks" <<<"$2")" ] ||
    fail "the mouse's blocks differ from the simulator's: $(jq -c "$blocks" <<<"$1") instead of $(jq -c "$blocks" <<<"$2")"
  [ "$(jq -c '[.general.PasswordMatches, .key.PasswordCopyMatches]' <<<"$1")" = '[true,true]' ] ||
    fail "password bytes (general block, key block's copy): $(jq -c '[.general.PasswordMatches, .key.PasswordCopyMatches]' <<<"$1")"
}

# Writes a 32-bit value into slot N's profile record of pro.dct at a field offset.
poke_profile() {  # slot offset value
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 & 255)) $((($3 >> 8) & 255)) \
    $((($3 >> 16) & 255)) $((($3 >> 24) & 255)))" |
    dd of="$data/pro.dct" bs=1 seek=$(($1 * 1856 + $2)) conv=notrunc status=none
}

# --- the group ----------------------------------------------------------------------------------
# group_<GROUP>.sh defines its table: rows of "NAME | FUNCTION ARGS", run in order, one result
# each; arguments are single words.
group_file="$VM_DIR/group_$group.sh"
[ -f "$group_file" ] || { emit "log setup there is no group $group"; emit end; exit 1; }
# shellcheck source=/dev/null
. "$group_file"
names=()
# shellcheck disable=SC2154  # the group file's
for row in "${table[@]}"; do
  names+=("$(echo "${row%%|*}" | xargs)")
done
emit "plan $(IFS='|'; echo "${names[*]}")"
for i in "${!table[@]}"; do
  # shellcheck disable=SC2086  # the row's words
  scenario "${names[$i]}" ${table[$i]#*|}
done
emit end
