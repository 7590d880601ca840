// The real varno binary on a pseudo-terminal with a second pseudo-terminal as its serial
// device: what signals, closed standard handles and a terminal named as the port do to the
// terminal, the device and its lock file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/serial/uucp_lock.h"
#include "tests/support/pty_harness.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temporary_folder.h"

namespace varno::test {
namespace {

using host::PtyPair;

constexpr std::string_view firstQuestion = "Take the modem off-hook? [Y,n]";

termios modesOf(int fd) {
  termios modes{};
  EXPECT_EQ(::tcgetattr(fd, &modes), 0);
  return modes;
}

bool isRaw(const termios& modes) {
  return (modes.c_lflag & (ECHO | ICANON)) == 0;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

int rowWith(const EmulatedTerminal& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.row(row).find(text) != std::string::npos) {
      return row;
    }
  }
  return 0;
}

// The serial device VARNO_COM1 names: the test keeps the slave open to see its modes, and the
// master is the modem's side of the line.
struct SerialDevice {
  SerialDevice() : path(pty.slavePath), before(modesOf(pty.slave)) {}
  // Where VARNO puts its lock: the first writable of its lock folders; "" when neither is.
  std::string lockPath() const {
    for (const std::string& folder : host::LockOptions{}.folders) {
      if (::access(folder.c_str(), W_OK) == 0) {
        return folder + "/" + host::lockFileName(path);
      }
    }
    return {};
  }

