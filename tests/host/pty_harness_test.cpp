/*
 * Runs small shell scripts on the harness's terminal and checks the text, colours, cursor and exit
 * status it reports. Rows and columns count from 1, and colour -1 is the terminal's default.
 */
#include "tests/support/pty_harness.h"

#include <gtest/gtest.h>

namespace varno::test {
namespace {

// The harness itself, on a shell: what the varno tests rely on.
PtyCommand shell(std::string script) {
  return PtyCommand("/bin/sh", {"-c", std::move(script)});
}

TEST(PtyHarness, ReadsColouredTextAndTheExitStatus) {
  PtyHarness harness(
      shell("printf 'plain\\r\\n\\033[32mgreen\\033[0;92;44mbright\\033[0m'; exit 3"));
  ASSERT_EQ(harness.waitForExit(), 3);
  EXPECT_EQ(harness.row(1), "plain");
  EXPECT_EQ(harness.row(2), "greenbright");
  EXPECT_EQ(harness.cell(1, 1).foreground, -1);
  EXPECT_EQ(harness.cell(2, 1).foreground, 2);
  // Column 6 is the "b" after the five letters of "green". SGR 92 is bright green, 8 + 2 = 10, and
  // the eleven letters leave the cursor in column 12.
  EXPECT_EQ(harness.cell(2, 6).foreground, 10);
  EXPECT_EQ(harness.cell(2, 6).background, 4);
  EXPECT_EQ(harness.cursor(), (CursorView{2, 12, true}));
}

TEST(PtyHarness, SendsKeysAndSizesTheTerminal) {
  PtyCommand command =
      shell("stty size; read answer; printf '[%s]' \"$answer\"; printf '\\033[?25l'");
  command.rows = 10;
  command.columns = 40;
  PtyHarness harness(command);
  ASSERT_TRUE(harness.waitForText("10 40"));
  // The terminal's line discipline turns the carriage return into the newline that ends the
  // shell's read.
  harness.send("yes\r");
  ASSERT_EQ(harness.waitForExit(), 0);
  EXPECT_NE(harness.output().find("[yes]"), std::string::npos);
  EXPECT_FALSE(harness.cursor().visible);
}

TEST(PtyHarness, ReportsAProgramEndedByASignal) {
  PtyHarness harness(shell("kill -TERM $$"));
  EXPECT_EQ(harness.waitForExit(), 128 + 15);
}

}  // namespace
}  // namespace varno::test
