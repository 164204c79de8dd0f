#!/usr/bin/env bash
# Runs every micro-benchmark of the given build directory and its schema
# compiler on a large synthetic schema, then the HTTP load (on one core, then
# on four), WebSocket load and CPU-per-operation benchmarks against that
# build's server.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/bench}
for binary in "$build"/bench/*_bench; do
  [[ -x "$binary" ]] || continue
  echo "== $(basename "$binary")"
  "$binary"
done
echo "== gen_bench"
"$here/gen_bench.sh" "$build/cmd/orv-gen/orv-gen"
one_core=$(mktemp)
four_cores=$(mktemp)
trap 'rm -f "$one_core" "$four_cores"' EXIT
# Three rounds each, the servers taking turns, and the medians: single runs on
# a shared machine differ by more than the gaps the figures are read for.
rounds=${BENCH_ROUNDS:-3}
BENCH_ROUNDS=$rounds "$here/load.sh" "$build/cmd/orv/orv" | tee "$one_core"
# The same on four cores each (nginx with four workers), with wrk on eight
# others (on four, wrk was the limit: nginx gave under 3x its one-core rate);
# then how far four cores took each server beyond one.
cores=$(nproc)
if ((cores >= 12)); then
  BENCH_ROUNDS=$rounds BENCH_SERVER_CORES=4 BENCH_THREADS=8 BENCH_CONNECTIONS=${BENCH_CONNECTIONS:-256} \
    BENCH_WORKLOADS=${BENCH_WORKLOADS:-W1 W4} "$here/load.sh" "$build/cmd/orv/orv" | tee "$four_cores"
  # The runs' lines (server, workload, req/s), the medians last, which count.
  awk '$4 != "req/s" { next }
       FNR == NR { one[$1 " " $2] = $3; next }
       !(($1 " " $2) in four) { order[++n] = $1 " " $2 }
       { four[$1 " " $2] = $3 }
       END {
         for (i = 1; i <= n; i++) {
           key = order[i]
           if (!(key in one) || one[key] <= 0) continue
           split(key, part, " ")
           printf "%-5s %s four cores / one core: %.2fx\n", part[1], part[2], four[key] / one[key]
         }
       }' "$one_core" "$four_cores"
else
  echo "== HTTP load on four cores: skipped, it needs 12 usable cores and this machine has $cores"
fi
node "$here/websocket_load.mjs" "$build/cmd/orv/orv"
# Memory per idle connection for the figure that is kept under 8 KiB: 5,000
# initialised graphql-transport-ws connections; five rounds of them, with the
# memory the server keeps once each round's have closed. Then the same with
# the C library's per-thread caches down to one block of each size, and off,
# which is how it gives back the most.
BENCH_WS_CONNECTIONS=5000 BENCH_WS_PROTOCOL=graphql-transport-ws BENCH_WS_ROUNDS=5 \
  node "$here/websocket_load.mjs" "$build/cmd/orv/orv"
for count in 1 0; do
  echo "with GLIBC_TUNABLES=glibc.malloc.tcache_count=$count:"
  GLIBC_TUNABLES=glibc.malloc.tcache_count=$count BENCH_WS_CONNECTIONS=5000 \
    BENCH_WS_PROTOCOL=graphql-transport-ws BENCH_WS_ROUNDS=5 \
    node "$here/websocket_load.mjs" "$build/cmd/orv/orv"
done
node "$here/fairness.mjs" "$build/cmd/orv/orv"
node "$here/websocket_cpu.mjs" "$build/cmd/orv/orv"
