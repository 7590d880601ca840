#include "host/host_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace varno::host {

HostPrinter HostPrinter::fromEnvironment() {
  const char* path = std::getenv("VARNO_LPT1");
  return HostPrinter(path ? std::optional<std::string>(path) : std::nullopt);
}

HostPrinter::HostPrinter(HostPrinter&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

HostPrinter::~HostPrinter() {
  if (fd_ >= 0) {
    // Nothing is buffered here; a failing close has nobody left to tell.
    static_cast<void>(::close(fd_));
  }
}

bool HostPrinter::open() {
  constexpr mode_t createMode = 0666;
  // Never our controlling terminal, even when the path names a terminal device.
  fd_ = ::open(path_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, createMode);
  return fd_ >= 0;
}

bool HostPrinter::print(std::span<const std::uint8_t> bytes) {
  if (!path_) {
    return true;
  }
  if (fd_ < 0 && !open()) {
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace varno::host
