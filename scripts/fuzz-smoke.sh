#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target briefly over its seed corpus
# (fuzz/corpus/<target without fuzz_>/, when present). FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-10}"
scripts/build.sh fuzz >/dev/null
passed=0
for bin in build-fuzz/bin/fuzz_*; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin")"
  corpus="fuzz/corpus/${name#fuzz_}"
  work="$(mktemp -d)"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzz: $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -max_len=65536 -print_final_stats=0 "$work" >"$work.log" 2>&1 || {
    tail -50 "$work.log"; echo "fuzz: $name FAILED"; exit 1; }
  rm -rf "$work" "$work.log"
  passed=$((passed + 1))
done
echo "fuzz: $passed targets clean"
