/*
 * Passes bytes from the watched descriptor through the decoder to the PC's keyboard, and after
 * each successful read re-arms one timer so that an unfinished sequence is settled even if no
 * further byte comes.
 */
#include "host/terminal/keyboard.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "host/system/system_call.h"

namespace varno::host {

TerminalKeyboard::TerminalKeyboard(HostClock& clock, Pc& pc, int fd)
    : clock_(clock),
      pc_(pc),
      fd_(fd),
      decoder_([this](std::uint8_t code) { pc_.keyboard.receiveScanCode(code); }) {
  clock_.watch(fd_, [this] { readAvailable(); });
}

TerminalKeyboard::~TerminalKeyboard() {
  clock_.unwatch(fd_);
}

void TerminalKeyboard::readAvailable() {
  std::array<std::uint8_t, 256> buffer{};
  const ssize_t count = retryOnInterrupt([&] { return ::read(fd_, buffer.data(), buffer.size()); });
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return;
  }
  // A count of 0 is end of file. The expiry timer stays armed, so an ESC already received still
  // becomes a key.
  if (count <= 0) {
    // The terminal went away (or failed): nothing more will be typed.
    clock_.unwatch(fd_);
    return;
  }
  decoder_.receive(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)),
                   pc_.now());
  scheduleExpiry();
}

void TerminalKeyboard::scheduleExpiry() {
  // The new bytes may have completed the sequence this timer was set for.
  expiry_.cancel();
  if (const auto due = decoder_.deadline()) {
    expiry_.schedule(*due, [this] { decoder_.expire(pc_.now()); });
  }
}

}  // namespace varno::host
