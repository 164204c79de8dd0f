#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a given time, all at once,
# each on its own corpus (fuzz/corpus-<target>, kept between runs) with its
# dictionary when there is one, and prints one line per target.
#
#   fuzz/run.sh [BUILD_DIR]        (default build/fuzz)
#
# Settings (env):
#   FUZZ_SECONDS  seconds per target                    (60)
#   FUZZ_JOBS     targets run at the same time          (all of them)
#   FUZZ_TIMEOUT  seconds one input may take            (60; a busy machine slows every run)
#   FUZZ_LOGS     folder for the targets' logs          (a new temporary one)
# Exits 1 when a target found a failure (its crash-* file sits in the log
# folder, its log beside it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/fuzz}" && pwd)
seconds=${FUZZ_SECONDS:-60}
timeout=${FUZZ_TIMEOUT:-60}
logs=${FUZZ_LOGS:-$(mktemp -d -t orv-fuzz.XXXXXX)}
mkdir -p "$logs"

targets=()
for binary in "$build"/fuzz/*_fuzz; do
  [[ -x "$binary" ]] && targets+=("$binary")
done
((${#targets[@]})) || {
  echo "fuzz/run.sh: no fuzz targets in $build/fuzz (build them first: make fuzz)" >&2
  exit 1
}
jobs=${FUZZ_JOBS:-${#targets[@]}}

run_target() {
  local binary=$1 name
  name=$(basename "$binary" _fuzz)
  local corpus=$here/corpus-$name
  local dict=()
  [[ -f "$here/$name.dict" ]] && dict=("-dict=$here/$name.dict")
  mkdir -p "$corpus"
  # A failure ends the target early; its exit status is kept in the log folder.
  local status=0
  (cd "$logs" && "$binary" "$corpus" "${dict[@]}" -max_total_time="$seconds" \
    -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$logs/$name-") \
    >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$logs/$name.status"
}

echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time; logs in $logs"
running=0
for binary in "${targets[@]}"; do
  run_target "$binary" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for binary in "${targets[@]}"; do
  name=$(basename "$binary" _fuzz)
  status=$(cat "$logs/$name.status")
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$logs/$name.log" | grep -oE '[0-9]+$' || echo "?")
  coverage=$(grep -oE 'cov: [0-9]+' "$logs/$name.log" | tail -n 1 | grep -oE '[0-9]+' || echo "?")
  corpus=$(find "$here/corpus-$name" -type f | wc -l)
  if [[ "$status" == 0 ]]; then
    verdict=clean
  else
    verdict="FAILED (status $status, see $logs/$name.log)"
    failed=1
  fi
  printf '%-18s %s  runs %s  coverage %s  corpus %s\n' "$name" "$verdict" "$runs" "$coverage" "$corpus"
done
exit "$failed"
