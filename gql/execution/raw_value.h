#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orv::gql {

class RawValue;
struct RawMember;
using RawList = std::vector<RawValue>;

// Members in order; names are unique (Set replaces in place).
class RawMap {
 public:
  RawMap() = default;

  size_t Size() const;
  bool Empty() const;
  const RawValue* Find(std::string_view name) const;
  RawValue& Set(std::string name, RawValue value);

  const std::vector<RawMember>& Members() const { return members_; }
  std::vector<RawMember>::const_iterator begin() const;
  std::vector<RawMember>::const_iterator end() const;

  friend bool operator==(const RawMap& a, const RawMap& b);

 private:
  std::vector<RawMember> members_;
};

// A dynamic input value: what coerced variables hold and what the raw
// argument map of a field is made of. A JSON number given for a variable that
// is neither Int nor Float stays in its exact text form (kNumber).
class RawValue {
 public:
  enum class Kind : uint8_t { kNull, kBool, kInt, kFloat, kString, kNumber, kList, kMap };

  RawValue() = default;
  // Made in place: GCC 12 sees the string alternative of a moved variant
  // as uninitialized where these are inlined.
  static RawValue Bool(bool value) {
    RawValue raw;
    raw.data_.emplace<1>(value);
    return raw;
  }
  static RawValue Int(int64_t value) {
    RawValue raw;
    raw.data_.emplace<2>(value);
    return raw;
  }
  static RawValue Float(double value) {
    RawValue raw;
    raw.data_.emplace<3>(value);
    return raw;
  }
  static RawValue String(std::string text) {
    RawValue value;
    value.data_.emplace<4>(std::move(text));
    return value;
  }
  static RawValue Number(std::string text) {
    return RawValue(Data(std::in_place_index<5>, NumberText{std::move(text)}));
  }
  static RawValue List(RawList items);
  static RawValue Map(RawMap members);

  Kind GetKind() const { return static_cast<Kind>(data_.index()); }
  bool IsNull() const { return data_.index() == 0; }

  // Each requires its kind.
  bool AsBool() const { return std::get<1>(data_); }
  int64_t AsInt() const { return std::get<2>(data_); }
  double AsFloat() const { return std::get<3>(data_); }
  const std::string& AsString() const { return std::get<4>(data_); }
  const std::string& AsNumber() const { return std::get<5>(data_).text; }
  const RawList& AsList() const { return *std::get<6>(data_); }
  const RawMap& AsMap() const { return *std::get<7>(data_); }

  friend bool operator==(const RawValue& a, const RawValue& b);

 private:
  struct NumberText {
    std::string text;
    friend bool operator==(const NumberText&, const NumberText&) = default;
  };
  // Lists and maps are shared and never changed once made, so copying a value
  // (a variable into an argument map) does not copy its contents.
  using Data = std::variant<std::monostate, bool, int64_t, double, std::string, NumberText,
                            std::shared_ptr<const RawList>, std::shared_ptr<const RawMap>>;
  explicit RawValue(Data data) : data_(std::move(data)) {}

  Data data_;
};

struct RawMember {
  std::string name;
  RawValue value;

  friend bool operator==(const RawMember&, const RawMember&) = default;
};

inline size_t RawMap::Size() const {
  return members_.size();
}
inline bool RawMap::Empty() const {
  return members_.empty();
}
inline std::vector<RawMember>::const_iterator RawMap::begin() const {
  return members_.begin();
}
inline std::vector<RawMember>::const_iterator RawMap::end() const {
  return members_.end();
}
inline bool operator==(const RawMap& a, const RawMap& b) {
  return a.members_ == b.members_;
}

// The name of a value's kind in messages that say what a value is ("%T is
// not a string"): "<nil>" for null, then "bool", "int64", "float64",
// "string", "number", "list", "map".
std::string_view RawKindName(RawValue::Kind kind);

// The coerced variables of an operation, by name.
using Variables = RawMap;

}  // namespace orv::gql
