/*
 * Decodes a JSON object into declared fields as a state machine driven by events. The parser, or
 * Replay for an already decoded Value, calls FieldSink with begin, end, key and scalar events; Key
 * picks the field, and mode_ decides what the next event means. Objects and arrays to keep go
 * through builder_, string lists are appended directly, and unwanted containers are only counted
 * until they close. A type mismatch is recorded and decoding goes on to the end of the value.
 * FieldReader keeps the parser and its sink in its own storage.
 */
#include "support/json_field_reader.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json_scanner.h"
#include "support/json_value_builder.h"
#include "support/messages.h"

namespace orv::support {
namespace {

namespace msg = messages;

using json_scan::DedupMembers;
using json_scan::Parser;
using json_scan::ValueBuilder;

// Go's rule for matching a member name to an ASCII field name without regard
// to case: ASCII letters fold, and so do the two non-ASCII code points whose
// simple case folding reaches an ASCII letter, U+017F (s) and U+212A (k).
bool EqualFoldToAscii(std::string_view key, std::string_view name) {
  // The two positions move apart because a folded code point takes 2 or 3 bytes of the key but one
  // character of the name: for the Kelvin sign followed by "ey" against "key", the first step
  // leaves i at 3 and j at 1.
  std::size_t i = 0;
  std::size_t j = 0;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  while (i < key.size() && j < name.size()) {
    const char k = key[i];
    const char n = lower(name[j]);
    if (static_cast<unsigned char>(k) < 0x80) {
      if (lower(k) != n) return false;
      ++i;
    } else if (key.substr(i, 2) == "\xC5\xBF" && n == 's') {
      i += 2;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA" && n == 'k') {
      i += 3;
    } else {
      return false;
    }
    ++j;
  }
  // Both must be used up, so "id" matches neither "ids" nor "i".
  return i == key.size() && j == name.size();
}

std::string TypeMismatch(std::string_view json_type, std::string_view field,
                         std::string_view type) {
  std::string text;
  text.reserve(64);
  text += msg::kCannotUnmarshal;
  text += json_type;
  text += msg::kInto;
  if (field.empty()) {
    text += msg::kTopLevelTarget;
  } else {
    text += msg::kFieldTarget;
    text += field;
  }
  text += msg::kOfType;
  text += type;
  return text;
}

// Decodes an object into the declared fields, one scanner event at a time.
class FieldSink {
 public:
  explicit FieldSink(std::span<const FieldSpec> fields) : fields_(fields), values_(fields.size()) {}

