/*
 * Looks up and sets members of ordered maps, and builds, compares and names dynamic values. Lookup
 * is a linear scan by name. Lists and maps are wrapped behind shared pointers to const, so a map
 * has to be filled through Set before RawValue::Map takes it.
 */
#include "gql/execution/raw_value.h"

namespace orv::gql {

const RawValue* RawMap::Find(std::string_view name) const {
  for (const RawMember& member : members_) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

// A replaced member keeps its place in the order. The returned reference points into the vector,
// so a later Set that appends may invalidate it.
RawValue& RawMap::Set(std::string name, RawValue value) {
  for (RawMember& member : members_) {
    if (member.name == name) {
      member.value = std::move(value);
      return member.value;
    }
  }
  members_.push_back(RawMember{std::move(name), std::move(value)});
  return members_.back().value;
}

RawValue RawValue::List(RawList items) {
  // Index 6 has to match kList's position in Kind, since GetKind casts the variant index.
  return RawValue(Data(std::in_place_index<6>, std::make_shared<const RawList>(std::move(items))));
}

RawValue RawValue::Map(RawMap members) {
  return RawValue(Data(std::in_place_index<7>, std::make_shared<const RawMap>(std::move(members))));
}

// Lists and maps are compared by contents, because comparing the variants would compare pointer
// addresses. Kinds must match, so Int 1 differs from Float 1.0; member order counts too.
bool operator==(const RawValue& a, const RawValue& b) {
  if (a.GetKind() != b.GetKind()) return false;
  switch (a.GetKind()) {
    case RawValue::Kind::kList:
      return a.AsList() == b.AsList();
    case RawValue::Kind::kMap:
      return a.AsMap() == b.AsMap();
    default:
      return a.data_ == b.data_;
  }
}

std::string_view RawKindName(RawValue::Kind kind) {
  switch (kind) {
    case RawValue::Kind::kNull:
      return "<nil>";
    case RawValue::Kind::kBool:
      return "bool";
    case RawValue::Kind::kInt:
      return "int64";
    case RawValue::Kind::kFloat:
      return "float64";
    case RawValue::Kind::kString:
      return "string";
    case RawValue::Kind::kNumber:
      return "number";
    case RawValue::Kind::kList:
      return "list";
    case RawValue::Kind::kMap:
      return "map";
  }
  return "<nil>";
}

}  // namespace orv::gql
