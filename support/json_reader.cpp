#include "support/json_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "support/messages.h"
#include "support/text.h"

namespace orv::support {
namespace {

namespace msg = messages;

// Go's scanner refuses a 10001st open array or object.
constexpr std::size_t kMaxDepth = 10000;

constexpr char kReplacement[] = "\xEF\xBF\xBD";

constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

// The UTF-8 sequence at p: its length when valid, 0 when invalid, -1 when the
// bytes up to `end` are a valid beginning that the next chunk may complete.
// The acceptance is DecodeRune's (no overlong forms, surrogates, or values
// above U+10FFFF).
inline int Utf8Status(const unsigned char* p, const unsigned char* end) {
  const unsigned c0 = p[0];
  const std::ptrdiff_t left = end - p;
  int need;
  unsigned lo = 0x80;
  unsigned hi = 0xBF;
  if (c0 < 0xC2) return 0;
  if (c0 < 0xE0) {
    need = 2;
  } else if (c0 < 0xF0) {
    need = 3;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 < 0xF5) {
    need = 4;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < 2) return -1;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i < need; ++i) {
    if (left <= i) return -1;
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return need;
}

inline bool IsStringSpecial(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

// Bytes of one 8-byte word that end a plain run of string content: '"', '\',
// controls and non-ASCII. Only the lowest flagged byte is exact, which is all
// the caller uses.
inline std::uint64_t SpecialBytes(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  const std::uint64_t control = (w - kOnes * 0x20) & ~w;
  return ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | control | (w & kHigh);
}

// Skips string content that needs no decoding: ASCII other than '"', '\' and
// controls, and complete valid UTF-8 sequences.
inline const char* SkipPlain(const char* p, const char* end) {
  for (;;) {
    if constexpr (std::endian::native == std::endian::little) {
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t special = SpecialBytes(w) & 0x8080808080808080ULL;
        if (special != 0) {
          p += std::countr_zero(special) >> 3;
          break;
        }
        p += 8;
      }
    }
    while (p < end && !IsStringSpecial(static_cast<unsigned char>(*p))) ++p;
    if (p == end) return p;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (*u < 0x80) return p;
    const int length = Utf8Status(u, reinterpret_cast<const unsigned char*>(end));
    if (length <= 0) return p;
    p += length;
  }
}

// Go's rule for matching a member name to an ASCII field name without regard
// to case: ASCII letters fold, and so do the two non-ASCII code points whose
// simple case folding reaches an ASCII letter, U+017F (s) and U+212A (k).
bool EqualFoldToAscii(std::string_view key, std::string_view name) {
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
  return i == key.size() && j == name.size();
}

// Gives an object's members unique names: the first place of a name is kept,
// with the last value given for it (the meaning a repeated name has for Go's
// maps).
void DedupMembers(std::vector<Member>& members) {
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

// ---------------------------------------------------------------------------
// Value building from reader events.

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

class ValueSink {
 public:
  ValueSink() { builder_.Start(&root_, false); }

  void Null() { builder_.Scalar(Value()); }
  void Bool(bool b) { builder_.Scalar(Value(b)); }
  void Number(std::string_view text) { builder_.Scalar(Value::Number(std::string(text))); }
  void String(std::string_view text) { builder_.Scalar(Value(text)); }
  void String(std::string&& text) { builder_.Scalar(Value(std::move(text))); }
  void Key(std::string_view name) { builder_.Key(name); }
  void BeginObject() { builder_.BeginObject(); }
  void EndObject() { builder_.EndObject(); }
  void BeginArray() { builder_.BeginArray(); }
  void EndArray() { builder_.EndArray(); }
  const std::string* TypeError() const { return nullptr; }
  bool Keeps() const { return true; }

  Value Take() { return std::move(root_); }

 private:
  Value root_;
  ValueBuilder builder_;
};

// ---------------------------------------------------------------------------
// Decoding an object into declared fields.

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
        Mismatch(msg::kTypeObject, fields_[field_].name, msg::kTypeArray);
        Skip(Mode::kListMembers);
        return;
      case Mode::kListItems:
        Mismatch(msg::kTypeObject, fields_[field_].name, msg::kTypeString);
        Skip(Mode::kListItems);
        return;
      case Mode::kSkip:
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
        if (builder_.EndObject()) mode_ = Mode::kMembers;
        return;
      case Mode::kListMembers:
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
    return type == FieldType::kString ? msg::kTypeString : msg::kTypeObject;
  }

