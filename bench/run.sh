#!/usr/bin/env bash
# Runs every micro-benchmark of the given build directory.
set -euo pipefail
build=${1:-build/bench}
for binary in "$build"/bench/*_bench; do
  [[ -x "$binary" ]] || continue
  echo "== $(basename "$binary")"
  "$binary"
done