  void Null() {
    switch (mode_) {
      case Mode::kTop:
        is_null_ = true;
        mode_ = Mode::kDone;
        return;
      case Mode::kValue:
        if (field_ != kNoField) NullField();
        mode_ = Mode::kMembers;
        return;
      case Mode::kBuild:
        if (builder_.Scalar(Value())) mode_ = Mode::kMembers;
        return;
      case Mode::kListValue:
        // list_key_ is moved out here; the next Key event assigns it afresh.
        if (lists_ != nullptr) lists_->Append(std::move(list_key_), Value(Array{}));
        mode_ = Mode::kListMembers;
        return;
      case Mode::kListItems:
        if (list_ != nullptr) list_->emplace_back(std::string());
        return;
      default:
        return;
    }
  }
  void Bool(bool b) {
    OtherScalar(msg::kTypeBool, [b] { return Value(b); });
  }
  void Number(std::string_view text) {
    OtherScalar(msg::kTypeNumber, [text] { return Value::Number(std::string(text)); });
  }
  // Takes a view or, to spare a copy, a string that may be moved from.
  template <class Text>
  void String(Text&& text) {
    // Strings get their own cases where they are acceptable, as a field's value and as a list
    // item; elsewhere they behave like the other scalars.
    switch (mode_) {
      case Mode::kValue:
        if (field_ != kNoField) {
          const FieldSpec& wanted = fields_[field_];
          if (wanted.type == FieldType::kString || wanted.type == FieldType::kAny) {
            if (!wanted.discard) values_[field_] = Value(std::forward<Text>(text));
          } else {
            Mismatch(msg::kTypeString, wanted.name, FieldTypeName(wanted.type));
          }
        }
        mode_ = Mode::kMembers;
        return;
      case Mode::kListItems:
        if (list_ != nullptr) list_->emplace_back(std::forward<Text>(text));
        return;
      default:
        // Capturing by reference works since OtherScalar runs the lambda before it returns, and at
        // most once, so the text is moved from no more than once.
        OtherScalar(msg::kTypeString, [&text] { return Value(std::forward<Text>(text)); });
        return;
    }
  }
  void Key(std::string_view name) {
    switch (mode_) {
      case Mode::kMembers:
        field_ = Match(name);
        mode_ = Mode::kValue;
        return;
      case Mode::kBuild:
        builder_.Key(name);
        return;
      case Mode::kListMembers:
        if (lists_ != nullptr) list_key_.assign(name.data(), name.size());
        mode_ = Mode::kListValue;
        return;
      default:
        return;
    }
  }
  void BeginObject() {
    switch (mode_) {
      case Mode::kTop:
        mode_ = Mode::kMembers;
        return;
      case Mode::kValue:
        BeginObjectField();
        return;
      case Mode::kBuild:
        builder_.BeginObject();
        return;
      case Mode::kListValue:
        // The list modes are entered only for a matched field, so field_ is a valid index here.
        Mismatch(msg::kTypeObject, fields_[field_].name, msg::kTypeArray);
        Skip(Mode::kListMembers);
        return;
      case Mode::kListItems:
        Mismatch(msg::kTypeObject, fields_[field_].name, msg::kTypeString);
        Skip(Mode::kListItems);
        return;
      case Mode::kSkip:
        // Scalars and names in a skipped value fall through to the default cases; only nesting
        // depth is tracked.
        ++skip_depth_;
        return;
      default:
        return;
    }
  }
  void EndObject() {
    switch (mode_) {
      case Mode::kMembers:
        mode_ = Mode::kDone;
        return;
      case Mode::kBuild:
        // True only for the bracket that closes the value being built; an inner object keeps the
        // mode at kBuild.
        if (builder_.EndObject()) mode_ = Mode::kMembers;
        return;
      case Mode::kListMembers:
        // Runs once per object, after its last member: ObjectTarget reuses an earlier occurrence's
        // object, so a repeated name may come from either occurrence.
        if (lists_ != nullptr) DedupMembers(lists_->Members());
        lists_ = nullptr;
        mode_ = Mode::kMembers;
        return;
      case Mode::kSkip:
        EndSkipped();
        return;
      default:
        return;
    }
  }
  void BeginArray() {
    switch (mode_) {
      case Mode::kTop:
        Mismatch(msg::kTypeArray, {}, msg::kTypeObject);
        // The error is already recorded; skipping instead of stopping lets a later syntax error
        // still be found.
        Skip(Mode::kDone);
        return;
      case Mode::kValue:
        BeginArrayField();
        return;
      case Mode::kBuild:
        builder_.BeginArray();
        return;
      case Mode::kListValue:
        list_ = nullptr;
        if (lists_ != nullptr) {
          lists_->Append(std::move(list_key_), Value(Array{}));
          // Taken after Append, which may move the members; it stays valid because no member is
          // added until this array ends.
          list_ = &lists_->Members().back().value.AsArray();
        }
        mode_ = Mode::kListItems;
        return;
      case Mode::kListItems:
        Mismatch(msg::kTypeArray, fields_[field_].name, msg::kTypeString);
        Skip(Mode::kListItems);
        return;
      case Mode::kSkip:
        ++skip_depth_;
        return;
      default:
        return;
    }
  }
  void EndArray() {
    switch (mode_) {
      case Mode::kBuild:
        if (builder_.EndArray()) mode_ = Mode::kMembers;
        return;
      case Mode::kListItems:
        mode_ = Mode::kListMembers;
        return;
      case Mode::kSkip:
        EndSkipped();
        return;
      default:
        return;
    }
  }

