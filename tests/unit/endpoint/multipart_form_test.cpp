/*
 * Builds multipart bodies by hand and feeds them to a MultipartForm, which hands the decoded
 * operations and then each file, once per mapped path, to a MultipartSink. The sinks here either
 * read each file at once or keep it for later, and spool files are real ones in a temporary
 * directory or ones that fail on request. The tests cover delivery in pieces of varying size, the
 * message for each broken form, the upload and memory limits, and the lifetime of spooled files.
 * The last tests call PlaceUpload directly, which puts a value into the variables at a dotted
 * path.
 */
#include "endpoint/multipart_form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_file.h"

namespace orv::endpoint {
namespace {

constexpr std::string_view kBoundary = "b0undary";

struct TestPart {
  std::string headers;  // header lines, each ending in CRLF
  std::string content;
};

TestPart Field(std::string_view name, std::string_view content) {
  return {"Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n",
          std::string(content)};
}

// An empty type leaves the Content-Type line out altogether, which the form must report as an
// empty content type.
TestPart File(std::string_view key, std::string_view file_name, std::string_view content,
              std::string_view type = "text/plain") {
  std::string headers = "Content-Disposition: form-data; name=\"" + std::string(key) +
                        "\"; filename=\"" + std::string(file_name) + "\"\r\n";
  if (!type.empty()) headers += "Content-Type: " + std::string(type) + "\r\n";
  return {headers, std::string(content)};
}

// The headers already end in CRLF, so the CRLF added after them makes the blank line that ends a
// part's header block. With close false the last content is followed by CRLF but no delimiter,
// which is how the tests make a body that breaks off.
std::string Body(const std::vector<TestPart>& parts, bool close = true) {
  std::string body;
  for (const TestPart& part : parts) {
    body.append("--").append(kBoundary).append("\r\n");
    body.append(part.headers).append("\r\n").append(part.content).append("\r\n");
  }
  if (close) body.append("--").append(kBoundary).append("--\r\n");
  return body;
}

std::string ReadAll(support::ContentReader& reader) {
  std::string out;
  char buffer[7];  // small, so reading takes many calls
  for (;;) {
    std::error_code error;
    // The error is looked at before the count, because a count of 0 means the end of the content
    // only when there is no error.
    const std::size_t count = reader.Read(buffer, error);
    if (error) throw std::runtime_error(error.message());
    if (count == 0) return out;
    out.append(buffer, count);
  }
}

struct Placed {
  std::string key;
  std::string path;
  std::string content;  // read back through the upload's own reader
  std::int64_t size;
  std::string file_name;
  std::string content_type;
};

// Keeps what the form delivers, and lets the path in the map choose the outcome: "throw" raises an
// exception, a path starting with "refuse" returns an error, and any other path is recorded.
// Content is read inside Place, so the records stay valid after the form and its spool files are
// gone.
class RecordingSink final : public MultipartSink {
 public:
  void TakeOperations(RawParams params) override {
    query = params.query;
    ++operations_taken;
  }
  std::optional<support::Error> Place(std::string_view key, std::string_view path,
                                      FormFile file) override {
    if (path == "throw") throw std::runtime_error("path does not fit");
    if (path.starts_with("refuse")) return support::Error("refused " + std::string(path));
    placed.push_back({std::string(key), std::string(path), ReadAll(*file.content), file.size,
                      file.file_name, file.content_type});
    return std::nullopt;
  }