  std::size_t Match(std::string_view name) const {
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
    skip_depth_ = 1;
    after_skip_ = after;
    mode_ = Mode::kSkip;
  }
  void EndSkipped() {
    if (--skip_depth_ == 0) mode_ = after_skip_;
  }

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
          values_[field_] = Value();
          builder_.Start(&*values_[field_], false);
        }
        builder_.BeginObject();
        mode_ = Mode::kBuild;
        return;
      case FieldType::kStringLists:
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
  std::vector<std::optional<Value>> values_;
  Mode mode_ = Mode::kTop;
  Mode after_skip_ = Mode::kDone;
  bool is_null_ = false;
  std::size_t field_ = kNoField;
  std::size_t skip_depth_ = 0;
  ValueBuilder builder_;
  Object* lists_ = nullptr;
  Array* list_ = nullptr;
  std::string list_key_;
  std::optional<std::string> type_error_;
};

// Sends the events of an already decoded value to a sink, without recursion.
template <class Sink>
void Replay(const Value& value, Sink& sink) {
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

// The kinds of the open containers, one bit each: the first 64 levels need no
// allocation.
class ContainerStack {
 public:
  std::size_t Size() const noexcept { return size_; }
  bool Empty() const noexcept { return size_ == 0; }
  void Push(bool is_object) {
    const std::size_t word = size_ / 64;
    const std::uint64_t bit = std::uint64_t{1} << (size_ % 64);
    if (word != 0 && more_.size() < word) more_.push_back(0);
    std::uint64_t& bits = word == 0 ? inline_ : more_[word - 1];
    bits = is_object ? (bits | bit) : (bits & ~bit);
    ++size_;
  }
  void Pop() noexcept { --size_; }
  bool TopIsObject() const noexcept {
    const std::size_t index = size_ - 1;
    const std::size_t word = index / 64;
    const std::uint64_t bits = word == 0 ? inline_ : more_[word - 1];
    return ((bits >> (index % 64)) & 1) != 0;
  }

 private:
  std::uint64_t inline_ = 0;
  std::vector<std::uint64_t> more_;
  std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------
// The scanner: one pass over the chunks, Go's states and error texts, events
// to a sink (templated, so no per-event virtual call).

template <class Sink>
class Parser {
 public:
  template <class... Args>
  explicit Parser(Args&&... args) : sink(std::forward<Args>(args)...) {}

  ReadState Feed(std::string_view chunk);
  ReadState Finish();
  ReadState State() const noexcept { return read_state_; }
  const JsonError& Error() const noexcept { return error_; }

  Sink sink;

 private:
  enum Step : std::uint8_t {
    kBeginValue,
    kBeginValueOrEmpty,  // just after '['
    kBeginKeyOrEmpty,    // just after '{'
    kBeginKey,           // after ',' in an object
    kAfterKey,           // expecting ':'
    kAfterValue,         // expecting ',' or the end of the container
    kString,
    kStringEscape,  // after '\'
    kStringHex,     // inside \uXXXX
    kStringUtf8,    // a UTF-8 sequence cut by the end of a chunk
    kNumNeg,        // Go's stateNeg, state0, state1, stateDot, stateDot0,
    kNum0,          // stateE, stateESign and stateE0
    kNum1,
    kNumDot,
    kNumDot0,
    kNumE,
    kNumESign,
    kNumE0,
    kLiteral,
    kDone,
    kFailed,
  };
  enum Container : bool { kArray = false, kObject = true };

  const char* BeginValue(const char* p, const char* end);
  const char* AfterValue(const char* p);
  const char* StartString(const char* p, const char* end);
  const char* ContinueString(const char* p, const char* end);
  const char* ResumeUtf8(const char* p, const char* end);
  const char* ScanNumber(const char* start, const char* p, const char* end);
  const char* EndNumber(const char* start, const char* p);
  const char* ScanLiteral(const char* p, const char* end);

  bool Push(const char* p, Container container) {
    if (stack_.Size() >= kMaxDepth) {
      Fail(p, msg::kExceededMaxDepth);
      return false;
    }
    stack_.Push(container == kObject);
    return true;
  }
  void CompleteValue() { state_ = stack_.Empty() ? kDone : kAfterValue; }
  void CloseObject() {
    stack_.Pop();
    sink.EndObject();
    CompleteValue();
  }
  void CloseArray() {
    stack_.Pop();
    sink.EndArray();
    CompleteValue();
  }
  void EmitString(std::string_view text) {
    if (string_is_key_) {
      sink.Key(text);
      state_ = kAfterKey;
    } else {
      sink.String(text);
      CompleteValue();
    }
  }
  void AppendReplacement() { token_.append(kReplacement, 3); }
  void FlushHigh() {
    if (high_pending_) {
      high_pending_ = false;
      AppendReplacement();
    }
  }
  // A \uXXXX escape: surrogate pairs combine; an unpaired half becomes U+FFFD.
  void ApplyCodeUnit(std::uint32_t unit) {
    if (high_pending_) {
      high_pending_ = false;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendRune(token_, 0x10000 + ((high_unit_ - 0xD800) << 10) + (unit - 0xDC00));
        return;
      }
      AppendReplacement();
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_pending_ = true;
      high_unit_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendReplacement();
    } else {
      AppendRune(token_, unit);
    }
  }
  void Fail(const char* p, std::string_view context) {
    error_.kind = JsonErrorKind::kSyntax;
    error_.description.assign(msg::kInvalidCharacter);
    error_.description += QuoteJsonChar(static_cast<unsigned char>(*p));
    error_.description.push_back(' ');
    error_.description += context;
    error_.offset = consumed_ + static_cast<std::uint64_t>(p - chunk_start_);
    state_ = kFailed;
  }
  ReadState Settle() {
    if (state_ == kDone) {
      if (const std::string* mismatch = sink.TypeError()) {
        error_.kind = JsonErrorKind::kType;
        error_.description = *mismatch;
        error_.offset = consumed_;
        read_state_ = ReadState::kFailed;
      } else {
        read_state_ = ReadState::kDone;
      }
    } else if (state_ == kFailed) {
      read_state_ = ReadState::kFailed;
    }
    return read_state_;
  }

  Step state_ = kBeginValue;
  ReadState read_state_ = ReadState::kNeedMore;
  bool seen_value_ = false;
  bool string_is_key_ = false;
  bool high_pending_ = false;
  std::uint8_t hex_count_ = 0;
  std::uint8_t literal_ = 0;
  std::uint8_t literal_pos_ = 0;
  std::uint8_t utf8_length_ = 0;
  unsigned char utf8_pending_[4] = {};
  std::uint32_t hex_value_ = 0;
  std::uint32_t high_unit_ = 0;
  ContainerStack stack_;
  std::string token_;  // string or number content that is escaped or cut by chunks
  bool keep_ = true;   // whether the sink uses the content of the current token
  const char* chunk_start_ = nullptr;
  std::uint64_t consumed_ = 0;
  JsonError error_;
};

template <class Sink>
ReadState Parser<Sink>::Feed(std::string_view chunk) {
  if (read_state_ != ReadState::kNeedMore) return read_state_;
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  chunk_start_ = p;
  while (p < end) {
    switch (state_) {
      case kBeginValueOrEmpty:
        p = SkipSpace(p, end);
        if (p == end) break;
        if (*p == ']') {
          ++p;
          CloseArray();
          break;
        }
        state_ = kBeginValue;
        [[fallthrough]];
      case kBeginValue:
        p = SkipSpace(p, end);
        if (p == end) break;
        p = BeginValue(p, end);
        break;
      case kBeginKeyOrEmpty:
        p = SkipSpace(p, end);
        if (p == end) break;
        if (*p == '}') {
          ++p;
          CloseObject();
          break;
        }
        state_ = kBeginKey;
        [[fallthrough]];
      case kBeginKey:
        p = SkipSpace(p, end);
        if (p == end) break;
        if (*p != '"') {
          Fail(p, msg::kLookingForBeginningOfObjectKey);
          break;
        }
        string_is_key_ = true;
        p = StartString(p + 1, end);
        break;
      case kAfterKey:
        p = SkipSpace(p, end);
        if (p == end) break;
        if (*p != ':') {
          Fail(p, msg::kAfterObjectKey);
          break;
        }
        ++p;
        state_ = kBeginValue;
        break;
      case kAfterValue:
        p = SkipSpace(p, end);
        if (p == end) break;
        p = AfterValue(p);
        break;
      case kString:
      case kStringEscape:
      case kStringHex:
      case kStringUtf8:
        p = ContinueString(p, end);
        break;
      case kNumNeg:
      case kNum0:
      case kNum1:
      case kNumDot:
      case kNumDot0:
      case kNumE:
      case kNumESign:
      case kNumE0:
        p = ScanNumber(p, p, end);
        break;
      case kLiteral:
        p = ScanLiteral(p, end);
        break;
      case kDone:
      case kFailed:
        break;
    }
    if (state_ >= kDone) break;
  }
  consumed_ += static_cast<std::uint64_t>(p - chunk.data());
  return Settle();
}

template <class Sink>
ReadState Parser<Sink>::Finish() {
  if (read_state_ != ReadState::kNeedMore) return read_state_;
  const bool number_may_end =
      state_ == kNum0 || state_ == kNum1 || state_ == kNumDot0 || state_ == kNumE0;
  if (number_may_end && stack_.Empty()) {
    sink.Number(token_);
    token_.clear();
    state_ = kDone;
    return Settle();
  }
  error_.kind = seen_value_ ? JsonErrorKind::kUnexpectedEof : JsonErrorKind::kEof;
  error_.description = seen_value_ ? msg::kUnexpectedEof : msg::kEof;
  error_.offset = consumed_;
  state_ = kFailed;
  return Settle();
}

template <class Sink>
const char* Parser<Sink>::BeginValue(const char* p, const char* end) {
  seen_value_ = true;
  switch (*p) {
    case '{':
      if (!Push(p, kObject)) return p;
      sink.BeginObject();
      state_ = kBeginKeyOrEmpty;
      return p + 1;
    case '[':
      if (!Push(p, kArray)) return p;
      sink.BeginArray();
      state_ = kBeginValueOrEmpty;
      return p + 1;
    case '"':
      string_is_key_ = false;
      return StartString(p + 1, end);
    case '-':
      keep_ = sink.Keeps();
      state_ = kNumNeg;
      return ScanNumber(p, p + 1, end);
    case '0':
      keep_ = sink.Keeps();
      state_ = kNum0;
      return ScanNumber(p, p + 1, end);
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      keep_ = sink.Keeps();
      state_ = kNum1;
      return ScanNumber(p, p + 1, end);
    case 't':
      literal_ = 0;
      break;
    case 'f':
      literal_ = 1;
      break;
    case 'n':
      literal_ = 2;
      break;
    default:
      Fail(p, msg::kLookingForBeginningOfValue);
      return p;
  }
  literal_pos_ = 1;
  state_ = kLiteral;
  return ScanLiteral(p + 1, end);
}

template <class Sink>
const char* Parser<Sink>::AfterValue(const char* p) {
  const char c = *p;
  if (stack_.TopIsObject()) {
    if (c == ',') {
      state_ = kBeginKey;
      return p + 1;
    }
    if (c == '}') {
      CloseObject();
      return p + 1;
    }
    Fail(p, msg::kAfterObjectKeyValuePair);
    return p;
  }
  if (c == ',') {
    state_ = kBeginValue;
    return p + 1;
  }
  if (c == ']') {
    CloseArray();
    return p + 1;
  }
  Fail(p, msg::kAfterArrayElement);
  return p;
}

template <class Sink>
const char* Parser<Sink>::StartString(const char* p, const char* end) {
  const char* start = p;
  p = SkipPlain(p, end);
  if (p < end && *p == '"') {
    EmitString(std::string_view(start, static_cast<std::size_t>(p - start)));
    return p + 1;
  }
  keep_ = sink.Keeps();
  if (keep_) {
    token_.assign(start, p);
  } else {
    token_.clear();
  }
  high_pending_ = false;
  state_ = kString;
  return ContinueString(p, end);
}

template <class Sink>
const char* Parser<Sink>::ContinueString(const char* p, const char* end) {
  while (p < end) {
    switch (state_) {
      case kString: {
        // A dropped string is still decoded for its syntax, a piece at a time.
        if (!keep_) token_.clear();
        const char* run = p;
        p = SkipPlain(p, end);
        if (p != run) {
          FlushHigh();
          token_.append(run, p);
        }
        if (p == end) return p;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
          FlushHigh();
          if (string_is_key_) {
            EmitString(token_);
          } else {
            sink.String(std::move(token_));  // the value owns the decoded text now
            CompleteValue();
          }
          token_.clear();
          return p + 1;
        }
        if (c == '\\') {
          state_ = kStringEscape;
          ++p;
          break;
        }
        if (c < 0x20) {
          Fail(p, msg::kInStringLiteral);
          return p;
        }
        // A non-ASCII byte that SkipPlain left: invalid, or cut by the chunk's end.
        FlushHigh();
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        const int status = Utf8Status(u, reinterpret_cast<const unsigned char*>(end));
        if (status < 0) {
          utf8_length_ = static_cast<std::uint8_t>(end - p);
          std::memcpy(utf8_pending_, p, utf8_length_);
          state_ = kStringUtf8;
          return end;
        }
        if (status == 0) {
          AppendReplacement();
          ++p;
        } else {
          token_.append(p, static_cast<std::size_t>(status));
          p += status;
        }
        break;
      }
      case kStringUtf8:
        p = ResumeUtf8(p, end);
        break;
      case kStringEscape: {
        char decoded;
        switch (*p) {
          case '"':
          case '\\':
          case '/':
            decoded = *p;
            break;
          case 'b':
            decoded = '\b';
            break;
          case 'f':
            decoded = '\f';
            break;
          case 'n':
            decoded = '\n';
            break;
          case 'r':
            decoded = '\r';
            break;
          case 't':
            decoded = '\t';
            break;
          case 'u':
            hex_count_ = 0;
            hex_value_ = 0;
            state_ = kStringHex;
            ++p;
            continue;
          default:
            Fail(p, msg::kInStringEscapeCode);
            return p;
        }
        FlushHigh();
        token_.push_back(decoded);
        state_ = kString;
        ++p;
        break;
      }
      case kStringHex: {
        const int digit = HexValue(*p);
        if (digit < 0) {
          Fail(p, msg::kInHexEscape);
          return p;
        }
        ++p;
        hex_value_ = (hex_value_ << 4) | static_cast<std::uint32_t>(digit);
        if (++hex_count_ == 4) {
          ApplyCodeUnit(hex_value_);
          state_ = kString;
        }
        break;
      }
      default:
        return p;
    }
  }
  return p;
}

