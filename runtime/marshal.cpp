/*
 * Turns result values into JSON text for a response body. MarshalString escapes a string once and
 * keeps it in the arena as ready text, while field sets and arrays only point to other values
 * until WriteJson walks the tree through a JsonCursor. A field set starts with null in its slots,
 * and Set or Dispatch must have filled them before it is written. The table kEscapes drives both
 * the sizing and the writing of strings, so those two passes have to agree byte for byte.
 */
#include "runtime/marshal.h"

#include <algorithm>
#include <cstring>

#include "runtime/context.h"
#include "runtime/fan_out.h"

namespace orv::runtime {
namespace {

class NullValue final : public Marshaled {
 public:
  constexpr NullValue() : Marshaled(Kind::kNull) {}
};

// Static objects, so pointers to these three stay valid without an arena. Null() must keep
// returning this one object, because IsNull compares addresses.
constexpr NullValue kNull;
constexpr JsonText kTrue("true");
constexpr JsonText kFalse("false");

constexpr char kHexDigits[] = "0123456789ABCDEF";

// 0: copied; 1: backslash and the letter of kShortEscape; 2: \u00XX; 3: a
// lead byte of U+2028/U+2029 to look at; 4: an HTML-safe \u00xx escape.
constexpr size_t Slot(char c) {
  return static_cast<unsigned char>(c);
}

struct EscapeTable {
  uint8_t kind[256] = {};
  char short_escape[256] = {};

  constexpr EscapeTable() {
    // Order matters: the whole control range gets kind 2 first, then tab, line feed and carriage
    // return are raised to kind 1.
    for (int c = 0; c < 0x20; ++c) kind[c] = 2;
    kind[Slot('\t')] = 1;
    short_escape[Slot('\t')] = 't';
    kind[Slot('\n')] = 1;
    short_escape[Slot('\n')] = 'n';
    kind[Slot('\r')] = 1;
    short_escape[Slot('\r')] = 'r';
    kind[Slot('"')] = 1;
    short_escape[Slot('"')] = '"';
    kind[Slot('\\')] = 1;
    short_escape[Slot('\\')] = '\\';
    kind[0xE2] = 3;
    kind[Slot('<')] = 4;
    kind[Slot('>')] = 4;
    kind[Slot('&')] = 4;
  }
};

constexpr EscapeTable kEscapes;

// Expects text[i] to be 0xE2. U+2028 is E2 80 A8 and U+2029 is E2 80 A9, so clearing the lowest
// bit of the third byte matches both. A sequence cut off by the end of text is no match.
bool IsLineOrParagraphSeparator(std::string_view text, size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(text[i + 2]) & ~1u) == 0xA8;
}

}  // namespace

const Marshaled* Null() {
  return &kNull;
}
const Marshaled* True() {
  return &kTrue;
}
const Marshaled* False() {
  return &kFalse;
}

// Must count exactly what WriteDataString writes, since callers reserve this many bytes and the
// writer checks no bounds. For a<b the sum is 2 + 1 + 6 + 1 = 10.
size_t DataStringSize(std::string_view text) {
  size_t size = 2;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (kEscapes.kind[static_cast<unsigned char>(text[i])]) {
      case 0:
        size += 1;
        break;
      case 1:
        size += 2;
        break;
      case 2:
      case 4:
        size += 6;
        break;
      case 3:
        // A separator takes six bytes: 4 are counted here, and 1 each for its two following bytes,
        // which the loop still visits as kind 0.
        size += IsLineOrParagraphSeparator(text, i) ? 4 : 1;
        break;
    }
  }
  return size;
}

