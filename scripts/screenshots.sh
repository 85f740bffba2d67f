#!/usr/bin/env bash
# Renders screenshots of the skinned windows (main window, the four message dialog types, the
# fire key dialog with and without its key menu, an open two-level menu, the button page with
# its function menu and for two key modes and five keys, the DPI and lighting page with six
# stages, with X and Y apart and with a lighting option's menu open, the support page, the macro
# page while it records) under Qt's offscreen platform into build/screenshots/ (or the folder
# given), with skin_sheet.png: every image of the skin with its name (small ones also as painted
# at twice the size). The main window, the message dialog, a menu and the advanced page also at
# the scales 1.5 and 2 of a denser screen: main-x1.5.png, dialog-x2.png and so on. Then the same
# program on Wayland, as weston shows it (tests/e2e/wayland.sh): wayland-main.png,
# wayland-function-menu.png (the function menu with its submenu) and wayland-dialog.png (the key
# combination dialog over the window).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
cmake --preset default >/dev/null
cmake --build --preset default --target velmar_screenshots skingen LowerdevSim velmar velmarctl \
  velmar-sim MenuEx fake_tray_host fake_notifications -j2 >/dev/null
QT_QPA_PLATFORM=offscreen build/bin/velmar_screenshots "$out"
QT_QPA_PLATFORM=offscreen build/tools/bin/skingen --sheet "$out/skin_sheet.png"
echo "$out/skin_sheet.png"
for scale in 1.5 2; do
  QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$scale build/bin/velmar_screenshots "$out" "x$scale"
done
status=0
tests/e2e/wayland.sh build/bin "$out" >"$out/wayland.log" 2>&1 || status=$?
case $status in
  0) ls "$out"/wayland-*.png ;;
  77) echo "no Wayland screenshots: $(tail -n1 "$out/wayland.log")" ;;
  *) cat "$out/wayland.log"; exit 1 ;;
esac
