/*
 * Runs MultipartReader over form bodies cut into pieces and compares the events it reports,
 * written as lines of text, with an expected list. Transcript is the pull loop: it calls Next
 * until the reader asks for input, then feeds a piece or, once the body is used up, signals the
 * end with Finish or Fail. ExpectSameForEveryCut repeats that over many ways of cutting, so a
 * result that depends on where a piece ends shows up. The later tests cover the size limits and
 * check that content is handed on while it arrives.
 */
#include "support/multipart_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orv::support {
namespace {

using Event = MultipartReader::Event;

// Without a default label, a compiler that checks enum switches can point out an enumerator that
// has no name here.
std::string_view ErrorName(MultipartError error) {
  switch (error) {
    case MultipartError::kNone:
      return "none";
    case MultipartError::kInvalidBoundary:
      return "invalid-boundary";
    case MultipartError::kLineTooLong:
      return "line-too-long";
    case MultipartError::kUnexpectedLine:
      return "unexpected-line";
    case MultipartError::kMalformedHeader:
      return "malformed-header";
    case MultipartError::kHeaderTooLarge:
      return "header-too-large";
    case MultipartError::kTruncated:
      return "truncated";
    case MultipartError::kBodyFailed:
      return "body-failed";
  }
  return "?";
}

// Keeps an event on one printable line. A backslash passes through as it is, so the file name
// C:\dir\f.txt needs no extra escaping in the expected text, but a backslash followed by r in the
// content would read the same as a carriage return.
std::string Escape(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      // The cast matters where char is signed: a negative value would index outside the table.
      // Byte 0xE2 gives 14 and 2, hence "e2".
      text += kHex[static_cast<unsigned char>(c) >> 4];
      text += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      text += c;
    }
  }
  return text;
}

// What the loop tells the reader once the body is used up: that it is complete, or that its source
// broke off.
enum class Ending { kFinish, kFail };

// Feeds `body` in pieces of the given sizes (the last piece takes the rest) and
// writes the events down, one line each, consecutive data joined. Every piece
// lives in its own allocation that is freed as soon as the reader asks for
// more, so a view kept past its time is caught by the address sanitizer.
std::vector<std::string> Transcript(std::string_view boundary, std::string_view body,
                                    const std::vector<std::size_t>& sizes, Ending ending,
                                    MultipartReader::Limits limits = {}) {
  MultipartReader reader(boundary, limits);
  std::vector<std::string> lines;
  std::string data;
  bool in_data = false;
  // Runs before any event that is neither data nor a request for input. Since a request does not
  // flush, content split across pieces still becomes a single line, whatever the number of kData
  // events.
  const auto flush = [&] {
    if (in_data) lines.push_back("data '" + Escape(data) + "'");
    data.clear();
    in_data = false;
  };
  std::size_t offset = 0;
  std::size_t piece_index = 0;
  bool ended = false;
  std::unique_ptr<char[]> piece;
  for (;;) {
    const Event event = reader.Next();
    if (event == Event::kNeedInput) {
      piece.reset();
      // The end is signalled once, and Next is then asked again for the events that follow from
      // it. An empty body comes here on the first request, so Feed is never called for it.
      if (offset == body.size() && !ended) {
        ended = true;
        ending == Ending::kFinish ? reader.Finish() : reader.Fail();
        continue;
      }
      // A reader that still wants input after the end would keep the loop running forever, so the
      // failure is recorded and the loop left.
      EXPECT_FALSE(ended) << "input requested after the end";
      if (ended) break;
      // With the sizes used up, the whole body length is requested and the next line clips it to
      // what remains: ten bytes with sizes {4} go in as 4 and 6. A size of 0 feeds an empty piece,
      // which the reader must not take for the end.
      std::size_t size = piece_index < sizes.size() ? sizes[piece_index++] : body.size();
      size = std::min(size, body.size() - offset);
      piece = std::make_unique<char[]>(size + 1);
      std::copy_n(body.data() + offset, size, piece.get());
      offset += size;
      reader.Feed(std::string_view(piece.get(), size));
      continue;
    }
    if (event == Event::kData) {
      EXPECT_FALSE(reader.Data().empty());
      // Copied at once, because the view may point into the piece that the next request for input
      // frees.
      data.append(reader.Data());
      in_data = true;
      continue;
    }
    flush();
    if (event == Event::kPart) {
      const MultipartPart& part = reader.Part();
      std::string line = "part(";
      // Leaves out empty values, so "part()" means no name, file or type, and an absent value
      // looks the same as an empty one.
      const auto add = [&](std::string_view label, std::string_view value) {
        if (value.empty()) return;
        if (line.back() != '(') line += ' ';
        line.append(label).append("=").append(Escape(value));
      };
      add("name", part.FormName());
      add("file", part.FileName());
      add("type", part.ContentType());
      lines.push_back(line + ")");
    } else if (event == Event::kPartEnd) {
      lines.push_back("end-part");
    } else if (event == Event::kEnd) {
      lines.push_back("end");
      break;
    } else {
      // Reached by elimination: an event not matched above counts as an error. Like kEnd it stops
      // the loop, and the rest of the body is not fed.
      lines.push_back("error " + std::string(ErrorName(reader.Error())));
      break;
    }
  }
  return lines;
}