template <class Sink>
const char* Parser<Sink>::ResumeUtf8(const char* p, const char* end) {
  unsigned char bytes[4];
  const std::size_t pending = utf8_length_;
  std::memcpy(bytes, utf8_pending_, pending);
  const std::size_t taken = std::min<std::size_t>(4 - pending, static_cast<std::size_t>(end - p));
  std::memcpy(bytes + pending, p, taken);
  const int status = Utf8Status(bytes, bytes + pending + taken);
  if (status < 0) {
    std::memcpy(utf8_pending_ + pending, p, taken);
    utf8_length_ = static_cast<std::uint8_t>(pending + taken);
    return p + taken;
  }
  state_ = kString;
  if (status > 0) {
    token_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(status));
    return p + (static_cast<std::size_t>(status) - pending);
  }
  // The lead byte and the continuation bytes after it each stand alone, as
  // they would have had the sequence not been cut.
  for (std::size_t i = 0; i < pending; ++i) AppendReplacement();
  return p;
}

template <class Sink>
const char* Parser<Sink>::ScanNumber(const char* start, const char* p, const char* end) {
  for (; p < end; ++p) {
    const char c = *p;
    switch (state_) {
      case kNumNeg:
        if (c == '0') {
          state_ = kNum0;
        } else if (IsDigit(c)) {
          state_ = kNum1;
        } else {
          Fail(p, msg::kInNumericLiteral);
          return p;
        }
        continue;
      case kNum1:
        if (IsDigit(c)) continue;
        [[fallthrough]];
      case kNum0:
        if (c == '.') {
          state_ = kNumDot;
          continue;
        }
        if (c == 'e' || c == 'E') {
          state_ = kNumE;
          continue;
        }
        return EndNumber(start, p);
      case kNumDot:
        if (IsDigit(c)) {
          state_ = kNumDot0;
          continue;
        }
        Fail(p, msg::kAfterDecimalPoint);
        return p;
      case kNumDot0:
        if (IsDigit(c)) continue;
        if (c == 'e' || c == 'E') {
          state_ = kNumE;
          continue;
        }
        return EndNumber(start, p);
      case kNumE:
        if (c == '+' || c == '-') {
          state_ = kNumESign;
          continue;
        }
        [[fallthrough]];
      case kNumESign:
        if (IsDigit(c)) {
          state_ = kNumE0;
          continue;
        }
        Fail(p, msg::kInExponent);
        return p;
      case kNumE0:
        if (IsDigit(c)) continue;
        return EndNumber(start, p);
      default:
        return p;
    }
  }
  if (keep_) token_.append(start, p);
  return p;
}

