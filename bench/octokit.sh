#!/usr/bin/env bash
# orv at the scale of a large public schema: GitHub's, from the npm package
# @octokit/graphql-schema (about 1,900 types). Builds a server of it against
# an installed orv, whose resolvers all answer "not implemented"
# (orv_add_schema NOT_IMPLEMENTED), and prints the generation time, the
# compile time of the generated code with the Release build type, and the
# size and time of the answer to GraphiQL's full introspection query.
#
#   bench/octokit.sh ORV_PREFIX
#
# ORV_PREFIX is a `cmake --install` of a Release build. Settings (env):
#   BENCH_OCTOKIT_VERSION  the package's version         (16.0.0)
#   BENCH_OCTOKIT_JOBS     compilers at a time            (8)
#   BENCH_OCTOKIT_WORK     folder to build in (kept)      (a new temporary one)
set -euo pipefail

fail() {
  echo "octokit.sh: $*" >&2
  exit 1
}

(($# == 1)) || fail "usage: bench/octokit.sh ORV_PREFIX"
prefix=$(cd "$1" && pwd) || fail "no such prefix: $1"
[[ -x "$prefix/bin/orv-gen" ]] || fail "$prefix has no bin/orv-gen: install orv there first"
here=$(cd "$(dirname "$0")" && pwd)
version=${BENCH_OCTOKIT_VERSION:-16.0.0}
jobs=${BENCH_OCTOKIT_JOBS:-8}
work=${BENCH_OCTOKIT_WORK:-$(mktemp -d)}
mkdir -p "$work/src/octokit" "$work/schema"

echo "== octokit: @octokit/graphql-schema@$version in $work"
(cd "$work" && npm pack --silent "@octokit/graphql-schema@$version" > /dev/null)
tar -xzf "$work"/octokit-graphql-schema-*.tgz -C "$work" package/schema.graphql
mv "$work/package/schema.graphql" "$work/schema/schema.graphql"

# Every custom scalar is a text here: the server answers no value of one.
scalars=$(grep -oE '^scalar [A-Za-z_][A-Za-z0-9_]*' "$work/schema/schema.graphql" | cut -d' ' -f2)
options=()
for scalar in $scalars; do options+=(--scalar "$scalar=std::string,orv::k::ParseText,orv::k::WriteText"); done
cmake_scalars=""
for scalar in $scalars; do cmake_scalars+=" \"$scalar=std::string,orv::k::ParseText,orv::k::WriteText\""; done

cat > "$work/src/octokit/scalars.h" << 'EOF'
#pragma once

#include <string>

#include "gql/execution/raw_value.h"
#include "support/error.h"

namespace orv::k {

support::Result<std::string> ParseText(const gql::RawValue& value);
support::Result<std::string> WriteText(const std::string& value);

}  // namespace orv::k
EOF
cat > "$work/src/scalars.cpp" << 'EOF'
#include "octokit/scalars.h"

namespace orv::k {

support::Result<std::string> ParseText(const gql::RawValue& value) {
  if (value.GetKind() != gql::RawValue::Kind::kString) return {{}, support::Error("not a text")};
  return {value.AsString(), std::nullopt};
}

support::Result<std::string> WriteText(const std::string& value) {
  return {value, std::nullopt};
}

}  // namespace orv::k
EOF
cat > "$work/src/main.cpp" << 'EOF'
#include "cmd/orv/serve.h"
#include "graphql/exec.h"
#include "graphql/not_implemented.h"

int main(int argc, char** argv) {
  return orv::cmd::Run(argc, argv, orv::k::LoadedSchema(), [] {
    return orv::k::NewExecutableSchema({orv::k::NotImplementedResolvers(), {}, {}});
  });
}
EOF
cat > "$work/CMakeLists.txt" << EOF
cmake_minimum_required(VERSION 3.25)
project(octokit LANGUAGES CXX)
find_package(orv CONFIG REQUIRED)
add_executable(octokit src/main.cpp src/scalars.cpp)
target_include_directories(octokit PRIVATE src)
orv_add_schema(octokit SCHEMA schema/schema.graphql NAMESPACE orv::k
               SCALARS $cmake_scalars
               SCALAR_HEADERS octokit/scalars.h NOT_IMPLEMENTED)
EOF

seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

start=$(seconds)
"$prefix/bin/orv-gen" --namespace orv::k --include-prefix graphql "${options[@]}" \
  --scalar-header octokit/scalars.h --not-implemented --out "$work/gen" \
  "$work/schema/schema.graphql"
echo "generation: $(elapsed "$start" "$(seconds)") s, $(ls "$work/gen" | wc -l) files," \
  "$(cat "$work"/gen/* | wc -l) lines"

rm -rf "$work/build"
cmake -S "$work" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" > "$work/configure.log"
start=$(seconds)
cmake --build "$work/build" --parallel "$jobs" > "$work/build.log"
echo "compile with $jobs jobs (Release, the generated code and the server): $(elapsed "$start" "$(seconds)") s"

ORV_BINARY="$work/build/octokit" node "$here/octokit_introspection.mjs" \
  "$here/../tests/fixtures/introspection_query.graphql"
