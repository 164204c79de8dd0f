#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "gql/execution/collect.h"
#include "support/arena.h"

namespace orv::runtime {

struct Context;

// A value that writes itself as JSON: the shared null, a JSON text (a string
// already escaped, true, false), a field set or an array. Values live in the
// operation's arena and are written once, when the whole result is known.
class Marshaled {
 public:
  enum class Kind : uint8_t { kNull, kJson, kFieldSet, kArray };

  Kind GetKind() const { return kind_; }

 protected:
  constexpr explicit Marshaled(Kind kind) : kind_(kind) {}

 private:
  Kind kind_;
};

// The one null value; a test for null is a test of identity with it.
const Marshaled* Null();
inline bool IsNull(const Marshaled* value) {
  return value == Null();
}

// A ready JSON text.
class JsonText final : public Marshaled {
 public:
  constexpr explicit JsonText(std::string_view text) : Marshaled(Kind::kJson), text_(text) {}
  std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

const Marshaled* True();
const Marshaled* False();
inline const Marshaled* MarshalBool(bool value) {
  return value ? True() : False();
}
// text as a JSON string, escaped into the arena.
const Marshaled* MarshalString(support::Arena& arena, std::string_view text);

// Appends text as a JSON string of the data text, in the form a response body
// carries it. The data text escapes '"' and '\' with a backslash, tab, line
// feed and carriage return as \t \n \r, other characters below U+0020 as
// \u00XX with upper-case digits, and copies everything else, bytes that are
// not UTF-8 included. The response body escapes '<', '>', '&', U+2028 and
// U+2029 of the whole body once more (\u003c \u003e \u0026 \u2028 \u2029),
// and the data text goes nowhere but into a body, so this writes both
// escapings in one pass: the bytes are those the body would hold after the
// second pass, which leaves them unchanged.
void AppendDataString(std::string& out, std::string_view text);
// The length AppendDataString would add.
size_t DataStringSize(std::string_view text);

// The result of a selection set: one value per collected field, in order,
// and the delayed entries whose steps fill their slots when dispatched.
class FieldSet final : public Marshaled {
 public:
  static FieldSet* New(support::Arena& arena, std::span<const gql::CollectedField> fields);

  std::span<const gql::CollectedField> Fields() const { return fields_; }
  std::span<const Marshaled* const> Values() const { return {values_, fields_.size()}; }
  void Set(size_t index, const Marshaled* value) { values_[index] = value; }

  // Adds a step that produces the value of field `index` when Dispatch runs.
  // step: const Marshaled*(const Context&), copied into the arena.
  template <class Step>
  void AddDelayed(support::Arena& arena, size_t index, Step step) {
    auto* state = arena.New<Step>(std::move(step));
    auto* entry = arena.New<Delayed>();
    entry->index = static_cast<uint32_t>(index);
    entry->state = state;
    entry->run = [](const void* s, const Context& ctx) -> const Marshaled* {
      return (*static_cast<const Step*>(s))(ctx);
    };
    if (delayed_last_ == nullptr) {
      delayed_ = entry;
    } else {
      delayed_last_->next = entry;
    }
    delayed_last_ = entry;
    ++delayed_count_;
  }

  // Runs the delayed entries: one on the calling thread; with two or more,
  // every entry but the first on a concurrent task, the first on the calling
  // thread, and waits for all.
  void Dispatch(const Context& ctx);

 private:
  struct Delayed {
    uint32_t index = 0;
    const void* state = nullptr;
    const Marshaled* (*run)(const void*, const Context&) = nullptr;
    Delayed* next = nullptr;
  };

  FieldSet(std::span<const gql::CollectedField> fields, const Marshaled** values)
      : Marshaled(Kind::kFieldSet), fields_(fields), values_(values) {}

  std::span<const gql::CollectedField> fields_;
  const Marshaled** values_;
  Delayed* delayed_ = nullptr;
  Delayed* delayed_last_ = nullptr;
  size_t delayed_count_ = 0;
};

class Array final : public Marshaled {
 public:
  static const Array* New(support::Arena& arena, std::span<const Marshaled*> values);
  // The shared empty array.
  static const Array* Empty();

  std::span<const Marshaled* const> Values() const { return values_; }

 private:
  friend const Array* MakeEmptyArray();
  explicit Array(std::span<const Marshaled* const> values)
      : Marshaled(Kind::kArray), values_(values) {}

  std::span<const Marshaled* const> values_;
};

// Appends the value's JSON text, without white space.
void AppendJson(std::string& out, const Marshaled* value);
// The value's JSON text, written into the arena (for copying out once).
std::string_view WriteJsonText(support::Arena& arena, const Marshaled* value);

}  // namespace orv::runtime
