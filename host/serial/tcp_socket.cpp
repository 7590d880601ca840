/*
 * Turns endpoint text into open sockets and bound sockets back into text. listenOn and connectTo
 * share one path: resolve fills an AddressList, from a numeric address if it can and from
 * getaddrinfo otherwise, and the first address that yields a working socket wins. Their failures
 * come back as text in `problem` with `fd` left at -1, whereas localEndpoint throws. The returned
 * descriptor belongs to the caller; the ones that failed are closed here.
 */
#include "host/serial/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>

#include "host/system/system_call.h"

namespace varno::host {

namespace {

constexpr int listenBacklog = 4;

// The addresses to try: one numeric address of its own, or what the resolver found.
struct AddressList {
  // Owned, and set by getaddrinfo alone. Null means that `literal` is the one entry, which must
  // not reach freeaddrinfo.
  addrinfo* first = nullptr;
  addrinfo literal{};
  sockaddr_storage literalAddress{};
  ~AddressList() {
    if (first) {
      ::freeaddrinfo(first);
    }
  }
  AddressList() = default;
  // A copy would free the resolver's list twice, and its literal.ai_addr would still point into
  // the object it was copied from.
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;
  // The literal's ai_next stays null from its initialisation, so a loop over it ends after one
  // entry.
  const addrinfo* begin() const { return first ? first : &literal; }
};

// The port of a well-formed endpoint (at most five digits): from_chars, not strtoul, whose code
// and locale tables the run would map for it.
std::uint32_t portValue(const std::string& digits) {
  // 32 bits hold any five digits, so 70000 arrives here as 70000 and the caller can refuse it.
  std::uint32_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// A numeric IPv4 or IPv6 address, read without the resolver, whose code would be mapped into
// every run for it.
bool readLiteral(const TcpEndpoint& endpoint, AddressList& list) {
  // 16 bits make from_chars report a port above 65535 as out of range instead of cutting it down.
  std::uint16_t portNumber = 0;
  const char* portEnd = endpoint.port.data() + endpoint.port.size();
  const auto [end, error] = std::from_chars(endpoint.port.data(), portEnd, portNumber);
  // The second test catches text after the digits: "80x" parses as 80 but stops before the x.
  if (error != std::errc{} || end != portEnd) {
    return false;  // not a port number: the resolver's to read
  }
  const auto port = htons(portNumber);
  // Both references view the same zeroed storage. One branch below fills it, and the fields it
  // does not set, such as the IPv6 scope, stay zero.
  auto& v4 = reinterpret_cast<sockaddr_in&>(list.literalAddress);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(list.literalAddress);
  if (const auto ipv4 = ipv4Literal(endpoint.host)) {
    // The four parts are already in network order, so they are copied as they stand; an htonl
    // would reverse them on a little-endian host.
    std::memcpy(&v4.sin_addr.s_addr, ipv4->data(), ipv4->size());
    v4.sin_family = AF_INET;
    v4.sin_port = port;
    list.literal.ai_addrlen = sizeof v4;
  } else if (::inet_pton(AF_INET6, endpoint.host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = port;
    list.literal.ai_addrlen = sizeof v6;
  } else {
    return false;
  }
  list.literal.ai_family = list.literalAddress.ss_family;
  list.literal.ai_socktype = SOCK_STREAM;
  list.literal.ai_protocol = IPPROTO_TCP;
  list.literal.ai_addr = reinterpret_cast<sockaddr*>(&list.literalAddress);
  return true;
}

// Resolves the endpoint; false with the reason when the name is not known.
bool resolve(const TcpEndpoint& endpoint, bool passive, AddressList& list, std::string& problem) {
  if (readLiteral(endpoint, list)) {
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  const int result =
      ::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &list.first);
  if (result != 0) {
    // EAI_SYSTEM says no more than that a system call failed; the reason itself is in errno.
    problem = "cannot resolve " + endpoint.text() + ": " +
              (result == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(result));
    return false;
  }
  return true;
}

int openSocket(const addrinfo& address) {
  // Setting both flags in the socket call leaves no moment in which another thread's exec could
  // inherit the descriptor. Non-blocking mode is also what lets finishConnect bound the wait.
  return ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  address.ai_protocol);
}

// Turns off Nagle's algorithm, which holds back a small write while earlier data is
// unacknowledged.
void sendAtOnce(int fd) {
  const int on = 1;
  // Only a delay is lost if the option cannot be set.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Waits for a connection under way; 0 when it is made, else the error (ETIMEDOUT at the end
// of the wait).
int finishConnect(int fd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so that interrupted polls do not lengthen the wait; the steady clock ignores
  // changes to the system time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Also keeps a negative number from poll, which would take it as a wait without end. A
    // time-out of 0 ends here without polling.
    if (left <= 0) {
      return ETIMEDOUT;
    }
    pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return errno;
    }
    if (ready == 0) {
      return ETIMEDOUT;
    }
    // The socket turns writable when the attempt ends, whether it succeeded or failed; SO_ERROR
    // tells which, with 0 for a connection made.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return errno;
    }
    return error;
  }
}

std::string reasonFor(int error, int timeoutMs) {
  if (error == ETIMEDOUT) {
    // Whole seconds, rounded down: 5000 reads as "5 s", 2500 as "2 s".
    return "no answer within " + std::to_string(timeoutMs / 1000) + " s";
  }
  return std::strerror(error);
}

}  // namespace

