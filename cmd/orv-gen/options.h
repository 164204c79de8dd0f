#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orv::gen {

// A custom scalar's C++ type and codec functions (--scalar).
struct ScalarOption {
  std::string name;
  std::string cpp_type;
  std::string parse;
  std::string write;
};

// What the command line asks for (orv-gen --help describes each option).
struct Options {
  std::string out;
  std::string name_space = "orv::generated";
  std::string include_prefix = "generated/graphql";
  std::vector<std::string> schema_files;
  // One per schema file once read.
  std::vector<std::string> source_names;
  std::vector<std::string> text_functions;
  std::string text_header = "schema/schema_text.h";
  std::string library = "orv_generated";
  std::string text_library = "orv_schema";
  std::vector<ScalarOption> scalars;
  // Headers that declare the custom scalars' types and codecs.
  std::vector<std::string> scalar_headers;
  // Also write not_implemented.{h,cpp}: resolvers that answer every field
  // with an error.
  bool not_implemented = false;
  // Also write the records' default format (AppendDefaultFormat).
  bool default_format = false;
  bool help = false;
};

// The options of argv, with the defaults filled in; the reason on failure.
std::optional<std::string> ParseOptions(int argc, const char* const* argv, Options& options);

}  // namespace orv::gen
