/*
 * Takes a multipart GraphQL request apart while its bytes arrive: "operations" first, then "map",
 * then the files the map names. Feed and Finish pass input to the part reader, and Drive turns the
 * reader's events into calls of the On... handlers, which use step_ to know which part is due and
 * move it on. Decoded operations and placed files go to the sink, while file content stays in
 * memory or in spool files the form owns. Bad input ends in Fail, which stops the loop; a broken
 * internal order throws instead. PlaceUpload is separate and writes one upload into the variables
 * at a dotted path.
 */
#include "endpoint/multipart_form.h"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>
#include <utility>

#include "endpoint/multipart_messages.h"
#include "support/temp_file.h"

namespace orv::endpoint {
namespace {

// Opens the spooled file at its first read. A file may be placed at a great
// many paths, and readers that hold a descriptor each from the start could
// use up the process's descriptors while one request is being read. The file
// belongs to the form: once it is gone, reading fails.
class DeferredFileReader final : public support::ContentReader {
 public:
  explicit DeferredFileReader(std::weak_ptr<const support::TempFile> file)
      : file_(std::move(file)) {}

  std::size_t Read(std::span<char> buffer, std::error_code& error) override {
    if (!reader_.IsOpen()) {
      // The lock keeps the file alive while it is being opened, even if its owner lets go
      // meanwhile.
      const std::shared_ptr<const support::TempFile> file = file_.lock();
      if (!file) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return 0;
      }
      reader_ = file->OpenReader(error);
      if (error) return 0;
    }
    return reader_.Read(buffer, error);
  }

 private:
  // Weak, so that an upload still held somewhere does not keep the temporary file alive after the
  // form.
  std::weak_ptr<const support::TempFile> file_;
  support::FileReader reader_;
};

class TempSpoolFile final : public SpoolFile {
 public:
  explicit TempSpoolFile(support::TempFile file)
      : file_(std::make_shared<support::TempFile>(std::move(file))) {}

  std::error_code Write(std::string_view bytes) override { return file_->Write(bytes); }
  std::error_code Close() override { return file_->Close(); }
  std::uint64_t Size() const override { return file_->Size(); }
  // The trial reader is a temporary that is gone once the condition is evaluated, so the reader
  // returned holds no descriptor yet.
  std::unique_ptr<support::ContentReader> OpenReader(std::error_code& error) override {
    // Opening it now tells whether it can be read back; the reader opens it again.
    if (!file_->OpenReader(error).IsOpen() || error) return nullptr;
    return std::make_unique<DeferredFileReader>(file_);
  }

 private:
  // Shared only with readers that look at it weakly: it goes with its owner.
  std::shared_ptr<support::TempFile> file_;
};

// An element that reads as a decimal integer, optionally signed, that fits
// 64 bits; anything else is a member name.
std::optional<std::int64_t> ParseIndex(std::string_view element) {
  if (element.starts_with('+')) {
    element.remove_prefix(1);
    // std::from_chars takes no plus sign, hence the removal by hand; without this check "+-5"
    // would then pass as -5.
    if (element.starts_with('-')) return std::nullopt;
  }
  std::int64_t index = 0;
  const auto [end, error] = std::from_chars(element.data(), element.data() + element.size(), index);
  // The whole element must be used up: "12" gives 12 and "-1" gives -1, while "1a", an empty
  // element or a number past 64 bits is taken as a member name.
  if (element.empty() || error != std::errc() || end != element.data() + element.size()) {
    return std::nullopt;
  }
  return index;
}

// For paths whose shape contradicts the variables. These throw, whereas a path outside the
// variables or one that runs into nothing is returned as an error.
[[noreturn]] void Misfit(std::string_view key, std::string_view path, std::string_view why) {
  throw std::runtime_error(
      fmt::format("upload path {} of key {} does not fit the variables: {}", path, key, why));
}

}  // namespace