  const std::string* TypeError() const { return type_error_ ? &*type_error_ : nullptr; }
  // Whether the text of the string or number that starts now is used; the
  // parser does not collect the text of one that is dropped, so a dropped
  // member of any length costs no memory.
  bool Keeps() const {
    // Asked before the event itself, so mode_ still describes the place where the text will go.
    // Names in kMembers take the default, since Match needs them.
    switch (mode_) {
      case Mode::kSkip:
        return false;
      case Mode::kValue:
        return field_ != kNoField && !fields_[field_].discard;
      case Mode::kListMembers:
      case Mode::kListValue:
        return lists_ != nullptr;
      case Mode::kListItems:
        return list_ != nullptr;
      default:
        return true;
    }
  }
  bool IsNull() const { return is_null_; }
  std::optional<Value>& Field(std::size_t index) { return values_.at(index); }
  std::vector<std::optional<Value>> TakeFields() { return std::move(values_); }

 private:
  enum class Mode : std::uint8_t {
    kTop,          // before the value
    kMembers,      // a member name or the end of the object
    kValue,        // the value of the member just named
    kBuild,        // inside a value being built
    kSkip,         // inside a value being dropped
    kListMembers,  // in a string-lists object: a name or the end
    kListValue,    // its member's value
    kListItems,    // inside its member's array
    kDone,
  };
  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

  static std::string_view FieldTypeName(FieldType type) {
    // String-lists fields are reported as objects, the JSON type they take; kAny never gets here,
    // as it accepts whatever comes.
    return type == FieldType::kString ? msg::kTypeString : msg::kTypeObject;
  }

  std::size_t Match(std::string_view name) const {
    // The exact pass covers every field before folding is tried. With fields "ID" and "id"
    // declared in this order, the name "id" gives index 1, whereas a single folding pass would
    // give 0.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].name == name) return i;
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (EqualFoldToAscii(name, fields_[i].name)) return i;
    }
    return kNoField;
  }

  void Mismatch(std::string_view json_type, std::string_view field, std::string_view type) {
    if (!type_error_) type_error_ = TypeMismatch(json_type, field, type);
  }

  void Skip(Mode after) {
    // The opening bracket has already been consumed, hence 1. Skipping [[1],2] takes the depth
    // through 1, 2, 1 and 0, and the last step restores after_skip_.
    skip_depth_ = 1;
    after_skip_ = after;
    mode_ = Mode::kSkip;
  }
  void EndSkipped() {
    if (--skip_depth_ == 0) mode_ = after_skip_;
  }

  // Null acts by field type: kAny stores a null value, kString keeps what it had, and the two
  // object types are cleared, so {"a":{"x":1},"a":null} leaves an object field a unset.
  void NullField() {
    const FieldSpec& wanted = fields_[field_];
    if (wanted.type == FieldType::kAny) {
      if (!wanted.discard) values_[field_] = Value();
    } else if (wanted.type != FieldType::kString) {
      values_[field_].reset();
    }
  }

  template <class MakeValue>
  void OtherScalar(std::string_view json_type, MakeValue make) {
    // A top-level scalar is an error that ends the value at once, so the mode goes to kDone
    // without a skip; inside containers a mismatched scalar just moves on to the next name or
    // item.
    switch (mode_) {
      case Mode::kTop:
        Mismatch(json_type, {}, msg::kTypeObject);
        mode_ = Mode::kDone;
        return;
      case Mode::kValue:
        if (field_ != kNoField) {
          const FieldSpec& wanted = fields_[field_];
          if (wanted.type == FieldType::kAny) {
            if (!wanted.discard) values_[field_] = make();
          } else {
            Mismatch(json_type, wanted.name, FieldTypeName(wanted.type));
          }
        }
        mode_ = Mode::kMembers;
        return;
      case Mode::kBuild:
        if (builder_.Scalar(make())) mode_ = Mode::kMembers;
        return;
      case Mode::kListValue:
        Mismatch(json_type, fields_[field_].name, msg::kTypeArray);
        mode_ = Mode::kListMembers;
        return;
      case Mode::kListItems:
        Mismatch(json_type, fields_[field_].name, msg::kTypeString);
        return;
      default:
        return;
    }
  }

  // Where an object or a string-lists field builds: the object it already
  // holds (a repeated member merges) or a new one.
  Value* ObjectTarget() {
    std::optional<Value>& slot = values_[field_];
    // An object already in the slot is kept for merging, so {"a":{"x":1},"a":{"y":2}} ends with
    // both x and y in an object field a.
    if (!slot || !slot->IsObject()) slot = Value(Object{});
    return &*slot;
  }

