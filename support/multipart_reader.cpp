#include "support/multipart_reader.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "support/media_type.h"

namespace orv::support {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  text = SkipBlanks(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// RFC 7230 tchar. A space is tolerated too (some senders put one before the
// colon); such a name simply never matches a known field.
bool IsFieldNameChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~ ").find(c) != std::string_view::npos;
}

// Visible characters, space, tab and bytes of UTF-8 sequences; no controls.
bool IsFieldValueByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

// How the bytes at the start of `window`, which begin with a delimiter
// candidate of `prefix` bytes, decide: +1 a delimiter (followed by white
// space, a line break, "--" or the end of the body), -1 not one, 0 more bytes
// are needed.
int MatchAfterPrefix(std::string_view window, std::size_t prefix, bool at_end) {
  if (window.size() == prefix) return at_end ? 1 : 0;
  const char c = window[prefix];
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
  if (c == '-') {
    if (window.size() == prefix + 1) return at_end ? -1 : 0;
    if (window[prefix + 1] == '-') return 1;
  }
  return -1;
}

enum class Outcome { kMore, kDelimiter, kEnd };
struct Scan {
  std::size_t content;  // leading bytes of the window that are content
  Outcome outcome;      // what follows them
};

// Finds where a part's content ends in `window`. The content ends before the
// first line break + "--boundary" that is followed by white space, a line
// break, "--" or the end of the body; at its very start, also before a bare
// "--boundary" (an empty part whose header block's last line break stands for
// the delimiter's). A tail that may begin a delimiter is held back.
Scan ScanContent(std::string_view window, std::string_view dash_boundary,
                 std::string_view break_dash_boundary, bool at_start, bool at_end) {
  const Outcome exhausted = at_end ? Outcome::kEnd : Outcome::kMore;
  if (at_start) {
    if (window.starts_with(dash_boundary)) {
      switch (MatchAfterPrefix(window, dash_boundary.size(), at_end)) {
        case -1:
          return {dash_boundary.size(), Outcome::kMore};
        case 0:
          return {0, Outcome::kMore};
        default:
          return {0, Outcome::kDelimiter};
      }
    }
    if (dash_boundary.starts_with(window)) return {0, exhausted};
  }
  if (std::size_t at = window.find(break_dash_boundary); at != std::string_view::npos) {
    switch (MatchAfterPrefix(window.substr(at), break_dash_boundary.size(), at_end)) {
      case -1:
        return {at + break_dash_boundary.size(), Outcome::kMore};
      case 0:
        return {at, Outcome::kMore};
      default:
        return {at, Outcome::kDelimiter};
    }
  }
  if (break_dash_boundary.starts_with(window)) return {0, exhausted};
  // The boundary holds no line break, so only the last line-break byte can
  // begin a delimiter that the window cuts off.
  const std::size_t tail = std::min(window.size(), break_dash_boundary.size() - 1);
  const std::size_t at = window.substr(window.size() - tail).rfind(break_dash_boundary[0]);
  if (at != std::string_view::npos) {
    const std::size_t start = window.size() - tail + at;
    if (break_dash_boundary.starts_with(window.substr(start))) return {start, Outcome::kMore};
  }
  return {window.size(), exhausted};
}

}  // namespace

std::string_view Describe(MultipartError error) {
  switch (error) {
    case MultipartError::kNone:
      return "no error";
    case MultipartError::kInvalidBoundary:
      return "multipart boundary is empty or holds a line break";
    case MultipartError::kLineTooLong:
      return "multipart line too long";
    case MultipartError::kUnexpectedLine:
      return "multipart part not followed by a delimiter";
    case MultipartError::kMalformedHeader:
      return "malformed multipart part header";
    case MultipartError::kHeaderTooLarge:
      return "multipart part header too large";
    case MultipartError::kTruncated:
      return "multipart body ended before its close delimiter";
    case MultipartError::kBodyFailed:
      return "reading the multipart body failed";
  }
  return "unknown multipart error";
}

