#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a temporary root and checks it as
# an installed system would see it: every file where the desktop looks for it, dependencies
# computed from the programs, the installed programs running from their own folder, and the
# desktop entry and metainfo accepted by the standard validators.
#   package_test.sh BUILD_DIR
set -uo pipefail
build="$1"
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@" >"$work/out" 2>&1; then echo "ok   $what"; else echo "FAIL $what"; cat "$work/out"; fail=1; fi
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL cpack"; exit 1
fi
deb="$(ls "$work"/pkg/*.deb 2>/dev/null | head -n1)"
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL no .deb was made"; exit 1; }
root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
echo "Package $(basename "$deb"):"
dpkg-deb -c "$deb" | awk '{ print "  " $6 ($7 ? " " $7 " " $8 : "") }'

# Where the files go.
app=org.velmar.Velmar
for f in usr/lib/velmar/velmar usr/lib/velmar/velmarctl usr/lib/velmar/velmar-sim \
         usr/lib/velmar/libLowerdev.so usr/lib/velmar/libLowerdevSim.so usr/lib/velmar/libMenuEx.so \
         usr/lib/velmar/cfg.ini usr/lib/velmar/text.xml usr/lib/velmar/skins/mak.skn \
         usr/share/applications/$app.desktop usr/share/metainfo/$app.metainfo.xml \
         usr/share/icons/hicolor/48x48/apps/$app.png usr/share/icons/hicolor/256x256/apps/$app.png \
         usr/share/man/man1/velmar.1.gz usr/share/man/man1/velmarctl.1.gz \
         usr/share/man/man1/velmar-sim.1.gz usr/share/bash-completion/completions/velmarctl; do
  check "$f" test -s "$root/$f"
done
check "udev rule in udev's folder" sh -c "ls '$root'/lib/udev/rules.d/70-velmar.rules '$root'/usr/lib/udev/rules.d/70-velmar.rules 2>/dev/null | grep -q ."
for p in velmar velmarctl velmar-sim; do
  check "usr/bin/$p leads into usr/lib/velmar" test "$(readlink "$root/usr/bin/$p")" = "../lib/velmar/$p"
done

# Dependencies come from the libraries the programs load, and udev rereads its rules.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libqt6widgets6 libhidapi-hidraw0 libc6; do
  check "depends on $lib" grep -q "$lib" <<<"$depends"
done
check "postinst reloads the udev rules" grep -q "udevadm control --reload-rules" "$work/control/postinst"
check "postinst is executable" test -x "$work/control/postinst"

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

# A per-user install (under a home folder of its own, staged with DESTDIR so that nothing can
# reach the machine's folders): the programs and their links, the rule kept beside the programs
# since udev reads none from a home folder.
home="$work/home"
if HOME="$home" DESTDIR="$work/dest" cmake --install "$build" --prefix "$home/.local" >"$work/install.log" 2>&1; then
  user="$work/dest$home/.local"
  check "per-user velmarctl config" "$user/bin/velmarctl" config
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
