/*
 * Checks the layout of printed items: the text made for a number, the decision whether an item
 * needs a line end before it, and the resulting rows and cursor on a modelled screen. The first
 * two are tested as plain functions with tables, the last by printing on a fresh machine for each
 * case. Screen columns count from 1, and column 81 on an 80-column screen means that the row is
 * full but the next one has not been started.
 */
#include "services/console/print_items.h"

#include <gtest/gtest.h>

#include "tests/console/console_machine.h"

namespace varno::testing {
namespace {

// The blank stands where the sign would be. The last two values are the ends of the signed 16-bit
// range.
TEST(NumberText, IsSignOrBlankThenDigitsThenBlank) {
  EXPECT_EQ(numberText(0), " 0 ");
  EXPECT_EQ(numberText(52), " 52 ");
  EXPECT_EQ(numberText(-1), "-1 ");
  EXPECT_EQ(numberText(-32768), "-32768 ");
  EXPECT_EQ(numberText(32767), " 32767 ");
}

// `column` is where the item would start, and `lineEnd` is the expected answer.
struct FitCase {
  std::size_t length;
  int width;
  int column;
  bool lineEnd;
};

// An item fits when column + length - 1 does not exceed the width: 78 + 3 - 1 = 80 fits, 78 + 5 -
// 1 = 82 does not. Column 1 and width 255 both override this, and they also override the rule that
// items of 256 bytes or more start a line.
TEST(FitTest, LineEndOnlyWhenTheItemDoesNotFitAndTheLineIsNotEmpty) {
  const FitCase cases[] = {
      {5, 80, 78, true},     // three columns left
      {3, 80, 78, false},    // exactly fills the line
      {1, 80, 81, true},     // line full: no room at all
      {100, 80, 1, false},   // too long, but from column 1 it wraps instead
      {256, 200, 2, true},   // long items always start a line
      {255, 200, 2, true},   // and one byte shorter only when it does not fit
      {255, 255, 2, false},  // width 255 has no line end
      {300, 255, 100, false}, {256, 80, 1, false},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(needsLineEnd(c.length, c.width, c.column), c.lineEnd)
        << c.length << " bytes, width " << c.width << ", column " << c.column;
  }
}

// Rows are compared with their trailing blanks cut off, so a number's closing blank shows up in
// the cursor or attributes rather than here.
struct LayoutCase {
  const char* name;
  int startColumn;
  std::function<void(Services&)> print;
  std::string row2;
  std::string row3;
  std::pair<int, int> cursor;
};

// Printing starts on row 2, so the expected text can continue on row 3 without any scrolling. A
// number ends its line, which is why those cases finish at the start of row 3.
TEST(PrintLayout, ItemsOnTheScreen) {
  const std::string eighty(80, 'x');
  const std::string hundred = std::string(80, 'a') + std::string(20, 'b');
  const LayoutCase cases[] = {
      {"number zero ends the line", 1, [](Services& s) { printNumber(s, 0); }, " 0", "", {3, 1}},
      {"exit code line",
       1,
       [](Services& s) {
         printText(s, "Exit code:");
         printNumber(s, 52);
       },
       "Exit code: 52",
       "",
       {3, 1}},
      {"negative number", 1, [](Services& s) { printNumber(s, -32768); }, "-32768", "", {3, 1}},
      {"five bytes from column 78 start a new row",
       78,
       [](Services& s) { printText(s, "ABCDE"); },
       "",
       "ABCDE",
       {3, 6}},
      {"three bytes from column 78 fill the row",
       78,
       [](Services& s) { printText(s, "ABC"); },
       std::string(77, ' ') + "ABC",
       "",
       {2, 81}},
      {"80 bytes and a line end take one row",
       1,
       [&](Services& s) {
         // The full row leaves the cursor in column 81, and the line end then uses up that pending
         // move. If both took effect, "next" would land on row 4.
         printLine(s, eighty);
         printText(s, "next");
       },
       eighty,
       "next",
       {3, 5}},
      {"100 bytes from column 1 wrap after the 80th",
       1,
       [&](Services& s) { printText(s, hundred); },
       std::string(80, 'a'),
       std::string(20, 'b'),
       {3, 21}},
      {"items follow each other",
       1,
       [](Services& s) {
         printText(s, "ab");
         printText(s, "cd");
       },
       "abcd",
       "",
       {2, 5}},
      {"empty item on a full line prints nothing",
       1,
       [&](Services& s) {
         // The empty item must not trigger the pending move to row 3.
         printText(s, eighty);
         printText(s, "");
       },
       eighty,
       "",
       {2, 81}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleMachine machine;
    clearScreen(machine.services);
    locateCursor(machine.services, CursorRequest{.row = 2, .column = c.startColumn});
    c.print(machine.services);
    EXPECT_EQ(machine.rowText(2), c.row2);
    EXPECT_EQ(machine.rowText(3), c.row3);
    EXPECT_EQ(machine.cursor(), c.cursor);
  }
}

// The text takes columns 1 to 10 and " 52 " takes 11 to 14, so column 14 is the closing blank.
// Column 15 keeps 0x07 because the screen was cleared before the colour was set.
TEST(PrintLayout, NumberKeepsItsTrailingBlankInTheTextAttribute) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  setColor(machine.services, 2, 0);
  printText(machine.services, "Exit code:");
  printNumber(machine.services, 52);
  EXPECT_EQ(machine.character(1, 14), ' ');
  EXPECT_EQ(machine.attribute(1, 14), 0x02);
  EXPECT_EQ(machine.attribute(1, 15), 0x07);
}

// Tab stops lie eight columns apart, at 1, 9 and so on to 73, and the next would be 81. From
// column 75 that makes six blanks, written in the current colour. The row change waits until "Z"
// is printed.
TEST(PrintLayout, TabInColumn75WritesSixBlanksAndLeavesTheLineFull) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  setColor(machine.services, 4, 0);
  locateCursor(machine.services, CursorRequest{.row = 2, .column = 75});
  printText(machine.services, "\t");
  EXPECT_EQ(machine.cursor(), std::make_pair(2, 81));
  for (int column = 75; column <= 80; ++column) {
    EXPECT_EQ(machine.attribute(2, column), 0x04) << column;
  }
  EXPECT_EQ(machine.attribute(2, 74), 0x07);
  printText(machine.services, "Z");
  EXPECT_EQ(machine.character(3, 1), 'Z');
}

}  // namespace
}  // namespace varno::testing
