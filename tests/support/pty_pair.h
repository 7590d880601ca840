#pragma once
// A pseudo-terminal pair for in-process tests: the slave is the terminal or serial device a
// binding works on, the master the far side that a test reads and writes. The test's own
// descriptor on the slave shows the slave's settings as the binding leaves them.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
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
    char name[128] = {};
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
      throw std::runtime_error("openpty failed");
    }
    slavePath = name;
  }
  ~PtyPair() {
    ::close(master);
    ::close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  termios slaveSettings() const {
    termios settings{};
    if (::tcgetattr(slave, &settings) != 0) {
      throw std::runtime_error("tcgetattr on the slave failed");
    }
    return settings;
  }

  // The far side sends `bytes`.
  void write(std::string_view bytes) const {
    if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write to the master failed");
    }
  }
  // Up to `count` bytes the far side received, as they come; the guard only ends a broken test.
  std::string read(std::size_t count) const {
    std::string bytes;
    char buffer[64];
    while (bytes.size() < count && readable(master)) {
      const ssize_t length = ::read(master, buffer, sizeof buffer);
      if (length <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(length));
    }
    return bytes;
  }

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
      const ssize_t count = readable(master) ? ::read(master, buffer, sizeof buffer) : -1;
      if (count <= 0) {
        throw std::runtime_error("the pseudo-terminal gave no more output");
      }
      out.append(buffer, static_cast<std::size_t>(count));
    }
    out.resize(out.size() - marker.size());
    return out;
  }

  // Whether `fd` has input within `guardMs`.
  static bool readable(int fd, int guardMs = 30'000) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&entry, 1, guardMs) == 1 && (entry.revents & POLLIN);
  }

  int master = -1;
  int slave = -1;
  std::string slavePath;
};

}  // namespace varno::host
