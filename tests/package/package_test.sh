#!/usr/bin/env bash
# Builds the Debian packages from a built tree (one CPack run: "velmar" for users, "velmar-sim",
# the simulated mouse, for developers) and checks them as an installed system would see them:
# every file in the package it belongs to and where the desktop looks for it, dependencies
# computed from the programs, "velmar" installable and running on its own, and the desktop entry
# and metainfo accepted by the standard validators.
#   package_test.sh BUILD_DIR
set -uo pipefail
build="$1"
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli file readelf; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@" >"$work/out" 2>&1; then echo "ok   $what"; else echo "FAIL $what"; cat "$work/out"; fail=1; fi
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL cpack"; exit 1
fi
debs="$(cd "$work/pkg" && ls -- *.deb 2>/dev/null | sort | tr '\n' ' ')"
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
arch="$(dpkg --print-architecture)"
check "one run makes the two packages" \
  test "$debs" = "velmar-sim_${version}_${arch}.deb velmar_${version}_${arch}.deb "
deb="$work/pkg/velmar_${version}_${arch}.deb"
sim_deb="$work/pkg/velmar-sim_${version}_${arch}.deb"
[ -f "$deb" ] && [ -f "$sim_deb" ] || { cat "$work/cpack.log"; ls "$work/pkg"; exit 1; }

# Each package unpacked into a root of its own: "velmar" must stand without the other.
root="$work/root" sim_root="$work/sim-root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
dpkg-deb -x "$sim_deb" "$sim_root"
dpkg-deb -e "$sim_deb" "$work/sim-control"
for d in "$deb" "$sim_deb"; do
  echo "Package $(basename "$d"):"
  dpkg-deb -c "$d" | awk '{ print "  " $6 ($7 ? " " $7 " " $8 : "") }'
done

# Where the files go, and in which package.
app=org.velmar.Velmar
for f in usr/lib/velmar/velmar usr/lib/velmar/velmarctl \
         usr/lib/velmar/libLowerdev.so usr/lib/velmar/libMenuEx.so \
         usr/lib/velmar/cfg.ini usr/lib/velmar/text.xml usr/lib/velmar/skins/mak.skn \
         usr/share/applications/$app.desktop usr/share/metainfo/$app.metainfo.xml \
         usr/share/icons/hicolor/48x48/apps/$app.png usr/share/icons/hicolor/256x256/apps/$app.png \
         usr/share/man/man1/velmar.1.gz usr/share/man/man1/velmarctl.1.gz \
         usr/share/bash-completion/completions/velmarctl; do
  check "velmar: $f" test -s "$root/$f"
done
check "velmar: udev rule in udev's folder" sh -c "ls '$root'/lib/udev/rules.d/70-velmar.rules '$root'/usr/lib/udev/rules.d/70-velmar.rules 2>/dev/null | grep -q ."
for p in velmar velmarctl; do
  check "velmar: usr/bin/$p leads into usr/lib/velmar" test "$(readlink "$root/usr/bin/$p")" = "../lib/velmar/$p"
done
for f in usr/lib/velmar/velmar-sim usr/lib/velmar/libLowerdevSim.so usr/share/man/man1/velmar-sim.1.gz; do
  check "velmar-sim: $f" test -s "$sim_root/$f"
  check "velmar lacks $f" test ! -e "$root/$f"
done
check "velmar-sim: usr/bin/velmar-sim leads into usr/lib/velmar" \
  test "$(readlink "$sim_root/usr/bin/velmar-sim")" = "../lib/velmar/velmar-sim"
check "velmar lacks usr/bin/velmar-sim" test ! -L "$root/usr/bin/velmar-sim"
check "velmar-sim holds the simulated mouse only" \
  test "$(cd "$sim_root" && find . -type f -o -type l | sort | tr '\n' ' ')" = \
       "./usr/bin/velmar-sim ./usr/lib/velmar/libLowerdevSim.so ./usr/lib/velmar/velmar-sim ./usr/share/man/man1/velmar-sim.1.gz "
# Nothing under /etc, so nothing is marked as a configuration file the package does not own.
for r in "$root" "$sim_root"; do
  check "$(basename "$r"): nothing under etc/" test ! -e "$r/etc"
done
check "no configuration files are marked" \
  sh -c "! test -s '$work/control/conffiles' && ! test -s '$work/sim-control/conffiles'"

