// The real varno binary with COM1 on a port server over the network: the built-in modem served
// by varno-modem --listen, a test server speaking the COM port control option, raw TCP or
// plain telnet, and servers that fail in the ways a user meets. Loopback addresses only.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/serial/tcp_socket.h"
#include "tests/network/port_server.h"
#include "tests/support/background_program.h"
#include "tests/support/pty_harness.h"

namespace varno::test {
namespace {

using host::telnet::ComPortCommand;
using host::telnet::ComPortMessage;
using host::telnet::ControlValue;

std::uint32_t valueOf(ControlValue value) {
  return static_cast<std::uint32_t>(value);
}

using Background = BackgroundProgram;

PtyCommand varnoWith(const std::string& setting) {
  PtyCommand command(VARNO_BINARY, {"/Y", "/P1"});
  command.env.push_back("VARNO_COM1=" + setting);
  command.env.push_back("VARNO_SPEAKER=none");
  return command;
}

bool shows(const PtyHarness& harness, std::string_view text) {
  for (int row = 1; row <= 25; ++row) {
    if (harness.row(row).find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A port on 127.0.0.1 that nothing listens on: bound, then let go.
std::string freePort() {
  const host::TcpSocket socket = host::listenOn({"127.0.0.1", "0"});
  const std::string address = host::localEndpoint(socket.fd);
  ::close(socket.fd);
  return address;
}

TEST(NetworkPorts, TheBuiltInModemServedOverRfc2217AnswersAsOnAPseudoTerminal) {
  Background modem({VARNO_MODEM_BINARY, "--listen", "0"});
  ASSERT_TRUE(modem.line().starts_with("127.0.0.1:")) << modem.line();
  PtyHarness harness(varnoWith("rfc2217://" + modem.line()));
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  EXPECT_TRUE(shows(harness, "ATM0H1")) << harness.output();
  EXPECT_TRUE(shows(harness, "OK")) << harness.output();
  EXPECT_TRUE(shows(harness, "Exit code: 0")) << harness.output();
  EXPECT_EQ(harness.output().find("varno:"), std::string::npos) << "no note, no problem";
}

// The line's settings, lines and bytes as a port server sees them.
TEST(NetworkPorts, TheServerIsToldTheFrameAndLinesTheProgramSetsAndHearsTheCommand) {
  PortServer server({});
  PtyHarness harness(varnoWith("rfc2217://" + server.address()));
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  ASSERT_TRUE(server.waitUntilClosed());
  EXPECT_TRUE(shows(harness, "OK")) << harness.output();
  EXPECT_NE(server.data().find("ATM0H1\r"), std::string::npos) << server.data();

  const std::vector<ComPortMessage> messages = server.messages();
  const auto last = [&](ComPortCommand command) -> std::optional<std::uint32_t> {
    std::optional<std::uint32_t> value;
    for (const ComPortMessage& m : messages) {
      if (m.command == command) {
        value = m.value;
      }
    }
    return value;
  };
  EXPECT_EQ(last(ComPortCommand::purgeData), 1u) << "the server's old input is thrown away";
  EXPECT_EQ(last(ComPortCommand::setModemStateMask), 0xFFu);
  EXPECT_EQ(last(ComPortCommand::setBaudRate), 2400u);
  EXPECT_EQ(last(ComPortCommand::setDataSize), 8u);
  EXPECT_EQ(last(ComPortCommand::setParity), 1u) << "none";
  EXPECT_EQ(last(ComPortCommand::setStopSize), 1u);
  // Off at the open, on for the command, off again at the end, and off once more as the
  // connection closes.
  const std::vector<std::uint32_t> controls = server.controls();
  ASSERT_GE(controls.size(), 4u);
  EXPECT_NE(std::find(controls.begin(), controls.end(), valueOf(ControlValue::dtrOn)),
            controls.end());
  const std::vector<std::uint32_t> closing(controls.end() - 2, controls.end());
  EXPECT_EQ(closing, (std::vector{valueOf(ControlValue::dtrOff), valueOf(ControlValue::rtsOff)}));
}

TEST(NetworkPorts, ASignalStillSendsDtrAndRtsOffBeforeTheConnectionCloses) {
  PortServerOptions options;
  options.reply = "";  // the program shows the silence for its second
  PortServer server(options);
  PtyHarness harness(varnoWith("rfc2217://" + server.address()));
  ASSERT_TRUE(server.waitForData("ATM0H1\r")) << harness.output();
  ::kill(harness.pid(), SIGTERM);
  EXPECT_EQ(harness.waitForExit(), 128 + SIGTERM) << harness.output();
  ASSERT_TRUE(server.waitUntilClosed());
  const std::vector<std::uint32_t> controls = server.controls();
  ASSERT_GE(controls.size(), 2u);
  const std::vector<std::uint32_t> closing(controls.end() - 2, controls.end());
  EXPECT_EQ(closing, (std::vector{valueOf(ControlValue::dtrOff), valueOf(ControlValue::rtsOff)}));
}

// How a run ends with servers that do less than the option asks, or fail.
struct ServerCase {
  std::string name;
  std::string scheme;
  PortServerOptions options;
  std::string shown;       // on the screen
  std::string stderrText;  // written at the end, "" for nothing
};

class ServerCases : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerCases, EndAsTheUserExpects) {
  const ServerCase& c = GetParam();
  PortServer server(c.options);
  PtyHarness harness(varnoWith(c.scheme + server.address()));
  ASSERT_EQ(harness.waitForExit(PtyHarness::Guard{60'000}), 0) << harness.output();
  EXPECT_TRUE(shows(harness, c.shown)) << harness.output();
  if (c.stderrText.empty()) {
    EXPECT_EQ(harness.output().find("varno:"), std::string::npos) << harness.output();
  } else {
    EXPECT_NE(harness.output().find(c.stderrText), std::string::npos) << harness.output();
  }
}

using Speaks = PortServerOptions::Speaks;
const ServerCase serverCases[] = {
    {"RawTcpCarriesTheBytes", "tcp://", {.speaks = Speaks::rawBytes}, "OK", ""},
    {"ATelnetServerWithoutTheOptionWorksAsRawTcp",
     "rfc2217://",
     {.speaks = Speaks::telnetWithoutComPort},
     "OK",
     "does not take the COM port control option"},
    {"AServerThatDoesNotNegotiateWorksAsRawTcp",
     "rfc2217://",
     {.speaks = Speaks::rawBytes},
     "OK",
     "did not answer the telnet negotiation"},
    // ser2net on a device without modem lines: SET-CONTROL unanswered, all lines reported off.
    {"AServerThatIgnoresTheControlLinesDoesNotFailTheRun",
     "rfc2217://",
     {.answersControl = false, .modemState = 0},
     "OK",
     "does not answer for DTR and RTS"},
    // Lines off that the server does report: the program's own wait ends it.
    {"ModemLinesReportedOffEndInADeviceTimeout",
     "rfc2217://",
     {.modemState = 0},
     "Exit code: 24",
     ""},
    // A connection lost as the port opens: the lines fall, so the program's wait for them ends
    // in a device timeout.
    {"AConnectionLostDuringTheRunDropsTheLines",
     "rfc2217://",
     {.closesWhenDtrRises = true},
     "Exit code: 24",
     "the server closed the connection"},
    // The command is out: the run ends as usual, the loss is reported.
    {"AConnectionLostAfterTheCommandIsReported",
     "rfc2217://",
     {.closesAtTheCommand = true},
     "Exit code: 0",
     "the server closed the connection"},
};

INSTANTIATE_TEST_SUITE_P(Table, ServerCases, ::testing::ValuesIn(serverCases),
                         [](const auto& test) { return test.param.name; });

TEST(NetworkPorts, AServerThatCannotBeReachedMakesThePortUnavailable) {
  for (const auto& [setting, reason] :
       {std::pair{"rfc2217://" + freePort(), std::string("Connection refused")},
        std::pair{std::string("tcp://127.0.0.1"), std::string("not a HOST:PORT address")}}) {
    PtyHarness harness(varnoWith(setting));
    ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
    EXPECT_TRUE(shows(harness, "Device COM1 is not available.")) << harness.output();
    EXPECT_TRUE(shows(harness, "Exit code: 68")) << harness.output();
    EXPECT_NE(harness.output().find(reason), std::string::npos) << harness.output();
  }
}

// A listener whose queue is full takes no more connections: the connection is not answered.
TEST(NetworkPorts, AServerThatDoesNotAnswerMakesThePortUnavailableAfterTheTimeOut) {
  const host::TcpSocket socket = host::listenOn({"127.0.0.1", "0"});
  ASSERT_EQ(::listen(socket.fd, 0), 0);
  const std::string address = host::localEndpoint(socket.fd);
  std::vector<host::TcpSocket> queued;
  for (int i = 0; i < 4; ++i) {
    queued.push_back(host::connectTo(*host::parseEndpoint(address), 200));
  }
  PtyHarness harness(varnoWith("rfc2217://" + address));
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  EXPECT_TRUE(shows(harness, "Device COM1 is not available.")) << harness.output();
  EXPECT_NE(harness.output().find("no answer within 5 s"), std::string::npos) << harness.output();
  for (const host::TcpSocket& s : queued) {
    ::close(s.fd);
  }
  ::close(socket.fd);
}

}  // namespace
}  // namespace varno::test