// Every way the body is cut into pieces must read the same.
void ExpectSameForEveryCut(std::string_view boundary, std::string_view body, Ending ending,
                           const std::vector<std::string>& expected,
                           MultipartReader::Limits limits = {}) {
  EXPECT_EQ(Transcript(boundary, body, {body.size()}, ending, limits), expected) << "whole";
  EXPECT_EQ(Transcript(boundary, body, std::vector<std::size_t>(body.size(), 1), ending, limits),
            expected)
      << "byte by byte";
  // Cut 0 feeds an empty piece before the whole body. The other cuts put a piece boundary at each
  // offset in turn, including inside delimiters and between CR and LF.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    EXPECT_EQ(Transcript(boundary, body, {cut}, ending, limits), expected) << "cut at " << cut;
  }
  // The fixed seed repeats the same cuts on each run with a given standard library, so a failing
  // round can be run again.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::size_t> sizes;
    // The sizes may add up to more than the body, which Transcript clips. Zero sizes occur too;
    // they add an empty piece without moving the total.
    for (std::size_t total = 0; total < body.size();) {
      sizes.push_back(std::uniform_int_distribution<std::size_t>(0, 12)(random));
      total += sizes.back();
    }
    EXPECT_EQ(Transcript(boundary, body, sizes, ending, limits), expected) << "round " << round;
  }
}

// The last two members have defaults, so a row names them only when it differs. They are filled in
// order: the row with an empty boundary has to spell out kFinish first.
struct Case {
  const char* name;
  std::string_view body;
  std::vector<std::string> expected;
  Ending ending = Ending::kFinish;
  std::string_view boundary = "xyz";
};

// The file's content ends in two line breaks of its own, and a third belongs to the delimiter, so
// the expected data is hello with exactly two. The table's row holds only a view of this string.
const std::string kGraphQlForm =
    "--xyz\r\n"
    "Content-Disposition: form-data; name=\"operations\"\r\n"
    "\r\n"
    "{\"query\":\"query($file: Upload) { human(id: 1) { name } }\",\"variables\":{\"file\":null}}"
    "\r\n--xyz\r\n"
    "Content-Disposition: form-data; name=\"map\"\r\n"
    "\r\n"
    "{\"0\":[\"variables.file\"]}"
    "\r\n--xyz\r\n"
    "Content-Disposition: form-data; name=\"0\"; filename=\"a.txt\"\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "hello\r\n\r\n"
    "\r\n--xyz--\r\n";

