// Peers that never stop sending, at every step of a network line's life: while the telnet
// negotiation waits, in an endless COM port subnegotiation, after the option was taken without
// the answers to DTR and RTS, flapping the modem lines, and raw data on tcp://. However much
// they send, the open ends by its deadline and the close by its own; and a held line sees its
// far end go (the connection closed, DCD reported off). Loopback addresses only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/serial/network_line.h"
#include "host/serial/raw_framing.h"
#include "host/serial/tcp_socket.h"
#include "host/serial/telnet_framing.h"
#include "tests/serial/serial_machine.h"
#include "tests/support/recording_watcher.h"

namespace varno::host {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t iac = 0xFF;
constexpr std::uint8_t will = 0xFB;
constexpr std::uint8_t wont = 0xFC;
constexpr std::uint8_t doOption = 0xFD;
constexpr std::uint8_t dont = 0xFE;
constexpr std::uint8_t sb = 0xFA;
constexpr std::uint8_t se = 0xF0;
constexpr std::uint8_t comPort = 44;
constexpr std::uint8_t controlAnswer = 105;   // SET-CONTROL from the server
constexpr std::uint8_t modemStateFrom = 107;  // NOTIFY-MODEMSTATE
constexpr std::uint8_t linesUp = 0xB0;        // CTS, DSR, DCD
constexpr std::uint8_t carrierLost = 0x30;    // CTS, DSR
// Generous: a loaded machine is slow, a peer that holds the line is endless.
constexpr auto slack = std::chrono::seconds(10);
constexpr auto floodGuard = std::chrono::seconds(60);
constexpr std::size_t floodPieces = 16;  // a flood is sent in runs of this many

Bytes notification(std::uint8_t state) {
  return {iac, sb, comPort, modemStateFrom, state, iac, se};
}

// A server on 127.0.0.1 that takes one client, sends it `first`, then `flood` again and again
// (reading and dropping what the client sends) until the client goes or the guard time passes.
// Without a flood the connection stays for the test to write to.
class Peer {
 public:
  Peer(Bytes first, Bytes flood) : first_(std::move(first)), flood_(std::move(flood)) {
    const TcpSocket socket = listenOn({"127.0.0.1", "0"});
    listener_ = socket.fd;
    address_ = *parseEndpoint(localEndpoint(listener_));
    thread_ = std::thread([this] { serve(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    ::close(client_);
    ::close(listener_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  const TcpEndpoint& address() const { return address_; }
  std::uint64_t sent() const { return sent_; }
  // The server's end, once the first bytes are out.
  int client() {
    while (!ready_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return client_;
  }

 private:
  void serve() {
    pollfd entry{.fd = listener_, .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, 30'000) != 1) {
      ready_ = true;
      return;
    }
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
    send(first_);
    ready_ = true;
    const auto guard = Clock::now() + floodGuard;
    while (!flood_.empty() && !stop_ && Clock::now() < guard && send(flood_)) {
    }
  }
  // False once the client has gone. As fast as the client takes it: a pause would let a wait
  // that ends only at a quiet moment end.
  bool send(const Bytes& bytes) {
    std::array<std::uint8_t, 4096> dropped{};
    while (::recv(client_, dropped.data(), dropped.size(), 0) > 0) {
    }
    const ssize_t length = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (length > 0) {
      sent_ += static_cast<std::uint64_t>(length);
      return true;
    }
    if (length < 0 && errno != EAGAIN) {
      return false;
    }
    pollfd entry{.fd = client_, .events = POLLOUT, .revents = 0};
    ::poll(&entry, 1, 1);
    return (entry.revents & (POLLHUP | POLLERR)) == 0;
  }

  Bytes first_;
  Bytes flood_;
  int listener_ = -1;
  int client_ = -1;
  TcpEndpoint address_;
  std::atomic<bool> ready_ = false;
  std::atomic<bool> stop_ = false;
  std::atomic<std::uint64_t> sent_ = 0;
  std::thread thread_;
};

Bytes repeated(const Bytes& piece, std::size_t times) {
  Bytes bytes;
  for (std::size_t i = 0; i < times; ++i) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return bytes;
}

enum class Framing { telnet, raw };

std::unique_ptr<LineFraming> framingOf(Framing framing) {
  if (framing == Framing::raw) {
    return std::make_unique<RawFraming>();
  }
  return std::make_unique<TelnetFraming>();
}

struct HostileCase {
  std::string name;
  Framing framing;
  Bytes first;
  Bytes flood;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

class HostilePeers : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePeers, OpenAndCloseEndByTheirDeadlines) {
  const HostileCase& c = GetParam();
  testing::SerialMachine machine;
  RecordingWatcher watcher;
  Peer peer(c.first, repeated(c.flood, floodPieces));

  const auto opening = Clock::now();
  SerialBackendOpen opened = NetworkLine::open(framingOf(c.framing), peer.address());
  const auto opened_in = Clock::now() - opening;
  ASSERT_TRUE(opened.backend) << opened.problem;
  EXPECT_LT(opened_in, std::chrono::milliseconds(TelnetFraming::negotiationTimeoutMs) + slack);

  // The run: the line takes what it can, and the machine keeps running.
  SerialLinePort& port = *machine.pc.serialPort(1);
  opened.backend->attach(machine.pc.scheduler, machine.pc.clock(), port, watcher);
  const auto running = Clock::now();
  for (int wake = 0; wake < 20 && watcher.watched >= 0; ++wake) {
    watcher.pump();
    machine.runFor(10'000'000);
  }
  EXPECT_LT(Clock::now() - running, slack) << "each wake of the line ends";
  opened.backend->detach();

  const auto closing = Clock::now();
  opened.backend.reset();
  const auto closed_in = Clock::now() - closing;
  EXPECT_LT(closed_in, std::chrono::milliseconds(NetworkLine::closingWaitMs) + slack);
  EXPECT_GT(peer.sent(), 0u) << "the peer was sending all along";
}

Bytes flapping() {
  Bytes bytes = notification(linesUp);
  const Bytes off = notification(0);
  bytes.insert(bytes.end(), off.begin(), off.end());
  return repeated(bytes, 64);
}

const HostileCase hostileCases[] = {
    {"PlainDataWhileTheNegotiationWaits", Framing::telnet, {}, Bytes(4096, 'x')},
    {"EndlessRequestsOfOtherOptions",
     Framing::telnet,
     {},
     repeated({iac, will, 1, iac, wont, 1, iac, doOption, 3, iac, dont, 3}, 256)},
    {"AComPortSubnegotiationThatNeverEnds", Framing::telnet, {iac, sb, comPort}, Bytes(4096, 'A')},
    {"TheOptionTakenThenDataWithoutAnswers",
     Framing::telnet,
     {iac, doOption, comPort},
     Bytes(4096, 'x')},
    {"CommandsThatCarryNoDataWithoutEnd",
     Framing::telnet,
     {iac, doOption, comPort},
     repeated({iac, 0xF1}, 2048)},  // NOP
    {"ModemLinesFlappingWithoutEnd", Framing::telnet, {iac, doOption, comPort}, flapping()},
    {"RawDataWithoutEnd", Framing::raw, {}, Bytes(4096, 'x')},
};

INSTANTIATE_TEST_SUITE_P(Table, HostilePeers, ::testing::ValuesIn(hostileCases),
                         [](const auto& test) { return test.param.name; });

// A held rfc2217:// line: the option taken, DTR and RTS answered, all lines up.
struct HeldLine {
  HeldLine()
      : peer({iac, doOption, comPort, iac, sb, comPort, controlAnswer, 9, iac, se, iac, sb, comPort,
              modemStateFrom, linesUp, iac, se},
             {}) {
    SerialBackendOpen opened = NetworkLine::open(std::make_unique<TelnetFraming>(), peer.address());
    EXPECT_TRUE(opened.backend) << opened.problem;
    line = std::move(opened.backend);
  }
  // Asks until the far end is seen gone, as the hold does at each wake.
  std::optional<std::string> gone() {
    for (int round = 0; round < 3000; ++round) {
      if (auto reason = line->farEndGone()) {
        return reason;
      }
      pollfd entry{.fd = line->heldDescriptor(), .events = POLLIN, .revents = 0};
      ::poll(&entry, 1, 10);
    }
    return std::nullopt;
  }
  Peer peer;
  std::unique_ptr<SerialBackend> line;
};

TEST(HeldNetworkLine, IsGoneWhenTheServerCloses) {
  HeldLine held;
  ASSERT_TRUE(held.line);
  EXPECT_EQ(held.line->farEndGone(), std::nullopt);
  const std::string data = "RING\r\n";
  ASSERT_EQ(::write(held.peer.client(), data.data(), data.size()), 6);
  ::shutdown(held.peer.client(), SHUT_RDWR);
  EXPECT_EQ(held.gone(), held.line->name() + ": the server closed the connection");
}

TEST(HeldNetworkLine, IsGoneWhenTheServerReportsDcdOff) {
  HeldLine held;
  ASSERT_TRUE(held.line);
  ASSERT_EQ(held.line->heldDescriptor() >= 0, true);
  EXPECT_FALSE(held.line->heldLinesNeedPolling()) << "the notifications wake the hold";
  EXPECT_EQ(held.line->farEndGone(), std::nullopt) << "the lines as the hold began";
  const std::string data = "data dropped";
  ASSERT_EQ(::write(held.peer.client(), data.data(), data.size()),
            static_cast<ssize_t>(data.size()));
  const Bytes off = notification(carrierLost);
  ASSERT_EQ(::write(held.peer.client(), off.data(), off.size()), static_cast<ssize_t>(off.size()));
  EXPECT_EQ(held.gone(), held.line->name() + ": DCD fell");
}

}  // namespace
}  // namespace varno::host