  void BeginObjectField() {
    if (field_ == kNoField) {
      Skip(Mode::kMembers);
      return;
    }
    const FieldSpec& wanted = fields_[field_];
    switch (wanted.type) {
      case FieldType::kString:
        Mismatch(msg::kTypeObject, wanted.name, msg::kTypeString);
        Skip(Mode::kMembers);
        return;
      case FieldType::kObject:
      case FieldType::kAny:
        if (wanted.discard) {
          Skip(Mode::kMembers);
          return;
        }
        if (wanted.type == FieldType::kObject) {
          builder_.Start(ObjectTarget(), true);
        } else {
          // The slot is reset first, so a repeated kAny member replaces the earlier value instead
          // of merging.
          values_[field_] = Value();
          builder_.Start(&*values_[field_], false);
        }
        builder_.BeginObject();
        mode_ = Mode::kBuild;
        return;
      case FieldType::kStringLists:
        // With discard set, lists_ stays null but the list modes still run, because the items must
        // be checked to be strings or null.
        lists_ = wanted.discard ? nullptr : &ObjectTarget()->AsObject();
        mode_ = Mode::kListMembers;
        return;
    }
  }

  void BeginArrayField() {
    if (field_ == kNoField) {
      Skip(Mode::kMembers);
      return;
    }
    const FieldSpec& wanted = fields_[field_];
    if (wanted.type != FieldType::kAny) {
      Mismatch(msg::kTypeArray, wanted.name, FieldTypeName(wanted.type));
      Skip(Mode::kMembers);
      return;
    }
    if (wanted.discard) {
      Skip(Mode::kMembers);
      return;
    }
    values_[field_] = Value();
    builder_.Start(&*values_[field_], false);
    builder_.BeginArray();
    mode_ = Mode::kBuild;
  }

  std::span<const FieldSpec> fields_;
  // One slot per entry of fields_, never resized. Moving the vector hands over its heap buffer, so
  // lists_ and list_ still point at the right objects after a reader is moved between chunks.
  std::vector<std::optional<Value>> values_;
  Mode mode_ = Mode::kTop;
  Mode after_skip_ = Mode::kDone;
  bool is_null_ = false;
  std::size_t field_ = kNoField;
  std::size_t skip_depth_ = 0;
  ValueBuilder builder_;
  // Null while a discarded string-lists field is read; list_ then is null too.
  Object* lists_ = nullptr;
  Array* list_ = nullptr;
  std::string list_key_;
  std::optional<std::string> type_error_;
};

// Sends the events of an already decoded value to a sink, without recursion.
template <class Sink>
void Replay(const Value& value, Sink& sink) {
  // One entry per open container, with the index of its next child, so deep nesting grows this
  // vector and not the call stack.
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto emit = [&](const Value& v) {
    switch (v.Type()) {
      case JsonType::kNull:
      case JsonType::kOpaque:  // no JSON form of its own; it decodes as null would
        sink.Null();
        return;
      case JsonType::kBool:
        sink.Bool(v.AsBool());
        return;
      case JsonType::kNumber:
        sink.Number(v.AsNumber());
        return;
      case JsonType::kString:
        sink.String(v.AsString());
        return;
      case JsonType::kArray:
        sink.BeginArray();
        stack.push_back({&v, 0});
        return;
      case JsonType::kObject:
        sink.BeginObject();
        stack.push_back({&v, 0});
        return;
    }
  };
  emit(value);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (const Array* items = frame.container->IfArray()) {
      if (frame.next == items->size()) {
        stack.pop_back();
        sink.EndArray();
        continue;
      }
      emit((*items)[frame.next++]);  // may grow the stack; `frame` is not used after
    } else {
      const Object& members = frame.container->AsObject();
      if (frame.next == members.Size()) {
        stack.pop_back();
        sink.EndObject();
        continue;
      }
      const Member& member = members.Members()[frame.next++];
      sink.Key(member.name);
      emit(member.value);
    }
  }
}

}  // namespace

struct FieldReader::Impl {
  explicit Impl(std::span<const FieldSpec> fields) : parser(fields) {}
  Parser<FieldSink> parser;
};
FieldReader::Impl& FieldReader::impl() noexcept {
  return *std::launder(reinterpret_cast<Impl*>(impl_));
}
const FieldReader::Impl& FieldReader::impl() const noexcept {
  return *std::launder(reinterpret_cast<const Impl*>(impl_));
}

