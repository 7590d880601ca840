#include "host/system/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/system/system_call.h"

namespace varno::host {

void openClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number: this one, as the ones below are open.
    const int opened = retryOnInterrupt([] { return ::open("/dev/null", O_RDWR); });
    if (opened < 0) {
      throwSystemError("open /dev/null");
    }
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) {
        throwSystemError("dup2");
      }
    }
  }
}

}  // namespace varno::host
