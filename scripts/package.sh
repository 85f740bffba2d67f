#!/usr/bin/env bash
# Builds the Debian package from a release build of its own (build-package/velmar_*.deb) and
# prints its path; with --install, installs it too (through sudo when not root).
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
rm -f build-package/velmar_*.deb
(cd build-package && cpack >/dev/null)
deb="$(ls "$PWD"/build-package/velmar_*.deb)"
echo "$deb"
if [ "$install" -eq 1 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "$deb"
fi