std::string_view MultipartPart::Header(std::string_view name) const {
  for (const Field& field : fields_) {
    if (EqualsIgnoreCase(field.name, name)) return field.value;
  }
  return {};
}

void MultipartPart::Clear() {
  fields_.clear();
  form_name_.clear();
  file_name_.clear();
}

void MultipartPart::Complete() {
  const std::optional<MediaType> disposition = ParseMediaType(Header("Content-Disposition"));
  if (!disposition) return;
  if (disposition->type == "form-data") {
    if (const std::string* name = disposition->Parameter("name")) form_name_ = *name;
  }
  if (const std::string* file_name = disposition->Parameter("filename")) {
    // Senders must not reveal directories (RFC 7578 section 4.2); drop any that slip through.
    const std::size_t slash = file_name->rfind('/');
    file_name_ = slash == std::string::npos ? *file_name : file_name->substr(slash + 1);
  }
}

MultipartReader::MultipartReader(std::string_view boundary) : MultipartReader(boundary, Limits{}) {}

MultipartReader::MultipartReader(std::string_view boundary, Limits limits) : limits_(limits) {
  delimiters_.append("\r\n--").append(boundary).append("--");
  if (boundary.empty() || boundary.find_first_of("\r\n") != std::string_view::npos) {
    state_ = State::kError;
    error_ = MultipartError::kInvalidBoundary;
  }
}

// Views into delimiters_ ("\r\n--boundary--"), following the body's line break.
std::string_view MultipartReader::LineBreak() const {
  return std::string_view(delimiters_).substr(2 - line_break_size_, line_break_size_);
}
std::string_view MultipartReader::DashBoundary() const {
  return std::string_view(delimiters_).substr(2, delimiters_.size() - 4);
}
std::string_view MultipartReader::BreakDashBoundary() const {
  return std::string_view(delimiters_)
      .substr(2 - line_break_size_, delimiters_.size() - 4 + line_break_size_);
}
std::string_view MultipartReader::DashBoundaryDash() const {
  return std::string_view(delimiters_).substr(2);
}

void MultipartReader::Feed(std::string_view piece) {
  if (state_ == State::kEnd || state_ == State::kError) return;
  if (input_state_ != Input::kMore || !input_.empty()) {
    throw std::logic_error("MultipartReader::Feed while input is pending or after the end");
  }
  input_ = piece;
  borrowed_ = 0;
}

void MultipartReader::Finish() {
  EndInput(Input::kFinished);
}
void MultipartReader::Fail() {
  EndInput(Input::kFailed);
}

void MultipartReader::EndInput(Input how) {
  if (state_ == State::kEnd || state_ == State::kError) return;
  if (input_state_ != Input::kMore || !input_.empty()) {
    throw std::logic_error("MultipartReader input ended while input is pending or twice");
  }
  input_state_ = how;
  borrowed_ = 0;
}

std::string_view MultipartReader::Available() const {
  if (carry_offset_ < carry_.size()) return std::string_view(carry_).substr(carry_offset_);
  return input_;
}

void MultipartReader::Consume(std::size_t count) {
  if (carry_offset_ >= carry_.size()) {
    input_.remove_prefix(count);
    return;
  }
  carry_offset_ += count;
  // Bytes copied ahead from the current piece go back to it, so the content
  // that follows is handed on straight from the piece again. Shrinking keeps
  // the bytes before carry_offset_ (a Data() view) in place.
  const std::size_t remaining = carry_.size() - carry_offset_;
  if (remaining <= borrowed_) {
    if (remaining > 0) {
      input_ = std::string_view(input_.data() - remaining, input_.size() + remaining);
      carry_.resize(carry_offset_);
    }
    borrowed_ = 0;
  }
}

MultipartReader::Event MultipartReader::NeedInput() {
  borrowed_ = 0;  // the piece may go away now; carry_ owns its bytes
  return Event::kNeedInput;
}

