// varno-modem against a peer that sends as fast as it can and reads what comes back, on its
// pseudo-terminal and over TCP: the server's resident size stays bounded (its input is paced at
// the line rate and the peer held back), and the next TCP client gets a fresh modem, hearing
// its own answer and nothing of the flood. Loopback only; each flood lasts two seconds.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "host/serial/tcp_socket.h"
#include "host/serial/telnet/telnet_connection.h"
#include "tests/support/background_program.h"

namespace varno::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto floodTime = std::chrono::seconds(2);
constexpr auto answerTime = std::chrono::seconds(10);
// About 2 MB of its own; before the line was paced, two seconds took it to 70-500 MB.
constexpr long longestResidentKb = 32 * 1024;

long peakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return -1;
}

// Writes `pattern` over and over for the flood's time, reading whatever comes back.
void flood(int fd, bool socket, const std::string& pattern) {
  std::string chunk;
  while (chunk.size() < 4096) {
    chunk += pattern;
  }
  std::array<char, 4096> discard{};
  const auto end = Clock::now() + floodTime;
  while (Clock::now() < end) {
    pollfd ready{.fd = fd, .events = POLLIN | POLLOUT, .revents = 0};
    ASSERT_GE(::poll(&ready, 1, 10), 0);
    if (ready.revents & POLLIN) {
      const ssize_t got = ::read(fd, discard.data(), discard.size());
      ASSERT_TRUE(got >= 0 || errno == EAGAIN) << std::strerror(errno);
    }
    const ssize_t sent = socket
                             ? ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                             : ::write(fd, chunk.data(), chunk.size());
    ASSERT_TRUE(sent >= 0 || errno == EAGAIN) << std::strerror(errno);
  }
}

int openPty(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

int connectTcp(const std::string& address) {
  return host::connectTo(*host::parseEndpoint(address), 5000).fd;
}

// A client that sends ATM0H1 and takes what comes back until its OK, or the time is up.
class Decoded final : public host::telnet::TelnetConnection::Listener {
 public:
  void dataReceived(std::uint8_t byte) override { data.push_back(static_cast<char>(byte)); }
  void comPortReceived(const host::telnet::ComPortMessage&) override {}
  std::string data;
};

std::string answerOnce(const std::string& address, Clock::time_point end) {
  const int fd = connectTcp(address);
  host::telnet::TelnetConnection connection(host::telnet::Role::client);
  connection.start();
  const std::string command = "ATM0H1\r";
  connection.sendData(
      std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
  Decoded decoded;
  while (Clock::now() < end && decoded.data.find("OK\r\n") == std::string::npos) {
    const std::vector<std::uint8_t> out = connection.takeOutput();
    if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) {
      break;
    }
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    std::array<std::uint8_t, 512> buffer{};
    if (::poll(&ready, 1, 50) > 0) {
      const ssize_t length = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (length <= 0) {
        break;
      }
      connection.receive(std::span(buffer.data(), static_cast<std::size_t>(length)), decoded);
    }
  }
  ::close(fd);
  return decoded.data;
}

// Tried again while it is turned away: the server may not have let the last client go yet.
std::string answerOfANewClient(const std::string& address) {
  const auto end = Clock::now() + answerTime;
  std::string answer;
  while (answer.empty() && Clock::now() < end) {
    answer = answerOnce(address, end);
  }
  return answer;
}

struct FloodCase {
  const char* name;
  bool overTcp;
  std::string pattern;
};

class ModemFlood : public testing::TestWithParam<FloodCase> {};

TEST_P(ModemFlood, KeepsTheServerSmallAndTheNextClientHearsOnlyItsOwnAnswer) {
  const FloodCase& flooding = GetParam();
  BackgroundProgram modem = flooding.overTcp
                                ? BackgroundProgram({VARNO_MODEM_BINARY, "--listen", "0"})
                                : BackgroundProgram({VARNO_MODEM_BINARY});
  ASSERT_FALSE(modem.line().empty());
  const int fd = flooding.overTcp ? connectTcp(modem.line()) : openPty(modem.line());
  ASSERT_GE(fd, 0) << modem.line();
  flood(fd, flooding.overTcp, flooding.pattern);
  ::close(fd);

  const long peakKb = peakResidentKb(modem.pid());
  RecordProperty("peak_resident_kb", std::to_string(peakKb));
  EXPECT_GT(peakKb, 0);
  EXPECT_LT(peakKb, longestResidentKb);
  if (flooding.overTcp) {
    EXPECT_EQ(answerOfANewClient(modem.line()), "ATM0H1\r\r\nOK\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ModemFlood,
                         testing::Values(FloodCase{"ResetsOnAPty", false, "ATZ\r"},
                                         FloodCase{"EscapedFFOnAPty", false, "\xff\xff"},
                                         FloodCase{"ResetsOverTcp", true, "ATZ\r"},
                                         FloodCase{"EscapedFFOverTcp", true, "\xff\xff"}),
                         [](const testing::TestParamInfo<FloodCase>& each) {
                           return std::string(each.param.name);
                         });

}  // namespace
}  // namespace varno::test