  PtyPair pty;
  std::string path;
  termios before{};
};

PtyCommand varnoWith(const SerialDevice& device, std::vector<std::string> args = {}) {
  PtyCommand command(VARNO_BINARY, std::move(args));
  command.env = {"VARNO_COM1=" + device.path, "VARNO_SPEAKER=none"};
  return command;
}

// A shell script that runs varno as "$0", so that it can close handles or set limits first.
PtyCommand shellRunning(const std::string& script, const std::vector<std::string>& env) {
  PtyCommand command("/bin/sh", {"-c", script, VARNO_BINARY});
  command.env = {"VARNO_SPEAKER=none"};
  command.env.insert(command.env.end(), env.begin(), env.end());
  return command;
}

// Signals with a core dump as their default action would leave core files behind.
void noCoreFiles() {
  const rlimit noCore{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, PutsTheTerminalTheDeviceAndTheLockBackThenEndsAsTheSignalWould) {
  noCoreFiles();
  SerialDevice device;
  const std::string lock = device.lockPath();
  PtyHarness harness(varnoWith(device));
  ASSERT_TRUE(harness.waitForText(firstQuestion)) << harness.output();
  ASSERT_TRUE(isRaw(modesOf(harness.masterFd())));
  ASSERT_FALSE(sameModes(modesOf(device.pty.slave), device.before)) << "the device is set up";
  if (!lock.empty()) {
    ASSERT_TRUE(std::filesystem::exists(lock));
  }

  const int signalNumber = GetParam();
  ASSERT_EQ(::kill(harness.pid(), signalNumber), 0);
  ASSERT_EQ(harness.waitForExit(), 128 + signalNumber) << harness.output();
  EXPECT_FALSE(isRaw(modesOf(harness.masterFd())));
  EXPECT_TRUE(harness.cursor().visible);
  EXPECT_TRUE(sameModes(modesOf(device.pty.slave), device.before));
  if (!lock.empty()) {
    EXPECT_FALSE(std::filesystem::exists(lock));
  }
}

INSTANTIATE_TEST_SUITE_P(VarnoOnATerminal, EndingSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1,
                                           SIGUSR2, SIGALRM, SIGXCPU, SIGSEGV, SIGBUS, SIGFPE,
                                           SIGILL, SIGSYS, SIGVTALRM, SIGPROF, SIGPWR),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

TEST(VarnoOnATerminal, ALogBeyondTheFileSizeLimitIsADiskFullNotTheEndOfTheRun) {
  const testing::TemporaryFolder folder("varno-limit");
  std::ofstream(folder.file("BIG.LOG")) << std::string(8192, 'x');
  // dash's ulimit -f counts 512-byte blocks: the log is already past the limit.
  PtyHarness harness(shellRunning(
      "cd " + folder.path().string() + " && ulimit -f 2 && exec \"$0\" /Y /P1 /E /LBIG.LOG",
      {"VARNO_COM1=sim"}));
  const bool reported = harness.waitForText("Disk full");
  // The report then waits for a key, and throws away the ones typed before it asks.
  std::optional<int> status;
  for (int attempt = 0; reported && !status && attempt < 60; ++attempt) {
    harness.send("\r");
    status = harness.waitForExit(PtyHarness::Guard{500});
  }
  ASSERT_TRUE(reported) << harness.output();
  EXPECT_EQ(status, 0) << harness.output();
}

TEST(VarnoOnATerminal, AStoppedRunGivesTheTerminalBackAndTakesItAgainWhenContinued) {
  // A shell with job control starts the run as its foreground job, as at a prompt: the run's
  // process group then has a parent shell, so it really stops.
  const std::string script =
      "set -m; \"$0\"; printf '\\nstopped %s\\n' $?; read resume; fg >/dev/null";
  SerialDevice device;
  PtyHarness harness(shellRunning(script, {"VARNO_COM1=" + device.path}));
  ASSERT_TRUE(harness.waitForText(firstQuestion)) << harness.output();
  const pid_t job = ::tcgetpgrp(harness.masterFd());
  ASSERT_GT(job, 0);
  ASSERT_EQ(::kill(-job, SIGTSTP), 0);  // as the terminal's suspend key does

  ASSERT_TRUE(harness.waitForText("stopped 148")) << harness.output();
  EXPECT_FALSE(isRaw(modesOf(harness.masterFd()))) << "the shell reads a line";
  EXPECT_TRUE(harness.cursor().visible);

  harness.send("\r");
  const int masterFd = harness.masterFd();
  ASSERT_TRUE(harness.waitFor([&](const EmulatedTerminal& screen) {
    return isRaw(modesOf(masterFd)) && rowWith(screen, "stopped") == 0 &&
           rowWith(screen, firstQuestion) != 0 && screen.row(2).starts_with("VARNO");
  })) << "raw again and the screen drawn afresh\n"
      << harness.output();
  EXPECT_FALSE(harness.cursor().visible);
  harness.send("n");
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  EXPECT_NE(rowWith(harness.screen(), "Exit code: 0"), 0);
}

// A handle closed at the start must not get the number of the first device or file opened.
TEST(VarnoOnATerminal, ClosedStandardHandlesAreNeitherTheSerialDeviceNorTheWavFile) {
  {
    SCOPED_TRACE("output closed, a serial device");
    SerialDevice device;
    PtyHarness harness(shellRunning("exec \"$0\" /Y /P1 /E >&-", {"VARNO_COM1=" + device.path}));
    ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
    EXPECT_EQ(device.pty.drain(), "ATM0H1\r") << "the modem gets the command, not the screen";
    EXPECT_TRUE(sameModes(modesOf(device.pty.slave), device.before));
  }
  {
    SCOPED_TRACE("output closed, a WAV file");
    const testing::TemporaryFolder folder("varno-wav");
    const std::string name = folder.file("speaker.wav");
    PtyHarness harness(
        shellRunning("exec \"$0\" /Y /P1 /E >&-", {"VARNO_COM1=sim", "VARNO_SPEAKER=wav:" + name}));
    ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
    std::ifstream in(name, std::ios::binary);
    std::stringstream wav;
    wav << in.rdbuf();
    const std::string bytes = wav.str();
    ASSERT_GE(bytes.size(), 8u);
    ASSERT_TRUE(bytes.starts_with("RIFF"));
    std::uint32_t riffSize = 0;
    std::memcpy(&riffSize, bytes.data() + 4, sizeof riffSize);
    EXPECT_EQ(riffSize + 8, bytes.size()) << "nothing but the sound in the file";
    EXPECT_EQ(bytes.find("off-hook"), std::string::npos) << "no screen text in it";
  }
  {
    SCOPED_TRACE("input closed, a serial device");
    SerialDevice device;
    // Input at its end ends the run at the first question; as the keyboard, the device would
    // leave the question to its time-out.
    PtyHarness harness(shellRunning("exec \"$0\" <&-", {"VARNO_COM1=" + device.path}));
    ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
    EXPECT_NE(rowWith(harness.screen(), firstQuestion), 0) << harness.output();
    EXPECT_EQ(rowWith(harness.screen(), "No!"), 0);
    EXPECT_TRUE(sameModes(modesOf(device.pty.slave), device.before));
  }
}

TEST(VarnoOnATerminal, RefusesItsOwnTerminalAsTheSerialPort) {
  const testing::TemporaryFolder folder("varno-tty");
  const std::string link = folder.file("modem");
  std::filesystem::create_symlink("/dev/tty", link);
  for (const std::string& path :
       {std::string("/dev/tty"), std::string("/dev/stdin"), std::string("/dev/stdout"), link}) {
    SCOPED_TRACE(path);
    PtyCommand command(VARNO_BINARY, {"/Y", "/P1", "/E"});
    command.env = {"VARNO_COM1=" + path, "VARNO_SPEAKER=none"};
    PtyHarness harness(command);
    ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
    EXPECT_NE(harness.output().find("the terminal VARNO runs in, not a serial port"),
              std::string::npos)
        << harness.output();
    EXPECT_EQ(harness.output().find("ATM0H1"), std::string::npos);
    EXPECT_FALSE(isRaw(modesOf(harness.masterFd())));
  }
}

}  // namespace
}  // namespace varno::test
