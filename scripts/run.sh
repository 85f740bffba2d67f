#!/usr/bin/env bash
# Sets up, builds and starts Velmar against the simulated mouse.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
# The simulated mouse stands in for the real one; its state lives in build/sim.
export VELMAR_DEVICE_LIB="$PWD/build/bin/libLowerdevSim.so"
export VELMAR_SIM_DIR="${VELMAR_SIM_DIR:-$PWD/build/sim}"
build/bin/velmarctl config
exec build/bin/velmarctl info