template <class Sink>
const char* Parser<Sink>::EndNumber(const char* start, const char* p) {
  if (token_.empty()) {
    sink.Number(std::string_view(start, static_cast<std::size_t>(p - start)));
  } else {
    token_.append(start, p);
    sink.Number(token_);
    token_.clear();
  }
  CompleteValue();
  return p;
}

template <class Sink>
const char* Parser<Sink>::ScanLiteral(const char* p, const char* end) {
  static constexpr std::string_view kWords[] = {"true", "false", "null"};
  const std::string_view word = kWords[literal_];
  for (; p < end; ++p) {
    if (*p != word[literal_pos_]) {
      const std::size_t letter = literal_pos_ - 1u;
      Fail(p, literal_ == 0   ? msg::kInLiteralTrue[letter]
              : literal_ == 1 ? msg::kInLiteralFalse[letter]
                              : msg::kInLiteralNull[letter]);
      return p;
    }
    if (++literal_pos_ == word.size()) {
      if (literal_ == 2) {
        sink.Null();
      } else {
        sink.Bool(literal_ == 0);
      }
      CompleteValue();
      return p + 1;
    }
  }
  return p;
}

constexpr FieldSpec kRequestFields[] = {
    {"query", FieldType::kString},        {"operationName", FieldType::kString},
    {"variables", FieldType::kObject},    {"extensions", FieldType::kObject},
    {"headers", FieldType::kStringLists},
};
constexpr FieldSpec kRequestFieldsDroppingHeaders[] = {
    {"query", FieldType::kString},
    {"operationName", FieldType::kString},
    {"variables", FieldType::kObject},
    {"extensions", FieldType::kObject},
    {"headers", FieldType::kStringLists, true},
};
enum RequestField : std::size_t { kQuery, kOperationName, kVariables, kExtensions, kHeaders };

