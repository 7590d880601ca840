#include "host/files/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/system/system_call.h"

namespace varno::host {

HostPrinter HostPrinter::fromEnvironment() {
  const char* path = std::getenv("VARNO_LPT1");
  const bool set = path != nullptr && *path != '\0';
  return HostPrinter(set ? std::optional<std::string>(path) : std::nullopt);
}

HostPrinter::HostPrinter(HostPrinter&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      problem_(std::move(other.problem_)) {}

HostPrinter::~HostPrinter() {
  if (fd_ >= 0) {
    // Nothing is buffered here; a failing close has nobody left to tell.
    static_cast<void>(::close(fd_));
  }
}

bool HostPrinter::failed(const std::string& what, int error) {
  if (!problem_) {
    problem_ = "printer VARNO_LPT1=" + *path_ + ": " + what + ": " + std::strerror(error);
  }
  return false;
}

bool HostPrinter::open() {
  constexpr mode_t createMode = 0666;
  // Never our controlling terminal, even when the path names a terminal device; never waiting
  // for a FIFO's reader.
  const int fd = retryOnInterrupt([&] {
    return ::open(path_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK,
                  createMode);
  });
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (error == ENXIO && ::stat(path_->c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
      if (!problem_) {
        problem_ = "printer VARNO_LPT1=" + *path_ + ": a FIFO that nobody reads";
      }
      return false;
    }
    return failed("open", error);
  }
  // Written with waiting from here on, as to a printer that takes its time.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return failed("fcntl", error);
  }
  fd_ = fd;
  return true;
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
      return failed("write", errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace varno::host