// Walks the path element by element and returns nothing on success. With variables
// {"files":[null,null]} and path "variables.files.1", the element "files" moves `at` to the list,
// then "1" is the last element and the upload replaces the second null.
std::optional<support::Error> PlaceUpload(std::optional<support::Object>& variables,
                                          std::string_view key, std::string_view path,
                                          support::Value upload) {
  constexpr std::string_view kPrefix = "variables.";
  // The dot belongs to the prefix, so "variables" alone is refused as well.
  if (!path.starts_with(kPrefix)) {
    return support::Error(fmt::format(messages::kPathNotInVariables, key));
  }
  std::string_view rest = path.substr(kPrefix.size());
  // The value reached so far; null for the variables map itself.
  support::Value* at = nullptr;
  bool absent = false;  // the last step found no such member
  for (;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view element = rest.substr(0, dot);
    const bool last = dot == std::string_view::npos;
    // Looked at one step late on purpose: a missing member or a null is fine as the place of the
    // upload, but not as something to go through. With {"a":null}, "variables.a" is set while
    // "variables.a.b" ends here.
    if (absent || (at != nullptr && at->IsNull())) {
      return support::Error(fmt::format(messages::kPathRunsIntoNothing, key, path));
    }
    // A numeric element is taken as an index even where the value is an object, so a member named
    // "0" cannot be reached and misfits. The same goes for a number right after "variables.",
    // since the variables map is no list.
    if (const std::optional<std::int64_t> index = ParseIndex(element)) {
      support::Array* list = at != nullptr ? at->IfArray() : nullptr;
      if (list == nullptr) Misfit(key, path, "an index into a value that is not a list");
      // The sign is tested first, so the conversion to unsigned only sees values from 0 up. In a
      // list of two, both -1 and 2 misfit.
      if (*index < 0 || static_cast<std::uint64_t>(*index) >= list->size()) {
        Misfit(key, path, "an index outside the list");
      }
      support::Value& item = (*list)[static_cast<std::size_t>(*index)];
      if (last) {
        item = std::move(upload);
        return std::nullopt;
      }
      at = &item;
    } else {
      support::Object* object = at != nullptr ? at->IfObject() : nullptr;
      if (at == nullptr && variables) object = &*variables;
      if (at == nullptr && !variables) {
        // Without variables every member reads as absent, and none can be set.
        if (last) Misfit(key, path, "the request has no variables");
        absent = true;
      } else if (object == nullptr) {
        Misfit(key, path, "a name into a value that is not an object");
      } else if (last) {
        object->Set(std::string(element), std::move(upload));
        return std::nullopt;
      } else {
        at = object->Find(element);
        // Kept apart from `at`, because a null `at` stands for the variables map and the next name
        // would be looked up there again.
        absent = at == nullptr;
      }
    }
    // A dot was found if control gets here: for the last element each branch returns or throws.
    rest.remove_prefix(dot + 1);
  }
}

std::unique_ptr<SpoolFile> CreateTempSpoolFile(std::error_code& error) {
  return CreateTempSpoolFileIn(support::TemporaryDirectory(), error);
}

std::unique_ptr<SpoolFile> CreateTempSpoolFileIn(std::string_view directory,
                                                 std::error_code& error) {
  support::TempFile file = support::TempFile::Create(directory, support::TempFile::kPrefix, error);
  if (error) return nullptr;
  return std::make_unique<TempSpoolFile>(std::move(file));
}

// Where files are kept is settled once for the whole form, from the declared length of the body
// and not from the size of each file. A length equal to the in-memory limit already goes to spool
// files. The sink must stay alive as long as the form is fed.
MultipartForm::MultipartForm(std::string_view boundary,
                             std::optional<std::uint64_t> declared_length, MultipartLimits limits,
                             MultipartSink& sink, SpoolFactory spool)
    : reader_(boundary),
      // A body of unknown length is read into memory too; the upload limit bounds it.
      in_memory_(!declared_length || *declared_length < limits.in_memory_limit),
      limits_(limits),
      sink_(sink),
      spool_factory_(std::move(spool)) {}

MultipartForm::~MultipartForm() = default;

// Returns whether more input is wanted; once the form is done, further pieces are ignored.
bool MultipartForm::Feed(std::string_view piece) {
  if (Done()) return false;
  // Cannot wrap below zero, since each piece is cut to the room left before it is counted. With a
  // limit of 10 and 8 received, a piece of 5 is cut to 2 and marked as over.
  const std::uint64_t room = limits_.upload_limit - received_;
  bool over = false;
  if (piece.size() > room) {
    piece = piece.substr(0, static_cast<std::size_t>(room));
    over = true;
  }
  received_ += piece.size();
  if (!piece.empty()) {
    reader_.Feed(piece);
    Drive();
  }
  // A form that completes within the allowed bytes is accepted and the excess dropped. Otherwise
  // the reader is made to fail, and Drive ends the form as it does for a malformed stream, with
  // the message that suits the current step.
  if (over && !Done()) {
    limit_exceeded_ = true;
    reader_.Fail();
    Drive();
  }
  return !Done();
}

// Tells the reader that the body is over, after which the events must lead to completion or
// failure; anything else is a logic error.
void MultipartForm::Finish() {
  if (Done()) return;
  reader_.Finish();
  Drive();
  if (!Done()) throw std::logic_error("multipart form unfinished after the end of its body");
}

