#!/usr/bin/env bash
# The VM test: Debian 12's own kernel under QEMU (TCG), with the hid, hid-generic and uhid
# modules; velmar-sim serves the mouse through /dev/uhid, and the real velmarctl, the real
# window and the real libLowerdev.so (hidapi on hidraw, libudev) run against it.
#
#   vm_test.sh BIN_DIR DATA_DIR CACHE_DIR [GROUP...]
#
# BIN_DIR holds the built programs, DATA_DIR the shipped data (the udev rule), CACHE_DIR keeps
# the unpacked kernel between runs. One boot per group of scenarios (group_<GROUP>.sh; all
# groups when none is named). The guest sees the host's /usr, /etc and /var and these folders
# read-only over 9p, at their own paths, and reports on its second serial port.
#
# VM_TRACE=1 in the environment reports the time of every step in the guest.
# Exit 0 when every scenario passed, 1 otherwise, 77 when QEMU, the tools the guest uses or
# the kernel cannot be had (scripts/setup.sh installs them).
set -uo pipefail

usage="usage: vm_test.sh BIN_DIR DATA_DIR CACHE_DIR [GROUP...]"
bin="$(cd "${1:?$usage}" && pwd)" || exit 1
data_dir="$(cd "${2:?$usage}" && pwd)" || exit 1
cache="${3:?$usage}"
shift 3
vm_dir="$(cd "$(dirname "$0")" && pwd)"
e2e_dir="$(cd "$vm_dir/../e2e" && pwd)"  # the window helpers the journeys share
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(kernel window)

say() { echo "vm: $*"; }
# The guest runs the host's own programs.
[ "$(uname -m)" = x86_64 ] || { say "the guest runs this machine's programs: x86_64 only"; exit 77; }
for tool in qemu-system-x86_64 busybox udevadm setpriv jq Xvfb xdotool trayer xz; do
  command -v "$tool" >/dev/null || { say "$tool is missing (scripts/setup.sh installs it)"; exit 77; }
done
[ -x /lib/systemd/systemd-udevd ] || { say "systemd-udevd is missing (package udev)"; exit 77; }
# PID 1 of the guest runs before any library is there: busybox must be the static one.
busybox_path="$(command -v busybox)"
if LC_ALL=C ldd "$busybox_path" >/dev/null 2>&1; then
  say "$busybox_path is not linked statically (package busybox-static)"
  exit 77
fi

t_start=$SECONDS
kernel="$("$vm_dir/kernel_cache.sh" "$cache")"
status=$?
[ "$status" = 77 ] && { say "no kernel can be had"; exit 77; }
[ "$status" = 0 ] || { say "the kernel could not be prepared"; exit 1; }
say "kernel $(cat "$kernel/release" 2>/dev/null) from $kernel"