  std::string query;
  int operations_taken = 0;
  std::vector<Placed> placed;
};

// Feeds `body` in pieces of `piece` bytes (0: all at once) and finishes.
void Read(MultipartForm& form, std::string_view body, std::size_t piece = 0) {
  // An empty body never enters the loop, so the form then sees Finish and no Feed. The lower bound
  // of 1 keeps the step from being zero.
  if (piece == 0) piece = std::max<std::size_t>(body.size(), 1);
  for (std::size_t at = 0; at < body.size(); at += piece) {
    // A false return means the form wants no more input. Finish is then skipped, so the form must
    // already count as done, which the tests check with Done().
    if (!form.Feed(body.substr(at, piece))) return;
  }
  form.Finish();
}

const std::string kOperations = R"({"query":"{ a }","variables":{"f":null,"g":[null,null]}})";

// The first file's content ends in the delimiter without its last letter, so the parser must hold
// those bytes back while they still match and then give them out as content. Fed one byte at a
// time, that match spans many Feed calls. The second file is empty and mapped to two paths, so two
// files make three placements. The text after the operations JSON must be ignored.
TEST(MultipartFormTest, DeliversEveryFileToEachOfItsPathsWhateverThePieces) {
  const std::string body =
      Body({Field("operations", kOperations + " trailing text"),
            Field("map", R"({"1":["variables.f"],"2":["variables.g.0","variables.g.1"]})"),
            File("1", "dir/a.txt", "first\r\n--b0undar"), File("2", "b.bin", "", "")});
  for (std::size_t piece : {0, 1, 3, 64}) {
    SCOPED_TRACE(piece);
    RecordingSink sink;
    MultipartForm form(kBoundary, body.size(), {}, sink);
    Read(form, body, piece);
    ASSERT_TRUE(form.Done());
    EXPECT_EQ(form.Failure(), std::nullopt);
    EXPECT_EQ(sink.query, "{ a }");
    EXPECT_EQ(sink.operations_taken, 1);
    ASSERT_EQ(sink.placed.size(), 3u);
    EXPECT_EQ(sink.placed[0].path, "variables.f");
    EXPECT_EQ(sink.placed[0].content, "first\r\n--b0undar");
    // 5 letters, CRLF, two dashes and 7 letters of the boundary: 5 + 2 + 2 + 7 = 16.
    EXPECT_EQ(sink.placed[0].size, 16);
    // Sent as "dir/a.txt": the directory is dropped and only the last component is kept.
    EXPECT_EQ(sink.placed[0].file_name, "a.txt");
    EXPECT_EQ(sink.placed[0].content_type, "text/plain");
    for (int i : {1, 2}) {
      EXPECT_EQ(sink.placed[i].key, "2");
      EXPECT_EQ(sink.placed[i].content, "");
      EXPECT_EQ(sink.placed[i].size, 0);
      EXPECT_EQ(sink.placed[i].file_name, "b.bin");
      EXPECT_EQ(sink.placed[i].content_type, "");
    }
    EXPECT_EQ(sink.placed[1].path, "variables.g.0");
    EXPECT_EQ(sink.placed[2].path, "variables.g.1");
  }
}

TEST(MultipartFormTest, AnswersEachBrokenFormWithItsMessage) {
  const TestPart operations = Field("operations", kOperations);
  const TestPart map = Field("map", R"({"1":["variables.f"]})");
  const TestPart file = File("1", "a", "x");
  struct Case {
    const char* what;
    std::string body;
    const char* message;
  };
  // The cases follow the order in which a form is read: operations, map, files, then keys left
  // without a file. A cut body is blamed on the step that still needed input: after {"query": the
  // operations cannot be decoded, but after a complete value the missing map is reported. A key's
  // paths are used up by its first file, so a second file for key 1 gets the same message as an
  // unmapped key. Of several keys without a file, the first in the map's text is named: z before
  // y.
  const Case cases[] = {
      {"empty body", "", "first part must be operations"},
      {"no part", "--b0undary--\r\n", "first part must be operations"},
      {"first part unreadable", "--b0undary\r\nno colon\r\n\r\n", "first part must be operations"},
      {"first part is map", Body({map, operations}), "first part must be operations"},
      {"first part without form-data",
       Body({{"Content-Disposition: attachment; name=\"operations\"\r\n", kOperations}}),
       "first part must be operations"},
      {"name differs in case", Body({Field("Operations", kOperations)}),
       "first part must be operations"},
      {"list of operations", Body({Field("operations", "[" + kOperations + "]"), map, file}),
       "operations form field could not be decoded"},
      {"operations not JSON", Body({Field("operations", "{query"), map}),
       "operations form field could not be decoded"},
      {"operations cut short", Body({Field("operations", "{\"query\":")}, false),
       "operations form field could not be decoded"},
      {"variables not an object", Body({Field("operations", R"({"variables":1})"), map}),
       "operations form field could not be decoded"},
      {"empty operations", Body({Field("operations", ""), map}),
       "operations form field could not be decoded"},
      {"no second part", Body({operations}), "second part must be map"},
      {"second part not map", Body({operations, file}), "second part must be map"},
      {"operations complete, then cut", Body({operations}, false), "second part must be map"},
      {"map a list", Body({operations, Field("map", R"([["variables.f"]])")}),
       "map form field could not be decoded"},
      {"map paths not texts", Body({operations, Field("map", R"({"1":[1]})")}),
       "map form field could not be decoded"},
      {"map cut short", Body({operations, Field("map", R"({"1":)")}, false),
       "map form field could not be decoded"},
      {"map complete, then cut", Body({operations, map}, false), "failed to parse part"},
      {"file part unreadable", Body({operations, map}, false) + "--b0undary\r\nbad\r\n\r\n",
       "failed to parse part"},
      {"key not in map", Body({operations, map, File("2", "a", "x")}),
       "invalid empty operations paths list for key 2"},
      {"key with empty list", Body({operations, Field("map", R"({"1":[]})"), file}),
       "invalid empty operations paths list for key 1"},
      {"key with null list", Body({operations, Field("map", R"({"1":null})"), file}),
       "invalid empty operations paths list for key 1"},
      {"key used twice", Body({operations, map, file, file}),
       "invalid empty operations paths list for key 1"},
      {"file cut short", Body({operations, map, file}, false), "failed to read file for key 1"},
      {"placement refused", Body({operations, Field("map", R"({"1":["refuse x"]})"), file}),
       "refused refuse x"},
      {"key without file", Body({operations, Field("map", R"({"1":["a"],"0":["b"]})"), file}),
       "failed to get key 0 from form"},
      {"first of several keys without file",
       Body({operations, Field("map", R"({"z":["a"],"1":["a"],"y":["b"]})"), file}),
       "failed to get key z from form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    MultipartForm form(kBoundary, c.body.size(), {}, sink);
    Read(form, c.body);
    ASSERT_TRUE(form.Done());
    // The fallback text matches no expected message, so a form that was wrongly accepted fails
    // here and shows "(none)".
    EXPECT_EQ(form.Failure().value_or("(none)"), c.message);
    EXPECT_FALSE(form.LimitExceeded());
  }
}

// A JSON null decodes to empty params and to an empty map, unlike a list or an empty field, which
// are errors. The operations are still handed over once, and an empty map needs no file parts.
TEST(MultipartFormTest, OperationsNullAndMapNullCarryNothing) {
  RecordingSink sink;
  const std::string body = Body({Field("operations", "null"), Field("map", "null")});
  MultipartForm form(kBoundary, body.size(), {}, sink);
  Read(form, body);
  EXPECT_EQ(form.Failure(), std::nullopt);
  EXPECT_EQ(sink.operations_taken, 1);
  EXPECT_EQ(sink.query, "");
}

// An error returned by Place becomes the form's Failure, but an exception passes through Feed to
// the caller, so whoever feeds a form must be ready for it.
TEST(MultipartFormTest, APlacementThatDoesNotFitIsThrown) {
  RecordingSink sink;
  const std::string body = Body(
      {Field("operations", kOperations), Field("map", R"({"1":["throw"]})"), File("1", "a", "x")});
  MultipartForm form(kBoundary, body.size(), {}, sink);
  EXPECT_THROW(form.Feed(body), std::runtime_error);
}

TEST(MultipartFormTest, StopsReadingAtTheUploadLimit) {
  const std::string head =
      Body({Field("operations", kOperations), Field("map", R"({"1":["variables.f"]})")}, false);
  const std::string body =
      Body({Field("operations", kOperations), Field("map", R"({"1":["variables.f"]})"),
            File("1", "a", std::string(1000, 'x'))});
  // Exactly at the limit the form is whole; one byte less and the file cannot be read.
  for (bool fits : {true, false}) {
    SCOPED_TRACE(fits);
    MultipartLimits limits;
    // The body ends in 16 bytes after the file content: CRLF, the closing delimiter and CRLF. With
    // 100 bytes taken off, the limit therefore falls 84 bytes before the end of the 1000 x's,
    // inside the file, which is why the file's message is expected.
    limits.upload_limit = body.size() - (fits ? 0 : 100);
    RecordingSink sink;
    // No total size is given, so the form can find the limit only by counting the bytes it is fed.
    MultipartForm form(kBoundary, std::nullopt, limits, sink);
    std::size_t fed = 0;
    for (std::size_t at = 0; at < body.size() && form.Feed(body.substr(at, 100)); at += 100) {
      fed += 100;
    }
    // Feeding may already have settled the form, and Finish is only for one that still waits for
    // input.
    if (!form.Done()) form.Finish();
    EXPECT_EQ(form.LimitExceeded(), !fits);
    EXPECT_EQ(form.Failure().value_or(""), fits ? "" : "failed to read file for key 1");
    if (!fits) {
      // Only accepted pieces are counted, 100 for each even if the last is shorter. Had all been
      // accepted, the sum would be at least the body's size, so a smaller one proves that feeding
      // stopped early.
      EXPECT_LT(fed, body.size());
    }
  }
  // Past the limit inside "operations": that step's message.
  MultipartLimits limits;
  // The limit falls right before the "query" key, so of the operations JSON only the opening brace
  // is within it.
  limits.upload_limit = head.find("\"query\"");
  RecordingSink sink;
  MultipartForm form(kBoundary, std::nullopt, limits, sink);
  EXPECT_FALSE(form.Feed(head));
  EXPECT_EQ(form.Failure().value_or(""), "operations form field could not be decoded");
}

// A fresh directory for temporary files, removed with everything in it.
class TempDirectory {
 public:
  TempDirectory() {
    // mkdtemp replaces the six X's in place, so it needs a writable string, and the path is stored
    // only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "multipart-form-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDirectory() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& Path() const { return path_; }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_),
                                                  std::filesystem::directory_iterator()));
  }

