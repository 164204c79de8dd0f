/*
 * Decodes a GraphQL request object into RawParams, from text or from a Value. Both ways are driven
 * by the same tables of fields and end in ToRawParams, which picks decoded values by their index.
 * A text goes through Feed while the state is kNeedMore, then Finish when the input ends;
 * TakeParams comes last, once the state is kDone.
 */
#include "endpoint/request_reader.h"

#include <cstddef>
#include <span>
#include <string>
#include <utility>

namespace orv::endpoint {
namespace {

using support::FieldSpec;
using support::FieldType;
using support::ReadState;

constexpr FieldSpec kRequestFields[] = {
    {"query", FieldType::kString},        {"operationName", FieldType::kString},
    {"variables", FieldType::kObject},    {"extensions", FieldType::kObject},
    {"headers", FieldType::kStringLists},
};
// Holds the same members in the same order as kRequestFields, so that one set of indices serves
// both tables.
constexpr FieldSpec kRequestFieldsDroppingHeaders[] = {
    {"query", FieldType::kString},
    {"operationName", FieldType::kString},
    {"variables", FieldType::kObject},
    {"extensions", FieldType::kObject},
    {"headers", FieldType::kStringLists, true},
};
// Each value is a position in both tables above: kVariables is 2, their third entry. A change of
// order there must be made here too.
enum RequestField : std::size_t { kQuery, kOperationName, kVariables, kExtensions, kHeaders };

std::span<const FieldSpec> RequestFields(bool keep_headers) {
  return keep_headers ? std::span<const FieldSpec>(kRequestFields)
                      : std::span<const FieldSpec>(kRequestFieldsDroppingHeaders);
}

// `field(i)` gives the decoded value of kRequestFields[i].
template <class FieldAt>
std::optional<RawParams> ToRawParams(FieldAt field, bool is_null) {
  std::optional<RawParams> params;
  // Null gives no parameters at all, whereas "{}" gives a RawParams whose members are empty.
  if (is_null) return params;
  params.emplace();
  auto take_string = [&](std::size_t index, std::string& to) {
    // A reference into the decoder's storage, so that the value is moved out rather than copied:
    // parameters are to be taken once.
    std::optional<support::Value>& value = field(index);
    // An absent member leaves the text empty, just as one sent as "" does.
    if (value) to = std::move(value->AsString());
  };
  auto take_object = [&](std::size_t index, std::optional<support::Object>& to) {
    std::optional<support::Value>& value = field(index);
    // An absent object stays nullopt, distinct from one sent empty.
    if (value) to = std::move(value->AsObject());
  };
  take_string(kQuery, params->query);
  take_string(kOperationName, params->operation_name);
  take_object(kVariables, params->variables);
  take_object(kExtensions, params->extensions);
  take_object(kHeaders, params->headers.sent);
  return params;
}

}  // namespace

RequestReader::RequestReader(bool keep_headers) : reader_(RequestFields(keep_headers)) {}
RequestReader::~RequestReader() = default;
RequestReader::RequestReader(RequestReader&&) noexcept = default;
RequestReader& RequestReader::operator=(RequestReader&&) noexcept = default;
ReadState RequestReader::Feed(std::string_view chunk) {
  return reader_.Feed(chunk);
}
ReadState RequestReader::Finish() {
  return reader_.Finish();
}
ReadState RequestReader::State() const noexcept {
  return reader_.State();
}
const support::JsonError& RequestReader::Error() const noexcept {
  return reader_.Error();
}

std::optional<RawParams> RequestReader::TakeParams() {
  return ToRawParams(
      [this](std::size_t index) -> std::optional<support::Value>& { return reader_.Field(index); },
      reader_.IsNull());
}

support::JsonResult<std::optional<RawParams>> DecodeRawParams(std::string_view text,
                                                              bool keep_headers) {
  RequestReader reader(keep_headers);
  // Finish is called only if the text ended while more was expected; a reader already done or
  // failed keeps its state, which is checked below.
  if (reader.Feed(text) == ReadState::kNeedMore) reader.Finish();
  support::JsonResult<std::optional<RawParams>> result;
  if (reader.State() == ReadState::kFailed) {
    result.error = reader.Error();
  } else {
    result.value = reader.TakeParams();
  }
  return result;
}

support::JsonResult<std::optional<RawParams>> RawParamsFromValue(const support::Value& value,
                                                                 bool keep_headers) {
  auto decoded = support::DecodeFields(value, RequestFields(keep_headers));
  support::JsonResult<std::optional<RawParams>> result;
  if (decoded.error) {
    result.error = std::move(decoded.error);
  } else {
    result.value = ToRawParams(
        [&decoded](std::size_t index) -> std::optional<support::Value>& {
          return decoded.value[index];
        },
        value.IsNull());
  }
  return result;
}

}  // namespace orv::endpoint
