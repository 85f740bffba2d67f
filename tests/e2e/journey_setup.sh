# What the journeys of the real program on X11 (e2e.sh) and Wayland (wayland.sh) share: the
# simulated mouse, velmarctl on the journey's folders, and a private copy of the program's folder.
# Sourced after $bin, $work and XDG_DATA_HOME are set; defines functions only. (The VM test has
# programs of these names on its PATH, so it does not source this.)
# shellcheck shell=bash

sim() { "$bin/velmar-sim" "$@"; }
ctl() { "$bin/velmarctl" --dir "$app" --data "$data" "$@"; }
mouse() { sim show --json | jq -r "$1"; }
mouse_json() { sim show --json | jq -c "$1"; }

# A private copy of the program's folder with cfg.ini changed by "KEY=VALUE" arguments.
make_app() {
  app="$work/app-$1"; shift
  mkdir -p "$app"
  cp "$bin/velmar" "$bin/velmarctl" "$bin/libMenuEx.so" "$bin/libLowerdevSim.so" "$bin"/text*.xml \
     "$bin/appico.ico" "$app/"
  cp -r "$bin/skins" "$app/"
  cp "$bin/cfg.ini" "$app/cfg.ini"
  for kv in "$@"; do
    sed -i "s/^${kv%%=*}=.*/$kv/" "$app/cfg.ini"
  done
  export VELMAR_DEVICE_LIB="$app/libLowerdevSim.so"
  data="$XDG_DATA_HOME/Velmar"
}
