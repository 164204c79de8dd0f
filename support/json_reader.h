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
//   RequestReader reader;
//   for (chunk : body) if (reader.Feed(chunk) != ReadState::kNeedMore) break;
//   if (reader.State() == ReadState::kNeedMore) reader.Finish();
//   if (reader.State() == ReadState::kFailed) ... reader.Error().description

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What a member of a decoded object may hold.
enum class FieldType : std::uint8_t {
  kString,       // a string; null leaves the field as it was
  kObject,       // an object; null clears the field; a repeated member adds
                 // its members to the earlier object's
  kAny,          // any value, null included
  kStringLists,  // an object whose members are arrays of strings (null
                 // members become empty arrays, null items empty strings);
                 // null clears the field; repeated members merge as kObject
};

struct FieldSpec {
  std::string_view name;  // ASCII
  FieldType type;
  // Checked for its type like any other field, but its content is dropped.
  bool discard = false;
};

// Reads the first JSON value of a stream as an object into declared fields.
// A member fills the field of its exact name, else the first field whose name
// equals it without regard to case (Unicode simple folding: "ſ" matches "s",
// the Kelvin sign matches "k"); other members are checked for syntax and
// dropped. A value of the wrong type fails with, e.g., "cannot unmarshal
// number into field query of type string"; a top-level value that is neither
// an object nor null with "cannot unmarshal array into value of type object".
class FieldReader {
 public:
  // `fields` must outlive the reader.
  explicit FieldReader(std::span<const FieldSpec> fields);
  ~FieldReader();
  FieldReader(FieldReader&&) noexcept;
  FieldReader& operator=(FieldReader&&) noexcept;

  ReadState Feed(std::string_view chunk);
  ReadState Finish();
  ReadState State() const noexcept;
  const JsonError& Error() const noexcept;

  // After kDone: true when the value was the literal null (no field is set).
  bool IsNull() const noexcept;
  // After kDone: the value of fields[index], when the input set it.
  std::optional<Value>& Field(std::size_t index);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes the object in `value` as FieldReader would decode its JSON text.
// Returns the field values; an error as FieldReader's.
JsonResult<std::vector<std::optional<Value>>> DecodeFields(const Value& value,
                                                           std::span<const FieldSpec> fields);

// The members of a GraphQL request object: "query", "operationName",
// "variables", "extensions", "headers".
struct RequestParams {
  // The value was the literal null: it carries no parameters at all.
  bool is_null = false;
  std::string query;           // empty when absent or null
  std::string operation_name;  // empty when absent or null
  std::optional<Object> variables;
  std::optional<Object> extensions;
  // An object of arrays of strings; kept only when asked for.
  std::optional<Object> headers;
};

// Streams a request object (a POST body, a multipart "operations" part).
class RequestReader {
 public:
  explicit RequestReader(bool keep_headers = false);
  ~RequestReader();
  RequestReader(RequestReader&&) noexcept;
  RequestReader& operator=(RequestReader&&) noexcept;

  ReadState Feed(std::string_view chunk);
  ReadState Finish();
  ReadState State() const noexcept;
  const JsonError& Error() const noexcept;
  // The parameters, once the state is kDone.
  RequestParams TakeParams();

 private:
  FieldReader reader_;
};

// A whole request text (a message payload, a multipart field).
JsonResult<RequestParams> DecodeRequestParams(std::string_view text, bool keep_headers = false);
// A request already decoded as a Value, with the same rules and texts. (A
// Value keeps only the last of repeated members, so repeated "variables"
// members do not merge here as they do in a text.)
JsonResult<RequestParams> RequestParamsFromValue(const Value& value, bool keep_headers = false);

// A JSON object whose members are arrays of strings, in member order (a
// repeated key keeps its first place and its last list; null lists are
// empty, null items empty strings; null for the whole value gives no entry).
struct StringList {
  std::string key;
  std::vector<std::string> items;
};
JsonResult<std::vector<StringList>> DecodeStringLists(std::string_view text);

}  // namespace orv::support