MultipartReader::Event MultipartReader::Fault(MultipartError error) {
  state_ = State::kError;
  error_ = error;
  input_ = {};
  return Event::kError;
}

MultipartReader::Event MultipartReader::EndOfInput() {
  return Fault(input_state_ == Input::kFailed ? MultipartError::kBodyFailed
                                              : MultipartError::kTruncated);
}

MultipartReader::Event MultipartReader::Next() {
  data_ = {};
  if (carry_offset_ > 0) {
    carry_.erase(0, carry_offset_);
    carry_offset_ = 0;
  }
  for (;;) {
    std::optional<Event> event;
    switch (state_) {
      case State::kLines:
        event = ReadLines();
        break;
      case State::kHeaders:
        event = ReadHeaders();
        break;
      case State::kContent:
        event = ReadContent();
        break;
      case State::kEnd:
        return Event::kEnd;
      case State::kError:
        return Event::kError;
    }
    if (event) return *event;
  }
}

bool MultipartReader::IsDelimiterLine(std::string_view line) {
  if (!line.starts_with(DashBoundary())) return false;
  const std::string_view rest = SkipBlanks(line.substr(DashBoundary().size()));
  // Some senders break lines with a bare LF; the first delimiter line tells.
  if (parts_read_ == 0 && rest == "\n") line_break_size_ = 1;
  return rest == LineBreak();
}

bool MultipartReader::IsCloseDelimiterLine(std::string_view line) const {
  if (!line.starts_with(DashBoundaryDash())) return false;
  const std::string_view rest = SkipBlanks(line.substr(DashBoundaryDash().size()));
  return rest.empty() || rest == LineBreak();
}

std::optional<MultipartReader::Event> MultipartReader::ReadLines() {
  for (;;) {
    const std::string_view available = Available();
    if (available.empty()) {
      if (input_state_ == Input::kMore) return NeedInput();
      if (input_state_ == Input::kFinished && IsCloseDelimiterLine(line_)) {
        state_ = State::kEnd;
        return Event::kEnd;
      }
      return EndOfInput();
    }
    const std::size_t newline = available.find('\n');
    const std::size_t take = newline == std::string_view::npos ? available.size() : newline + 1;
    const std::size_t length = line_.size() + take;
    if (newline == std::string_view::npos ? length >= kMaxDelimiterLine
                                          : length > kMaxDelimiterLine) {
      return Fault(MultipartError::kLineTooLong);
    }
    line_.append(available.substr(0, take));
    Consume(take);
    if (newline == std::string_view::npos) continue;

    std::string line = std::move(line_);
    line_.clear();
    if (IsDelimiterLine(line)) {
      ++parts_read_;
      expect_part_ = false;
      part_.Clear();
      pending_field_.clear();
      header_bytes_ = 0;
      state_ = State::kHeaders;
      return std::nullopt;
    }
    if (IsCloseDelimiterLine(line)) {
      state_ = State::kEnd;
      input_ = {};
      return Event::kEnd;
    }
    if (expect_part_) return Fault(MultipartError::kUnexpectedLine);
    if (parts_read_ == 0) continue;  // preamble
    if (line == LineBreak()) {
      expect_part_ = true;  // the line break that belongs to the next delimiter
      continue;
    }
    return Fault(MultipartError::kUnexpectedLine);
  }
}