// The line break after the opening delimiter decides which one later delimiters need. After
// "--xyz\n" the CR in "ab\r\n--xyz--" is content, giving ab\r; after "--xyz\r\n" a bare "\n--xyz"
// is content.
TEST(MultipartReaderTest, ReadsTheSameWhereverTheBodyIsCut) {
  // Events already reported stand when an error follows. A delimiter ends its part before the rest
  // of its line is checked, so "--xyz\rX" gives end-part and then unexpected-line. At a truncated
  // end, "\r\n--xy" could still become a delimiter and is not reported as data, while "\r\n--xyz-"
  // is. In the dispositions row a name counts only with form-data, the first disposition wins, and
  // a file name loses what precedes its last slash but keeps backslashes.
  const Case cases[] = {
      {"graphql form",
       kGraphQlForm,
       {"part(name=operations)",
        "data '{\"query\":\"query($file: Upload) { human(id: 1) { name } }\",\"variables\":"
        "{\"file\":null}}'",
        "end-part", "part(name=map)", "data '{\"0\":[\"variables.file\"]}'", "end-part",
        "part(name=0 file=a.txt type=text/plain)", "data 'hello\\r\\n\\r\\n'", "end-part", "end"}},
      {"preamble and epilogue skipped",
       "a preamble\r\n--xyzabc\r\n--xyz--\n\r\n--xyz\r\n\r\nA\r\n--xyz--\r\n--xyz\r\nepilogue",
       {"part()", "data 'A'", "end-part", "end"}},
      {"bare LF line breaks",
       "--xyz\nContent-Disposition: form-data; name=a\n\nline1\nline2\n--xyz\n"
       "Content-Disposition: form-data; name=b\n\n\n--xyz--\n",
       {"part(name=a)", "data 'line1\\nline2'", "end-part", "part(name=b)", "end-part", "end"}},
      {"CR before LF delimiter is content in LF mode",
       "--xyz\n\nab\r\n--xyz--\n",
       {"part()", "data 'ab\\r'", "end-part", "end"}},
      {"LF delimiter is content in CRLF mode",
       "--xyz\r\n\r\nabc\n--xyz\r\n--xyz--\r\n",
       {"part()", "data 'abc\\n--xyz'", "end-part", "end"}},
      {"close delimiter ends the body without a line break",
       "--xyz\r\n\r\nA\r\n--xyz--",
       {"part()", "data 'A'", "end-part", "end"}},
      {"close delimiter without line break but a failed body",
       "--xyz\r\n\r\nA\r\n--xyz--",
       {"part()", "data 'A'", "end-part", "error body-failed"},
       Ending::kFail},
      {"blanks after delimiters",
       "--xyz \t\r\n\r\nA\r\n--xyz-- \t\r\n",
       {"part()", "data 'A'", "end-part", "end"}},
      {"near delimiters inside content",
       "--xyz\r\n\r\na\r\n--xy b\r\n--xyzz c\r\n--xyz-d --xyz\re -\r\n-\r\n--xyz--\r\n",
       {"part()", "data 'a\\r\\n--xy b\\r\\n--xyzz c\\r\\n--xyz-d --xyz\\re -\\r\\n-'", "end-part",
        "end"}},
      {"empty part without line break before the delimiter",
       "--xyz\r\n\r\n--xyz\r\n\r\n--xyz--",
       {"part()", "end-part", "part()", "end-part", "end"}},
      {"content beginning like a delimiter",
       "--xyz\r\n\r\n--xyzz\r\n--xyz--",
       {"part()", "data '--xyzz'", "end-part", "end"}},
      {"folded and LF-terminated header lines",
       "--xyz\r\nContent-Disposition: form-data;\r\n\t name=\"folded\"; \r\n"
       "  filename=\"dir/sub/f.txt\"\r\ncontent-type:  image/png \n\r\nX\r\n--xyz--\r\n",
       {"part(name=folded file=f.txt type=image/png)", "data 'X'", "end-part", "end"}},
      {"dispositions",
       "--xyz\r\nContent-Disposition: attachment; name=a; filename=b\r\n\r\n"
       "\r\n--xyz\r\nContent-Disposition: form-data; name\r\n\r\n"
       "\r\n--xyz\r\nContent-Disposition: FORM-DATA; name=c; filename=\"C:\\dir\\f.txt\"\r\n"
       "Content-Disposition: form-data; name=ignored\r\n\r\n"
       "\r\n--xyz\r\nContent-Disposition : form-data; name=spaced\r\n\r\n"
       "\r\n--xyz\r\nContent-Disposition: form-data; name=d; filename=\"dir/\"\r\n\r\n"
       "\r\n--xyz--\r\n",
       {"part(file=b)", "end-part", "part()", "end-part", "part(name=c file=C:\\dir\\f.txt)",
        "end-part", "part()", "end-part", "part(name=d)", "end-part", "end"}},
      {"only the close delimiter", "--xyz--\r\n", {"end"}},
      {"empty body", "", {"error truncated"}},
      {"only a preamble", "no parts here\r\n", {"error truncated"}},
      {"body ends in the content",
       "--xyz\r\n\r\nabc\r\n--xy",
       {"part()", "data 'abc'", "error truncated"}},
      {"body fails in the content",
       "--xyz\r\n\r\nabc",
       {"part()", "data 'abc'", "error body-failed"},
       Ending::kFail},
      {"body ends after a content delimiter",
       "--xyz\r\n\r\nabc\r\n--xyz",
       {"part()", "data 'abc'", "end-part", "error truncated"}},
      {"body ends after a half delimiter",
       "--xyz\r\n\r\na\r\n--xyz-",
       {"part()", "data 'a\\r\\n--xyz-'", "error truncated"}},
      {"body ends in a header block",
       "--xyz\r\n\r\nabc\r\n--xyz\r\nContent-Disposition: form-data; name=a\r\n",
       {"part()", "data 'abc'", "end-part", "error truncated"}},
      {"delimiter followed by other text",
       "--xyz\r\n\r\nabc\r\n--xyz\rX\r\n",
       {"part()", "data 'abc'", "end-part", "error unexpected-line"}},
      {"close delimiter followed by other text",
       "--xyz\r\n\r\nabc\r\n--xyz--junk\r\n",
       {"part()", "data 'abc'", "end-part", "error unexpected-line"}},
      {"header line without colon",
       "--xyz\r\nContent-Disposition form-data\r\n\r\n\r\n--xyz--",
       {"error malformed-header"}},
      {"header block beginning with a folded line",
       "--xyz\r\n Content-Disposition: form-data\r\n\r\n\r\n--xyz--",
       {"error malformed-header"}},
      {"control byte in a header value",
       "--xyz\r\nX-A: a\x01z\r\n\r\n\r\n--xyz--",
       {"error malformed-header"}},
      {"bare CR in a header value",
       "--xyz\r\nX-A: a\rz\r\n\r\n\r\n--xyz--",
       {"error malformed-header"}},
      {"empty header name", "--xyz\r\n: x\r\n\r\n\r\n--xyz--", {"error malformed-header"}},
      {"separator in a header name",
       "--xyz\r\nBad(Name): x\r\n\r\n\r\n--xyz--",
       {"error malformed-header"}},
      {"empty boundary", "--\r\n\r\n\r\n----", {"error invalid-boundary"}, Ending::kFinish, ""},
  };
  for (const Case& c : cases) {
    // The expectations fail inside shared helpers, so this trace is what names the row.
    SCOPED_TRACE(c.name);
    ExpectSameForEveryCut(c.boundary, c.body, c.ending, c.expected);
  }
}