work="$(mktemp -d)"
qemu_pid=""
cleanup() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- the initramfs: busybox as PID 1, the modules, what to mount ------------------------------
# The host folders the guest sees; a folder inside another one that is listed comes with it.
shares=()
for d in /usr /etc /var "$vm_dir" "$e2e_dir" "$data_dir" "$bin"; do
  inside=0
  for s in "${shares[@]}"; do
    case "$d/" in "$s"/*) inside=1 ;; esac
  done
  [ "$inside" = 1 ] || shares+=("$d")
done
ir="$work/initramfs"
mkdir -p "$ir/vm/modules"
cp "$busybox_path" "$ir/vm/busybox"
cp "$vm_dir/init" "$ir/init"
chmod 755 "$ir/init" "$ir/vm/busybox"
cp "$kernel"/modules/*.ko "$kernel/modules/load-order" "$ir/vm/modules/"
virtfs=()
for i in "${!shares[@]}"; do
  echo "host$i ${shares[$i]}" >>"$ir/vm/shares"
  virtfs+=(-virtfs "local,path=${shares[$i]},mount_tag=host$i,security_model=none,readonly=on")
done
printf 'export VM_DIR=%q E2E_DIR=%q BIN=%q DATA_DIR=%q\n' "$vm_dir" "$e2e_dir" "$bin" "$data_dir" \
  >"$ir/vm/conf"
(cd "$ir" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initrd" ||
  { say "cannot build the initramfs"; exit 1; }

# --- one boot per group -------------------------------------------------------------------------
# Time limits of a whole boot, in seconds (a run takes about two thirds of them on a loaded
# machine); with a first download of the kernel they stay within CTest's limit.
declare -A boot_limit=([kernel]=180 [window]=100)
failures=0
declare -a summary=()

run_group() {
  local group=$1 t0=$SECONDS
  local console="$work/$group.console" results="$work/$group.results"
  : >"$console"
  : >"$results"
  # TCG only: the KVM of a build machine that is itself a virtual machine can be far slower,
  # and TCG behaves the same everywhere. One processor of QEMU's default model: a second one
  # or "-cpu max" made every program start in the guest two to three times slower. no_timer_check: under load, TCG is too slow for the
  # kernel's timer check, which then panics ("IO-APIC + timer doesn't work").
  timeout -k 5 "${boot_limit[$group]:-120}" qemu-system-x86_64 -accel tcg -m 1024 -smp 1 \
    -display none -monitor none -nic none -no-reboot \
    -kernel "$kernel/vmlinux" -initrd "$work/initrd" \
    -append "console=ttyS0 quiet no_timer_check panic=-1 mitigations=off velmar.group=$group velmar.trace=${VM_TRACE:-0}" \
    "${virtfs[@]}" -serial "file:$console" -serial "file:$results" &
  qemu_pid=$!
  wait "$qemu_pid"
  local qemu_status=$?
  qemu_pid=""
  local took=$((SECONDS - t0))

  tr -d '\r' <"$results" >"$results.txt"
  local plan; plan="$(sed -n 's/^plan //p' "$results.txt" | head -n1)"
  local ended=0
  grep -qx end "$results.txt" && ended=1
  say "group $group: $took s in all, the guest up after $(sed -n 's/^booted //p' "$results.txt" | head -n1) s"
  local group_failed=0 name line outcome secs
  IFS='|' read -r -a names <<<"$plan"
  for name in "${names[@]}"; do
    line="$(grep -m1 "^result $name " "$results.txt")"
    outcome="$(awk '{ print $3 }' <<<"$line")"
    secs="$(awk '{ print $4 }' <<<"$line")"
    [ -n "$outcome" ] || outcome="did-not-finish"
    printf 'vm:   %-24s %-14s %s\n' "$name" "$outcome" "${secs:+$secs s}"
    sed -n "s/^note $name /vm:     /p" "$results.txt"
    if [ "$outcome" != pass ]; then
      group_failed=1
      sed -n "s/^log $name /vm:     | /p" "$results.txt"
    fi
    summary+=("$group/$name $outcome")
  done
  [ -n "$plan" ] && [ "$ended" = 1 ] || summary+=("$group did-not-finish")
  if [ -z "$plan" ]; then
    say "group $group never started its scenarios"
    group_failed=1
  elif [ "$ended" = 0 ]; then
    say "group $group did not run to its end (qemu status $qemu_status)"
    group_failed=1
  fi
  sed -n 's/^log setup /vm:     | /p' "$results.txt"
  if [ "$group_failed" = 1 ]; then
    failures=$((failures + 1))
    say "the guest console of group $group (last lines):"
    tail -n 40 "$console" | tr -d '\r' | sed 's/^/vm:     # /'
  fi
}

for group in "${groups[@]}"; do
  [ -f "$vm_dir/group_$group.sh" ] || { say "there is no group $group"; exit 2; }
  run_group "$group"
done

say "total $((SECONDS - t_start)) s"
if [ "$failures" -gt 0 ]; then
  say "FAILED: $(printf '%s\n' "${summary[@]}" | grep -v ' pass$' | awk '{ printf "%s ", $1 }')"
  exit 1
fi
say "every scenario passed"
