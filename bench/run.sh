#!/usr/bin/env bash
# Runs every micro-benchmark of the given build directory, then the HTTP load,
# WebSocket load and CPU-per-operation benchmarks against that build's server.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/bench}
for binary in "$build"/bench/*_bench; do
  [[ -x "$binary" ]] || continue
  echo "== $(basename "$binary")"
  "$binary"
done
"$here/load.sh" "$build/cmd/orv/orv"
node "$here/websocket_load.mjs" "$build/cmd/orv/orv"
node "$here/fairness.mjs" "$build/cmd/orv/orv"
node "$here/websocket_cpu.mjs" "$build/cmd/orv/orv"