namespace {

// Writes into out, which has room for DataStringSize(text) bytes.
char* WriteDataString(char* out, std::string_view text) {
  *out++ = '"';
  // Start of the bytes not yet written. They are copied as a run just before the next escape, or
  // at the end, so flush has to precede the escape.
  size_t copied_from = 0;
  auto flush = [&](size_t to) {
    std::memcpy(out, text.data() + copied_from, to - copied_from);
    out += to - copied_from;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    uint8_t kind = kEscapes.kind[byte];
    if (kind == 0) continue;
    if (kind == 3) {
      if (!IsLineOrParagraphSeparator(text, i)) continue;
      flush(i);
      std::memcpy(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029", 6);
      out += 6;
      // Leaves i on the third byte, so that the loop's increment and copied_from both move past
      // the whole character.
      i += 2;
      copied_from = i + 1;
      continue;
    }
    flush(i);
    copied_from = i + 1;
    if (kind == 1) {
      *out++ = '\\';
      *out++ = kEscapes.short_escape[byte];
    } else if (kind == 2) {
      std::memcpy(out, "\\u00", 4);
      out[4] = kHexDigits[byte >> 4];
      out[5] = kHexDigits[byte & 0xF];
      out += 6;
    } else {
      // The body's own escapes of '<', '>' and '&' use lower-case digits.
      std::memcpy(out, byte == '<' ? "\\u003c" : byte == '>' ? "\\u003e" : "\\u0026", 6);
      out += 6;
    }
  }
  flush(text.size());
  *out++ = '"';
  return out;
}

// Whether text goes out unchanged between its quotes (names always do).
bool IsPlain(std::string_view text) {
  for (char c : text) {
    if (kEscapes.kind[static_cast<unsigned char>(c)] != 0) return false;
  }
  return true;
}

}  // namespace

void AppendDataString(std::string& out, std::string_view text) {
  if (IsPlain(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  size_t old_size = out.size();
  out.resize(old_size + DataStringSize(text));
  WriteDataString(out.data() + old_size, text);
}

// The bytes are copied into the arena: text need not outlive the call, but the result needs the
// arena.
const Marshaled* MarshalString(support::Arena& arena, std::string_view text) {
  if (IsPlain(text)) {
    char* buffer = static_cast<char*>(arena.Allocate(text.size() + 2, 1));
    buffer[0] = '"';
    if (!text.empty()) std::memcpy(buffer + 1, text.data(), text.size());
    buffer[text.size() + 1] = '"';
    return arena.New<JsonText>(std::string_view(buffer, text.size() + 2));
  }
  size_t size = DataStringSize(text);
  char* buffer = static_cast<char*>(arena.Allocate(size, 1));
  WriteDataString(buffer, text);
  return arena.New<JsonText>(std::string_view(buffer, size));
}

FieldSet* FieldSet::New(support::Arena& arena, std::span<const gql::CollectedField> fields) {
  std::span<const Marshaled*> values = arena.NewArray<const Marshaled*>(fields.size());
  // A slot that is never set is thus written as null. The set keeps a view of fields rather than a
  // copy, so fields must outlive it.
  for (const Marshaled*& value : values) value = Null();
  return arena.New<FieldSet>(FieldSet(fields, values.data()));
}

// Each step writes the slot of its own index, so concurrent steps stay apart as long as no index
// was added twice. The list is not cleared: a second call would run the steps again.
void FieldSet::Dispatch(const Context& ctx) {
  if (delayed_count_ == 0) return;
  if (delayed_count_ == 1) {
    values_[delayed_->index] = delayed_->run(delayed_->state, ctx);
    return;
  }
  // FanOut addresses entries by number, so the linked list is laid out as an array. Insertion
  // order is kept, which makes the first entry added the one run on the calling thread.
  std::span<Delayed*> entries = ctx.arena->NewArray<Delayed*>(delayed_count_);
  size_t next = 0;
  for (Delayed* entry = delayed_; entry != nullptr; entry = entry->next) entries[next++] = entry;
  FanOut(ctx, entries.size(), FirstEntry::kOnCallingThread, [&](size_t i, const Context& task_ctx) {
    values_[entries[i]->index] = entries[i]->run(entries[i]->state, task_ctx);
  });
}

const Array* MakeEmptyArray() {
  static const Array empty(std::span<const Marshaled* const>{});
  return &empty;
}

const Array* Array::Empty() {
  return MakeEmptyArray();
}

// Keeps the span itself, so the pointers behind it must stay in place as long as the array is
// used.
const Array* Array::New(support::Arena& arena, std::span<const Marshaled*> values) {
  if (values.empty()) return Empty();
  return arena.New<Array>(Array(values));
}

namespace {

// Copies n bytes; the short pieces of an answer (names, ids, punctuation)
// are moved in two overlapping words instead of a call.
inline void CopyBytes(char* to, const char* from, size_t n) {
  if (n <= 16) {
    // For n = 11 the head covers bytes 0 to 7 and the tail bytes 3 to 10; the overlap is written
    // twice with equal bytes.
    if (n >= 8) {
      uint64_t head;
      uint64_t tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      uint32_t head;
      uint32_t tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
    return;
  }
  std::memcpy(to, from, n);
}

// Writes JSON text through a cursor into a buffer that is grown ahead of the
// writes: a string (cut to what was written at the end) or, for a whole
// answer, memory of the operation's arena (copied out once when done).
class JsonCursor {
 public:
  explicit JsonCursor(std::string& out) : out_(&out), start_(out.size()) {
    // Takes in the capacity out already owns, so early writes need no reallocation. Existing text
    // stays in front, and start_ marks where the new part begins.
    out.resize(std::max(out.capacity(), start_ + kMinRoom));
    begin_ = out.data();
    cursor_ = begin_ + start_;
    limit_ = begin_ + out.size();
  }
  explicit JsonCursor(support::Arena& arena) : arena_(&arena) {
    begin_ = static_cast<char*>(arena.Allocate(kMinRoom, 1));
    cursor_ = begin_;
    limit_ = begin_ + kMinRoom;
  }
  JsonCursor(const JsonCursor&) = delete;
  JsonCursor& operator=(const JsonCursor&) = delete;
  ~JsonCursor() {
    // Drops the unused room. Until then out holds filler behind the cursor and must not be read.
    if (out_ != nullptr) out_->resize(static_cast<size_t>(cursor_ - begin_));
  }

  std::string_view Written() const {
    return {begin_ + start_, static_cast<size_t>(cursor_ - begin_) - start_};
  }

  void Put(char c) {
    if (cursor_ == limit_) Grow(1);
    *cursor_++ = c;
  }
  void Put(std::string_view text) {
    if (static_cast<size_t>(limit_ - cursor_) < text.size()) Grow(text.size());
    CopyBytes(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }
  // text as a JSON string of the data text.
  void PutString(std::string_view text) {
    // Names and most values need no escape: copy while checking.
    if (static_cast<size_t>(limit_ - cursor_) < text.size() + 2) Grow(text.size() + 2);
    // cursor_ stays put until the closing quote is written. On a byte that needs escaping, the
    // partial copy is abandoned and PutEscaped overwrites it from the same position.
    char* at = cursor_;
    *at++ = '"';
    for (char c : text) {
      if (kEscapes.kind[static_cast<unsigned char>(c)] != 0) {
        PutEscaped(text);
        return;
      }
      *at++ = c;
    }
    *at++ = '"';
    cursor_ = at;
  }

 private:
  static constexpr size_t kMinRoom = 256;

  void PutEscaped(std::string_view text) {
    size_t size = DataStringSize(text);
    if (static_cast<size_t>(limit_ - cursor_) < size) Grow(size);
    cursor_ = WriteDataString(cursor_, text);
  }
  // At least doubles the buffer: with 250 of 256 bytes used and 300 more needed, the size is
  // max(512, 550) = 550. The buffer can move, so the position is saved as an offset and all three
  // pointers are set anew.
  void Grow(size_t more) {
    size_t used = static_cast<size_t>(cursor_ - begin_);
    size_t size = std::max(static_cast<size_t>(limit_ - begin_) * 2, used + more);
    if (out_ != nullptr) {
      out_->resize(size);
      begin_ = out_->data();
    } else {
      char* grown = static_cast<char*>(arena_->Allocate(size, 1));
      std::memcpy(grown, begin_, used);
      begin_ = grown;
    }
    cursor_ = begin_ + used;
    limit_ = begin_ + size;
  }

  // One of out_ and arena_ is set, never both, and that decides where Grow gets memory.
  std::string* out_ = nullptr;
  support::Arena* arena_ = nullptr;
  size_t start_ = 0;
  char* begin_;
  char* cursor_;
  char* limit_;
};

void WriteJson(JsonCursor& out, const Marshaled* value) {
  switch (value->GetKind()) {
    case Marshaled::Kind::kNull:
      out.Put("null");
      return;
    case Marshaled::Kind::kJson:
      out.Put(static_cast<const JsonText*>(value)->Text());
      return;
    case Marshaled::Kind::kFieldSet: {
      const auto* set = static_cast<const FieldSet*>(value);
      std::span<const gql::CollectedField> fields = set->Fields();
      std::span<const Marshaled* const> values = set->Values();
      out.Put('{');
      for (size_t i = 0; i < fields.size(); ++i) {
        std::string_view key = fields[i].key_text;
        if (!key.empty()) {
          // key_text is the ready form of what the other branch writes: comma, quoted key, colon.
          // The first field drops the comma, so ,"id": goes out as "id": there.
          out.Put(i > 0 ? key : key.substr(1));
        } else {
          if (i > 0) out.Put(',');
          out.PutString(fields[i].ResponseKey());
          out.Put(':');
        }
        // Most values are ready texts: written here rather than through a call.
        if (values[i]->GetKind() == Marshaled::Kind::kJson) {
          out.Put(static_cast<const JsonText*>(values[i])->Text());
        } else {
          WriteJson(out, values[i]);
        }
      }
      out.Put('}');
      return;
    }
    case Marshaled::Kind::kArray: {
      std::span<const Marshaled* const> values = static_cast<const Array*>(value)->Values();
      out.Put('[');
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.Put(',');
        WriteJson(out, values[i]);
      }
      out.Put(']');
      return;
    }
  }
}

}  // namespace

void AppendJson(std::string& out, const Marshaled* value) {
  JsonCursor cursor(out);
  WriteJson(cursor, value);
}

// The returned view points into the arena and is valid only as long as that memory.
std::string_view WriteJsonText(support::Arena& arena, const Marshaled* value) {
  JsonCursor cursor(arena);
  WriteJson(cursor, value);
  return cursor.Written();
}

}  // namespace orv::runtime