 private:
  std::filesystem::path path_;
};

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The bytes can take
// any value, including NUL, CR and LF, which a text-minded reader would spoil.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TEST(MultipartFormTest, LargeFilesArriveIntactInMemoryAndOnDisk) {
  TempDirectory directory;
  // 5 MiB and 3 MiB, fed below in pieces of 16 KiB, make more than 512 Feed calls, so each file
  // spans hundreds of them.
  const std::string first = RandomBytes(std::size_t{5} << 20, 1);
  const std::string second = RandomBytes(std::size_t{3} << 20, 2);
  const std::string body =
      Body({Field("operations", kOperations),
            Field("map", R"({"a":["variables.f","variables.g.0"],"b":["x"]})"),
            File("a", "a.bin", first, "application/octet-stream"), File("b", "b.bin", second)});
  for (bool on_disk : {false, true}) {
    SCOPED_TRACE(on_disk);
    MultipartLimits limits;
    // At the limit the files go to disk; below it they stay in memory.
    limits.in_memory_limit = body.size() + (on_disk ? 0 : 1);
    std::size_t files_seen = 0;
    RecordingSink sink;
    {
      // The form lives in an inner scope so that the directory can be checked after its
      // destruction, while the sink's records are still there.
      MultipartForm form(kBoundary, body.size(), limits, sink, [&](std::error_code& error) {
        ++files_seen;
        return CreateTempSpoolFileIn(directory.Path().string(), error);
      });
      Read(form, body, 16 * 1024);
      ASSERT_EQ(form.Failure(), std::nullopt);
      // Three placements but two files on disk: file a goes to two paths and is spooled once.
      EXPECT_EQ(directory.Entries(), on_disk ? 2u : 0u);
      ASSERT_EQ(sink.placed.size(), 3u);
      EXPECT_EQ(sink.placed[0].content, first);
      // The second path of file a gets the whole content again, so its reader must start at the
      // beginning although the first one has been read to the end.
      EXPECT_EQ(sink.placed[1].content, first);
      EXPECT_EQ(sink.placed[2].content, second);
      EXPECT_EQ(sink.placed[0].size, static_cast<std::int64_t>(first.size()));
      EXPECT_EQ(sink.placed[2].size, static_cast<std::int64_t>(second.size()));
      EXPECT_EQ(sink.placed[0].content_type, "application/octet-stream");
    }
    EXPECT_EQ(files_seen, on_disk ? 2u : 0u);
    EXPECT_EQ(directory.Entries(), 0u) << "spooled files outlived the form";
  }
}

