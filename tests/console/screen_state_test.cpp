/*
 * Checks what the console takes over at start, what its first screen operation changes and what
 * restoring puts back, on a modelled PC. A beforeStart callback leaves the video state of a
 * previous program, since the console reads it while the services start. The tests then act
 * through the console calls and read the result from the text buffer, the BIOS data area and the
 * console's own state. The last two cover a whole program run and the report of an untrapped
 * error.
 */
#include <gtest/gtest.h>

#include "app/program.h"
#include "services/console/screen_bytes.h"
#include "tests/console/console_machine.h"

namespace varno::testing {
namespace {

// The BIOS counts rows and columns from 0, the console from 1: (9, 19) set here is read back from
// the console as (10, 20).
void placeBiosCursor(Pc& pc, int row, int column) {
  pc.bios.video.setCursorPosition(0, static_cast<std::uint8_t>(row),
                                  static_cast<std::uint8_t>(column));
}

TEST(StartConsole, TakesModeRowsAndCursorFromTheBiosAndDrawsNothing) {
  ConsoleMachine machine({.beforeStart = [](Pc& pc) {
    ConsoleMachine::fill(pc, 'X', 0x4E);
    placeBiosCursor(pc, 9, 19);
  }});
  const ConsoleState& console = machine.services.console;
  EXPECT_EQ(console.screenWidth, 80);
  EXPECT_EQ(console.screenRows, 25);
  // The viewport stops one row short of the screen, so the bottom row stays out of scrolling.
  EXPECT_EQ(console.viewportBottom, 24);
  EXPECT_EQ(machine.cursor(), std::make_pair(10, 20));
  EXPECT_EQ(console.startCursorShape, 0x0607);
  EXPECT_FALSE(console.scrollPending);
  // The fill from before the start is still there, which shows that starting wrote nothing to the
  // buffer.
  EXPECT_EQ(machine.rowText(1), std::string(80, 'X'));
  EXPECT_TRUE(machine.screen().cursorVisible);
}

TEST(StartConsole, RowsOfTheAdapter) {
  struct RowsCase {
    PcConfig config;
    int rows;
  };
  const RowsCase cases[] = {
      {{.adapter = VideoAdapter::vga, .videoRows = 50}, 50},
      {{.adapter = VideoAdapter::vga, .videoRows = 43}, 43},
      {{.adapter = VideoAdapter::ega, .videoRows = 43}, 43},
      {{.adapter = VideoAdapter::ega}, 25},
      {{.adapter = VideoAdapter::cga, .videoRows = 50}, 25},  // no font information on CGA
      {{.adapter = VideoAdapter::mda, .videoMode = 7}, 25},
  };
  for (const RowsCase& c : cases) {
    ConsoleMachine machine({.config = c.config});
    EXPECT_EQ(machine.services.console.screenRows, c.rows);
    EXPECT_EQ(machine.services.console.viewportBottom, c.rows - 1);
    EXPECT_EQ(machine.screen().rows, c.rows);
  }
}

// BIOS row 24 is the 25th row, below the viewport. The console puts its cursor on row 24 instead
// and notes one scroll as owed, without touching the screen until something needs it.
TEST(StartConsole, CursorOnTheBottomRowLeavesOneScrollForTheFirstScreenOperation) {
  ConsoleMachine machine({.beforeStart = [](Pc& pc) {
    ConsoleMachine::fill(pc, 'X', 0x4E);
    pc.memory.writeByte(bda::colourTextBuffer, 'T');  // row 1, lost by the scroll
    placeBiosCursor(pc, 24, 5);
  }});
  EXPECT_EQ(machine.cursor(), std::make_pair(24, 6));
  EXPECT_TRUE(machine.services.console.scrollPending);
  EXPECT_EQ(machine.character(1, 1), 'T');

  // Setting a colour is enough to run the owed scroll. Rows 1 to 24 move up by one, so the 'T' is
  // lost and row 24 comes in blank with attribute 07h, not the colour being set. Row 25 keeps its
  // fill.
  setColor(machine.services, 2, 0);
  EXPECT_EQ(machine.rowText(1), std::string(80, 'X'));
  EXPECT_TRUE(machine.rowBlankIn(24, 0x07));
  EXPECT_EQ(machine.rowText(25), std::string(80, 'X'));
  EXPECT_FALSE(machine.screen().cursorVisible);
  // Only once.
  setColor(machine.services, 4, 0);
  EXPECT_EQ(machine.rowText(1), std::string(80, 'X'));
}

// The text mode chosen keeps the width of the graphics mode: 04h has 40 columns and becomes mode
// 1, while 06h and 12h have 80 and become mode 3.
TEST(StartConsole, GraphicsModeIsReplacedAtTheFirstScreenOperation) {
  struct ModeCase {
    PcConfig config;
    std::uint8_t textMode;
    int columns;
  };
  const ModeCase cases[] = {
      {{.adapter = VideoAdapter::vga, .videoMode = 0x12}, 3, 80},
      {{.adapter = VideoAdapter::cga, .videoMode = 0x04}, 1, 40},
      {{.adapter = VideoAdapter::cga, .videoMode = 0x06}, 3, 80},
  };
  for (const ModeCase& c : cases) {
    ConsoleMachine machine({.config = c.config});
    // Starting alone leaves the graphics mode on; the clearScreen below is what replaces it.
    EXPECT_EQ(machine.pc.memory.readByte(bda::videoMode), c.config.videoMode);
    clearScreen(machine.services);
    EXPECT_EQ(machine.pc.memory.readByte(bda::videoMode), c.textMode);
    EXPECT_EQ(machine.services.console.screenWidth, c.columns);
    printText(machine.services, "hi");
    EXPECT_EQ(machine.rowText(1), "hi");

    restoreConsole(machine.services);
    EXPECT_EQ(machine.pc.memory.readByte(bda::videoMode), c.config.videoMode);
  }
}

TEST(StartConsole, HiddenCursorAtStartComesBackAsAVisibleShape) {
  struct ShapeCase {
    PcConfig config;
    std::uint16_t hidden;
    std::uint16_t restored;
  };
  const ShapeCase cases[] = {
      {{}, 0x2000, 0x0707},
      {{}, 0x0E07, 0x0707},
      {{.adapter = VideoAdapter::mda, .videoMode = 7}, 0x2000, 0x0C0C},
      {{}, 0x0105, 0x0105},  // a visible shape is kept
  };
  for (const ShapeCase& c : cases) {
    ConsoleMachine machine({.config = c.config, .beforeStart = [&](Pc& pc) {
                              pc.bios.video.setCursorShape(static_cast<std::uint8_t>(c.hidden >> 8),
                                                           static_cast<std::uint8_t>(c.hidden));
                            }});
    // Restoring changes the shape only after a screen operation, so without this call the hidden
    // cursor would stay as it was.
    clearScreen(machine.services);
    restoreConsole(machine.services);
    EXPECT_EQ(machine.pc.memory.readWord(bda::cursorShape), c.restored) << std::hex << c.hidden;
    EXPECT_TRUE(machine.screen().cursorVisible);
  }
}

TEST(RestoreConsole, ShowsTheCursorWhereTheOutputEndedWithoutClearing) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  printLine(machine.services, "Exit code: 0");
  EXPECT_FALSE(machine.screen().cursorVisible);
  restoreConsole(machine.services);
  const TextScreen view = machine.screen();
  EXPECT_TRUE(view.cursorVisible);
  // The screen's cursor counts from 0: (1, 0) is the start of the second row, just after the
  // printed line.
  EXPECT_EQ(std::make_pair(view.cursorRow, view.cursorColumn), std::make_pair(1, 0));
  EXPECT_EQ(machine.rowText(1), "Exit code: 0");
  EXPECT_EQ(machine.pc.memory.readWord(bda::cursorShape), 0x0607);
}

TEST(RestoreConsole, PutsBackEquipmentModeAndPage) {
  ConsoleMachine machine({.config = {.videoMode = 2}, .beforeStart = [](Pc& pc) {
                            // Bits 4 and 5 of the equipment word give the initial video mode. They
                            // start as 10h (40 columns), so that the change to 20h (80 columns)
                            // made by selectTextMode shows.
                            pc.memory.writeWord(bda::equipment, 0x0410);
                          }});
  selectTextMode(machine.services, 0);
  EXPECT_EQ(machine.pc.memory.readWord(bda::equipment) & 0x30, 0x20);
  restoreConsole(machine.services);
  // The whole word is compared, so the bits outside the video field must survive as well.
  EXPECT_EQ(machine.pc.memory.readWord(bda::equipment), 0x0410);
  EXPECT_EQ(machine.pc.memory.readByte(bda::videoMode), 2);
}

// With no screen operation between start and restore, even a hidden cursor is kept, unlike in the
// test of hidden shapes above.
TEST(RestoreConsole, UntouchedScreenIsLeftAlone) {
  ConsoleMachine machine({.beforeStart = [](Pc& pc) { pc.bios.video.setCursorShape(0x20, 0); }});
  restoreConsole(machine.services);
  EXPECT_EQ(machine.pc.memory.readWord(bda::cursorShape), 0x2000);
}

// The whole start screen, as a run of the program leaves it. A bare /L ends the run right
// after it, with the error trap's two lines under the banner.
TEST(StartScreen, CellByCell) {
  // A plain TestMachine, because ConsoleMachine would start the services in its constructor,
  // before runProgram gets the machine.
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  pc.dos.setCommandTail("/L");
  ConsoleMachine::fill(pc, 'X', 0x4E);
  // Watch the hardware cursor while the program runs.
  bool titleSeen = false;
  bool cursorShownWithTitle = false;
  // Looks at the screen every microsecond of machine time by scheduling itself again. It captures
  // itself by reference, so it must stay in scope while the machine runs.
  std::function<void()> watch = [&] {
    const TextScreen view = pc.video.screen();
    // A cell is a character byte and an attribute byte, so offset 160 is the first character of
    // row 2, where the title begins.
    if (view.cells[2 * 80] == 'V') {
      // Only the first sighting of the title counts, as the cursor is rightly visible again once
      // the program ends.
      cursorShownWithTitle = cursorShownWithTitle || (!titleSeen && view.cursorVisible);
      titleSeen = true;
    }
    pc.scheduler.schedule(pc.now() + 1_us, watch);
  };
  pc.scheduler.schedule(0, watch);

  EXPECT_EQ(runProgram(pc), 0);

  const TextScreen view = pc.video.screen();
  const auto at = [&](int row, int column) {
    return view.cells + 2 * ((row - 1) * 80 + column - 1);
  };
  const std::string title =
      "VARNO - FAST and (optionally) QUIET! Modem off-hook utility. Version 0.95\xE1";
  for (int column = 1; column <= 80; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(at(1, column)[0], ' ');
    EXPECT_EQ(at(1, column)[1], 0x07);
    const bool inTitle = column <= static_cast<int>(title.size());
    EXPECT_EQ(at(2, column)[0], inTitle ? static_cast<std::uint8_t>(title[column - 1]) : ' ');
    // Only the title's own cells are in 02h; the rest of the row keeps the 07h of the cleared
    // screen.
    EXPECT_EQ(at(2, column)[1], inTitle ? 0x02 : 0x07);
    EXPECT_EQ(at(25, column)[0], ' ');
    EXPECT_EQ(at(25, column)[1], 0x07);
  }
  EXPECT_EQ(at(2, 74)[0], 0xE1);
  EXPECT_EQ(at(3, 1)[0], 'T');
  EXPECT_EQ(at(3, 1)[1], 0x02);
  EXPECT_EQ(at(4, 1)[0], 'I') << "Invalid log file name specified!";
  EXPECT_EQ(at(5, 1)[0], 'C') << "CRASH!! - Program cannot continue.";
  for (int row = 6; row <= 24; ++row) {
    EXPECT_EQ(at(row, 1)[0], ' ') << row;
  }
  EXPECT_TRUE(titleSeen);
  EXPECT_FALSE(cursorShownWithTitle);
  EXPECT_TRUE(view.cursorVisible);
  // Row 5 counted from 0 is the sixth, directly under the last error line.
  EXPECT_EQ(std::make_pair(view.cursorRow, view.cursorColumn), std::make_pair(5, 0));
}

TEST(FatalReport, DosTeletypeWritesAfterTheLastLine) {
  ConsoleMachine machine({.input = ""});  // no key prompt with redirected input
  clearScreen(machine.services);
  printLine(machine.services, "before");
  try {
    // No trap is set here, so the error ends the program, which arrives as a ProgramExit
    // exception.
    raiseError(machine.services, runError::badFileNameOrNumber);
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(machine.rowText(1), "before");
  EXPECT_EQ(machine.rowText(2), "");
  EXPECT_EQ(machine.rowText(3).substr(0, 23), "Bad file name or number");
  // The report is 86 bytes: it wraps once, then its CR LF.
  const TextScreen view = machine.screen();
  EXPECT_TRUE(view.cursorVisible);
  // The report starts on row 3, runs over into row 4 after 80 characters, and its CR LF leads to
  // the fifth row, which is 4 counted from 0.
  EXPECT_EQ(view.cursorRow, 4);
  EXPECT_EQ(view.cursorColumn, 0);
}

}  // namespace
}  // namespace varno::testing
