/*
 * Turns the command line into a filled Options and refuses input the generator cannot use. One
 * pass over the arguments stores flags, values and schema paths; the checks and defaults follow,
 * since some depend on how many schema files were given. ParseOptions returns the reason for a
 * failure and std::nullopt on success, while std::nullopt from ParseScalar means a malformed
 * value. Options is filled in place, so it may be partly changed when a reason comes back.
 */
#include "cmd/orv-gen/options.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "cmd/orv-gen/messages.h"

namespace orv::gen {
namespace {

// "Date=my::Date,my::ParseDate,my::WriteDate".
std::optional<ScalarOption> ParseScalar(std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  ScalarOption scalar;
  scalar.name = std::string(text.substr(0, equals));
  std::string* parts[] = {&scalar.cpp_type, &scalar.parse, &scalar.write};
  std::string_view rest = text.substr(equals + 1);
  for (size_t i = 0; i < 3; ++i) {
    // The first two parts end at a comma and the third takes the rest. An empty part fails, and so
    // does a text with too few commas.
    const size_t comma = i < 2 ? rest.find(',') : rest.size();
    if (comma == std::string_view::npos || comma == 0) return std::nullopt;
    *parts[i] = std::string(rest.substr(0, comma));
    rest.remove_prefix(std::min(rest.size(), comma + 1));
  }
  // A surplus comma ends up in the third part. "D=std::pair<int,int>,P,W" splits into
  // "std::pair<int", "int>" and "P,W" and is refused here.
  if (scalar.write.find(',') != std::string::npos) return std::nullopt;
  return scalar;
}

}  // namespace

std::optional<std::string> ParseOptions(int argc, const char* const* argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      // Help ends the parse as a success before the checks below, so the caller has to look at
      // options.help before it uses the rest.
      options.help = true;
      return std::nullopt;
    }
    if (argument == "--not-implemented") {
      options.not_implemented = true;
      continue;
    }
    if (argument == "--default-format") {
      options.default_format = true;
      continue;
    }
    if (!argument.starts_with("--")) {
      options.schema_files.emplace_back(argument);
      continue;
    }
    std::string* single = nullptr;
    std::vector<std::string>* repeated = nullptr;
    if (argument == "--out") single = &options.out;
    if (argument == "--namespace") single = &options.name_space;
    if (argument == "--include-prefix") single = &options.include_prefix;
    if (argument == "--text-header") single = &options.text_header;
    if (argument == "--library") single = &options.library;
    if (argument == "--text-library") single = &options.text_library;
    if (argument == "--source-name") repeated = &options.source_names;
    if (argument == "--text-function") repeated = &options.text_functions;
    if (argument == "--scalar-header") repeated = &options.scalar_headers;
    // A --scalar value passes through this local vector to share the reading of values below;
    // finding it non-empty afterwards is what marks the option as --scalar.
    std::vector<std::string> scalars;
    if (argument == "--scalar") repeated = &scalars;
    if (single == nullptr && repeated == nullptr) {
      return fmt::format(messages::kUnknownOption, argument);
    }
    if (i + 1 == argc) return fmt::format(messages::kMissingValue, argument);
    // The next argument is the value even when it begins with "--".
    const std::string value = argv[++i];
    if (single != nullptr) {
      *single = value;
    } else {
      repeated->push_back(value);
    }
    if (!scalars.empty()) {
      std::optional<ScalarOption> scalar = ParseScalar(value);
      if (!scalar) return fmt::format(messages::kBadScalarOption, value);
      options.scalars.push_back(std::move(*scalar));
    }
  }
  if (options.out.empty()) return std::string(messages::kNoOut);
  if (options.schema_files.empty()) return std::string(messages::kNoSchema);
  // The generated code names the project's namespaces from inside orv.
  if (!options.name_space.starts_with("orv::") || options.name_space.size() == 5) {
    return fmt::format(messages::kNamespaceOutsideOrv, options.name_space);
  }
  const size_t files = options.schema_files.size();
  if (options.source_names.empty()) {
    // With out "/w/gen" and file "/w/schema/a.graphql" the name is "../schema/a.graphql". The
    // paths are worked out as text, so neither has to exist yet.
    const std::filesystem::path out = std::filesystem::absolute(options.out).lexically_normal();
    for (const std::string& file : options.schema_files) {
      const std::filesystem::path path = std::filesystem::absolute(file).lexically_normal();
      options.source_names.push_back(path.lexically_relative(out).generic_string());
    }
  } else if (options.source_names.size() != files) {
    return fmt::format(messages::kCountMismatch, "--source-name", options.source_names.size(),
                       files);
  }
  if (options.text_functions.empty()) {
    // The default name fits one file only; several files would all get the same function.
    if (files > 1) return std::string(messages::kNoTextFunction);
    options.text_functions.emplace_back("orv::schema::SchemaText");
  } else if (options.text_functions.size() != files) {
    return fmt::format(messages::kCountMismatch, "--text-function", options.text_functions.size(),
                       files);
  }
  return std::nullopt;
}

}  // namespace orv::gen
