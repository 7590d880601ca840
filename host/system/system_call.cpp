/*
 * Turns errno into exceptions and writes whole buffers, sleeping in poll() when a non-blocking
 * descriptor is full.
 */
#include "host/system/system_call.h"

#include <poll.h>
#include <unistd.h>

#include <system_error>

namespace varno::host {

void throwSystemError(const char* call) {
  throw std::system_error(errno, std::generic_category(), call);
}

namespace {

bool waitUntilWritable(int fd) {
  pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
  // An error or hang-up on the descriptor also makes poll() return 1; the next write() then fails
  // with the real errno, which is what writeAll() leaves behind.
  return retryOnInterrupt([&] { return ::poll(&entry, 1, -1); }) == 1;
}

}  // namespace

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        retryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitUntilWritable(fd)) {
      return false;
    }
  }
  return true;
}

}  // namespace varno::host
