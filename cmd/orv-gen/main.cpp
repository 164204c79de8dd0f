// orv-gen: the schema compiler. Loads schema files behind the built-in
// prelude and writes the C++ sources of their execution layer (orv-gen
// --help). A schema with an error, or with what the runtime cannot run yet,
// is reported as file:line:column on standard error, exit status 1, and
// nothing is written.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cmd/orv-gen/emit.h"
#include "cmd/orv-gen/messages.h"
#include "cmd/orv-gen/options.h"
#include "cmd/orv-gen/plan.h"
#include "gql/typesystem/loader.h"

namespace {

constexpr int kSchemaError = 1;
constexpr int kUsageError = 2;

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// Writes the files that differ from what DIR holds and removes the files of
// an earlier run that are not written again; false after reporting a failure.
bool WriteFiles(const std::filesystem::path& dir, const orv::gen::Files& files) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    fmt::print(stderr, orv::gen::messages::kCannotWrite, dir.string(), error.message());
    return false;
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || files.contains(name)) continue;
    const std::optional<std::string> text = ReadFile(entry.path());
    if (text &&
        (text->starts_with(orv::gen::kMarker) || text->starts_with(orv::gen::kCMakeMarker))) {
      std::filesystem::remove(entry.path(), error);
    }
  }
  for (const auto& [name, text] : files) {
    const std::filesystem::path path = dir / name;
    if (ReadFile(path) == text) continue;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      fmt::print(stderr, orv::gen::messages::kCannotWrite, path.string(), "write failed");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  orv::gen::Options options;
  if (const std::optional<std::string> problem = orv::gen::ParseOptions(argc, argv, options)) {
    fmt::print(stderr, orv::gen::messages::kUsage, *problem);
    return kUsageError;
  }
  if (options.help) {
    fmt::print("{}", orv::gen::messages::kHelp);
    return EXIT_SUCCESS;
  }
  std::vector<std::string> texts;
  for (const std::string& file : options.schema_files) {
    std::optional<std::string> text = ReadFile(file);
    if (!text) {
      fmt::print(stderr, orv::gen::messages::kCannotRead, file,
                 std::error_code(errno, std::generic_category()).message());
      return kSchemaError;
    }
    texts.push_back(std::move(*text));
  }
  std::vector<orv::gql::Source> sources;
  for (size_t i = 0; i < texts.size(); ++i) {
    sources.push_back({options.schema_files[i], texts[i], false});
  }
  const orv::gql::LoadResult loaded = orv::gql::LoadSchemaWithPrelude(sources);
  if (!loaded) {
    fmt::print(stderr, "{}\n", loaded.error.ToString());
    return kSchemaError;
  }
  orv::gen::Plan plan;
  for (const orv::gen::ScalarOption& scalar : options.scalars) {
    plan.custom_scalars.push_back({scalar.name, scalar.cpp_type, scalar.parse, scalar.write});
  }
  orv::gen::PlanError error;
  if (!orv::gen::MakePlan(*loaded.schema, options.schema_files.front(), plan, error)) {
    fmt::print(stderr, orv::gen::messages::kPlaced, error.source_name, error.position.line,
               error.position.column, error.message);
    return kSchemaError;
  }
  const orv::gen::Files files = orv::gen::Emitter(plan, options).Emit();
  return WriteFiles(options.out, files) ? EXIT_SUCCESS : kSchemaError;
}