void MultipartForm::Drive() {
  using Event = support::MultipartReader::Event;
  // Checked before each event, because a handler may have failed the form while the reader still
  // has events to give.
  while (!Done()) {
    switch (reader_.Next()) {
      case Event::kNeedInput:
        return;
      case Event::kPart:
        OnPart();
        break;
      case Event::kData:
        OnData(reader_.Data());
        break;
      case Event::kPartEnd:
        OnPartEnd();
        break;
      case Event::kEnd:
        OnStreamEnd(true);
        break;
      case Event::kError:
        OnStreamEnd(false);
        break;
    }
  }
}

void MultipartForm::Fail(std::string message) {
  failure_ = std::move(message);
  step_ = Step::kFailed;
  // Drops only the file being written; those finished earlier are in spooled_ and stay with the
  // form.
  spool_.reset();
}

// Copying into the spool file failed (writing it, or reading the part); the
// file is closed before the answer, which tells whether that failed too.
void MultipartForm::FailCopy() {
  // A set error code means the close failed. It must come before Fail, which destroys spool_.
  if (spool_->Close()) return Fail(fmt::format(messages::kTempFileNotCopiedNorClosed, key_));
  Fail(fmt::format(messages::kTempFileNotCopied, key_));
}

void MultipartForm::OnPart() {
  const support::MultipartPart& part = reader_.Part();
  switch (step_) {
    case Step::kOperationsPart:
      if (part.FormName() != "operations")
        return Fail(std::string(messages::kFirstPartNotOperations));
      operations_.emplace(/*keep_headers=*/false);
      step_ = Step::kOperations;
      return;
    case Step::kMapPart:
      if (part.FormName() != "map") return Fail(std::string(messages::kSecondPartNotMap));
      map_reader_.emplace();
      step_ = Step::kMap;
      return;
    case Step::kFilePart: {
      key_ = part.FormName();
      const auto found = remaining_.find(key_);
      // An unknown key, a key whose file has already come and a key with no paths all get the same
      // answer.
      if (found == remaining_.end() || map_[found->second].items.empty()) {
        return Fail(fmt::format(messages::kNoPathsForKey, key_));
      }
      // Points into map_, which is not changed once the "map" part has been decoded.
      paths_ = &map_[found->second].items;
      // What is left in remaining_ at the end of the stream are the keys that never got a file.
      remaining_.erase(found);
      file_name_ = part.FileName();
      content_type_ = part.ContentType();
      if (in_memory_) {
        memory_ = std::make_shared<std::string>();
        step_ = Step::kMemoryFile;
        return;
      }
      std::error_code error;
      spool_ = spool_factory_(error);
      // Either sign of failure is enough, since the factory is handed in by the form's creator.
      if (!spool_ || error) return Fail(fmt::format(messages::kTempFileNotCreated, key_));
      step_ = Step::kSpoolFile;
      return;
    }
    default:
      // The reader should not begin a part before the last one ended, so this is a programming
      // error and not bad input.
      throw std::logic_error("multipart part begun inside another");
  }
}

void MultipartForm::OnData(std::string_view data) {
  switch (step_) {
    case Step::kOperations:
      // What follows the first JSON value is not looked at.
      if (operations_) {
        operations_->Feed(data);
        TakeOperations();
      }
      return;
    case Step::kMap:
      if (map_reader_) {
        // The text is collected beside the reader because TakeMap decodes it in a second pass,
        // once map_reader_ reports the value complete.
        map_text_.append(data);
        map_reader_->Feed(data);
        TakeMap();
      }
      return;
    case Step::kMemoryFile:
      memory_->append(data);
      return;
    case Step::kSpoolFile:
      // Write returns an error code, so true means that the bytes could not be written.
      if (spool_->Write(data)) FailCopy();
      return;
    default:
      throw std::logic_error("multipart content outside a part");
  }
}

// Hands the decoded "operations" on once its value is complete.
void MultipartForm::TakeOperations() {
  switch (operations_->State()) {
    case support::ReadState::kNeedMore:
      return;
    case support::ReadState::kFailed:
      return Fail(std::string(messages::kOperationsUndecodable));
    case support::ReadState::kDone:
      // An "operations" value of JSON null yields no parameters; empty ones are handed on, whereas
      // the POST transport answers such a body itself.
      sink_.TakeOperations(operations_->TakeParams().value_or(RawParams()));
      // The empty reader marks the value as taken: later data of this part is skipped, and
      // OnStreamEnd can tell which part was broken.
      operations_.reset();
      return;
  }
}

