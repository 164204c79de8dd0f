#pragma once

#include <ctime>
#include <string_view>

namespace orv::server {

// The current time as an HTTP date ("Mon, 02 Jan 2006 15:04:05 GMT"). The text
// is made at most once per second on each thread; the view is valid until the
// thread's next call.
std::string_view HttpDate();

// The HTTP date of a given moment.
void FormatHttpDate(std::time_t seconds, char (&out)[29]);

}  // namespace orv::server
