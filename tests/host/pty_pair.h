#pragma once
// A pseudo-terminal pair for in-process tests of the terminal bindings: the slave is the
// terminal a binding works on, the master the far side that a test reads and writes.

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace varno::host {

struct PtyPair {
  explicit PtyPair(int rows = 25, int columns = 80) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
  }
  ~PtyPair() {
    ::close(master);
    ::close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Everything written to the slave so far. A marker written after it comes out of the
  // master behind it, so no timing is involved; the guard only ends a broken test.
  std::string drain() const {
    static constexpr std::string_view marker = "\x1b]4242;drained\x07";
    if (::write(slave, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size())) {
      throw std::runtime_error("write to the slave failed");
    }
    std::string out;
    char buffer[4096];
    while (out.size() < marker.size() ||
           out.compare(out.size() - marker.size(), marker.size(), marker) != 0) {
      pollfd entry{.fd = master, .events = POLLIN, .revents = 0};
      const int guardMs = 30'000;
      const ssize_t count =
          ::poll(&entry, 1, guardMs) == 1 ? ::read(master, buffer, sizeof buffer) : -1;
      if (count <= 0) {
        throw std::runtime_error("the pseudo-terminal gave no more output");
      }
      out.append(buffer, static_cast<std::size_t>(count));
    }
    out.resize(out.size() - marker.size());
    return out;
  }

  int master = -1;
  int slave = -1;
};

}  // namespace varno::host