// Relies on Linux's /proc. The iterator has a descriptor of its own open while it counts, so each
// result includes that one, which cancels out when two results are compared.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// Keeps the files without reading them, so a test can see what an unread file costs and what
// becomes of it when the form is gone.
class HoldingSink final : public MultipartSink {
 public:
  void TakeOperations(RawParams) override {}
  std::optional<support::Error> Place(std::string_view, std::string_view, FormFile file) override {
    files.push_back(std::move(file));
    return std::nullopt;
  }
  std::vector<FormFile> files;
};

TEST(MultipartFormTest, ASpooledFileAtManyPathsHoldsNoDescriptorsUntilRead) {
  TempDirectory directory;
  std::string paths;
  // Builds "p0","p1" and so on up to "p1999"; only the first path goes without a leading comma.
  for (int i = 0; i < 2000; ++i) paths += (i == 0 ? "\"p" : ",\"p") + std::to_string(i) + "\"";
  const std::string body = Body({Field("operations", kOperations),
                                 Field("map", "{\"k\":[" + paths + "]}"), File("k", "a", "xyz")});
  HoldingSink sink;
  MultipartLimits limits;
  limits.in_memory_limit = body.size();
  // Held by pointer so that the form can be destroyed halfway through the test while the sink
  // still has its files.
  auto form = std::make_unique<MultipartForm>(
      kBoundary, body.size(), limits, sink, [&](std::error_code& error) {
        return CreateTempSpoolFileIn(directory.Path().string(), error);
      });
  const std::size_t before = OpenDescriptors();
  Read(*form, body);
  ASSERT_EQ(form->Failure(), std::nullopt);
  ASSERT_EQ(sink.files.size(), 2000u);
  // The baseline is taken before the body is fed. One more descriptor is allowed, however many
  // paths there are; readers that opened the file on delivery would add 2000.
  EXPECT_LE(OpenDescriptors(), before + 1);
  EXPECT_EQ(ReadAll(*sink.files[0].content), "xyz");
  EXPECT_EQ(ReadAll(*sink.files[1999].content), "xyz");
  // The file goes with the form; a reader left over finds nothing.
  form.reset();
  EXPECT_EQ(directory.Entries(), 0u);
  // This file is one that has not been read yet, so its reader still has to open the spool file,
  // which is gone by now. ReadAll turns the reported error into the exception.
  EXPECT_THROW(ReadAll(*sink.files[1].content), std::runtime_error);
}

