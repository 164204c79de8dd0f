#pragma once

#include <string_view>

namespace orv::server {

// The Content-Type a body gets when its handler set none: the MIME sniffing
// signatures browsers use (HTML, XML, PDF, PostScript, byte-order marks, common
// image and archive formats), then "text/plain; charset=utf-8" for text and
// "application/octet-stream" for binary data. Only the first 512 bytes count.
std::string_view DetectContentType(std::string_view body);

}  // namespace orv::server
