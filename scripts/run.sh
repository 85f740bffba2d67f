#!/usr/bin/env bash
# Sets up, builds and starts Velmar against the simulated mouse.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
exec build/bin/velmarctl config