// A spool file that fails at the chosen step.
enum class Fault { kNone, kWrite, kWriteAndClose, kClose, kOpen };

// Keeps the spooled bytes in memory and fails only where its Fault says. A failing Write stores
// nothing.
class FaultySpool final : public SpoolFile {
 public:
  explicit FaultySpool(Fault fault) : fault_(fault) {}
  std::error_code Write(std::string_view bytes) override {
    if (fault_ == Fault::kWrite || fault_ == Fault::kWriteAndClose) {
      return std::make_error_code(std::errc::no_space_on_device);
    }
    bytes_.append(bytes);
    return {};
  }
  std::error_code Close() override {
    if (fault_ == Fault::kClose || fault_ == Fault::kWriteAndClose) {
      return std::make_error_code(std::errc::io_error);
    }
    return {};
  }
  std::uint64_t Size() const override { return bytes_.size(); }
  std::unique_ptr<support::ContentReader> OpenReader(std::error_code& error) override {
    if (fault_ == Fault::kOpen) {
      error = std::make_error_code(std::errc::no_such_file_or_directory);
      return nullptr;
    }
    // The reader gets its own copy of the bytes, so it does not depend on the spool object staying
    // alive.
    return std::make_unique<support::MemoryReader>(std::make_shared<const std::string>(bytes_));
  }

