#pragma once

#include <string_view>

namespace orv::support {

// Writes all of `text` to the file descriptor, unbuffered: one write(2) unless
// the kernel takes less, then the rest. Errors are ignored: callers use it for
// diagnostics whose loss must not disturb the program.
void WriteFully(int fd, std::string_view text) noexcept;

}  // namespace orv::support