# Installed programs and libraries look for their own libraries beside themselves and nowhere
# else: no empty entry (the current directory) and no folder of the build in their search path.
runpaths_ok() {
  local f path
  for f in "$root"/usr/lib/velmar/* "$sim_root"/usr/lib/velmar/*; do
    file -b "$f" | grep -q '^ELF' || continue
    path="$(readelf -d "$f" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')"
    if [ -n "$path" ] && [ "$path" != '$ORIGIN' ]; then echo "$f: $path"; return 1; fi
  done
}
check "installed programs and libraries search only their own folder" runpaths_ok

# Dependencies come from the libraries the programs load, and udev rereads its rules.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "velmar Depends: $depends"
echo "velmar Recommends: $(dpkg-deb -f "$deb" Recommends)"
for dep in libqt6widgets6 libhidapi-hidraw0 libc6 fonts-dejavu-core fonts-noto-cjk; do
  check "velmar depends on $dep" grep -q "$dep" <<<"$depends"
done
check "velmar recommends qt6-wayland and Qt's translations" \
  test "$(dpkg-deb -f "$deb" Recommends)" = "qt6-wayland, qt6-translations-l10n"
for lang in de fr es pt-BR ru zh-CN ja; do
  check "text.$lang.xml is installed" test -f "$root/usr/lib/velmar/text.$lang.xml"
done
check "postinst reloads the udev rules" grep -q "udevadm control --reload-rules" "$work/control/postinst"
check "postinst is executable" test -x "$work/control/postinst"
sim_depends="$(dpkg-deb -f "$sim_deb" Depends)"
echo "velmar-sim Depends: $sim_depends"
check "velmar-sim depends on this velmar" grep -q "velmar (= $version)" <<<"$sim_depends"
check "velmar-sim leaves the udev rules alone" sh -c "! cat '$work'/sim-control/p* 2>/dev/null | grep -q udevadm"
# The system could install "velmar" alone: its dependencies resolve without velmar-sim.
if command -v apt-get >/dev/null; then
  check "velmar alone installs (apt-get --simulate)" \
    sh -c "apt-get install --simulate --no-install-recommends '$deb' 2>&1 | grep -q '^Inst velmar '"
fi

# The installed programs run from the unpacked root, through their links.
check "velmarctl config" "$root/usr/bin/velmarctl" config
check "velmarctl --help" "$root/usr/bin/velmarctl" --help
cp "$work/out" "$work/help"
check "velmarctl --help names its commands" grep -q "^  export" "$work/help"
check "man page velmarctl" sh -c "zcat '$root/usr/share/man/man1/velmarctl.1.gz' | grep -q '^.TH VELMARCTL'"
# The completion offers the installed program's commands and a command's options.
complete_words() {  # complete_words WORD... : what a Tab after the last word offers
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _velmarctl
           printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/velmarctl" \
    "$root/usr/bin/velmarctl" "$@"
}
check "completion of commands" test "$(complete_words ex)" = export
check "completion of a command's options" test "$(complete_words apply --p)" = --profile

# The window of the unpacked "velmar" alone starts (on Qt's offscreen platform, with its own
# libraries, skin and settings, and no mouse) and ends cleanly when asked to. The user's own
# cfg.ini turns the log on, so that the status line tells when the window is up.
home="$work/run-home"
mkdir -p "$home/run" "$home/config/velmar" && chmod 700 "$home/run"
printf '[OPT]\nDebug=1\n' >"$home/config/velmar/cfg.ini"
# A sanitizer build's options (its suppressions of the distribution's uninstrumented libraries)
# pass through the clean environment.
env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
    TSAN_OPTIONS="${TSAN_OPTIONS:-}" ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
    LSAN_OPTIONS="${LSAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=offscreen \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus "$root/usr/bin/velmar" >"$work/velmar.log" 2>&1 &
velmar_pid=$!
pids+=("$velmar_pid")
started() { grep -q '^Status: ' "$work/velmar.log"; }
for _ in $(seq 300); do started && break; kill -0 "$velmar_pid" 2>/dev/null || break; sleep 0.05; done
check "velmar (window) starts, with the user's settings laid over the shipped ones" started
kill -TERM "$velmar_pid" 2>/dev/null
wait "$velmar_pid" 2>/dev/null
status=$?
check "velmar (window) ends cleanly on SIGTERM (status $status)" test "$status" = 0
check "velmar (window) found its skin" sh -c "! grep -q 'Load skins failed' '$work/velmar.log'"
[ "$fail" = 0 ] || cat "$work/velmar.log"

# A per-user install (under a home folder of its own, staged with DESTDIR so that nothing can
# reach the machine's folders): the programs and their links, the rule kept beside the programs
# since udev reads none from a home folder.
home="$work/home"
if HOME="$home" DESTDIR="$work/dest" cmake --install "$build" --prefix "$home/.local" >"$work/install.log" 2>&1; then
  user="$work/dest$home/.local"
  check "per-user velmarctl config" "$user/bin/velmarctl" config
  check "per-user velmar-sim" "$user/bin/velmar-sim" --help
  check "per-user desktop entry" test -s "$user/share/applications/$app.desktop"
  check "per-user rule kept beside the programs" test -s "$user/lib/velmar/70-velmar.rules"
  check "per-user install writes nothing outside the prefix" \
    sh -c "cd '$work/dest' && ! find . -type f | grep -v '^.$home/.local/'"
else
  cat "$work/install.log"; echo "FAIL per-user install"; fail=1
fi

# The standard validators.
check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/$app.desktop"
check "appstreamcli validate" appstreamcli validate --no-net --pedantic \
  "$root/usr/share/metainfo/$app.metainfo.xml"
exit $fail
