#pragma once

// A dynamic JSON value: null, bool, number (kept as its exact text), string,
// array, or object whose members keep their order; and, beside the JSON
// types, an opaque value that the server itself places into a decoded tree
// (an uploaded file inside request variables). No reader ever makes one. Values made by the JSON
// reader may be nested up to its depth limit; destroying, copying, comparing
// and writing them never recurse that deep.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orv::support {

class Value;
struct Member;
using Array = std::vector<Value>;

enum class JsonType : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject, kOpaque };

// A value of the server's own that rides inside a Value. It is shared, never
// changed once placed, written as null, and equal only to itself.
class Opaque {
 public:
  virtual ~Opaque() = default;
  // What the value is, in messages that name a value's kind.
  virtual std::string_view KindName() const noexcept = 0;
};

// Members in order. Find and Set compare names exactly; the reader never
// leaves two members with the same name (a repeated name replaces the earlier
// value in its place), Append does not check.
class Object {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  // Declared here and defaulted below, where Member is complete.
  Object() noexcept;
  ~Object();
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;

  std::size_t Size() const noexcept;
  bool Empty() const noexcept;

  const Value* Find(std::string_view name) const noexcept;
  Value* Find(std::string_view name) noexcept;
  // Replaces the value of the member `name` in place, else appends it.
  Value& Set(std::string name, Value value);
  void Append(std::string name, Value value);
  bool Erase(std::string_view name);

  std::vector<Member>& Members() noexcept { return members_; }
  const std::vector<Member>& Members() const noexcept { return members_; }
  iterator begin() noexcept;
  iterator end() noexcept;
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  // Only a real bool makes a bool (no pointer or integer conversions).
  template <class T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
  Value(T b) noexcept : data_(b) {}
  Value(std::string text) noexcept : data_(std::in_place_index<kStringIndex>, std::move(text)) {}
  Value(std::string_view text) : data_(std::in_place_index<kStringIndex>, text) {}
  Value(const char* text) : data_(std::in_place_index<kStringIndex>, text) {}
  Value(Array items) noexcept : data_(std::move(items)) {}
  Value(Object members) noexcept;
  Value(std::shared_ptr<const Opaque> opaque) noexcept
      : data_(std::in_place_index<kOpaqueIndex>, std::move(opaque)) {}
  // A number given by its text, which must be a valid JSON number.
  static Value Number(std::string text) noexcept;

  Value(const Value& other);
  Value& operator=(const Value& other);
  // A moved-from value is null.
  Value(Value&& other) noexcept : data_(std::move(other.data_)) { other.data_.emplace<0>(); }
  Value& operator=(Value&& other) noexcept;
  ~Value();

  JsonType Type() const noexcept { return static_cast<JsonType>(data_.index()); }
  bool IsNull() const noexcept { return data_.index() == kNullIndex; }
  bool IsBool() const noexcept { return data_.index() == kBoolIndex; }
  bool IsNumber() const noexcept { return data_.index() == kNumberIndex; }
  bool IsString() const noexcept { return data_.index() == kStringIndex; }
  bool IsArray() const noexcept { return data_.index() == kArrayIndex; }
  bool IsObject() const noexcept { return data_.index() == kObjectIndex; }
  bool IsOpaque() const noexcept { return data_.index() == kOpaqueIndex; }

  // The As accessors require the matching type (std::bad_variant_access
  // otherwise); the If accessors answer null for another type.
  bool AsBool() const { return std::get<kBoolIndex>(data_); }
  const std::string& AsNumber() const { return std::get<kNumberIndex>(data_).text; }
  const std::string& AsString() const { return std::get<kStringIndex>(data_); }
  std::string& AsString() { return std::get<kStringIndex>(data_); }
  const Array& AsArray() const { return std::get<kArrayIndex>(data_); }
  Array& AsArray() { return std::get<kArrayIndex>(data_); }
  const Object& AsObject() const { return std::get<kObjectIndex>(data_); }
  Object& AsObject() { return std::get<kObjectIndex>(data_); }

  const std::string* IfNumber() const noexcept;
  const std::string* IfString() const noexcept { return std::get_if<kStringIndex>(&data_); }
  const Array* IfArray() const noexcept { return std::get_if<kArrayIndex>(&data_); }
  Array* IfArray() noexcept { return std::get_if<kArrayIndex>(&data_); }
  const Object* IfObject() const noexcept { return std::get_if<kObjectIndex>(&data_); }
  Object* IfObject() noexcept { return std::get_if<kObjectIndex>(&data_); }
  // The opaque value, or null for any other type.
  const Opaque* IfOpaque() const noexcept {
    const auto* held = std::get_if<kOpaqueIndex>(&data_);
    return held != nullptr ? held->get() : nullptr;
  }
  const std::shared_ptr<const Opaque>* IfOpaqueShared() const noexcept {
    return std::get_if<kOpaqueIndex>(&data_);
  }

  // Deep equality; numbers compare by text, objects by members in order.
  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  static constexpr std::size_t kNullIndex = 0;
  static constexpr std::size_t kBoolIndex = 1;
  static constexpr std::size_t kNumberIndex = 2;
  static constexpr std::size_t kStringIndex = 3;
  static constexpr std::size_t kArrayIndex = 4;
  static constexpr std::size_t kObjectIndex = 5;
  static constexpr std::size_t kOpaqueIndex = 6;

  struct NumberText {
    std::string text;
  };

  void DestroyIteratively() noexcept;

  std::variant<std::monostate, bool, NumberText, std::string, Array, Object,
               std::shared_ptr<const Opaque>>
      data_;
};

struct Member {
  std::string name;
  Value value;
};

inline Object::Object() noexcept = default;
inline Object::~Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline std::size_t Object::Size() const noexcept {
  return members_.size();
}
inline bool Object::Empty() const noexcept {
  return members_.empty();
}
inline Value::Value(Object members) noexcept : data_(std::move(members)) {}
inline Object::iterator Object::begin() noexcept {
  return members_.begin();
}
inline Object::iterator Object::end() noexcept {
  return members_.end();
}
inline Object::const_iterator Object::begin() const noexcept {
  return members_.begin();
}
inline Object::const_iterator Object::end() const noexcept {
  return members_.end();
}

// The name of a JSON type as type-mismatch descriptions use it: "string",
// "number", "bool", "array", "object" (and "null"; an opaque value is "opaque").
std::string_view JsonTypeName(JsonType type) noexcept;

}  // namespace orv::support
