// Feeds one body to the multipart reader whole and cut into pieces in several
// ways, and requires the same reading every time; parses the Content-Type line
// that precedes it and requires that the result survives being written out and
// parsed again.
//
// Input: a Content-Type value, "\n", the body. The boundary is the value's
// "boundary" parameter, or "xyz" when it has none.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/media_type.h"
#include "support/multipart_reader.h"

namespace {

using orv::support::MultipartReader;

void Check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// How the body ends once its bytes are used up: closed in good order, or broken off by a failure.
enum class Ending { kFinish, kFail };

// Drives the reader event by event and returns one line for each structural event. Data is
// gathered into a single line, since how it is split among events may depend on the cuts. The last
// line is always "end" or an error.
std::vector<std::string> Transcript(std::string_view boundary, std::string_view body,
                                    const std::vector<std::size_t>& sizes, Ending ending) {
  MultipartReader::Limits limits;
  limits.max_header_bytes = 512;  // small enough for the fuzzer to reach
  limits.max_header_fields = 8;
  MultipartReader reader(boundary, limits);
  std::vector<std::string> lines;
  std::string data;
  std::size_t offset = 0;
  std::size_t piece_index = 0;
  bool ended = false;
  std::unique_ptr<char[]> piece;
  for (;;) {
    const MultipartReader::Event event = reader.Next();
    switch (event) {
      case MultipartReader::Event::kNeedInput: {
        piece.reset();
        // Once told of the end, the reader has to come to an end or an error by itself; asking
        // again would otherwise loop forever.
        Check(!ended, "input requested after the end");
        // The end is signalled only when the reader asks for more after the last byte. With an
        // empty body that is its very first request.
        if (offset == body.size()) {
          ended = true;
          ending == Ending::kFinish ? reader.Finish() : reader.Fail();
          continue;
        }
        // A size may be zero, which feeds the reader an empty piece; the reading must not change
        // for it.
        std::size_t size = piece_index < sizes.size() ? sizes[piece_index++] : body.size();
        size = std::min(size, body.size() - offset);
        // Its own allocation, freed when the reader asks for more: a view
        // kept too long reads freed memory.
        piece = std::make_unique<char[]>(size + 1);
        std::copy_n(body.data() + offset, size, piece.get());
        offset += size;
        reader.Feed(std::string_view(piece.get(), size));
        continue;
      }
      case MultipartReader::Event::kData:
        Check(!reader.Data().empty(), "empty data");
        data.append(reader.Data());
        continue;
      default:
        break;
    }
    // The gathered data goes out before the event that closed it, which keeps the lines in body
    // order.
    if (!data.empty()) lines.push_back("data " + data);
    data.clear();
    if (event == MultipartReader::Event::kPart) {
      std::string line = "part " + reader.Part().FormName() + "|" + reader.Part().FileName() + "|" +
                         std::string(reader.Part().ContentType());
      for (const auto& field : reader.Part().Fields()) line += "|" + field.name + ":" + field.value;
      lines.push_back(std::move(line));
    } else if (event == MultipartReader::Event::kPartEnd) {
      lines.push_back("end-part");
    } else if (event == MultipartReader::Event::kEnd) {
      lines.push_back("end");
      return lines;
    } else {
      lines.push_back("error " + std::string(Describe(reader.Error())));
      return lines;
    }
  }
}

// Writes the parsed value out with every parameter quoted and parses it again; both results must
// be equal. A value that does not parse is passed over.
void CheckMediaTypeRoundTrip(std::string_view value) {
  const auto parsed = orv::support::ParseMediaType(value);
  if (!parsed) return;
  std::string written = parsed->type;
  for (const auto& [name, parameter] : parsed->parameters) {
    // A value with a line break, or a parameter without a name, is not written by the simple
    // quoting below, so the whole check is given up for it.
    if (parameter.find_first_of("\r\n") != std::string::npos || name.empty()) return;
    written += "; " + name + "=\"";
    for (char c : parameter) {
      // Quotes and backslashes are escaped inside the quoted string: the value a"b is written as
      // "a\"b". Without this the quote would end the value early.
      if (c == '"' || c == '\\') written += '\\';
      written += c;
    }
    written += '"';
  }
  const auto again = orv::support::ParseMediaType(written);
  Check(again.has_value(), "written media type does not parse");
  Check(again->type == parsed->type, "media type changed");
  Check(again->parameters == parsed->parameters, "media type parameters changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const std::size_t newline = input.find('\n');
  // Without a newline, find gives npos, so the whole input becomes the content type and the body
  // is empty.
  const std::string_view content_type = input.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  CheckMediaTypeRoundTrip(content_type);

  std::string boundary = "xyz";
  if (const auto parsed = orv::support::ParseMediaType(content_type)) {
    if (const std::string* value = parsed->Parameter("boundary")) boundary = *value;
  }

  const auto whole = Transcript(boundary, body, {body.size()}, Ending::kFinish);
  // Each byte costs a Feed call and an allocation, so larger bodies skip this reading.
  if (body.size() <= 2048) {
    Check(Transcript(boundary, body, std::vector<std::size_t>(body.size(), 1), Ending::kFinish) ==
              whole,
          "byte by byte differs from whole");
  }
  // The seed depends only on the input's length, which makes the cuts repeatable.
  std::minstd_rand random(static_cast<std::uint32_t>(size * 2654435761u));
  for (int round = 0; round < 3; ++round) {
    std::vector<std::size_t> sizes;
    // The largest piece is 4, 32 and 256 bytes in rounds 0, 1 and 2. Sizes start at zero; a zero
    // adds nothing to the total, so the loop just draws again.
    const std::size_t largest = std::size_t{1} << (round * 3 + 2);
    for (std::size_t total = 0; total < body.size();) {
      sizes.push_back(random() % (largest + 1));
      total += sizes.back();
    }
    Check(Transcript(boundary, body, sizes, Ending::kFinish) == whole,
          "random pieces differ from whole");
  }

  // A failed body reads like an ended one up to the end, which becomes the failure.
  auto failed = Transcript(boundary, body, {body.size()}, Ending::kFail);
  Check(failed.size() == whole.size(), "failed body reads differently");
  // The sizes were compared above and a transcript is never empty, so stepping back from the end
  // and reading along the other list both stay in bounds.
  Check(std::equal(whole.begin(), whole.end() - 1, failed.begin()),
        "failed body reads differently before its end");
  const std::string failure =
      "error " + std::string(Describe(orv::support::MultipartError::kBodyFailed));
  if (whole.back() == "end") {
    // Both outcomes are allowed: the reader may have reached its end before the failure was
    // signalled, or may report the failure in its place.
    Check(failed.back() == "end" || failed.back() == failure, "end of a failed body");
  } else if (whole.back() ==
             "error " + std::string(Describe(orv::support::MultipartError::kTruncated))) {
    // A body that ends too soon reads as truncated when finished, but the failure takes precedence
    // when it was broken off.
    Check(failed.back() == failure, "truncation of a failed body");
  } else {
    // Any other error comes from the bytes themselves, so the way the body ends must not alter it.
    Check(failed.back() == whole.back(), "error of a failed body");
  }
  return 0;
}