// A host with a colon gets brackets, so that its colons are not confused with the one before the
// port: "::1" and "80" give "[::1]:80", which parseEndpoint reads back.
std::string TcpEndpoint::text() const {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

std::optional<TcpEndpoint> parseEndpoint(const std::string& text, const std::string& defaultHost) {
  TcpEndpoint endpoint;
  std::size_t portAt = 0;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    // When the bracket ends the text, substr starts exactly at its end and gives an empty string
    // rather than throwing, so "[::1]" without a port is refused here.
    if (close == std::string::npos || text.substr(close + 1, 1) != ":") {
      return std::nullopt;
    }
    endpoint.host = text.substr(1, close - 1);
    portAt = close + 2;
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    // Splitting at the last colon leaves earlier ones in the host. ":80" gives an empty host,
    // which is refused below and not replaced by `defaultHost`.
    endpoint.host = text.substr(0, colon);
    portAt = colon + 1;
  } else {
    endpoint.host = defaultHost;
  }
  endpoint.port = text.substr(portAt);
  const bool digits = !endpoint.port.empty() && endpoint.port.size() <= 5 &&
                      endpoint.port.find_first_not_of("0123456789") == std::string::npos;
  // The order matters: portValue relies on text already known to be one to five digits.
  if (endpoint.host.empty() || !digits || portValue(endpoint.port) > 65535 ||
      endpoint.host.find_first_of("/[]") != std::string::npos) {
    return std::nullopt;
  }
  return endpoint;
}

std::optional<std::array<std::uint8_t, 4>> ipv4Literal(const std::string& text) {
  std::array<std::uint8_t, 4> parts{};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t part = 0; part < parts.size(); ++part) {
    // The end is tested before the character is read, so "1.2.3" fails at the fourth part without
    // reading past the text.
    if (part > 0 && (at == end || *at++ != '.')) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [next, error] = std::from_chars(at, end, value);
    // from_chars takes no sign or blank for an unsigned value. The first tests also ensure that
    // `at` points to a digit before it is read; "0" passes, while "01" and "256" are refused.
    if (error != std::errc{} || next == at || value > 255 || (*at == '0' && next - at > 1)) {
      return std::nullopt;
    }
    parts[part] = static_cast<std::uint8_t>(value);
    at = next;
  }
  if (at != end) {
    return std::nullopt;
  }
  return parts;
}

TcpSocket listenOn(const TcpEndpoint& endpoint) {
  AddressList list;
  TcpSocket result;
  if (!resolve(endpoint, true, list, result.problem)) {
    return result;
  }
  int error = 0;
  for (const addrinfo* address = list.begin(); address; address = address->ai_next) {
    const int fd = openSocket(*address);
    const int on = 1;
    // Allows a restart on the same port while old connections linger in TIME_WAIT. The chain stops
    // at the first call that fails, so errno belongs to that call.
    if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        ::bind(fd, address->ai_addr, address->ai_addrlen) == 0 &&
        ::listen(fd, listenBacklog) == 0) {
      result.fd = fd;
      return result;
    }
    // Saved before close, which may change errno. After several addresses the last one's error is
    // reported.
    error = errno;
    if (fd >= 0) {
      ::close(fd);
    }
  }
  result.problem = "cannot listen on " + endpoint.text() + ": " + std::strerror(error);
  return result;
}

// Tries the addresses in turn, each with the full time-out: a name with two silent addresses can
// take twice `timeoutMs`.
TcpSocket connectTo(const TcpEndpoint& endpoint, int timeoutMs) {
  AddressList list;
  TcpSocket result;
  if (!resolve(endpoint, false, list, result.problem)) {
    return result;
  }
  int error = 0;
  for (const addrinfo* address = list.begin(); address; address = address->ai_next) {
    const int fd = openSocket(*address);
    if (fd < 0) {
      error = errno;
      continue;
    }
    error = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
    // An interrupted connect goes on in the background, so it is waited for like one in progress
    // instead of being called again.
    if (error == EINPROGRESS || error == EINTR) {
      error = finishConnect(fd, timeoutMs);
    }
    if (error == 0) {
      sendAtOnce(fd);
      result.fd = fd;
      return result;
    }
    ::close(fd);
  }
  result.problem = endpoint.text() + ": " + reasonFor(error, timeoutMs);
  return result;
}

// After listening on port 0, this is how to learn which port the system chose.
std::string localEndpoint(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throwSystemError("getsockname");
  }
  std::array<char, INET6_ADDRSTRLEN> host{};
  std::array<char, 8> port{};
  // The numeric flags avoid a reverse name lookup and keep the result within the two small
  // buffers.
  const int result =
      ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(),
                    port.data(), port.size(), NI_NUMERICHOST | NI_NUMERICSERV);
  if (result != 0) {
    throw std::runtime_error(std::string("getnameinfo: ") + ::gai_strerror(result));
  }
  return TcpEndpoint{host.data(), port.data()}.text();
}

}  // namespace varno::host
