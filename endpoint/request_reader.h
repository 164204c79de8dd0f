#pragma once

// Reading a GraphQL request object (a POST body, a multipart "operations"
// part, a WebSocket start payload) into RawParams. Its members are "query"
// and "operationName" (strings), "variables" and "extensions" (objects) and
// "headers" (an object of lists of strings); names match as support's
// FieldReader matches them, other members are dropped, and the errors are its
// Go-worded texts. A request that is the literal null carries no parameters
// at all: it decodes to nothing.

#include <optional>
#include <string_view>

#include "endpoint/raw_params.h"
#include "support/json_field_reader.h"
#include "support/json_reader.h"
#include "support/json_value.h"

namespace orv::endpoint {

// Streams a request object. Without `keep_headers` the "headers" member is
// checked for its type and dropped; with it, it goes to headers.sent.
class RequestReader {
 public:
  explicit RequestReader(bool keep_headers = false);
  ~RequestReader();
  RequestReader(RequestReader&&) noexcept;
  RequestReader& operator=(RequestReader&&) noexcept;

  support::ReadState Feed(std::string_view chunk);
  support::ReadState Finish();
  support::ReadState State() const noexcept;
  const support::JsonError& Error() const noexcept;
  // The parameters once the state is kDone; nothing for null.
  std::optional<RawParams> TakeParams();

 private:
  support::FieldReader reader_;
};

// A whole request text.
support::JsonResult<std::optional<RawParams>> DecodeRawParams(std::string_view text,
                                                              bool keep_headers = false);
// A request already decoded as a Value, with the same rules and texts. (A
// Value keeps only the last of repeated members, so repeated "variables"
// members do not merge here as they do in a text.)
support::JsonResult<std::optional<RawParams>> RawParamsFromValue(const support::Value& value,
                                                                 bool keep_headers = false);

}  // namespace orv::endpoint
