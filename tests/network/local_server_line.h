#pragma once
// A raw TCP line to a server on the loopback address, as the network line's tests build it:
// the listener, the line and the server's end of the connection; the test closes the ends.

#include <sys/socket.h>

#include <memory>
#include <string>

#include "host/serial/network_line.h"
#include "host/serial/raw_framing.h"
#include "host/serial/tcp_socket.h"

namespace varno::host {

struct LocalServerLine {
  int listener = -1;
  std::unique_ptr<SerialBackend> backend;
  int server = -1;
  std::string problem;  // why there is no line

  NetworkLine& line() const { return static_cast<NetworkLine&>(*backend); }
};

inline LocalServerLine connectToALocalServer() {
  LocalServerLine made;
  const TcpSocket listener = listenOn({"127.0.0.1", "0"});
  made.listener = listener.fd;
  if (listener.fd < 0) {
    made.problem = listener.problem;
    return made;
  }
  SerialBackendOpen opened =
      NetworkLine::open(std::make_unique<RawFraming>(), *parseEndpoint(localEndpoint(listener.fd)));
  if (!opened.backend) {
    made.problem = opened.problem;
    return made;
  }
  made.backend = std::move(opened.backend);
  made.server = ::accept(listener.fd, nullptr, nullptr);
  if (made.server < 0) {
    made.problem = "accept failed";
  }
  return made;
}

}  // namespace varno::host
