/*
 * Builds a Value tree from JSON text. A parser reports what it reads to ValueSink, which hands it
 * to a ValueBuilder that fills root_. JsonReader keeps that parser across chunks for input that
 * arrives in pieces; ParseJson runs one over a complete text.
 */
#include "support/json_reader.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/json_scanner.h"
#include "support/json_value_builder.h"

namespace orv::support {
namespace {

using json_scan::Parser;
using json_scan::ValueBuilder;

class ValueSink {
 public:
  // The builder gets the address of root_, so a sink must stay where it was made; JsonReader holds
  // its parser by unique_ptr, and moving the reader moves only the pointer.
  ValueSink() { builder_.Start(&root_, false); }

  void Null() { builder_.Scalar(Value()); }
  void Bool(bool b) { builder_.Scalar(Value(b)); }
  void Number(std::string_view text) { builder_.Scalar(Value::Number(std::string(text))); }
  void String(std::string_view text) { builder_.Scalar(Value(text)); }
  void String(std::string&& text) { builder_.Scalar(Value(std::move(text))); }
  void Key(std::string_view name) { builder_.Key(name); }
  void BeginObject() { builder_.BeginObject(); }
  void EndObject() { builder_.EndObject(); }
  void BeginArray() { builder_.BeginArray(); }
  void EndArray() { builder_.EndArray(); }
  // Whatever type arrives is acceptable, so there is no mismatch to report.
  const std::string* TypeError() const { return nullptr; }
  bool Keeps() const { return true; }

  Value Take() { return std::move(root_); }

 private:
  Value root_;
  ValueBuilder builder_;
};

}  // namespace

struct JsonReader::Impl {
  Parser<ValueSink> parser;
};

JsonReader::JsonReader() : impl_(std::make_unique<Impl>()) {}
JsonReader::~JsonReader() = default;
JsonReader::JsonReader(JsonReader&&) noexcept = default;
JsonReader& JsonReader::operator=(JsonReader&&) noexcept = default;
ReadState JsonReader::Feed(std::string_view chunk) {
  return impl_->parser.Feed(chunk);
}
ReadState JsonReader::Finish() {
  return impl_->parser.Finish();
}
ReadState JsonReader::State() const noexcept {
  return impl_->parser.State();
}
const JsonError& JsonReader::Error() const noexcept {
  return impl_->parser.Error();
}
Value JsonReader::TakeValue() {
  return impl_->parser.sink.Take();
}

JsonResult<Value> ParseJson(std::string_view text) {
  Parser<ValueSink> parser;
  // A number such as 12 at the top level is complete only when the input ends, hence Finish.
  if (parser.Feed(text) == ReadState::kNeedMore) parser.Finish();
  JsonResult<Value> result;
  if (parser.State() == ReadState::kFailed) {
    result.error = parser.Error();
  } else {
    result.value = parser.sink.Take();
  }
  return result;
}
}  // namespace orv::support
