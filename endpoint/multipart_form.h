#pragma once

// Reading a GraphQL multipart request (an "operations" part, a "map" part,
// then one part per file) as its body arrives, part by part. The transport
// feeds it; what it decodes goes to a sink; uploads are kept in memory or
// spooled to temporary files, which live as long as the form.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "endpoint/raw_params.h"
#include "endpoint/request_reader.h"
#include "support/content_reader.h"
#include "support/error.h"
#include "support/json_field_reader.h"
#include "support/json_reader.h"
#include "support/json_value.h"
#include "support/multipart_reader.h"

namespace orv::endpoint {

struct MultipartLimits {
  // The largest body read; a larger declared length is refused before reading.
  std::uint64_t upload_limit = std::uint64_t{32} << 20;
  // Files stay in memory when the declared length is below this, else they go to disk.
  std::uint64_t in_memory_limit = std::uint64_t{32} << 20;
};

// One file of the form as it goes to one of its paths: every path gets a
// reader of its own, positioned at the first byte.
struct FormFile {
  std::unique_ptr<support::ContentReader> content;
  std::string file_name;  // after the last "/" of the part's "filename"
  std::int64_t size = 0;
  std::string content_type;  // the part's own "Content-Type"; empty when absent
};

// Where the decoded request goes.
class MultipartSink {
 public:
  virtual ~MultipartSink() = default;
  // The "operations" part, its "headers" member dropped (the request's own
  // header fields stand in its place); null gives empty parameters.
  virtual void TakeOperations(RawParams params) = 0;
  // Places `file` at `path` ("variables.a.0") for the file key `key`. An
  // error returned is the answer; a path that does not fit the variables at
  // all is thrown as a failure.
  virtual std::optional<support::Error> Place(std::string_view key, std::string_view path,
                                              FormFile file) = 0;
};

// Puts `upload` at `path` of the variables, for the file key `key`: the path
// starts with "variables.", its further elements separated by "." name
// members of objects or, when they read as decimal integers, indexes into
// lists; the last one is replaced (an object member is added when absent).
// Returns the answer's error when the path does not start so or runs into a
// null or absent value; throws std::runtime_error when it does not fit the
// variables otherwise (no variables object, an index out of range or into a
// value that is no list, a name into a value that is no object).
std::optional<support::Error> PlaceUpload(std::optional<support::Object>& variables,
                                          std::string_view key, std::string_view path,
                                          support::Value upload);

// A file an upload is spooled to. Removed when the owner drops it.
class SpoolFile {
 public:
  virtual ~SpoolFile() = default;
  virtual std::error_code Write(std::string_view bytes) = 0;
  virtual std::error_code Close() = 0;
  virtual std::uint64_t Size() const = 0;
  // A new reader from the first byte on, after the file has been closed. It
  // fails when the file cannot be opened for reading.
  virtual std::unique_ptr<support::ContentReader> OpenReader(std::error_code& error) = 0;
};
// Makes spool files; sets `error` and returns null when it cannot.
using SpoolFactory = std::function<std::unique_ptr<SpoolFile>(std::error_code& error)>;
// Temporary files in the system's temporary directory ($TMPDIR, else /tmp).
std::unique_ptr<SpoolFile> CreateTempSpoolFile(std::error_code& error);
// The same in another directory.
std::unique_ptr<SpoolFile> CreateTempSpoolFileIn(std::string_view directory,
                                                 std::error_code& error);

class MultipartForm {
 public:
  // `declared_length` is the request's Content-Length, none when the body is
  // chunked. `sink` must outlive the form.
  MultipartForm(std::string_view boundary, std::optional<std::uint64_t> declared_length,
                MultipartLimits limits, MultipartSink& sink,
                SpoolFactory spool = CreateTempSpoolFile);
  MultipartForm(const MultipartForm&) = delete;
  MultipartForm& operator=(const MultipartForm&) = delete;
  ~MultipartForm();

  // The next piece of the body. Returns false once nothing more is needed:
  // the form is complete or has failed. Bytes past the upload limit are not
  // read; the form fails where it would read them.
  bool Feed(std::string_view piece);
  // The body has ended.
  void Finish();

  bool Done() const { return step_ == Step::kComplete || step_ == Step::kFailed; }
  // After Done: the answer's only error when the form could not be read.
  const std::optional<std::string>& Failure() const { return failure_; }
  // Whether the body went past the upload limit.
  bool LimitExceeded() const { return limit_exceeded_; }

 private:
  enum class Step {
    kOperationsPart,  // awaiting the first part
    kOperations,      // in its content
    kMapPart,
    kMap,
    kFilePart,
    kMemoryFile,
    kSpoolFile,
    kComplete,
    kFailed,
  };

  void Drive();
  void OnPart();
  void OnData(std::string_view data);
  void OnPartEnd();
  void OnStreamEnd(bool regular);
  void Fail(std::string message);
  void FailCopy();
  void TakeOperations();
  void TakeMap();
  void PlaceFile(const std::function<std::unique_ptr<support::ContentReader>()>& open,
                 std::int64_t size);

  support::MultipartReader reader_;
  bool in_memory_;
  MultipartLimits limits_;
  MultipartSink& sink_;
  SpoolFactory spool_factory_;
  std::uint64_t received_ = 0;
  bool limit_exceeded_ = false;

  Step step_ = Step::kOperationsPart;
  std::optional<std::string> failure_;

  std::optional<RequestReader> operations_;
  std::optional<support::JsonReader> map_reader_;
  std::string map_text_;
  // The map's keys in order, with their paths; a key is dropped from
  // `remaining_` once a file part has used it.
  std::vector<support::StringList> map_;
  std::unordered_map<std::string_view, std::size_t> remaining_;

  // The file part being read.
  std::string key_;
  std::string file_name_;
  std::string content_type_;
  const std::vector<std::string>* paths_ = nullptr;
  std::shared_ptr<std::string> memory_;
  std::unique_ptr<SpoolFile> spool_;
  // Every file spooled so far; they go with the form.
  std::vector<std::unique_ptr<SpoolFile>> spooled_;
};

}  // namespace orv::endpoint