std::span<const FieldSpec> RequestFields(bool keep_headers) {
  return keep_headers ? std::span<const FieldSpec>(kRequestFields)
                      : std::span<const FieldSpec>(kRequestFieldsDroppingHeaders);
}

// `field(i)` gives the decoded value of kRequestFields[i].
template <class FieldAt>
RequestParams ToRequestParams(FieldAt field, bool is_null) {
  RequestParams params;
  params.is_null = is_null;
  auto take_string = [&](std::size_t index, std::string& to) {
    std::optional<Value>& value = field(index);
    if (value) to = std::move(value->AsString());
  };
  auto take_object = [&](std::size_t index, std::optional<Object>& to) {
    std::optional<Value>& value = field(index);
    if (value) to = std::move(value->AsObject());
  };
  take_string(kQuery, params.query);
  take_string(kOperationName, params.operation_name);
  take_object(kVariables, params.variables);
  take_object(kExtensions, params.extensions);
  take_object(kHeaders, params.headers);
  return params;
}

}  // namespace

// ---------------------------------------------------------------------------

struct JsonReader::Impl {
  Parser<ValueSink> parser;
};

JsonReader::JsonReader() : impl_(std::make_unique<Impl>()) {}
JsonReader::~JsonReader() = default;
JsonReader::JsonReader(JsonReader&&) noexcept = default;
JsonReader& JsonReader::operator=(JsonReader&&) noexcept = default;
ReadState JsonReader::Feed(std::string_view chunk) {
  return impl_->parser.Feed(chunk);
}
ReadState JsonReader::Finish() {
  return impl_->parser.Finish();
}
ReadState JsonReader::State() const noexcept {
  return impl_->parser.State();
}
const JsonError& JsonReader::Error() const noexcept {
  return impl_->parser.Error();
}
Value JsonReader::TakeValue() {
  return impl_->parser.sink.Take();
}

