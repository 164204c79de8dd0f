#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_value.h"

namespace orv::runtime {

// One step of a response path: a response name or a list index.
class PathElement {
 public:
  PathElement(std::string name) : name_(std::move(name)) {}       // NOLINT
  PathElement(std::string_view name) : name_(name) {}             // NOLINT
  PathElement(const char* name) : name_(name) {}                  // NOLINT
  PathElement(int64_t index) : index_(index), is_index_(true) {}  // NOLINT
  PathElement(int index) : index_(index), is_index_(true) {}      // NOLINT

  bool IsIndex() const { return is_index_; }
  const std::string& Name() const { return name_; }
  int64_t Index() const { return index_; }

  // Names compare as texts, indexes as numbers; a name never equals an index.
  friend bool operator==(const PathElement& a, const PathElement& b) {
    return a.is_index_ == b.is_index_ && (a.is_index_ ? a.index_ == b.index_ : a.name_ == b.name_);
  }

 private:
  std::string name_;
  int64_t index_ = 0;
  bool is_index_ = false;
};

using Path = std::vector<PathElement>;

// Line and column, both from 1; 0 means unknown.
struct Location {
  int line = 0;
  int column = 0;

  friend bool operator==(const Location&, const Location&) = default;
};

// A GraphQL error as clients receive it. cause and rule are kept for the
// server's own use and never written.
struct GqlError {
  std::string message;
  Path path;
  std::vector<Location> locations;
  // Written with their keys in byte order; "code" holds the error code.
  support::Object extensions;
  // The text of the error this one wraps, if it wraps one.
  std::string cause;
  // The validation rule that made it.
  std::string rule;

  GqlError() = default;
  explicit GqlError(std::string text) : message(std::move(text)) {}
  GqlError(std::string text, Path at) : message(std::move(text)), path(std::move(at)) {}
  // Made once in the runtime: errors pass through every field's code, which
  // would otherwise carry a copy of each of these.
  GqlError(const GqlError& other);
  GqlError(GqlError&& other) noexcept;
  GqlError& operator=(const GqlError& other);
  GqlError& operator=(GqlError&& other) noexcept;
  ~GqlError();

  // Creates the extensions if needed and sets "code", replacing an earlier one.
  void SetCode(std::string_view code);
};

using ErrorList = std::vector<GqlError>;

// Appends the error's JSON form: "message", then "path", "locations" and
// "extensions" when not empty, with the HTML-safe string escapes of response
// bodies.
void AppendErrorJson(std::string& out, const GqlError& error);
// Appends "[" error "," error ... "]".
void AppendErrorListJson(std::string& out, const ErrorList& errors);

}  // namespace orv::runtime