 private:
  Fault fault_;
  std::string bytes_;
};

// Each step that can fail has its own message. The combined message for copying and closing can
// come about only if Close is still called after a failed Write, so a failed copy must not skip
// closing. An empty message marks the case that succeeds.
TEST(MultipartFormTest, AnswersEachFailingStepOfATemporaryFile) {
  const std::string body = Body({Field("operations", kOperations),
                                 Field("map", R"({"k":["variables.f"]})"), File("k", "a", "xyz")});
  struct Case {
    bool create;
    Fault fault;
    const char* message;
  };
  const Case cases[] = {
      {false, Fault::kNone, "failed to create temp file for key k"},
      {true, Fault::kWrite, "failed to copy to temp file for key k"},
      {true, Fault::kWriteAndClose, "failed to copy to temp file and close temp file for key k"},
      {true, Fault::kClose, "failed to close temp file for key k"},
      {true, Fault::kOpen, "failed to open temp file for key k"},
      {true, Fault::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MultipartLimits limits;
    // A body exactly as large as the memory limit is spooled, so each case goes through the
    // factory below.
    limits.in_memory_limit = body.size();
    RecordingSink sink;
    MultipartForm form(kBoundary, body.size(), limits, sink,
                       [&](std::error_code& error) -> std::unique_ptr<SpoolFile> {
                         if (!c.create) {
                           error = std::make_error_code(std::errc::permission_denied);
                           return nullptr;
                         }
                         return std::make_unique<FaultySpool>(c.fault);
                       });
    Read(form, body);
    EXPECT_EQ(form.Failure().value_or(""), c.message);
    // The case where creation fails also carries kNone, so the fault alone does not tell that the
    // file was delivered.
    if (c.fault == Fault::kNone && c.create) {
      ASSERT_EQ(sink.placed.size(), 1u);
      EXPECT_EQ(sink.placed[0].content, "xyz");
    }
  }
  // The body breaks off inside a spooled file: copying it failed.
  MultipartLimits limits;
  limits.in_memory_limit = 1;
  RecordingSink sink;
  MultipartForm form(kBoundary, body.size(), limits, sink,
                     [](std::error_code&) { return std::make_unique<FaultySpool>(Fault::kNone); });
  // The 18 bytes cut off are "yz" (2), CRLF (2), the closing delimiter (12) and CRLF (2). A file
  // held in memory that breaks off like this gets the "failed to read file" message instead.
  Read(form, body.substr(0, body.size() - 18));  // "x" is all of the file that comes
  EXPECT_EQ(form.Failure().value_or(""), "failed to copy to temp file for key k");
}

}  // namespace
}  // namespace orv::endpoint

