// The real thing: varno with COM1 on ser2net (telnet with the COM port control option), which
// serves a pseudo-terminal as its device; the test answers on the pseudo-terminal's other side.
// ser2net runs in the foreground with a configuration in a temporary folder, on 127.0.0.1 only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/serial/network_line.h"
#include "host/serial/tcp_socket.h"
#include "host/serial/telnet_framing.h"
#include "tests/serial/serial_machine.h"
#include "tests/support/pty_harness.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_watcher.h"
#include "tests/support/temporary_folder.h"

namespace varno::test {
namespace {

constexpr int guardMs = 30'000;  // only ever waited out when something is broken

std::string ser2netPath() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"}) {
    if (::access(path, X_OK) == 0) {
      return path;
    }
  }
  return {};
}

// ser2net on a free loopback port with `device` behind it; another port is tried when the one
// picked was taken in between.
class Ser2net {
 public:
  explicit Ser2net(const std::string& device) {
    for (int attempt = 0; attempt < 5 && address_.empty(); ++attempt) {
      start(device);
    }
  }
  ~Ser2net() { stop(); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;
  const std::string& address() const { return address_; }

 private:
  void start(const std::string& device) {
    const host::TcpSocket probe = host::listenOn({"127.0.0.1", "0"});
    const std::string port = host::parseEndpoint(host::localEndpoint(probe.fd))->port;
    ::close(probe.fd);
    const std::string config = folder_.file("ser2net.yaml");
    std::ofstream(config) << "connection: &varno\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                          << "  connector: serialdev," << device << ",9600n81,local\n";
    const std::string pidFile = folder_.file("ser2net.pid");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      const std::string path = ser2netPath();
      ::execl(path.c_str(), path.c_str(), "-n", "-u", "-c", config.c_str(), "-P", pidFile.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Listening once a connection is taken; a probe connection is dropped at once.
    for (int waited = 0; waited < guardMs; waited += 20) {
      const host::TcpSocket client = host::connectTo({"127.0.0.1", port}, 1000);
      if (client.fd >= 0) {
        ::close(client.fd);
        address_ = "127.0.0.1:" + port;
        return;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;  // it could not listen there
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  testing::TemporaryFolder folder_{"varno-ser2net"};
  std::string address_;
  pid_t pid_ = -1;
};

// Reads the command line that reaches the device, notes the speed the line was set to then,
// and answers.
struct Responder {
  void run(int master) {
    for (int waited = 0; waited < guardMs && command.find('\r') == std::string::npos;) {
      pollfd entry{.fd = master, .events = POLLIN, .revents = 0};
      if (::poll(&entry, 1, 10) != 1) {
        waited += 10;
        continue;
      }
      char buffer[64];
      const ssize_t length = ::read(master, buffer, sizeof buffer);
      if (length <= 0) {
        return;
      }
      command.append(buffer, static_cast<std::size_t>(length));
    }
    termios settings{};
    if (::tcgetattr(master, &settings) == 0) {
      speed = ::cfgetospeed(&settings);
    }
    const std::string answer = "\r\nOK\r\n";
    answered = ::write(master, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
  }
  std::string command;
  speed_t speed = B0;
  bool answered = false;
};

TEST(Ser2net, CarriesTheCommandAndTheAnswerAndSetsTheDevicesSpeed) {
  ASSERT_FALSE(ser2netPath().empty()) << "ser2net is not installed (scripts/install-deps)";
  const host::PtyPair pty;
  termios raw = pty.slaveSettings();
  ::cfmakeraw(&raw);
  ASSERT_EQ(::cfsetspeed(&raw, B9600), 0);
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &raw), 0);

  Ser2net server(pty.slavePath);
  ASSERT_FALSE(server.address().empty()) << "ser2net did not start";
  PtyCommand command(VARNO_BINARY, {"/Y", "/P1"});
  command.env.push_back("VARNO_COM1=rfc2217://" + server.address());
  command.env.push_back("VARNO_SPEAKER=none");
  Responder responder;
  std::thread answering([&] { responder.run(pty.master); });
  PtyHarness harness(command);
  const std::optional<int> status = harness.waitForExit();
  answering.join();

  ASSERT_EQ(status, 0) << harness.output();
  EXPECT_EQ(responder.command, "ATM0H1\r");
  EXPECT_EQ(responder.speed, speed_t{B2400}) << "the program's 2400 bit/s reach the device";
  EXPECT_TRUE(responder.answered);
  bool shown = false;
  for (int row = 1; row <= 25; ++row) {
    shown = shown || harness.row(row) == "OK";
  }
  EXPECT_TRUE(shown) << harness.output();
  EXPECT_NE(harness.output().find("Exit code: 0"), std::string::npos) << harness.output();
  // A pseudo-terminal has no modem lines: ser2net never answers for DTR and RTS, and the run
  // says so at the end instead of waiting for it.
  EXPECT_NE(harness.output().find("does not answer for DTR and RTS"), std::string::npos)
      << harness.output();
}

// A client that has the port: ser2net may still count the start's probe as its client for a
// moment, and then tells this one too that the port is in use.
int holdThePort(const host::TcpEndpoint& endpoint) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const host::TcpSocket client = host::connectTo(endpoint, guardMs);
    std::string heard;
    bool closed = false;
    // A client turned away hears so and is closed, late on a loaded machine: the holder is one
    // that stays open through a second of quiet.
    pollfd entry{.fd = client.fd, .events = POLLIN, .revents = 0};
    while (client.fd >= 0 && !closed && ::poll(&entry, 1, 1000) == 1) {
      char buffer[256];
      const ssize_t length = ::read(client.fd, buffer, sizeof buffer);
      closed = length <= 0;
      heard.append(buffer, static_cast<std::size_t>(closed ? 0 : length));
    }
    if (client.fd >= 0 && !closed && heard.find("in use") == std::string::npos) {
      return client.fd;
    }
    ::close(client.fd);
  }
  return -1;
}

// What a second client of a port that `first` holds says went wrong.
std::string secondClientsProblem(const host::TcpEndpoint& endpoint) {
  testing::SerialMachine machine;
  host::RecordingWatcher watcher;
  const host::SerialBackendOpen second =
      host::NetworkLine::open(std::make_unique<host::TelnetFraming>(), endpoint);
  if (!second.backend) {
    return second.problem;
  }
  second.backend->attach(machine.pc.scheduler, machine.pc.clock(), *machine.pc.serialPort(1),
                         watcher);
  // The intake takes a line's worth at a time, so the machine runs between the reads; the
  // server's words may come late on a loaded machine, so the wait is in real time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (second.backend->problem().empty() && std::chrono::steady_clock::now() < until) {
    machine.runFor(10'000'000);
    pollfd entry{.fd = watcher.watched, .events = POLLIN, .revents = 0};
    if (::poll(&entry, watcher.watched >= 0 ? 1 : 0, 10) == 1) {
      watcher.readable();
    }
  }
  std::string problem = second.backend->problem();
  second.backend->detach();
  return problem;
}

// ser2net takes one client per port: a second is told "Port already in use" and closed. On a
// loaded machine ser2net itself sometimes hands the port to the second client, or closes it
// before its words, so a few fresh servers are tried; the words, once said, must be reported.
TEST(Ser2net, APortInUseSaysSoNamingTheAddress) {
  ASSERT_FALSE(ser2netPath().empty()) << "ser2net is not installed (scripts/install-deps)";
  std::vector<std::string> seen;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const host::PtyPair pty;
    Ser2net server(pty.slavePath);
    ASSERT_FALSE(server.address().empty()) << "ser2net did not start";
    const host::TcpEndpoint endpoint = *host::parseEndpoint(server.address());
    const int first = holdThePort(endpoint);
    ASSERT_GE(first, 0) << "no client got the port";
    const std::string problem = secondClientsProblem(endpoint);
    ::close(first);
    const std::string expected = server.address() +
                                 ": the port is in use by another client (the server said "
                                 "\"Port already in use\")";
    if (problem == expected) {
      return;
    }
    seen.push_back(problem);
  }
  ADD_FAILURE() << "never told the port is in use; the second client saw: "
                << ::testing::PrintToString(seen);
}

}  // namespace
}  // namespace varno::test
