/*
 * Runs cursor placement, colour setting, screen clearing and text mode selection on a simulated PC
 * and checks what reaches video memory, the BIOS data area and the console state. The table-driven
 * tests build a new machine for each case, so nothing carries over from one to the next, and make
 * the call through errorFrom, which yields the error code or nothing. Positions given to the
 * operations and read from machine.cursor() count from 1, while the row and column in a TextScreen
 * count from 0.
 */
#include <gtest/gtest.h>

#include "services/console/screen_bytes.h"
#include "tests/console/console_machine.h"

namespace varno::testing {
namespace {

constexpr std::uint16_t illegalFunctionCall = runError::illegalFunctionCall;

// Fields left out of the request are absent rather than zero: an absent row or column keeps its
// current value, whereas 0 is refused.
struct LocateCase {
  CursorRequest request;
  bool accepted;
};

TEST(LocateCursor, RowsColumnsAndShapesInRange) {
  // Rows run from 1 to 25, columns from 1 to 80, visibility is 0 or 1 and shape lines go up to 31.
  // Row 25 can be reached although it lies below the scrolling area. A start line may come alone,
  // but a stop line without a start line is refused.
  const LocateCase cases[] = {
      {{.row = 25, .column = 1}, true},
      {{.row = 24, .column = 80}, true},
      {{.row = 1}, true},
      {{.column = 40}, true},
      {{.row = 26, .column = 1}, false},
      {{.row = 0, .column = 1}, false},
      {{.row = 2, .column = 81}, false},
      {{.row = 2, .column = 0}, false},
      {{.row = -1}, false},
      {{.row = 256}, false},
      {{.visible = 1}, true},
      {{.visible = 2}, false},
      {{.startLine = 31}, true},
      {{.startLine = 6, .stopLine = 7}, true},
      {{.startLine = 32}, false},
      {{.startLine = 6, .stopLine = 32}, false},
      {{.stopLine = 7}, false},
  };
  for (const LocateCase& c : cases) {
    const CursorRequest& r = c.request;
    // -99 stands for an absent field. It appears nowhere in the table, so it cannot be confused
    // with the refused -1.
    SCOPED_TRACE(::testing::Message()
                 << "row " << r.row.value_or(-99) << " column " << r.column.value_or(-99)
                 << " visible " << r.visible.value_or(-99) << " lines " << r.startLine.value_or(-99)
                 << "/" << r.stopLine.value_or(-99));
    ConsoleMachine machine;
    clearScreen(machine.services);
    // Gives absent coordinates a known value to fall back on: a request with only row 1 must end
    // at 1, 10, one with only column 40 at 10, 40.
    locateCursor(machine.services, CursorRequest{.row = 10, .column = 10});
    const auto error = machine.errorFrom([&] { locateCursor(machine.services, r); });
    if (c.accepted) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(machine.cursor(), std::make_pair(r.row.value_or(10), r.column.value_or(10)));
    } else {
      EXPECT_EQ(error, illegalFunctionCall);
      // A refused request moves nothing, even if part of it is valid: row 2 with column 81 must
      // not leave the cursor on row 2.
      EXPECT_EQ(machine.cursor(), std::make_pair(10, 10));
    }
  }
}

TEST(LocateCursor, VisibleCursorTakesTheGivenShape) {
  ConsoleMachine machine;
  locateCursor(machine.services,
               CursorRequest{.row = 3, .column = 4, .visible = 1, .startLine = 2, .stopLine = 5});
  TextScreen view = machine.screen();
  EXPECT_TRUE(view.cursorVisible);
  EXPECT_EQ(std::make_pair(view.cursorRow, view.cursorColumn), std::make_pair(2, 3));
  EXPECT_EQ(machine.pc.memory.readWord(bda::cursorShape), 0x0205);
  // Output must not hide a cursor that was switched on explicitly.
  printText(machine.services, "x");
  EXPECT_TRUE(machine.screen().cursorVisible);

  locateCursor(machine.services, CursorRequest{.visible = 0});
  EXPECT_FALSE(machine.screen().cursorVisible);
}

struct ColorCase {
  std::optional<int> foreground;
  std::optional<int> background;
  std::optional<int> border;
  std::optional<std::uint8_t> attribute;  // none: refused
};

TEST(SetColor, AttributesAndRefusedValues) {
  // The attribute takes the low four bits of the foreground, three bits of the background shifted
  // left by 4, and the foreground's 16 as blink in bit 7: 31 on 15 is 0x0F + 0x70 + 0x80 = 0xFF.
  // An absent foreground keeps the current 7, so background 1 alone gives 0x17. A call with no
  // argument at all is refused.
  const ColorCase cases[] = {
      {2, 0, std::nullopt, 0x02},
      {4, 0, std::nullopt, 0x04},
      {7, 0, std::nullopt, 0x07},
      {17, 0, std::nullopt, 0x81},  // blinking blue
      {15, 7, std::nullopt, 0x7F},
      {31, 15, 15, 0xFF},  // background intensity is not an attribute bit
      {std::nullopt, 1, std::nullopt, 0x17},
      {32, 0, std::nullopt, std::nullopt},
      {1, 16, std::nullopt, std::nullopt},
      {1, 0, 16, std::nullopt},
      {-1, 0, std::nullopt, std::nullopt},
      {256, 0, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.foreground.value_or(-99) << ", " << c.background.value_or(-99) << ", "
                 << c.border.value_or(-99));
    ConsoleMachine machine;
    const auto error = machine.errorFrom(
        [&] { setColor(machine.services, c.foreground, c.background, c.border); });
    const ConsoleState& console = machine.services.console;
    if (c.attribute) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(console.textAttribute, *c.attribute);
      EXPECT_EQ(console.fillAttribute, *c.attribute);
    } else {
      EXPECT_EQ(error, illegalFunctionCall);
      // The defaults must survive a refusal as a whole: in 1, 0, 16 only the border is out of
      // range, yet the foreground stays 7.
      EXPECT_EQ(console.textAttribute, 0x07);
      EXPECT_EQ(console.foreground, 7);
      EXPECT_EQ(console.background, 0);
    }
  }
}

