/*
 * Sends one datagram to the socket the caller or the environment names, and builds status text for
 * it. An unset or empty name ends the call before any socket is made; a malformed one throws
 * before that too. The socket lives for a single send.
 */
#include "host/system/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/system/system_call.h"

namespace varno::host {

namespace {

// The address NOTIFY_SOCKET names, and its length as connect() takes it.
socklen_t notifyAddress(std::string_view name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const bool abstract = !name.empty() && name.front() == '@';
  // The name must be shorter than sun_path, so that a path keeps at least one of the zeros set
  // above as its terminator.
  if ((!abstract && (name.empty() || name.front() != '/')) ||
      name.size() >= sizeof(address.sun_path)) {
    throw std::invalid_argument("NOTIFY_SOCKET=" + std::string(name) +
                                ": expected an absolute path or @NAME");
  }
  std::memcpy(address.sun_path, name.data(), name.size());
  if (abstract) {
    address.sun_path[0] = '\0';  // the abstract namespace, not a file
    // In an abstract name every byte within the length counts, trailing zeros too, so the length
    // stops at the name: "@abc" gives the offset of sun_path plus 4, the zero in place of '@'
    // included.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  }
  return static_cast<socklen_t>(sizeof(address));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool notifyServiceManager(std::string_view state, const char* socketName) {
  if (socketName == nullptr || *socketName == '\0') {
    return false;
  }
  sockaddr_un address{};
  const socklen_t length = notifyAddress(socketName, address);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throwSystemError("socket(NOTIFY_SOCKET)");
  }
  // Owns the descriptor from here, so it is closed on the throw below as well as on return.
  const Descriptor socket(fd);
  const auto sent = retryOnInterrupt([&] {
    return ::sendto(socket.get(), state.data(), state.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), length);
  });
  if (sent < 0) {
    throwSystemError("sendto(NOTIFY_SOCKET)");
  }
  return true;
}

bool notifyServiceManager(std::string_view state) {
  return notifyServiceManager(state, std::getenv("NOTIFY_SOCKET"));
}

std::string serviceStatus(std::string_view text) {
  std::string status = "STATUS=";
  for (const char c : text) {
    status += c == '\n' || c == '\r' ? ' ' : c;
  }
  return status;
}

}  // namespace varno::host
