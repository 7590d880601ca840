// The real varno binary on a pseudo-terminal, answering its questions as a person would, with
// the built-in modem served by varno-modem on a second pseudo-terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/modem_on_pty.h"
#include "tests/support/pty_harness.h"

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
  char name[] = "/tmp/varno-in-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "y2", 2), 2);
  ::close(fd);
  PtyCommand command = varnoOn(modem);
  command.env.push_back("VARNO_COM2=" + modem.path());
  command.env.erase(command.env.begin());  // the modem on COM2 only
  command.stdinFile = name;
  PtyHarness harness(command);
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  ::unlink(name);
  EXPECT_NE(rowWith(harness, "Setting modem on COM2 off-hook."), 0);
  EXPECT_NE(rowWith(harness, "Exit code: 0"), 0) << screenText(harness);
}

}  // namespace
}  // namespace varno::test