std::optional<MultipartReader::Event> MultipartReader::ReadHeaders() {
  for (;;) {
    const std::string_view available = Available();
    if (available.empty()) {
      if (input_state_ == Input::kMore) return NeedInput();
      return EndOfInput();
    }
    const std::size_t newline = available.find('\n');
    const std::size_t take = newline == std::string_view::npos ? available.size() : newline + 1;
    if (take > limits_.max_header_bytes - header_bytes_) {
      return Fault(MultipartError::kHeaderTooLarge);
    }
    header_bytes_ += take;
    line_.append(available.substr(0, take));
    Consume(take);
    if (newline == std::string_view::npos) continue;

    std::string_view line = line_;
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
      if (MultipartError error = AddPendingField(); error != MultipartError::kNone) {
        return Fault(error);
      }
      line_.clear();
      part_.Complete();
      content_size_ = 0;
      state_ = State::kContent;
      return Event::kPart;
    }
    MultipartError error = AddHeaderLine(line);
    line_.clear();
    if (error != MultipartError::kNone) return Fault(error);
  }
}

MultipartError MultipartReader::AddHeaderLine(std::string_view line) {
  if (IsBlank(line.front())) {
    // A folded continuation of the field before; the block cannot begin with one.
    if (pending_field_.empty()) return MultipartError::kMalformedHeader;
    pending_field_ += ' ';
    pending_field_ += TrimBlanks(line);
    return MultipartError::kNone;
  }
  if (MultipartError error = AddPendingField(); error != MultipartError::kNone) return error;
  if (line.find(':') == std::string_view::npos) return MultipartError::kMalformedHeader;
  pending_field_.assign(TrimBlanks(line));
  return MultipartError::kNone;
}

MultipartError MultipartReader::AddPendingField() {
  if (pending_field_.empty()) return MultipartError::kNone;
  const std::string_view field = pending_field_;
  const std::size_t colon = field.find(':');
  const std::string_view name = field.substr(0, colon);
  const std::string_view value = field.substr(colon + 1);
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsFieldNameChar) ||
      !std::all_of(value.begin(), value.end(), IsFieldValueByte)) {
    return MultipartError::kMalformedHeader;
  }
  if (part_.fields_.size() >= limits_.max_header_fields) return MultipartError::kHeaderTooLarge;
  part_.fields_.push_back({std::string(name), std::string(SkipBlanks(value))});
  pending_field_.clear();
  return MultipartError::kNone;
}

std::optional<MultipartReader::Event> MultipartReader::ReadContent() {
  if (pending_ != Pending::kNone) {
    const Pending pending = pending_;
    pending_ = Pending::kNone;
    if (pending == Pending::kError) return EndOfInput();
    state_ = State::kLines;
    expect_part_ = false;
    return Event::kPartEnd;
  }
  // Deciding on a held-back tail needs this many bytes after its start.
  const std::size_t look_ahead = BreakDashBoundary().size() + 2;
  for (;;) {
    const bool from_carry = carry_offset_ < carry_.size();
    if (from_carry && carry_.size() - carry_offset_ < look_ahead && !input_.empty()) {
      const std::size_t take = std::min(input_.size(), look_ahead);
      carry_.append(input_.substr(0, take));
      input_.remove_prefix(take);
      borrowed_ += take;
    }
    const std::string_view window = Available();
    if (window.empty() && input_state_ == Input::kMore) return NeedInput();
    const Scan scan = ScanContent(window, DashBoundary(), BreakDashBoundary(), content_size_ == 0,
                                  input_state_ != Input::kMore);
    if (scan.content > 0) {
      data_ = window.substr(0, scan.content);
      Consume(scan.content);
      content_size_ += scan.content;
      if (scan.outcome == Outcome::kDelimiter) pending_ = Pending::kPartEnd;
      if (scan.outcome == Outcome::kEnd) pending_ = Pending::kError;
      return Event::kData;
    }
    switch (scan.outcome) {
      case Outcome::kDelimiter:
        state_ = State::kLines;
        expect_part_ = false;
        return Event::kPartEnd;
      case Outcome::kEnd:
        return EndOfInput();
      case Outcome::kMore:
        break;
    }
    // Nothing decided: the window may begin a delimiter.
    if (!from_carry) {
      carry_.append(window);
      input_ = {};
      return NeedInput();
    }
    if (input_.empty()) return NeedInput();
  }
}

}  // namespace orv::support