FieldReader::FieldReader(std::span<const FieldSpec> fields) {
  // The storage size is fixed in the header, where Impl is incomplete; growth of Impl beyond 512
  // bytes stops the build here.
  static_assert(sizeof(FieldReader::Impl) <= FieldReader::kImplBytes &&
                alignof(FieldReader::Impl) <= 16);
  // The noexcept move operations below rely on this; a throwing move would end in std::terminate.
  static_assert(std::is_nothrow_move_constructible_v<FieldReader::Impl> &&
                std::is_nothrow_move_assignable_v<FieldReader::Impl>);
  new (impl_) Impl(fields);
}
FieldReader::~FieldReader() {
  // Impl was made by placement new, so its destructor must be called explicitly.
  impl().~Impl();
}
FieldReader::FieldReader(FieldReader&& other) noexcept {
  // The moved-from Impl stays constructed, since other's destructor will still destroy it.
  new (impl_) Impl(std::move(other.impl()));
}
FieldReader& FieldReader::operator=(FieldReader&& other) noexcept {
  impl() = std::move(other.impl());
  return *this;
}
ReadState FieldReader::Feed(std::string_view chunk) {
  return impl().parser.Feed(chunk);
}
ReadState FieldReader::Finish() {
  return impl().parser.Finish();
}
ReadState FieldReader::State() const noexcept {
  return impl().parser.State();
}
const JsonError& FieldReader::Error() const noexcept {
  return impl().parser.Error();
}
bool FieldReader::IsNull() const noexcept {
  return impl().parser.sink.IsNull();
}
std::optional<Value>& FieldReader::Field(std::size_t index) {
  return impl().parser.sink.Field(index);
}

JsonResult<std::vector<std::optional<Value>>> DecodeFields(const Value& value,
                                                           std::span<const FieldSpec> fields) {
  FieldSink sink(fields);
  Replay(value, sink);
  JsonResult<std::vector<std::optional<Value>>> result;
  if (const std::string* mismatch = sink.TypeError()) {
    // A decoded Value has no input positions, so the offset is 0; on error the field values are
    // not returned.
    result.error = JsonError{JsonErrorKind::kType, *mismatch, 0};
  } else {
    result.value = sink.TakeFields();
  }
  return result;
}

// Parses the whole text into a Value first and then moves the names and strings out of it, so
// parse errors come back before any type is checked.
JsonResult<std::vector<StringList>> DecodeStringLists(std::string_view text) {
  JsonResult<std::vector<StringList>> result;
  JsonResult<Value> parsed = ParseJson(text);
  if (parsed.error) {
    result.error = std::move(parsed.error);
    return result;
  }
  auto mismatch = [&result](JsonType found, std::string_view field, std::string_view type) {
    if (!result.error) {
      result.error =
          JsonError{JsonErrorKind::kType, TypeMismatch(JsonTypeName(found), field, type), 0};
    }
  };
  if (parsed.value.IsNull()) return result;
  Object* members = parsed.value.IfObject();
  if (members == nullptr) {
    mismatch(parsed.value.Type(), {}, msg::kTypeObject);
    return result;
  }
  for (Member& member : *members) {
    // The move may empty member.name, so messages below must use entry.key.
    StringList entry{std::move(member.name), {}};
    if (Array* items = member.value.IfArray()) {
      entry.items.reserve(items->size());
      for (Value& item : *items) {
        if (item.IsString()) {
          entry.items.push_back(std::move(item.AsString()));
        } else if (item.IsNull()) {
          entry.items.emplace_back();
        } else {
          mismatch(item.Type(), entry.key, msg::kTypeString);
        }
      }
    } else if (!member.value.IsNull()) {
      mismatch(member.value.Type(), entry.key, msg::kTypeArray);
    }
    // A null member gets here with no items and still yields an entry.
    result.value.push_back(std::move(entry));
  }
  // Lists gathered around a mismatch are dropped, so an error never comes with partial results.
  if (result.error) result.value.clear();
  return result;
}

}  // namespace orv::support
