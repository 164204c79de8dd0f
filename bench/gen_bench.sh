#!/usr/bin/env bash
# Schema compiler benchmark: orv-gen on a large synthetic schema, written
# here so that it is the same on every run: object types with fields of each
# kind orv-gen generates (scalars, a nullable list, an enum, records, a list
# of records, an interface, a union, a resolver with one ID! argument and one
# with an input object), interfaces, unions, enums and input objects, behind
# query and mutation roots.
#
#   bench/gen_bench.sh ORV_GEN_BINARY
#
# Settings (env):
#   BENCH_GEN_TYPES  object types          (2000)
#   BENCH_GEN_RUNS   timed runs, at least 2  (3)
#
# The first run writes every file into an empty folder; the later runs find
# the files unchanged and only compare them (the best of them is printed).
set -euo pipefail

fail() {
  echo "gen_bench.sh: $*" >&2
  exit 1
}

(($# == 1)) || fail "usage: bench/gen_bench.sh ORV_GEN_BINARY"
gen=$1
[[ -x "$gen" && -f "$gen" ]] || fail "orv-gen not found or not executable: $gen (build it first)"
types=${BENCH_GEN_TYPES:-2000}
runs=${BENCH_GEN_RUNS:-3}
((types >= 2)) || fail "BENCH_GEN_TYPES must be at least 2"
((runs >= 2)) || fail "BENCH_GEN_RUNS must be at least 2"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
schema=$work/schema.graphql

awk -v types="$types" '
function item(i) { return sprintf("Item%05d", i % types) }
BEGIN {
  interfaces = 20; unions = 50; enums = 100; inputs = 200
  for (k = 0; k < interfaces; ++k) printf "interface Node%d {\n  id: ID!\n}\n\n", k
  for (u = 0; u < unions; ++u) printf "union Pair%d = %s | %s\n\n", u, item(2 * u), item(2 * u + 1)
  for (e = 0; e < enums; ++e) printf "enum Kind%d {\n  RED\n  GREEN\n  BLUE\n}\n\n", e
  for (f = 0; f < inputs; ++f) {
    printf "input Filter%d {\n  label: String\n  count: Int = 0\n  kind: Kind%d\n", f, f % enums
    printf "  tags: [String!]\n  nested: Filter%d\n}\n\n", (f + 1) % inputs
  }
  for (i = 0; i < types; ++i) {
    printf "type %s implements Node%d {\n  id: ID!\n  label: String\n  count: Int!\n", item(i), i % interfaces
    printf "  score: [Float!]\n  kind: Kind%d!\n  next: %s\n  related: [%s]!\n", i % enums, item(i + 1), item(i + 7)
    printf "  owner: Node%d\n  pair: Pair%d\n  lookup(id: ID!): %s\n", (i + 3) % interfaces, i % unions, item(i + 11)
    printf "  search(filter: Filter%d, first: Int = 10): %s\n}\n\n", i % inputs, item(i + 13)
  }
  printf "type Query {\n  node(id: ID!): Node0\n"
  for (i = 0; i < 100; ++i) printf "  item%d(id: ID!): %s\n", i, item(i * 17)
  printf "}\n\ntype Mutation {\n"
  for (i = 0; i < 20; ++i) printf "  touch%d(filter: Filter%d!): %s\n", i, i, item(i * 29)
  printf "}\n"
}' >"$schema"

# Milliseconds of one orv-gen run into $work/out.
timed_run() {
  local start
  start=$(date +%s%N)
  "$gen" --out "$work/out" "$schema" || fail "orv-gen refused the synthetic schema"
  echo $((($(date +%s%N) - start) / 1000000))
}

first=$(timed_run)
best=
for ((run = 2; run <= runs; ++run)); do
  ms=$(timed_run)
  if [[ -z "$best" ]] || ((ms < best)); then best=$ms; fi
done
files=$(find "$work/out" -type f | wc -l)
kib=$(($(wc -c <"$schema") / 1024))
echo "orv-gen: $types object types ($kib KiB of schema) -> $files files: $first ms writing them," \
  "$best ms (best of $((runs - 1))) finding them unchanged"
