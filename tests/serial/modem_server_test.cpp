/*
 * Drives the modem through a pseudo-terminal, first with the server inside the test process, then
 * with the built tool as a process of its own. A client opens the slave path, writes a command and
 * polls until the closing OK. In the first test the polling loop must also run the server, as
 * nothing else does; the tool serves by itself, so the callback is empty there.
 */
#include "host/modem_server/modem_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temporary_folder.h"

namespace varno::host {
namespace {

constexpr int waitMs = 5000;  // only ever waited out when something is broken

// Raw mode turns off the terminal's own echo and line editing, so an echo that is read back comes
// from the modem. The caller closes the descriptor.
int openClient(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  termios raw{};
  EXPECT_EQ(::tcgetattr(fd, &raw), 0);
  ::cfmakeraw(&raw);
  EXPECT_EQ(::cfsetspeed(&raw, B9600), 0);
  EXPECT_EQ(::tcsetattr(fd, TCSANOW, &raw), 0);
  return fd;
}

// Reads from `fd` until `expected` has come (or the wait runs out), running `between` while
// nothing is there.
std::string readUntil(int fd, std::string_view expected, const std::function<void()>& between) {
  std::string got;
  // 5000 / 10 gives 500 rounds of at most 10 ms of polling each. The search covers all text so
  // far, so an ending split over two reads is still found, and a wait that runs out returns the
  // partial text for the caller's comparison to show.
  for (int round = 0; round < waitMs / 10 && got.find(expected) == std::string::npos; ++round) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 10) == 1) {
      char buffer[64];
      const ssize_t length = ::read(fd, buffer, sizeof buffer);
      if (length <= 0) {
        break;
      }
      got.append(buffer, static_cast<std::size_t>(length));
    }
    between();
  }
  return got;
}

TEST(ModemServer, AnswersWhateverOpensTheSlave) {
  std::string problem;
  const auto server = ModemServer::open({}, problem);
  ASSERT_TRUE(server) << problem;
  const int client = openClient(server->slavePath());
  ASSERT_EQ(::write(client, "ATM0H1\r", 7), 7);
  // The echo includes the command's CR; the answer then brings its own CR LF on both sides of OK.
  EXPECT_EQ(readUntil(client, "OK\r\n", [&] { server->serveOnce(10); }), "ATM0H1\r\r\nOK\r\n");
  EXPECT_TRUE(server->modem().offHook());
  ::close(client);
}

TEST(VarnoModemTool, PrintsTheSlavePathServesItAndStopsOnSigterm) {
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t tool = ::fork();
  if (tool == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::execl(VARNO_MODEM_BINARY, VARNO_MODEM_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(tool, 0);
  ::close(output[1]);
  // The parent's copy of the write end is closed by now, so a tool that dies without printing
  // gives end of file here at once.
  const std::string line = readUntil(output[0], "\n", [] {});
  ::close(output[0]);
  ASSERT_FALSE(line.empty());
  const int client = openClient(line.substr(0, line.find('\n')));
  ASSERT_EQ(::write(client, "ATI0\r", 5), 5);
  EXPECT_EQ(readUntil(client, "OK\r\n", [] {}), "ATI0\r\r\n2400\r\n\r\nOK\r\n");
  ::close(client);

  ASSERT_EQ(::kill(tool, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(tool, &status, 0), tool);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Standard output ends once the path is out, so that VARNO_COM1=$(varno-modem &) returns at
// once while the modem goes on serving.
TEST(VarnoModemTool, CommandSubstitutionGetsThePathAndReturns) {
  const testing::TemporaryFolder folder("varno-modem");
  const std::string pidFile = folder.file("modem.pid");
  // The process number goes to a file because the substitution's output must carry the path alone.
  const std::string command =
      "p=$(" + std::string(VARNO_MODEM_BINARY) + " & echo $! >" + pidFile + "); echo \"$p\"";
  FILE* shell = ::popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  char line[256] = {};
  // The substitution ends only when the last holder of its pipe lets go, so a line arriving here
  // shows that the tool has given up standard output.
  const bool got = std::fgets(line, sizeof line, shell) != nullptr;
  EXPECT_EQ(::pclose(shell), 0);
  std::ifstream pidIn(pidFile);
  pid_t tool = 0;
  pidIn >> tool;
  // This must hold before the kill below: process number 0 would signal the test's own process
  // group.
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(got);
  std::string path = line;
  path = path.substr(0, path.find('\n'));
  const int client = openClient(path);
  ASSERT_EQ(::write(client, "ATI0\r", 5), 5);
  EXPECT_EQ(readUntil(client, "OK\r\n", [] {}), "ATI0\r\r\n2400\r\n\r\nOK\r\n");
  ::close(client);
  EXPECT_EQ(::kill(tool, SIGTERM), 0);
}

TEST(VarnoModemTool, ABadAnswerDelayIsAUsageError) {
  // 1000000000001 is a whole number and still refused, so the range is checked as well as the
  // form.
  const char* delays[] = {"-1", "abc", "99999999999999999999", "1.5", "",
                          " 5", "5ms", "1000000000001"};
  for (const char* delay : delays) {
    // The time limit ends a tool that takes the value and starts to serve. The quotes keep the
    // empty value and the one with a leading space as single arguments.
    const std::string command = "timeout 60 " + std::string(VARNO_MODEM_BINARY) +
                                " --answer-delay-ms '" + delay + "' 2>&1 </dev/null";
    FILE* tool = ::popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    std::string output;
    char buffer[256];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, tool)) > 0;) {
      output.append(buffer, got);
    }
    const int status = ::pclose(tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << delay << ": " << status;
    EXPECT_TRUE(output.starts_with("varno-modem: not whole milliseconds"))
        << delay << ": " << output;
  }
}

}  // namespace
}  // namespace varno::host
