/*
 * Fills a buffer from getrandom, which may return fewer bytes than asked, so each pass asks for
 * the rest; an empty buffer succeeds without a call.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "os_error.h"

namespace flipledger::platform {

Result<void> fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;  // a signal before any byte was drawn
      return os_error(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace flipledger::platform
