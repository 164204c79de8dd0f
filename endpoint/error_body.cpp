#include "endpoint/error_body.h"

#include "support/json_writer.h"

namespace orv::endpoint {

void AppendErrorBody(std::string& out, std::string_view message) {
  out.append(R"({"errors":[{"message":)");
  // Messages may quote what the client sent (a file key), valid UTF-8 or not.
  support::AppendJsonString(out, message);
  out.append(R"(}],"data":null})");
}

}  // namespace orv::endpoint
