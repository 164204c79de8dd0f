/*
 * Repeats write(2) on the unwritten tail until it is empty or an error other than EINTR occurs.
 */
#include "support/fd_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace orv::support {

void WriteFully(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      // A signal came before any byte was written, so the same tail is retried.
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace orv::support