TEST(MultipartReaderTest, BoundsLinesOutsideContent) {
  // The line feed counts towards the limit: kMaxDelimiterLine - 1 letters and a line feed just
  // fit, and one more letter is refused.
  const std::string longest(MultipartReader::kMaxDelimiterLine - 1, 'p');
  EXPECT_EQ(Transcript("xyz", longest + "\n--xyz--\r\n", {7}, Ending::kFinish),
            std::vector<std::string>{"end"});
  EXPECT_EQ(Transcript("xyz", longest + "p\n--xyz--\r\n", {7}, Ending::kFinish),
            std::vector<std::string>{"error line-too-long"});
  // Blanks after a delimiter are allowed, so only the length of this line can make it fail. The
  // part has already ended by then.
  const std::string padded = "--xyz\r\n\r\na\r\n--xyz" + std::string(5000, ' ') + "\r\n";
  EXPECT_EQ(Transcript("xyz", padded, {100}, Ending::kFinish),
            (std::vector<std::string>{"part()", "data 'a'", "end-part", "error line-too-long"}));
}

TEST(MultipartReaderTest, BoundsHeaderBlocks) {
  const std::string three_fields = "--xyz\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n\r\n--xyz--";
  MultipartReader::Limits two_fields;
  two_fields.max_header_fields = 2;
  // No part() line comes before the error, since a part is reported only once its header block has
  // been read.
  ExpectSameForEveryCut("xyz", three_fields, Ending::kFinish, {"error header-too-large"},
                        two_fields);
  MultipartReader::Limits small;
  // The limit includes the blank line that closes the block: three fields of 6 bytes and 2 for the
  // blank line make 20, so 20 passes and 19 does not.
  small.max_header_bytes = 20;
  ExpectSameForEveryCut("xyz", three_fields, Ending::kFinish, {"part()", "end-part", "end"}, small);
  small.max_header_bytes = 19;
  ExpectSameForEveryCut("xyz", three_fields, Ending::kFinish, {"error header-too-large"}, small);
  // A header block that never ends is refused once it is too large, without
  // waiting for the body's end.
  MultipartReader reader("xyz", small);
  reader.Feed("--xyz\r\n");
  EXPECT_EQ(reader.Next(), Event::kNeedInput);
  // Has no line break and no end signal after it, so the error can come only from counting bytes
  // of an unfinished line against the limit of 19.
  const std::string endless(64, 'a');
  reader.Feed(endless);
  EXPECT_EQ(reader.Next(), Event::kError);
  EXPECT_EQ(reader.Error(), MultipartError::kHeaderTooLarge);
}

