// Feeds arbitrary bytes to the JSON readers in one chunk, byte by byte and in
// chunks of a size taken from the input, and checks that all three agree; a
// decoded value must survive writing and reading back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "endpoint/request_reader.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/text.h"

namespace {

using orv::support::ReadState;

// Feeds the text in pieces until the reader is done or has failed. Finish is called only if the
// reader still wants more when the text runs out, which includes an empty text. The chunk must be
// at least 1, or the loop would not advance.
template <class Reader>
void FeedInChunks(Reader& reader, std::string_view text, std::size_t chunk) {
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    // substr cuts the last piece short when less than a chunk is left.
    if (reader.Feed(text.substr(at, chunk)) != ReadState::kNeedMore) return;
  }
  reader.Finish();
}

// Aborts so that the fuzzer records the input as a failure; unlike assert, it also works in builds
// that define NDEBUG.
void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

template <class Reader>
void CheckSameOutcome(const Reader& a, const Reader& b, const char* what) {
  Check(a.State() == b.State(), what);
  // The states are equal by now, so testing one reader is enough before both errors are read.
  if (a.State() == ReadState::kFailed) {
    Check(a.Error().description == b.Error().description, what);
    Check(a.Error().kind == b.Error().kind, what);
  }
}

// Nothing (the request was null) is the same as nothing only.
bool SameParams(const std::optional<orv::endpoint::RawParams>& a,
                const std::optional<orv::endpoint::RawParams>& b) {
  auto same_object = [](const std::optional<orv::support::Object>& x,
                        const std::optional<orv::support::Object>& y) {
    if (x.has_value() != y.has_value()) return false;
    // Two absent objects are equal; an absent and an empty one differ by the test above.
    return !x || orv::support::Value(*x) == orv::support::Value(*y);
  };
  if (a.has_value() != b.has_value()) return false;
  // Compares what the request says; read_time, which holds clock times, is left out.
  return !a ||
         (a->query == b->query && a->operation_name == b->operation_name &&
          same_object(a->variables, b->variables) && same_object(a->extensions, b->extensions) &&
          same_object(a->headers.sent, b->headers.sent));
}

}  // namespace

// Takes the chunk size from the first byte and the text from the rest. The text goes through the
// value reader and then the request reader, three ways each, and last through the text helpers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Gives 1 to 16, never 0: a first byte of 37 leaves 5, so chunks of 6.
  const std::size_t chunk = 1 + data[0] % 16;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  orv::support::JsonReader whole;
  // One more than the size keeps the chunk above 0 for an empty text and still covers any other in
  // one piece.
  FeedInChunks(whole, text, text.size() + 1);
  orv::support::JsonReader bytewise;
  FeedInChunks(bytewise, text, 1);
  orv::support::JsonReader chunked;
  FeedInChunks(chunked, text, chunk);
  CheckSameOutcome(whole, bytewise, "value reader, byte by byte");
  CheckSameOutcome(whole, chunked, "value reader, chunks");
  // The outcomes matched above, so all three readers are done and have a value to take.
  if (whole.State() == ReadState::kDone) {
    const orv::support::Value value = whole.TakeValue();
    Check(value == bytewise.TakeValue(), "value, byte by byte");
    Check(value == chunked.TakeValue(), "value, chunks");
    const std::string written = orv::support::ToJson(value);
    Check(orv::support::IsValidUtf8(written), "written JSON is UTF-8");
    auto reread = orv::support::ParseJson(written);
    Check(reread.Ok() && reread.value == value, "write and read back");
    std::string compact;
    orv::support::AppendCompactJson(compact, written);
    // The writer's output is already compact, so compacting it again must change nothing.
    Check(compact == written, "written JSON is compact and escaped");
    // The value has lost repeated members, which merge in a request's
    // objects, so it is compared with its own text.
    auto from_value = orv::endpoint::RawParamsFromValue(value, true);
    auto from_text = orv::endpoint::DecodeRawParams(written, true);
    // Valid JSON need not be a valid request, so a refusal must match as well, down to its
    // description.
    Check(from_value.Ok() == from_text.Ok(), "request from value and from text");
    if (from_text.Ok()) {
      Check(SameParams(from_value.value, from_text.value), "request params from value");
    } else {
      Check(from_value.error->description == from_text.error->description, "request error");
    }
  }

  orv::endpoint::RequestReader request_whole;
  FeedInChunks(request_whole, text, text.size() + 1);
  orv::endpoint::RequestReader request_bytewise;
  FeedInChunks(request_bytewise, text, 1);
  // Built with false, and compared by outcome alone; its params are not taken below.
  orv::endpoint::RequestReader request_chunked(false);
  FeedInChunks(request_chunked, text, chunk);
  CheckSameOutcome(request_whole, request_bytewise, "request reader, byte by byte");
  CheckSameOutcome(request_whole, request_chunked, "request reader, chunks");
  if (request_whole.State() == ReadState::kDone) {
    Check(SameParams(request_whole.TakeParams(), request_bytewise.TakeParams()),
          "request params, byte by byte");
  }
  // A syntax error is the same whichever reader meets it.
  if (whole.State() == ReadState::kFailed) {
    // Holds in one direction only: the request reader may also fail on text the value reader
    // accepts.
    Check(request_whole.State() == ReadState::kFailed &&
              request_whole.Error().description == whole.Error().description,
          "syntax errors of both readers");
  }

  // Counts by iterating and compares with RuneCount. The text is arbitrary bytes, so both must
  // agree on malformed UTF-8 too.
  std::size_t runes = 0;
  for (auto rune : orv::support::Runes(text)) {
    (void)rune;
    ++runes;
  }
  Check(runes == orv::support::RuneCount(text), "rune count");
  // Quoting must give valid UTF-8 even when the text itself is not.
  Check(orv::support::IsValidUtf8(orv::support::Quote(text)), "quoted text is UTF-8");
  return 0;
}
