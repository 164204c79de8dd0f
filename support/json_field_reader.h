#pragma once

// Streaming JSON reading into declared fields: the caller binds the members
// of an object to fields of a type each, and the reader fills them as the
// input arrives, dropping every other member after checking its syntax.
// States, errors and texts are JsonReader's (support/json_reader.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reader.h"
#include "support/json_value.h"

namespace orv::support {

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
  Impl& impl() noexcept;
  const Impl& impl() const noexcept;
  // The reader's state lives in place, not in a heap block per reader (one
  // per request); json_field_reader.cpp checks that it fits.
  static constexpr std::size_t kImplBytes = 512;
  alignas(16) std::byte impl_[kImplBytes];
};

// Decodes the object in `value` as FieldReader would decode its JSON text.
// Returns the field values; an error as FieldReader's.
JsonResult<std::vector<std::optional<Value>>> DecodeFields(const Value& value,
                                                           std::span<const FieldSpec> fields);

// A JSON object whose members are arrays of strings, in member order (a
// repeated key keeps its first place and its last list; null lists are
// empty, null items empty strings; null for the whole value gives no entry).
struct StringList {
  std::string key;
  std::vector<std::string> items;
};
JsonResult<std::vector<StringList>> DecodeStringLists(std::string_view text);

}  // namespace orv::support
