/*
 * Checks printing when standard output is redirected: text goes to the output handle with its own
 * column count, while the display is left to the explicit screen operations. The tests compare the
 * collected handle output with the expected bytes and look at the display separately.
 */
#include "services/console/redirected_output.h"

#include <gtest/gtest.h>

#include "tests/console/console_machine.h"

namespace varno::testing {
namespace {

// Fills the display before the services start, so that any stray write or clearing would show up
// against the X cells.
MachineSetup redirected() {
  return {.outputRedirected = true,
          .beforeStart = [](Pc& pc) { ConsoleMachine::fill(pc, 'X', 0x4E); }};
}

TEST(RedirectedOutput, PrintLineWritesCrLfAndLeavesTheDisplayAlone) {
  ConsoleMachine machine(redirected());
  ASSERT_TRUE(machine.services.console.stdoutRedirected);
  printLine(machine.services, "Yes");
  EXPECT_EQ(machine.handles.output(), "Yes\r\n");
  EXPECT_EQ(machine.rowText(1), std::string(80, 'X'));
  EXPECT_TRUE(machine.screen().cursorVisible);
}

TEST(RedirectedOutput, ScreenOperationsStillActOnTheDisplay) {
  ConsoleMachine machine(redirected());
  setColor(machine.services, 2, 0);
  clearScreen(machine.services);
  EXPECT_TRUE(machine.rowBlankIn(1, 0x02));
  EXPECT_TRUE(machine.rowBlankIn(25, 0x02));
  EXPECT_EQ(machine.handles.output(), "");
}

// The length is given because the text contains a zero byte, which is dropped. CR and LF each
// become CR LF; a tab stays a tab.
TEST(RedirectedOutput, BytesAsWritten) {
  ConsoleMachine machine(redirected());
  printText(machine.services, std::string("a\0b\rc\nd\te\x0B\x0C\x07\x1D", 13));
  EXPECT_EQ(machine.handles.output(), "ab\r\nc\r\nd\te\x0B\x0C\x07\x1D");
}

// After 78 bytes the column is 79, and three more would end in 81, so a line end comes first.
// "bcd" then leaves column 4, and the tab moves on to 9.
TEST(RedirectedOutput, FitTestUsesTheOutputColumnAndWidth80) {
  ConsoleMachine machine(redirected());
  printText(machine.services, std::string(78, 'a'));
  printText(machine.services, "bcd");
  EXPECT_EQ(machine.handles.output(), std::string(78, 'a') + "\r\nbcd");
  printText(machine.services, "\t");
  EXPECT_EQ(machine.services.console.redirectColumn, 9);
  printNumber(machine.services, -5);
  EXPECT_EQ(machine.handles.output(), std::string(78, 'a') + "\r\nbcd\t-5 \r\n");
  EXPECT_EQ(machine.services.console.redirectColumn, 1);
}

// The column stops at 255 instead of wrapping: a tab from 250 would lead to 257. A bell counts as
// one column here.
TEST(RedirectedOutput, ColumnRules) {
  struct ColumnCase {
    std::uint8_t column;
    std::uint8_t byte;
    std::uint8_t next;
  };
  const ColumnCase cases[] = {
      {5, 'x', 6},  {40, '\r', 1}, {40, '\n', 1},    {40, 0x0B, 1},   {40, 0x0C, 1}, {1, '\t', 9},
      {8, '\t', 9}, {9, '\t', 17}, {250, '\t', 255}, {255, 'x', 255}, {7, 0x07, 8},
  };
  for (const ColumnCase& c : cases) {
    EXPECT_EQ(nextOutputColumn(c.column, c.byte), c.next) << int{c.column} << " " << int{c.byte};
  }
}

}  // namespace
}  // namespace varno::testing
