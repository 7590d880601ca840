// The real varno binary on a pseudo-terminal, answering its questions as a person would, with
// the built-in modem served by varno-modem on a second pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/modem_on_pty.h"
#include "tests/support/pty_harness.h"
#include "tests/support/sigrok.h"
#include "tests/support/temporary_folder.h"

namespace varno::test {
namespace {

PtyCommand varnoOn(const ModemOnPty& modem, std::vector<std::string> args = {}) {
  PtyCommand command(VARNO_BINARY, std::move(args));
  command.env.push_back("VARNO_COM1=" + modem.path());
  command.env.push_back("VARNO_SPEAKER=none");
  return command;
}

std::string screenText(const PtyHarness& harness) {
  std::string text;
  for (int row = 1; row <= 25; ++row) {
    text += harness.row(row) + "\n";
  }
  return text;
}

// Rows come without their trailing blanks, so texts to look for end in a visible character.
int rowWith(const PtyHarness& harness, std::string_view text) {
  for (int row = 1; row <= 25; ++row) {
    if (harness.row(row).find(text) != std::string::npos) {
      return row;
    }
  }
  return 0;
}

TEST(VarnoEndToEnd, AnswersBothQuestionsAndTakesTheModemOffHook) {
  ModemOnPty modem;
  ASSERT_FALSE(modem.path().empty());
  PtyHarness harness(varnoOn(modem));
  ASSERT_TRUE(harness.waitForText("Take the modem off-hook? [Y,n]")) << harness.output();
  harness.send("y");
  ASSERT_TRUE(harness.waitForText("Which Port? [1,2 or <ENTER> to abort]")) << harness.output();
  harness.send("1");
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();

  EXPECT_NE(rowWith(harness, "Take the modem off-hook? [Y,n] Yes"), 0);
  EXPECT_NE(rowWith(harness, "Which Port? [1,2 or <ENTER> to abort] 1"), 0);
  const int announcement = rowWith(harness, "Setting modem on COM1 off-hook.");
  ASSERT_NE(announcement, 0);
  EXPECT_EQ(harness.cell(announcement, 1).foreground, 1) << "red";
  EXPECT_NE(rowWith(harness, "ATM0H1"), 0) << "the modem's echo";
  EXPECT_NE(rowWith(harness, "OK"), 0) << screenText(harness);
  EXPECT_NE(rowWith(harness, "Exit code: 0"), 0);
}

TEST(VarnoEndToEnd, AnUnansweredQuestionAbortsAfterTenSeconds) {
  ModemOnPty modem;
  PtyHarness harness(varnoOn(modem));
  ASSERT_TRUE(harness.waitForText("Take the modem off-hook? [Y,n]"));
  ASSERT_EQ(harness.waitForExit(PtyHarness::Guard{40'000}), 0) << harness.output();
  EXPECT_NE(rowWith(harness, "Take the modem off-hook? [Y,n] No!"), 0);
  EXPECT_NE(rowWith(harness, "Aborted!"), 0);
  EXPECT_NE(rowWith(harness, "Exit code: 0"), 0);
  EXPECT_EQ(rowWith(harness, "Setting modem"), 0);
}

TEST(VarnoEndToEnd, RedirectedInputAnswersByteByByte) {
  ModemOnPty modem;
  const testing::TemporaryFolder folder("varno-in");
  const std::string name = folder.file("input");
  std::ofstream(name, std::ios::binary) << "y2";
  PtyCommand command = varnoOn(modem);
  command.env.push_back("VARNO_COM2=" + modem.path());
  command.env.erase(command.env.begin());  // the modem on COM2 only
  command.stdinFile = name;
  PtyHarness harness(command);
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  EXPECT_NE(rowWith(harness, "Setting modem on COM2 off-hook."), 0);
  EXPECT_NE(rowWith(harness, "Exit code: 0"), 0) << screenText(harness);
}

// The process stopped and continued while the modem's answer arrives: the bytes that fell due
// during the stop are taken one by one, as the line brought them, and none overruns another.
TEST(VarnoEndToEnd, AStopDuringTheAnswerEndsAsARunWithoutOne) {
  for (const int stopMs : {5, 30, 300}) {
    SCOPED_TRACE("stopped for " + std::to_string(stopMs) + " ms");
    ModemOnPty modem;
    PtyHarness harness(varnoOn(modem, {"/Y", "/P1"}));
    ASSERT_TRUE(harness.waitForText("ATM0H1")) << "the echo, the first bytes of the answer";
    ASSERT_EQ(::kill(harness.pid(), SIGSTOP), 0);
    ::usleep(static_cast<useconds_t>(stopMs) * 1000);
    ASSERT_EQ(::kill(harness.pid(), SIGCONT), 0);
    ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
    EXPECT_NE(rowWith(harness, "OK"), 0);
    EXPECT_NE(rowWith(harness, "Exit code: 0"), 0);
  }
}

// Standard input a FIFO that its writer keeps open and empty: the question is not answered,
// so it times out after its ten seconds as at the keyboard, and the run ends.
TEST(VarnoEndToEnd, AnEmptyPipeAtStandardInputLetsTheQuestionTimeOut) {
  ModemOnPty modem;
  const testing::TemporaryFolder folder("varno-fifo");
  const std::string fifo = folder.file("input");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // held open, never written
  ASSERT_GE(writer, 0);
  PtyCommand command = varnoOn(modem);
  command.stdinFile = fifo;
  PtyHarness harness(command);
  ASSERT_EQ(harness.waitForExit(PtyHarness::Guard{40'000}), 0) << harness.output();
  ::close(writer);
  EXPECT_NE(rowWith(harness, "Take the modem off-hook? [Y,n] No!"), 0);
  EXPECT_NE(rowWith(harness, "Aborted!"), 0);
  EXPECT_NE(rowWith(harness, "Exit code: 0"), 0);
}

// Ten runs that append to one new log at once, as ten scheduled jobs would: each run's line is
// kept whole, whatever order they write in.
TEST(VarnoEndToEnd, TenRunsAppendingToOneLogAtOnceKeepEveryLine) {
  const testing::TemporaryFolder folder("varno-shared");
  const std::string drive = "VARNO_DRIVE_C=" + folder.path().string();
  constexpr int runs = 10;
  std::vector<pid_t> children;
  for (int i = 0; i < runs; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      char* const argv[] = {const_cast<char*>(VARNO_BINARY), const_cast<char*>("/Y"),
                            const_cast<char*>("/P1"), const_cast<char*>("/LSHARED.LOG"), nullptr};
      char* const envp[] = {const_cast<char*>(drive.c_str()), const_cast<char*>("VARNO_COM1=sim"),
                            const_cast<char*>("VARNO_SPEAKER=none"), nullptr};
      ::execve(VARNO_BINARY, argv, envp);
      ::_exit(127);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::ifstream in(folder.file("SHARED.LOG"), std::ios::binary);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_NE(line.find(" - VARNO returned an exit code of "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" \r")) << line;
  }
  EXPECT_EQ(lines, runs);
}

TEST(VarnoEndToEnd, TraceOfAnUnattendedRunDecodesToTheBytesOnTheLine) {
  if (!testing::sigrokAvailable()) {
    GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps installs it)";
  }
  ModemOnPty modem;
  const testing::TemporaryFolder folder("varno-trace");
  const std::string name = folder.file("run.vcd");
  PtyCommand command = varnoOn(modem, {"/Y", "/P1"});
  command.env.push_back("VARNO_TRACE=" + name);
  PtyHarness harness(command);
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  const std::string options = "baudrate=2400:tx=com1_tx:rx=com1_rx";
  EXPECT_EQ(testing::sigrokUartBytes(name, options, "tx"), "ATM0H1\r");
  // What came back through the pseudo-terminal, as it was paced into the UART.
  EXPECT_EQ(testing::sigrokUartBytes(name, options, "rx"), "ATM0H1\r\r\nOK\r\n");
}

}  // namespace
}  // namespace varno::test
