/*
 * Holds the parts of the JSON value tree that must cope with deep nesting: copying, comparing and
 * destroying, plus member lookup and editing for objects. Copying and comparing keep a work list
 * of pointers on the heap instead of calling themselves for each level. Destruction recurses for
 * shallow trees and changes to a work list once a per-thread depth count reaches its limit. Copy
 * assignment builds on the copy constructor and move assignment, so both take part in replacing a
 * value.
 */
#include "support/json_value.h"

#include <algorithm>

#include "support/messages.h"

namespace orv::support {
namespace {

// Destroying a nested value recurses through the vectors' destructors; past
// this depth the rest of the tree is taken apart with an explicit work list,
// so no input can exhaust the stack of the thread that drops it.
constexpr int kRecursiveDestroyDepth = 128;

// Counts the value destructors now nested on this thread. Each thread has its own stack, so each
// needs its own count.
thread_local int destroy_depth = 0;

bool IsFilledContainer(const Value& value) noexcept {
  if (const Array* items = value.IfArray()) return !items->empty();
  if (const Object* members = value.IfObject()) return !members->Empty();
  return false;
}

}  // namespace

// A linear scan in member order, so when Append has made duplicates the first one is found.
const Value* Object::Find(std::string_view name) const noexcept {
  for (const Member& member : members_) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

Value* Object::Find(std::string_view name) noexcept {
  for (Member& member : members_) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

// The returned reference points into the member vector, so a later append or erase may invalidate
// it.
Value& Object::Set(std::string name, Value value) {
  if (Value* existing = Find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  members_.push_back(Member{std::move(name), std::move(value)});
  return members_.back().value;
}

void Object::Append(std::string name, Value value) {
  members_.push_back(Member{std::move(name), std::move(value)});
}

// Removes the first match only and shifts later members down, which keeps their order.
bool Object::Erase(std::string_view name) {
  auto it = std::find_if(members_.begin(), members_.end(),
                         [name](const Member& member) { return member.name == name; });
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

Value Value::Number(std::string text) noexcept {
  Value value;
  value.data_.emplace<kNumberIndex>(NumberText{std::move(text)});
  return value;
}

const std::string* Value::IfNumber() const noexcept {
  const NumberText* number = std::get_if<kNumberIndex>(&data_);
  return number != nullptr ? &number->text : nullptr;
}

// Only a null, a scalar, an opaque or an empty container may be copied through the variant
// directly, since a filled one would call this constructor again for each child. For [[1],2], the
// first job makes an outer array of two nulls and queues both slots; 2 is then filled in, and [1]
// is sized and queues its own child.
Value::Value(const Value& other) {
  if (!IsFilledContainer(other)) {
    data_ = other.data_;
    return;
  }
  // Copies level by level; each container is sized before its children are
  // queued, so the queued destinations stay where they are.
  struct Job {
    Value* to;
    const Value* from;
  };
  std::vector<Job> jobs{{this, &other}};
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    if (const Array* items = job.from->IfArray()) {
      Array& copy = job.to->data_.emplace<kArrayIndex>(items->size());
      for (std::size_t i = 0; i < items->size(); ++i) jobs.push_back({&copy[i], &(*items)[i]});
    } else if (const Object* members = job.from->IfObject()) {
      Object& copy = job.to->data_.emplace<kObjectIndex>();
      copy.Members().resize(members->Size());
      for (std::size_t i = 0; i < members->Size(); ++i) {
        copy.Members()[i].name = members->Members()[i].name;
        jobs.push_back({&copy.Members()[i].value, &members->Members()[i].value});
      }
    } else {
      job.to->data_ = job.from->data_;
    }
  }
}

// The copy is complete before the old content goes, so a copy that throws leaves this value
// unchanged, and `other` may be nested inside it.
Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value: take it out before dropping ours.
    Value taken(std::move(other));
    data_ = std::move(taken.data_);
  }
  return *this;
}

Value::~Value() {
  if (data_.index() < kArrayIndex) return;
  if (destroy_depth < kRecursiveDestroyDepth) {
    ++destroy_depth;
    // Emptying the variant here runs the children's destructors while the count is still raised.
    // Left to the implicit member destruction, they would run after the decrement and the depth
    // would never build up. With 128 destructors open, the next container inside takes the
    // iterative branch.
    data_.emplace<kNullIndex>();
    --destroy_depth;
  } else {
    DestroyIteratively();
  }
}

// Moves filled containers out of their parents before the parents die, so what each parent still
// holds has no further levels to descend into.
void Value::DestroyIteratively() noexcept {
  Array work;
  auto take_children = [&work](Value& value) {
    if (Array* items = value.IfArray()) {
      for (Value& item : *items) {
        if (IsFilledContainer(item)) work.push_back(std::move(item));
      }
    } else if (Object* members = value.IfObject()) {
      for (Member& member : *members) {
        if (IsFilledContainer(member.value)) work.push_back(std::move(member.value));
      }
    }
  };
  take_children(*this);
  while (!work.empty()) {
    // Taken out before the pop because take_children appends to `work`, which may reallocate and
    // would leave a reference dangling.
    Value value = std::move(work.back());
    work.pop_back();
    take_children(value);
  }
}

bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    // Equal indexes make the As accessors below safe to call, and are all that two nulls need.
    if (x->data_.index() != y->data_.index()) return false;
    if (const Array* xs = x->IfArray()) {
      const Array& ys = y->AsArray();
      if (xs->size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs->size(); ++i) pending.emplace_back(&(*xs)[i], &ys[i]);
    } else if (const Object* xs = x->IfObject()) {
      const Object& ys = y->AsObject();
      if (xs->Size() != ys.Size()) return false;
      for (std::size_t i = 0; i < xs->Size(); ++i) {
        if (xs->Members()[i].name != ys.Members()[i].name) return false;
        pending.emplace_back(&xs->Members()[i].value, &ys.Members()[i].value);
      }
    } else if (const std::string* text = x->IfNumber()) {
      if (*text != y->AsNumber()) return false;
    } else if (const std::string* text = x->IfString()) {
      if (*text != y->AsString()) return false;
    } else if (x->IsBool() && x->AsBool() != y->AsBool()) {
      return false;
    } else if (x->IsOpaque() && x->IfOpaque() != y->IfOpaque()) {
      return false;
    }
  }
  return true;
}

std::string_view JsonTypeName(JsonType type) noexcept {
  switch (type) {
    case JsonType::kNull:
      return "null";
    case JsonType::kBool:
      return messages::kTypeBool;
    case JsonType::kNumber:
      return messages::kTypeNumber;
    case JsonType::kString:
      return messages::kTypeString;
    case JsonType::kArray:
      return messages::kTypeArray;
    case JsonType::kObject:
      return messages::kTypeObject;
    case JsonType::kOpaque:
      return "opaque";
  }
  return "null";
}

}  // namespace orv::support
