#pragma once

#include <string>
#include <string_view>

namespace orv::endpoint {

// Appends the JSON body of an answer that carries one error and no data:
// {"errors":[{"message":"..."}],"data":null}, with the message escaped as the
// endpoint escapes all JSON ("<", ">", "&", U+2028 and U+2029 as \u escapes).
void AppendErrorBody(std::string& out, std::string_view message);

}  // namespace orv::endpoint
