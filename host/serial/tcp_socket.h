#pragma once
// TCP for the network serial ports: HOST:PORT endpoints, a listening socket and a connection
// made within a time-out. Sockets are non-blocking, close on exec and send small writes at once
// (a serial line's bytes come one by one).
//
// parseEndpoint  HOST:PORT or [IPv6]:PORT; a bare PORT is on `defaultHost`
// listenOn       a listening socket; port 0 takes a free one
// connectTo      a connection, or why there is none (name unknown, refused, unreachable, no
//                answer within `timeoutMs`)
// localEndpoint  the address a socket is bound to, as HOST:PORT
// ipv4Literal    a dotted IPv4 address as inet_pton reads it (four decimal parts, no leading
//                zeros), in network order: read here so that a run to one maps none of libc's
//                address code (nor strtoul's, nor its locale tables)

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace varno::host {

struct TcpEndpoint {
  std::string host;
  std::string port;
  std::string text() const;
  bool operator==(const TcpEndpoint&) const = default;
};

std::optional<TcpEndpoint> parseEndpoint(const std::string& text,
                                         const std::string& defaultHost = {});

struct TcpSocket {
  int fd = -1;
  std::string problem;  // why there is none
};

TcpSocket listenOn(const TcpEndpoint& endpoint);
TcpSocket connectTo(const TcpEndpoint& endpoint, int timeoutMs);
std::string localEndpoint(int fd);
std::optional<std::array<std::uint8_t, 4>> ipv4Literal(const std::string& text);

}  // namespace varno::host
