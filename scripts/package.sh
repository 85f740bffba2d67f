#!/usr/bin/env bash
# Builds the Debian packages from a release build of its own, in one CPack run: "velmar", the
# configurator (build-package/velmar_*.deb), and "velmar-sim", the simulated mouse
# (build-package/velmar-sim_*.deb); prints their paths. With --install, installs "velmar" too
# (through sudo when not root); velmar-sim stays a package to install by choice.
set -euo pipefail
cd "$(dirname "$0")/.."
install=0
case "${1:-}" in
  --install) install=1 ;;
  "") ;;
  *) echo "usage: scripts/package.sh [--install]" >&2; exit 2 ;;
esac
scripts/setup.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_BUILD_TESTS=OFF \
      -DVELMAR_BUILD_BENCH=OFF >/dev/null
cmake --build build-package
rm -f build-package/velmar_*.deb build-package/velmar-sim_*.deb
(cd build-package && cpack >/dev/null)
deb="$(ls "$PWD"/build-package/velmar_*.deb)"
echo "$deb"
ls "$PWD"/build-package/velmar-sim_*.deb
if [ "$install" -eq 1 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "$deb"
fi
