#pragma once

// Building a Value from the scanner's events (support/json_scanner.h), for
// the sources of the JSON readers only.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/json_value.h"

namespace orv::support::json_scan {

// Gives an object's members unique names: the first place of a name is kept,
// with the last value given for it (the meaning a repeated name has for Go's
// maps).
inline void DedupMembers(std::vector<Member>& members) {
  const std::size_t n = members.size();
  if (n < 2) return;
  std::size_t kept = 0;
  if (n <= 16) {
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t j = 0;
      while (j < kept && members[j].name != members[i].name) ++j;
      if (j < kept) {
        members[j].value = std::move(members[i].value);
      } else {
        if (kept != i) members[kept] = std::move(members[i]);
        ++kept;
      }
    }
  } else {
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto it = first.find(members[i].name);
      if (it != first.end()) {
        members[it->second].value = std::move(members[i].value);
      } else {
        if (kept != i) members[kept] = std::move(members[i]);
        first.emplace(members[kept].name, kept);
        ++kept;
      }
    }
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
}

class ValueBuilder {
 public:
  // The next value lands in *root. With `merge`, an object given while *root
  // already holds one adds its members to it.
  void Start(Value* root, bool merge) {
    root_ = root;
    merge_ = merge;
    stack_.clear();
  }

  // Each event answers true when it completes the started value.
  bool Scalar(Value value) {
    Place(std::move(value));
    return stack_.empty();
  }
  void Key(std::string_view name) { key_.assign(name.data(), name.size()); }
  void BeginObject() { stack_.push_back(Place(Value(Object{}))); }
  void BeginArray() { stack_.push_back(Place(Value(Array{}))); }
  bool EndObject() {
    DedupMembers(stack_.back()->AsObject().Members());
    stack_.pop_back();
    return stack_.empty();
  }
  bool EndArray() {
    stack_.pop_back();
    return stack_.empty();
  }

 private:
  // Stores `value` where the next value goes and answers where it now is.
  // Only the innermost open container grows, so the addresses of the open
  // containers on the stack stay valid.
  Value* Place(Value&& value) {
    if (stack_.empty()) {
      if (!(merge_ && value.IsObject() && root_->IsObject())) *root_ = std::move(value);
      return root_;
    }
    Value* container = stack_.back();
    if (Array* items = container->IfArray()) {
      items->push_back(std::move(value));
      return &items->back();
    }
    auto& members = container->AsObject().Members();
    members.push_back(Member{std::move(key_), std::move(value)});
    return &members.back().value;
  }

  std::vector<Value*> stack_;
  std::string key_;
  Value* root_ = nullptr;
  bool merge_ = false;
};

}  // namespace orv::support::json_scan
