#pragma once

#include <optional>
#include <string>
#include <utility>

namespace orv::support {

// An error value: what went wrong, as text. Errors are returned beside
// results, never thrown; exceptions are kept for failures nobody expects.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A value and an error, as a fallible function returns them. On failure
// `error` is set and `value` is whatever the function left (usually empty).
template <typename T>
struct Result {
  T value{};
  std::optional<Error> error;

  bool Ok() const { return !error.has_value(); }
};

}  // namespace orv::support
