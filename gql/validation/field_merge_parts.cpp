/*
 * Compares two argument lists regardless of order: once the sizes agree, each argument of the
 * first is looked up in the second. Up to eight arguments are scanned directly, at most 64
 * comparisons with no set to build; longer lists use a hash set, so the work grows about linearly
 * with length.
 */
#include "gql/validation/field_merge_parts.h"

#include <functional>
#include <string_view>
#include <unordered_set>

namespace orv::gql::validation {
namespace {

// Text is compared as written, so 1.0 and 1.00 differ although the numbers are equal.
bool SameValue(const Value& a, const Value& b) {
  return a.kind == b.kind && a.text == b.text;
}

}  // namespace

bool SameArguments(NodeList<Argument> a, NodeList<Argument> b) {
  if (a.size() != b.size()) {
    return false;
  }
  if (a.empty()) {
    return true;
  }
  constexpr size_t kLinearUpTo = 8;
  if (a.size() <= kLinearUpTo) {
    for (const Argument* argument : a) {
      bool found = false;
      for (const Argument* other : b) {
        if (other->name == argument->name && SameValue(*argument->value, *other->value)) {
          found = true;
          break;
        }
      }
      if (!found) {
        return false;
      }
    }
    return true;
  }
  // Long lists: every argument of a must match some argument of b in name,
  // kind and literal text, which a set of those triples answers.
  struct Key {
    // The views borrow from the argument nodes, which outlive this local set.
    std::string_view name;
    ValueKind kind;
    std::string_view text;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      std::hash<std::string_view> hash;
      return hash(key.name) * 31 + hash(key.text) * 7 + static_cast<size_t>(key.kind);
    }
  };
  std::unordered_set<Key, KeyHash> keys;
  for (const Argument* other : b) {
    keys.insert({other->name, other->value->kind, other->value->text});
  }
  for (const Argument* argument : a) {
    if (!keys.contains({argument->name, argument->value->kind, argument->value->text})) {
      return false;
    }
  }
  return true;
}

}  // namespace orv::gql::validation
