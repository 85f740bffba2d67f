#!/usr/bin/env bash
# Sets up, builds and runs every test, then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/format-check.sh
scripts/build.sh default
ctest --preset default --output-on-failure -j2
scripts/fuzz-smoke.sh