TEST(SetColor, TextOnTheScreenKeepsItsColours) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  setColor(machine.services, 2, 0);
  printText(machine.services, "green");
  setColor(machine.services, 4, 0);
  printText(machine.services, "red");
  EXPECT_EQ(machine.attribute(1, 1), 0x02);
  // "green" fills columns 1 to 5, so column 6 holds the first letter of "red".
  EXPECT_EQ(machine.attribute(1, 6), 0x04);
}

TEST(SetColor, BorderOnCgaOnly) {
  ConsoleMachine cga({.config = {.adapter = VideoAdapter::cga}});
  setColor(cga.services, 7, 9, 3);
  EXPECT_EQ(cga.pc.video.border(), 3 + 16);  // bit 3 of the background: intensity
  setColor(cga.services, 2, 0, 0);
  EXPECT_EQ(cga.pc.video.border(), 0);

  ConsoleMachine vga;
  // On a VGA the border argument is accepted without an error, but the palette byte must stay as
  // it was.
  const std::uint8_t paletteBefore = vga.pc.memory.readByte(bda::palette);
  setColor(vga.services, 7, 9, 3);
  EXPECT_EQ(vga.pc.memory.readByte(bda::palette), paletteBefore);
}

TEST(ClearScreen, BeforeAnySetColorClearsToLightGreyOnBlack) {
  ConsoleMachine machine({.beforeStart = [](Pc& pc) { ConsoleMachine::fill(pc, 'X', 0x4E); }});
  clearScreen(machine.services);
  // Goes up to row 25, since a plain clear also covers the row below the scrolling area.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_TRUE(machine.rowBlankIn(row, 0x07)) << row;
  }
  EXPECT_EQ(machine.cursor(), std::make_pair(1, 1));
  EXPECT_FALSE(machine.screen().cursorVisible);
}

