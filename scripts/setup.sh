#!/usr/bin/env bash
# Installs the Debian 12 packages Velmar builds and tests with; only what is missing.
# Works as root or as a user with sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev libpng-dev fonts-dejavu-core fonts-noto-cjk qt6-translations-l10n
  libhidapi-dev libudev-dev libxkbcommon-dev libxkbcommon-x11-dev libglib2.0-dev
  nlohmann-json3-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libexpat1-dev
  clang libclang-rt-14-dev clang-format
  xvfb xdotool trayer jq dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  weston qt6-wayland
  dpkg-dev file desktop-file-utils appstream
  qemu-system-x86 busybox-static udev xz-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
