#pragma once

// The streaming scanner behind JsonReader and FieldReader, for their sources
// only: one pass over the chunks in Go's states and with its error texts,
// each token sent as an event to a sink. Templated on the sink, so no event
// costs a virtual call. A sink has:
//
//   Null(), Bool(b), Number(text), String(text)  // a view, or a string it may move from
//   Key(name), BeginObject(), EndObject(), BeginArray(), EndArray()
//   const std::string* TypeError() const  // the first type mismatch; null when none
//   bool Keeps() const  // whether the text of the string or number that starts now is used

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/json_reader.h"
#include "support/messages.h"
#include "support/text.h"

namespace orv::support::json_scan {

namespace msg = messages;

// Go's scanner refuses a 10001st open array or object.
inline constexpr std::size_t kMaxDepth = 10000;

inline constexpr char kReplacement[] = "\xEF\xBF\xBD";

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

// The first byte from `p` on that may end a plain run of string content
// ('"', '\\', a control or a non-ASCII byte), or `end`.
inline const char* FindSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  // 16 bytes at a time: a signed compare below 0x20 takes the controls and
  // every non-ASCII byte at once.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmplt_epi8(bytes, space));
    if (const int mask = _mm_movemask_epi8(special); mask != 0) {
      return p + std::countr_zero(static_cast<unsigned>(mask));
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      if (const std::uint64_t special = SpecialBytes(w) & 0x8080808080808080ULL; special != 0) {
        return p + (std::countr_zero(special) >> 3);
      }
    }
  }
  while (p < end && !IsStringSpecial(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Skips string content that needs no decoding: ASCII other than '"', '\' and
// controls, and complete valid UTF-8 sequences.
inline const char* SkipPlain(const char* p, const char* end) {
  for (;;) {
    p = FindSpecial(p, end);
    if (p == end) return p;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (*u < 0x80) return p;
    const int length = Utf8Status(u, reinterpret_cast<const unsigned char*>(end));
    if (length <= 0) return p;
    p += length;
  }
}

// Where the raw content of a string ends, for a string whose content began
// at start and is read on from p: at its closing quote (one after an even
// run of backslashes), or at end when that is not before end.
inline const char* RawStringEnd(const char* start, const char* p, const char* end) {
  while (p < end) {
    const auto* quote =
        static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (quote == nullptr) return end;
    std::size_t backslashes = 0;
    for (const char* b = quote; b > start && b[-1] == '\\'; --b) ++backslashes;
    if (backslashes % 2 == 0) return quote;
    p = quote + 1;
  }
  return end;
}

// What an escape of one character ("\n") stands for; 0 for any other, \u
// among them.
inline char ShortEscape(char code) {
  switch (code) {
    case '"':
    case '\\':
    case '/':
      return code;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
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

// The scanner: events to `sink`, which it owns.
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
    // Decoded text is never longer than its raw form: room for all of the
    // string that this piece holds, at once rather than by doubling.
    token_.reserve(static_cast<std::size_t>(RawStringEnd(start, p, end) - start));
    token_.assign(start, static_cast<std::size_t>(p - start));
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
        // Plain runs and the escapes of one character, such as the "\n" of
        // every line of a query, without a turn through the states.
        for (;;) {
          const char* run = p;
          p = SkipPlain(p, end);
          if (p != run) {
            FlushHigh();
            token_.append(run, static_cast<std::size_t>(p - run));
          }
          if (p == end) return p;
          if (*p != '\\' || end - p < 2) break;
          const char decoded = ShortEscape(p[1]);
          if (decoded == 0) break;
          FlushHigh();
          token_.push_back(decoded);
          p += 2;
        }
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
        if (*p == 'u') {
          hex_count_ = 0;
          hex_value_ = 0;
          state_ = kStringHex;
          ++p;
          continue;
        }
        const char decoded = ShortEscape(*p);
        if (decoded == 0) {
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

}  // namespace orv::support::json_scan
