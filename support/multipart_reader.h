#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::support {

// Why a multipart body could not be read.
enum class MultipartError {
  kNone,
  kInvalidBoundary,  // the boundary is empty or holds a line break
  kLineTooLong,      // a line outside the parts' content is longer than kMaxDelimiterLine
  kUnexpectedLine,   // after a part: neither a delimiter nor the close delimiter
  kMalformedHeader,  // a line of a part's header block does not parse
  kHeaderTooLarge,   // a part's header block exceeds its limits
  kTruncated,        // the body ended before the close delimiter
  kBodyFailed,       // reading the body failed (Fail was called)
};

// A short English description, for logs and test output.
std::string_view Describe(MultipartError error);

// The header block of one part.
class MultipartPart {
 public:
  struct Field {
    std::string name;   // as sent
    std::string value;  // continuation lines joined by one space, outer white space removed
  };

  const std::vector<Field>& Fields() const { return fields_; }
  // The first value of the named field (names compare without regard to ASCII
  // case); empty when absent.
  std::string_view Header(std::string_view name) const;
  // The "name" parameter of "Content-Disposition" when its type is
  // "form-data"; empty otherwise.
  const std::string& FormName() const { return form_name_; }
  // What follows the last "/" of the disposition's "filename" parameter;
  // empty when there is none.
  const std::string& FileName() const { return file_name_; }
  // The part's own "Content-Type" value; empty when absent.
  std::string_view ContentType() const { return Header("Content-Type"); }

 private:
  friend class MultipartReader;
  void Clear();
  void Complete();

  std::vector<Field> fields_;
  std::string form_name_;
  std::string file_name_;
};

// Reads a multipart body (RFC 2046 section 5.1, as multipart/form-data of RFC
// 7578 uses it) that arrives in pieces, without holding more than a part's
// header block and a few bytes of look-ahead: content is handed on as it comes.
//
// The reader is driven from outside. Hand it a piece with Feed, then call Next
// until it returns kNeedInput; at the end of the body call Finish (or Fail
// when reading it broke off) and call Next until kEnd or kError:
//
//   kPart     a part begins; Part() holds its header block
//   kData     the next bytes of the current part's content are in Data()
//   kPartEnd  the current part's content is complete
//   kEnd      the close delimiter was read; anything after it is ignored
//   kError    the body is malformed or ended early; Error() says why
//
// kEnd and kError are final: Next keeps returning them, and further pieces are
// ignored. An error after kPart and before kPartEnd arose in the part's
// content; any other arose while looking for the next part.
//
// What is accepted follows the usual lenient readers: lines before the first
// delimiter (the preamble) are skipped; when the first delimiter line ends in
// a bare LF, bare LF is the line break of the whole body; a delimiter may carry
// trailing spaces and tabs; the close delimiter may end the body without a
// line break; header lines may end in LF or CRLF and may be folded.
class MultipartReader {
 public:
  struct Limits {
    // Bytes of one part's header block, line breaks included.
    std::size_t max_header_bytes = std::size_t{10} << 20;
    // Fields of one part's header block.
    std::size_t max_header_fields = 10000;
  };

  // Longest line, line break included, that is read while looking for a part:
  // preamble lines, delimiter lines and the line break before a delimiter.
  static constexpr std::size_t kMaxDelimiterLine = 4096;

  enum class Event { kNeedInput, kPart, kData, kPartEnd, kEnd, kError };

  // `boundary` is the "boundary" parameter of the body's Content-Type.
  explicit MultipartReader(std::string_view boundary);
  MultipartReader(std::string_view boundary, Limits limits);

  // The next piece of the body. Allowed when Next last returned kNeedInput (or
  // before the first Next), ignored after kEnd and kError; the bytes must stay
  // valid until Next returns kNeedInput again.
  void Feed(std::string_view piece);
  // The body has ended. Allowed where Feed is.
  void Finish();
  // Reading the body failed (a length limit, a lost connection): the reader
  // ends with kBodyFailed where it would need more input.
  void Fail();

  Event Next();

  // The current part's header block: set at kPart, cleared when the next part begins.
  const MultipartPart& Part() const { return part_; }
  // Valid after kData until the next call of Next, Feed, Finish or Fail.
  std::string_view Data() const { return data_; }
  MultipartError Error() const { return error_; }
  // Parts begun so far.
  std::size_t PartsRead() const { return parts_read_; }

 private:
  enum class State { kLines, kHeaders, kContent, kEnd, kError };
  enum class Input { kMore, kFinished, kFailed };

  std::string_view LineBreak() const;
  std::string_view DashBoundary() const;
  std::string_view BreakDashBoundary() const;
  std::string_view DashBoundaryDash() const;

  void EndInput(Input how);
  std::string_view Available() const;
  void Consume(std::size_t count);
  Event NeedInput();
  Event Fault(MultipartError error);
  Event EndOfInput();

  // Each returns the event to hand out, or nullopt after a change of state.
  std::optional<Event> ReadLines();
  std::optional<Event> ReadHeaders();
  std::optional<Event> ReadContent();
  bool IsDelimiterLine(std::string_view line);
  bool IsCloseDelimiterLine(std::string_view line) const;
  MultipartError AddHeaderLine(std::string_view line);
  MultipartError AddPendingField();

  Limits limits_;
  // "\r\n--boundary--": its pieces are the delimiters searched for.
  std::string delimiters_;
  // Line break of the body: "\r\n", or "\n" after a first delimiter line in bare LF.
  std::size_t line_break_size_ = 2;

  State state_ = State::kLines;
  Input input_state_ = Input::kMore;
  MultipartError error_ = MultipartError::kNone;

  // Unread bytes: first `carry_` from `carry_offset_` on, then `input_`.
  std::string carry_;
  std::size_t carry_offset_ = 0;
  std::string_view input_;
  // How many bytes at the end of carry_ were copied ahead from input_'s piece.
  std::size_t borrowed_ = 0;

  std::string line_;  // the line being read (kLines) or the header line being read (kHeaders)
  bool expect_part_ = false;
  std::size_t parts_read_ = 0;

  MultipartPart part_;
  std::string pending_field_;  // a header line that may still be folded
  std::size_t header_bytes_ = 0;

  std::uint64_t content_size_ = 0;  // of the current part, handed on so far
  enum class Pending { kNone, kPartEnd, kError };
  Pending pending_ = Pending::kNone;  // what follows the data just handed on
  std::string_view data_;
};

}  // namespace orv::support