TEST(ClearScreen, Modes) {
  struct ModeCase {
    std::optional<int> mode;
    bool viewportCleared;
    bool bottomCleared;
    std::optional<std::uint16_t> error;
  };
  // No argument and 0 clear all 25 rows, 2 clears rows 1 to 24 only, and 1 is accepted but changes
  // nothing.
  const ModeCase cases[] = {
      {std::nullopt, true, true, std::nullopt}, {0, true, true, std::nullopt},
      {1, false, false, std::nullopt},          {2, true, false, std::nullopt},
      {3, false, false, illegalFunctionCall},   {-1, false, false, illegalFunctionCall},
      {256, false, false, illegalFunctionCall},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode.value_or(-99));
    ConsoleMachine machine({.beforeStart = [](Pc& pc) { ConsoleMachine::fill(pc, 'X', 0x4E); }});
    // Blue on green gives 0x21, which differs from both the old 0x4E and the default 0x07, so a
    // blank row proves that the current colours were used.
    setColor(machine.services, 1, 2);
    locateCursor(machine.services, CursorRequest{.row = 10, .column = 10});
    EXPECT_EQ(machine.errorFrom([&] { clearScreen(machine.services, c.mode); }), c.error);
    EXPECT_EQ(machine.rowBlankIn(1, 0x21), c.viewportCleared);
    EXPECT_EQ(machine.rowBlankIn(24, 0x21), c.viewportCleared);
    EXPECT_EQ(machine.rowBlankIn(25, 0x21), c.bottomCleared);
    // The cursor goes home only along with a cleared viewport; mode 1 and the refused modes leave
    // it at 10, 10.
    const bool homed = c.viewportCleared;
    EXPECT_EQ(machine.cursor(), homed ? std::make_pair(1, 1) : std::make_pair(10, 10));
  }
}

TEST(SelectTextMode, NothingChangesOnAnEightyColumnColourScreen) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  locateCursor(machine.services, CursorRequest{.row = 2, .column = 1});
  setColor(machine.services, 2, 0);
  printLine(machine.services, "title");
  const TextScreen view = machine.screen();
  // Copies the 80 x 25 cells of two bytes each, because cells is a pointer and would not preserve
  // the earlier contents.
  const std::vector<std::uint8_t> before(view.cells, view.cells + 4000);
  const std::uint8_t modeBefore = machine.pc.memory.readByte(bda::videoMode);

  selectTextMode(machine.services, 0);

  const TextScreen after = machine.screen();
  EXPECT_EQ(std::vector<std::uint8_t>(after.cells, after.cells + 4000), before);
  EXPECT_EQ(machine.pc.memory.readByte(bda::videoMode), modeBefore);
  EXPECT_EQ(machine.services.console.textAttribute, 0x02);
  EXPECT_EQ(machine.cursor(), std::make_pair(3, 1));
}

TEST(SelectTextMode, ColourOffModeIsReplacedByColourText) {
  ConsoleMachine machine({.config = {.videoMode = 2}});
  clearScreen(machine.services);
  setColor(machine.services, 2, 0);
  printText(machine.services, "gone");
  // Here the mode really changes from 2 to 3, so the text is lost and colour, cursor position and
  // visibility return to their defaults, unlike when the screen is already in mode 3.
  selectTextMode(machine.services, 0);
  EXPECT_EQ(machine.pc.memory.readByte(bda::videoMode), 3);
  EXPECT_EQ(machine.rowText(1), "");
  EXPECT_EQ(machine.services.console.textAttribute, 0x07);
  EXPECT_EQ(machine.cursor(), std::make_pair(1, 1));
  EXPECT_FALSE(machine.screen().cursorVisible);
}

TEST(SelectTextMode, OnlyTextModeZero) {
  ConsoleMachine machine;
  EXPECT_EQ(machine.errorFrom([&] { selectTextMode(machine.services, 1); }), illegalFunctionCall);
  // 256 would look like the valid 0 if it were cut to a byte before the range check.
  EXPECT_EQ(machine.errorFrom([&] { selectTextMode(machine.services, 256); }), illegalFunctionCall);
}

}  // namespace
}  // namespace varno::testing