JsonResult<Value> ParseJson(std::string_view text) {
  Parser<ValueSink> parser;
  if (parser.Feed(text) == ReadState::kNeedMore) parser.Finish();
  JsonResult<Value> result;
  if (parser.State() == ReadState::kFailed) {
    result.error = parser.Error();
  } else {
    result.value = parser.sink.Take();
  }
  return result;
}

struct FieldReader::Impl {
  explicit Impl(std::span<const FieldSpec> fields) : parser(fields) {}
  Parser<FieldSink> parser;
};

FieldReader::FieldReader(std::span<const FieldSpec> fields)
    : impl_(std::make_unique<Impl>(fields)) {}
FieldReader::~FieldReader() = default;
FieldReader::FieldReader(FieldReader&&) noexcept = default;
FieldReader& FieldReader::operator=(FieldReader&&) noexcept = default;
ReadState FieldReader::Feed(std::string_view chunk) {
  return impl_->parser.Feed(chunk);
}
ReadState FieldReader::Finish() {
  return impl_->parser.Finish();
}
ReadState FieldReader::State() const noexcept {
  return impl_->parser.State();
}
const JsonError& FieldReader::Error() const noexcept {
  return impl_->parser.Error();
}
bool FieldReader::IsNull() const noexcept {
  return impl_->parser.sink.IsNull();
}
std::optional<Value>& FieldReader::Field(std::size_t index) {
  return impl_->parser.sink.Field(index);
}

