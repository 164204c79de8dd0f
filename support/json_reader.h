#pragma once

// Streaming JSON reading. A reader is fed the input chunk by chunk as it
// arrives (no copy of the whole input is made), decodes the FIRST JSON value
// and reports kDone as soon as that value is complete: whatever follows is
// never looked at, and the caller stops feeding. Numbers keep their exact
// text. Problems are described in the words of Go's encoding/json decoder
// (texts in support/messages.h): "EOF" for an input of white space only,
// "unexpected EOF" for one that ends inside the value, "invalid character 'x'
// looking for beginning of value" and the like for syntax errors (nesting
// deeper than 10000 arrays and objects is one), and "cannot unmarshal ..." for
// a value of the wrong JSON type. As in Go, the whole value is read before a
// type mismatch is reported, so a later syntax error takes precedence.
// Strings are decoded as Go decodes them: each byte that is not valid UTF-8
// and each unpaired surrogate escape becomes U+FFFD.
//
//   JsonReader reader;
//   for (chunk : body) if (reader.Feed(chunk) != ReadState::kNeedMore) break;
//   if (reader.State() == ReadState::kNeedMore) reader.Finish();
//   if (reader.State() == ReadState::kFailed) ... reader.Error().description
//
// FieldReader (support/json_field_reader.h) reads an object into fields the
// caller declares instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_value.h"

namespace orv::support {

enum class ReadState : std::uint8_t {
  kNeedMore,  // feed the next chunk, or Finish() at the end of the input
  kDone,      // the first value is complete; the result can be taken
  kFailed,    // Error() says why
};

enum class JsonErrorKind : std::uint8_t {
  kEof,            // nothing but white space
  kUnexpectedEof,  // the input ended inside the value
  kSyntax,         // "invalid character ..."
  kType,           // "cannot unmarshal ..."
};

struct JsonError {
  JsonErrorKind kind = JsonErrorKind::kEof;
  // The text that follows "json body could not be decoded: ".
  std::string description;
  // Bytes of input before the offending byte (for logs; never sent).
  std::uint64_t offset = 0;
};

// The outcome of decoding a whole text at once.
template <class T>
struct JsonResult {
  T value{};
  std::optional<JsonError> error;
  bool Ok() const noexcept { return !error.has_value(); }
};

// Reads the first JSON value of a stream into a Value. Object members keep
// their order; a repeated name keeps its first place and its last value.
class JsonReader {
 public:
  JsonReader();
  ~JsonReader();
  JsonReader(JsonReader&&) noexcept;
  JsonReader& operator=(JsonReader&&) noexcept;

  // Feeds the next chunk and answers the state after it. Once the state is
  // kDone or kFailed, further chunks are ignored.
  ReadState Feed(std::string_view chunk);
  // Marks the end of the input: a number at the top level completes, and an
  // unfinished value fails with "EOF" or "unexpected EOF".
  ReadState Finish();
  ReadState State() const noexcept;
  const JsonError& Error() const noexcept;
  // The value, once the state is kDone.
  Value TakeValue();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The first JSON value of `text`.
JsonResult<Value> ParseJson(std::string_view text);

}  // namespace orv::support
