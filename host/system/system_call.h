#pragma once
// Checked system calls for the host bindings: failures become std::system_error naming the
// call, interrupted calls are retried.

#include <cerrno>
#include <cstdint>
#include <span>

namespace varno::host {

// Throws std::system_error for the current errno.
[[noreturn]] void throwSystemError(const char* call);

// Runs `call` again while it fails with EINTR; returns its last result.
template <typename Call>
auto retryOnInterrupt(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) {
      return result;
    }
  }
}

// Writes every byte, through partial writes and, on a non-blocking descriptor, waits for room.
// False when the descriptor fails (errno tells why).
bool writeAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace varno::host