JsonResult<std::vector<std::optional<Value>>> DecodeFields(const Value& value,
                                                           std::span<const FieldSpec> fields) {
  FieldSink sink(fields);
  Replay(value, sink);
  JsonResult<std::vector<std::optional<Value>>> result;
  if (const std::string* mismatch = sink.TypeError()) {
    result.error = JsonError{JsonErrorKind::kType, *mismatch, 0};
  } else {
    result.value = sink.TakeFields();
  }
  return result;
}

RequestReader::RequestReader(bool keep_headers) : reader_(RequestFields(keep_headers)) {}
RequestReader::~RequestReader() = default;
RequestReader::RequestReader(RequestReader&&) noexcept = default;
RequestReader& RequestReader::operator=(RequestReader&&) noexcept = default;
ReadState RequestReader::Feed(std::string_view chunk) {
  return reader_.Feed(chunk);
}
ReadState RequestReader::Finish() {
  return reader_.Finish();
}
ReadState RequestReader::State() const noexcept {
  return reader_.State();
}
const JsonError& RequestReader::Error() const noexcept {
  return reader_.Error();
}

RequestParams RequestReader::TakeParams() {
  return ToRequestParams(
      [this](std::size_t index) -> std::optional<Value>& { return reader_.Field(index); },
      reader_.IsNull());
}

JsonResult<RequestParams> DecodeRequestParams(std::string_view text, bool keep_headers) {
  RequestReader reader(keep_headers);
  if (reader.Feed(text) == ReadState::kNeedMore) reader.Finish();
  JsonResult<RequestParams> result;
  if (reader.State() == ReadState::kFailed) {
    result.error = reader.Error();
  } else {
    result.value = reader.TakeParams();
  }
  return result;
}

JsonResult<RequestParams> RequestParamsFromValue(const Value& value, bool keep_headers) {
  auto decoded = DecodeFields(value, RequestFields(keep_headers));
  JsonResult<RequestParams> result;
  if (decoded.error) {
    result.error = std::move(decoded.error);
  } else {
    result.value = ToRequestParams(
        [&decoded](std::size_t index) -> std::optional<Value>& { return decoded.value[index]; },
        value.IsNull());
  }
  return result;
}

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
    result.value.push_back(std::move(entry));
  }
  if (result.error) result.value.clear();
  return result;
}

}  // namespace orv::support
