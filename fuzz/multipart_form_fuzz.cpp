// Reads one body as a GraphQL multipart form, whole and cut into pieces, and
// requires the same outcome every time: the same answer, the same uploads at
// the same paths with the same content, and the same variables after them.
//
// Input: one byte of settings (bit 0: files spooled rather than in memory;
// bits 1-7: an upload limit in units of 64 bytes, 0 for none), then the body,
// whose boundary is "xyz".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "endpoint/multipart_form.h"
#include "support/json_writer.h"

namespace {

using namespace orv;

// Aborts rather than throws, so a broken rule reaches the fuzzer as a crash and cannot be taken
// for a form failure by the catch in Transcript.
void Check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// Spools into memory: the fuzzer exercises the form, not the disk.
class MemorySpool final : public endpoint::SpoolFile {
 public:
  std::error_code Write(std::string_view bytes) override {
    bytes_->append(bytes);
    return {};
  }
  std::error_code Close() override { return {}; }
  std::uint64_t Size() const override { return bytes_->size(); }
  // The content is handed on as a shared pointer, so the reader does not have to reach back into
  // the spool for it.
  std::unique_ptr<support::ContentReader> OpenReader(std::error_code&) override {
    return std::make_unique<support::MemoryReader>(bytes_);
  }

 private:
  std::shared_ptr<std::string> bytes_ = std::make_shared<std::string>();
};

// Reads in steps of at most 64 bytes until a read returns zero: 150 bytes take at least three
// reads, then one more that reports the end.
std::string ReadAll(support::ContentReader& reader) {
  std::string out;
  char buffer[64];
  for (;;) {
    std::error_code error;
    const std::size_t count = reader.Read(buffer, error);
    Check(!error, "an upload cannot be read");
    if (count == 0) return out;
    out.append(buffer, count);
  }
}

// Notes what the form reports, in order, as lines of text. Two readings agree exactly when their
// lines do, so a change in the order of events counts as a difference too.
class TranscriptSink final : public endpoint::MultipartSink {
 public:
  void TakeOperations(endpoint::RawParams params) override {
    Check(!taken_, "operations taken twice");
    taken_ = true;
    variables_ = std::move(params.variables);
    lines.push_back("operations " + params.query);
  }
  std::optional<support::Error> Place(std::string_view key, std::string_view path,
                                      endpoint::FormFile file) override {
    Check(taken_, "a file before operations");
    const std::string content = ReadAll(*file.content);
    Check(content.size() == static_cast<std::size_t>(file.size), "size differs from content");
    lines.push_back("file " + std::string(key) + "|" + std::string(path) + "|" + file.file_name +
                    "|" + file.content_type + "|" + content);
    // The file's content stands in for the upload inside the variables, so the JSON written at the
    // end shows which content landed at which path. A refusal is both noted and returned, so that
    // the form sees it as well.
    std::optional<support::Error> error =
        endpoint::PlaceUpload(variables_, key, path, support::Value(content));
    if (error) lines.push_back("placement " + error->Message());
    return error;
  }

  std::string Variables() const {
    return variables_ ? support::ToJson(support::Value(*variables_)) : "none";
  }

  std::vector<std::string> lines;

 private:
  bool taken_ = false;
  std::optional<support::Object> variables_;
};

// Reads the body in pieces of the given sizes; once the list runs out, the rest goes in as one
// piece. Five bytes with sizes {2, 2} are fed as 2, 2 and 1, and an empty list feeds everything at
// once.
std::vector<std::string> Transcript(std::string_view body, bool spool, std::uint64_t limit,
                                    const std::vector<std::size_t>& sizes) {
  endpoint::MultipartLimits limits;
  if (limit != 0) limits.upload_limit = limit;
  // A threshold of zero is what sends files to the spool; otherwise the default stays in force.
  limits.in_memory_limit = spool ? 0 : limits.in_memory_limit;
  TranscriptSink sink;
  endpoint::MultipartForm form("xyz", body.size(), limits, sink,
                               [](std::error_code&) { return std::make_unique<MemorySpool>(); });
  std::size_t offset = 0;
  std::size_t piece_index = 0;
  try {
    bool more = true;
    // An empty body is never fed and goes straight to Finish. The loop also stops early once the
    // form says it needs no more.
    while (more && offset < body.size()) {
      std::size_t size = piece_index < sizes.size() ? sizes[piece_index++] : body.size();
      size = std::min(size, body.size() - offset);
      // Its own allocation, gone after the call: a view kept too long reads freed memory.
      const auto piece = std::make_unique<char[]>(size + 1);
      std::copy_n(body.data() + offset, size, piece.get());
      offset += size;
      more = form.Feed(std::string_view(piece.get(), size));
      Check(more == !form.Done(), "Feed and Done disagree");
    }
    form.Finish();
  } catch (const std::runtime_error& failure) {
    // A thrown failure ends the transcript, but the lines noted before it stay, so a cut reading
    // must fail at the same point with the same message.
    sink.lines.push_back(std::string("failure ") + failure.what());
    return sink.lines;
  }
  Check(form.Done(), "form not done after Finish");
  sink.lines.push_back("answer " + form.Failure().value_or("none"));
  sink.lines.push_back(std::string("limit ") + (form.LimitExceeded() ? "hit" : "kept"));
  sink.lines.push_back("variables " + sink.Variables());
  return sink.lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const bool spool = (bytes[0] & 1) != 0;
  // The shift drops the spool bit, leaving 0 to 127, so the limit is at most 8128 bytes. A
  // settings byte of 7 means spooled files and a limit of 3 * 64 = 192.
  const std::uint64_t limit = static_cast<std::uint64_t>(bytes[0] >> 1) * 64;
  const std::string_view body(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const std::vector<std::string> whole = Transcript(body, spool, limit, {});
  Check(Transcript(body, spool, limit, std::vector<std::size_t>(body.size(), 1)) == whole,
        "byte-wise reading differs");
  // Seeded from the input's length alone, so the same input is cut the same way on every run and a
  // crash can be repeated.
  std::mt19937 random(static_cast<unsigned>(size));
  std::vector<std::size_t> sizes;
  for (std::size_t total = 0; total < body.size();) {
    // Pieces are 1 to 40 bytes long. The last may reach past the end of the body; Transcript cuts
    // it down.
    sizes.push_back(1 + random() % 40);
    total += sizes.back();
  }
  Check(Transcript(body, spool, limit, sizes) == whole, "reading in random pieces differs");
  return 0;
}