void MultipartForm::TakeMap() {
  switch (map_reader_->State()) {
    case support::ReadState::kNeedMore:
      return;
    case support::ReadState::kFailed:
      return Fail(std::string(messages::kMapUndecodable));
    case support::ReadState::kDone:
      break;
  }
  support::JsonResult<std::vector<support::StringList>> decoded =
      support::DecodeStringLists(map_text_);
  map_text_.clear();
  map_reader_.reset();
  if (!decoded.Ok()) return Fail(std::string(messages::kMapUndecodable));
  map_ = std::move(decoded.value);
  remaining_.reserve(map_.size());
  // Maps each key to its position in map_. For {"0":["variables.a"],"1":["variables.b"]} that is
  // "0" to 0 and "1" to 1.
  for (std::size_t i = 0; i < map_.size(); ++i) remaining_.emplace(map_[i].key, i);
}

void MultipartForm::OnPartEnd() {
  switch (step_) {
    case Step::kOperations:
      // Still present only if the value was not complete when the part ended; Finish then settles
      // whether it counts as done or failed.
      if (operations_) {
        operations_->Finish();
        TakeOperations();
      }
      // The call above may have failed the form, and setting the step regardless would wipe out
      // that failure.
      if (!Done()) step_ = Step::kMapPart;
      return;
    case Step::kMap:
      if (map_reader_) {
        map_reader_->Finish();
        TakeMap();
      }
      if (!Done()) step_ = Step::kFilePart;
      return;
    case Step::kMemoryFile: {
      // The readers for all paths share this one copy of the bytes, and memory_ is left empty for
      // the next file.
      std::shared_ptr<const std::string> bytes = std::move(memory_);
      PlaceFile([&bytes] { return std::make_unique<support::MemoryReader>(bytes); },
                static_cast<std::int64_t>(bytes->size()));
      return;
    }
    case Step::kSpoolFile: {
      if (spool_->Close()) return Fail(fmt::format(messages::kTempFileNotClosed, key_));
      // Taken before the pointer moves into spooled_. The object itself stays where it is, and
      // spooled_ keeps it alive for readers that open it later.
      SpoolFile& file = *spool_;
      spooled_.push_back(std::move(spool_));
      PlaceFile(
          [&]() -> std::unique_ptr<support::ContentReader> {
            std::error_code error;
            std::unique_ptr<support::ContentReader> reader = file.OpenReader(error);
            // PlaceFile looks only for null, so a reader that comes with an error is dropped.
            if (error) reader.reset();
            return reader;
          },
          static_cast<std::int64_t>(file.Size()));
      return;
    }
    default:
      throw std::logic_error("multipart part ended outside a part");
  }
}

// Calls `open` once per path, so a file named at two places gets two readers, each with its own
// position. If a later path fails, the earlier ones have already been handed to the sink, but the
// form as a whole fails.
void MultipartForm::PlaceFile(const std::function<std::unique_ptr<support::ContentReader>()>& open,
                              std::int64_t size) {
  for (const std::string& path : *paths_) {
    std::unique_ptr<support::ContentReader> content = open();
    if (!content) return Fail(fmt::format(messages::kTempFileNotOpened, key_));
    std::optional<support::Error> error =
        sink_.Place(key_, path, FormFile{std::move(content), file_name_, size, content_type_});
    if (error) return Fail(error->Message());
  }
  step_ = Step::kFilePart;
}

// The stream ended: regularly (the close delimiter), or because it could not
// be read further (malformed, cut short, past the upload limit).
void MultipartForm::OnStreamEnd(bool regular) {
  switch (step_) {
    case Step::kOperationsPart:
      // Also the answer for a body that ends without any part.
      return Fail(std::string(messages::kFirstPartNotOperations));
    case Step::kOperations:
      // A complete value followed by a broken part is a broken second part.
      return Fail(std::string(operations_ ? messages::kOperationsUndecodable
                                          : messages::kSecondPartNotMap));
    case Step::kMapPart:
      return Fail(std::string(messages::kSecondPartNotMap));
    case Step::kMap:
      // With map_reader_ gone the map itself was complete, so the fault lies in the rest of its
      // part.
      return Fail(std::string(map_reader_ ? messages::kMapUndecodable : messages::kPartUnreadable));
    case Step::kFilePart:
      // The one step in which the stream may end well, and then only by its close delimiter and
      // with a file for every key.
      if (!regular) return Fail(std::string(messages::kPartUnreadable));
      if (!remaining_.empty()) {
        // Name the first such key in map order, so the answer does not vary.
        for (const support::StringList& entry : map_) {
          if (remaining_.contains(entry.key)) {
            return Fail(fmt::format(messages::kKeyWithoutFile, entry.key));
          }
        }
      }
      step_ = Step::kComplete;
      return;
    case Step::kMemoryFile:
      // The file was cut off in the middle, so what has been collected is not placed.
      return Fail(fmt::format(messages::kFileUnreadable, key_));
    case Step::kSpoolFile:
      return FailCopy();
    case Step::kComplete:
    case Step::kFailed:
      // The outcome is already settled and must not be overwritten.
      return;
  }
}

}  // namespace orv::endpoint