// A large file flows through as it arrives: after each piece, all but a few
// bytes of look-ahead have been handed on.
TEST(MultipartReaderTest, StreamsContentWithoutHoldingIt) {
  const std::string boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
  std::string content(1 << 20, '\0');
  std::mt19937 random(3);
  for (char& c : content) c = static_cast<char>(random());
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"0\"\r\n\r\n" + content +
                           "\r\n--" + boundary + "--\r\n";
  MultipartReader reader(boundary);
  std::string received;
  std::size_t fed = 0;
  // Offset of the first content byte, just past the blank line that ends the header block.
  std::size_t header = body.find("\r\n\r\n") + 4;
  constexpr std::size_t kPiece = 4096;
  for (std::size_t offset = 0; offset < body.size(); offset += kPiece) {
    const std::string_view piece = std::string_view(body).substr(offset, kPiece);
    reader.Feed(piece);
    fed += piece.size();
    // Drains the reader before the next piece goes in; otherwise the check below would count
    // content it had not yet been asked for.
    for (Event event = reader.Next(); event != Event::kNeedInput && event != Event::kEnd;
         event = reader.Next()) {
      ASSERT_NE(event, Event::kError) << Describe(reader.Error());
      if (event == Event::kData) received.append(reader.Data());
    }
    if (fed > header && fed < header + content.size()) {
      // The allowance covers a possible delimiter, CR LF, two dashes and the boundary, plus two
      // bytes after it. With this 37-character boundary that is 43: the first piece brings 4096 -
      // 85 = 4011 content bytes, of which at least 3968 must be out. Outside the content, fed -
      // header would not count content bytes, hence the condition above.
      ASSERT_GE(received.size() + boundary.size() + 6, fed - header) << "after " << fed;
    }
  }
  reader.Finish();
  EXPECT_EQ(reader.Next(), Event::kEnd);
  // Compared as a bool so that a mismatch does not print two strings of a megabyte.
  EXPECT_TRUE(received == content);
}

}  // namespace
}  // namespace orv::support