namespace orv::endpoint {
namespace {

// After the "variables." prefix, a component that parses as an integer, sign included, is a list
// index, and any other is a name. The last component may replace an existing value or add a new
// name to an object. A wrong prefix, or a null or missing value before the last component, gives a
// returned error. An index outside the list, an index into an object, a name in a list, or a step
// into a text or number throws.
TEST(PlaceUploadTest, WalksThePathOrSaysWhyNot) {
  struct Case {
    const char* variables;  // JSON, or null for none
    const char* path;
    const char* outcome;  // the variables after placing "U", an error message, or "throw"
  };
  const Case cases[] = {
      {R"({"a":null})", "variables.a", R"({"a":"U"})"},
      {R"({"b":1})", "variables.new", R"({"b":1,"new":"U"})"},
      {R"({"l":[1,2]})", "variables.l.1", R"({"l":[1,"U"]})"},
      {R"({"l":[1,2]})", "variables.l.+0", R"({"l":["U",2]})"},
      {R"({"l":[1,2]})", "variables.l.-0", R"({"l":["U",2]})"},
      {R"({"o":{"p":[null,{"q":0}]}})", "variables.o.p.1.q", R"({"o":{"p":[null,{"q":"U"}]}})"},
      {R"({})", "variables.", R"({"":"U"})"},
      // Too large for an index, so a name.
      {R"({})", "variables.99999999999999999999", R"({"99999999999999999999":"U"})"},
      {R"({"a":1})", "variable.a", "invalid operations paths for key k"},
      {R"({"a":1})", "variables", "invalid operations paths for key k"},
      {R"({"a":1})", "Variables.a", "invalid operations paths for key k"},
      {R"({"a":null})", "variables.a.b",
       "path is missing \"variables.\" prefix, key: k, path: variables.a.b"},
      {R"({})", "variables.a.0",
       "path is missing \"variables.\" prefix, key: k, path: variables.a.0"},
      {R"({"l":[null]})", "variables.l.0.x",
       "path is missing \"variables.\" prefix, key: k, path: variables.l.0.x"},
      {nullptr, "variables.a.b",
       "path is missing \"variables.\" prefix, key: k, path: variables.a.b"},
      {nullptr, "variables.a", "throw"},
      {nullptr, "variables.0", "throw"},
      {R"({})", "variables.0", "throw"},
      {R"({"l":[1]})", "variables.l.1", "throw"},
      {R"({"l":[1]})", "variables.l.-1", "throw"},
      {R"({"o":{}})", "variables.o.0", "throw"},
      {R"({"l":[]})", "variables.l.x", "throw"},
      {R"({"s":"t"})", "variables.s.x", "throw"},
      {R"({"n":5})", "variables.n.0", "throw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<support::Object> variables;
    // Without JSON the optional stays empty, which differs from an empty object: "variables.a" can
    // be added to {} but throws when there are no variables at all.
    if (c.variables != nullptr) variables = support::ParseJson(c.variables).value.AsObject();
    if (std::string_view(c.outcome) == "throw") {
      EXPECT_THROW(PlaceUpload(variables, "k", c.path, support::Value("U")), std::runtime_error);
      continue;
    }
    const std::optional<support::Error> error = PlaceUpload(variables, "k", c.path, "U");
    // Expected variables start with a brace and error messages do not, so the first character
    // tells them apart. The variables are compared as parsed values, so the spacing of the JSON
    // plays no part.
    if (c.outcome[0] == '{') {
      // The message is streamed only when the assertion fails, and then the error is present, so
      // an empty optional is not dereferenced.
      ASSERT_EQ(error, std::nullopt) << error->Message();
      EXPECT_EQ(support::Value(*variables), support::ParseJson(c.outcome).value);
    } else {
      ASSERT_NE(error, std::nullopt);
      EXPECT_EQ(error->Message(), c.outcome);
    }
  }
}

// The second call works on the variables left by the first, where "a" now holds an opaque value. A
// path that goes on through it throws, just as it does for a text or a number.
TEST(PlaceUploadTest, NothingLeadsThroughAnUpload) {
  struct Marker final : support::Opaque {
    std::string_view KindName() const noexcept override { return "struct"; }
  };
  std::optional<support::Object> variables = support::ParseJson(R"({"a":null})").value.AsObject();
  const auto marker = std::make_shared<const Marker>();
  ASSERT_EQ(PlaceUpload(variables, "1", "variables.a", support::Value(marker)), std::nullopt);
  // Comparing addresses shows that the variables hold the very object that was placed and not a
  // copy.
  EXPECT_EQ(variables->Find("a")->IfOpaque(), marker.get());
  EXPECT_THROW(PlaceUpload(variables, "2", "variables.a.b", support::Value("U")),
               std::runtime_error);
}

}  // namespace
}  // namespace orv::endpoint
