/*
 * Checks the encoder by a round trip: a modelled CGA text screen is encoded, the bytes are fed to
 * an emulated terminal, and the terminal's cells are compared with the model. The encoder
 * remembers what it sent, and an update returns only the difference, so a test that compares cells
 * must feed the terminal every frame since the last full redraw, in order. Some tests look at the
 * bytes themselves, for their cost, their order or an exact sequence. The model counts rows and
 * columns from 0, the terminal from 1.
 */
#include "host/terminal/screen_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/hw/cp437.h"
#include "tests/support/emulated_terminal.h"

namespace varno::host {
namespace {

using test::EmulatedTerminal;

// ECMA-48 palette index of each CGA colour: blue and red swap places, 8-15 are the bright set.
constexpr int ansiIndexOfCga[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// A modelled text screen that a test fills in.
struct Screen {
  explicit Screen(int columnCount = 80, int rowCount = 25)
      : columns(columnCount), rows(rowCount), cells(2 * columnCount * rowCount) {
    // Cells lie as in CGA text memory, the character code at the even byte and its attribute at
    // the odd one. A new vector holds zeros, which would be code 0 in black on black, so each cell
    // is made a light grey space instead.
    for (std::size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void put(int row, int column, std::uint8_t code, std::uint8_t attribute = 0x07) {
    // Row 11, column 39 of an 80-column screen is cell 919, so its code is at byte 1838 and its
    // attribute at 1839. Nothing checks the range: the caller must stay inside the screen.
    const std::size_t at = 2 * static_cast<std::size_t>(row * columns + column);
    cells[at] = code;
    cells[at + 1] = attribute;
  }
  void print(int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
    for (const char c : text) {
      // Text that passes the end of a row goes on in the next one, since the rows lie one behind
      // the other. On the last row the caller has to keep it short enough.
      put(row, column++, static_cast<std::uint8_t>(c), attribute);
    }
  }
  std::uint8_t code(int row, int column) const {
    return cells[2 * static_cast<std::size_t>(row * columns + column)];
  }
  std::uint8_t attribute(int row, int column) const {
    return cells[2 * static_cast<std::size_t>(row * columns + column) + 1];
  }
  TextScreen view() const {
    // The view gets a pointer to the cells but the cursor and write count as they are now, so a
    // test takes a new view for each update.
    return TextScreen{cells.data(), columns, rows, cursorRow, cursorColumn, false, writes};
  }

  int columns;
  int rows;
  std::vector<std::uint8_t> cells;
  int cursorRow = 0;
  int cursorColumn = 0;
  // Tests that leave this at 0 still expect their edits to be drawn, so 0 must not be taken for an
  // unchanged count.
  std::uint64_t writes = 0;  // the display memory's write count; 0 unknown
};

// The terminal shows the screen cell for cell, in the screen's glyphs and colours.
void expectTerminalShows(const EmulatedTerminal& terminal, const Screen& screen) {
  // Only the part that both have is compared, from the top left corner of each. This does not suit
  // a terminal whose window has moved away from row 0 or column 0.
  for (int row = 0; row < std::min(screen.rows, terminal.rows()); ++row) {
    for (int column = 0; column < std::min(screen.columns, terminal.columns()); ++column) {
      const auto cell = terminal.cell(row + 1, column + 1);
      // The low four bits are the foreground, bits 4 to 6 the background and bit 7 blink.
      // Attribute 1Fh has foreground 15, which stays 15, and background 1, which becomes palette
      // index 4.
      const std::uint8_t attribute = screen.attribute(row, column);
      ASSERT_EQ(cell.text, cp437Utf8(screen.code(row, column))) << row << "," << column;
      ASSERT_EQ(cell.foreground, ansiIndexOfCga[attribute & 0x0F]) << row << "," << column;
      ASSERT_EQ(cell.background, ansiIndexOfCga[(attribute >> 4) & 0x07]) << row << "," << column;
      ASSERT_EQ(cell.blink, (attribute & 0x80) != 0) << row << "," << column;
    }
  }
}

TEST(ScreenEncoder, FirstFrameClearsTheTerminalHidesTheCursorAndDrawsEveryCell) {
  Screen screen;
  screen.print(1, 0, "VARNO", 0x02);
  ScreenEncoder encoder;
  EmulatedTerminal terminal(25, 80);
  // This text lies where the screen has only spaces, so an encoder that skipped blank cells
  // without clearing first would leave it standing.
  terminal.feed("leftover text from the shell");

  const std::string frame = encoder.update(screen.view());

  EXPECT_NE(frame.find("\x1b[2J"), std::string::npos);
  // The name can be found in one piece because its cells share an attribute, with no sequence
  // between the letters. If the hiding sequence were missing, find would give npos and the
  // comparison would fail.
  EXPECT_LT(frame.find("\x1b[?25l"), frame.find("VARNO"));
  terminal.feed(frame);
  expectTerminalShows(terminal, screen);
  EXPECT_FALSE(terminal.cursor().visible);
}

TEST(ScreenEncoder, SendsOnlyWhatChangedSinceTheLastFrame) {
  Screen screen;
  ScreenEncoder encoder;
  EmulatedTerminal terminal(25, 80);
  terminal.feed(encoder.update(screen.view()));

  // The write count is 0 here, so the empty result has to come from comparing cells, not from the
  // count.
  EXPECT_EQ(encoder.update(screen.view()), "") << "an unchanged screen costs nothing";

  screen.put(11, 39, 'X');
  const std::string oneCell = encoder.update(screen.view());
  // A position such as "\x1b[12;40H" takes 8 bytes, a colour sequence such as "\x1b[0;37;40m" 10
  // and the glyph 1: together 19.
  EXPECT_LE(oneCell.size(), 20u) << "one cell is a position and a glyph, not a redraw";
  EXPECT_NE(oneCell.find('X'), std::string::npos);
  terminal.feed(oneCell);
  expectTerminalShows(terminal, screen);

  screen.put(11, 39, 'X', 0x04);
  terminal.feed(encoder.update(screen.view()));
  EXPECT_EQ(terminal.cell(12, 40).foreground, ansiIndexOfCga[4]) << "a colour change alone";
}

TEST(ScreenEncoder, FollowsAnyRunOfChangesCellForCell) {
  // Random edits: runs across row ends, the last column, the bottom-right cell, colour-only
  // and glyph-only changes; after each frame the terminal must match the model exactly.
  std::mt19937 random(1234);
  Screen screen;
  ScreenEncoder encoder;
  EmulatedTerminal terminal(25, 80);
  terminal.feed(encoder.update(screen.view()));
  for (int frame = 0; frame < 200; ++frame) {
    // The generator's raw numbers are the same with every standard library, while those of a
    // distribution class may differ. With the fixed seed, a frame number from a failure can
    // therefore be reached again.
    const int edits = 1 + static_cast<int>(random() % 40);
    for (int e = 0; e < edits; ++e) {
      const auto at = random() % (80 * 25);
      // Up to 90 cells, more than a row of 80, so a run can cross a row end from any column.
      const int length = 1 + static_cast<int>(random() % 90);
      const auto attribute = static_cast<std::uint8_t>(random());
      // A run stops at the bottom-right cell: one of 90 that begins at cell 1990 writes only 10.
      for (int i = 0; i < length && at + i < 80u * 25u; ++i) {
        const auto cell = at + i;
        screen.put(static_cast<int>(cell / 80), static_cast<int>(cell % 80),
                   static_cast<std::uint8_t>(random()), attribute);
      }
    }
    terminal.feed(encoder.update(screen.view()));
    // A failed ASSERT inside the helper returns from the helper alone. This wrapper ends the test
    // at the first wrong frame, before later ones bury it.
    ASSERT_NO_FATAL_FAILURE(expectTerminalShows(terminal, screen)) << "frame " << frame;
  }
}

TEST(ScreenEncoder, MapsEveryCgaAttributeToItsSgrColours) {
  Screen screen(16, 16);
  for (int attribute = 0; attribute < 256; ++attribute) {
    // The 256 cells hold one attribute each: the row is its high half, blink and background, and
    // the column its low half, the foreground.
    screen.put(attribute / 16, attribute % 16, 'A', static_cast<std::uint8_t>(attribute));
  }
  ScreenEncoder encoder(TerminalSize{16, 16});
  EmulatedTerminal terminal(16, 16);
  terminal.feed(encoder.update(screen.view()));
  expectTerminalShows(terminal, screen);
}

TEST(ScreenEncoder, AttributeSequences) {
  struct Case {
    std::uint8_t attribute;
    const char* sequence;
  };
  // Every sequence begins with the reset 0, so blink cannot linger from the cell before. Attribute
  // 81h then gives 5 for bit 7, 34 for blue and 40 for black; a foreground from 8 up uses the 90s.
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x02, "\x1b[0;32;40m"},    // green
      {0x04, "\x1b[0;31;40m"},    // red: CGA red is colour 4, ECMA-48 red is 1
      {0x01, "\x1b[0;34;40m"},    // blue
      {0x0E, "\x1b[0;93;40m"},    // yellow: bright brown
      {0x08, "\x1b[0;90;40m"},    // dark grey: bright black
      {0x1F, "\x1b[0;97;44m"},    // white on blue
      {0x81, "\x1b[0;5;34;40m"},  // blinking blue
      {0xF0, "\x1b[0;5;30;47m"},  // blink, black on light grey
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenEncoder::attributeSequence(c.attribute), c.sequence)
        << "attribute " << int{c.attribute};
  }
}

TEST(ScreenEncoder, ShowsEachCodeAsItsCodePage437Glyph) {
  Screen screen(32, 8);
  for (int code = 0; code < 256; ++code) {
    screen.put(code / 32, code % 32, static_cast<std::uint8_t>(code));
  }
  // TerminalSize takes the rows first, while Screen takes the columns first: both are 8 rows of 32
  // here.
  ScreenEncoder encoder(TerminalSize{8, 32});
  EmulatedTerminal terminal(8, 32);
  terminal.feed(encoder.update(screen.view()));
  expectTerminalShows(terminal, screen);
  // The comparison above takes its glyphs from cp437Utf8, so these literals check a few without
  // it. Code E1h is 225, row 7 and column 1 of the model, hence terminal cell 8,2.
  EXPECT_EQ(terminal.cell(1, 2).text, "\u263A") << "code 1, the smiling face";
  EXPECT_EQ(terminal.cell(8, 2).text, "\u00DF") << "code E1h";
  EXPECT_EQ(terminal.cell(1, 9).text, "\u25D8") << "code 8 shows its glyph, not a backspace";
}

// Each row of the screen is one letter repeated, A on row 0; the terminal shows `top` first.
std::string rowOfLetter(int screenRow, int width) {
  // The 25 rows run from A to Y, so a row on the terminal tells which screen row it came from.
  return std::string(static_cast<std::size_t>(width), static_cast<char>('A' + screenRow));
}

TEST(ScreenEncoder, ASmallerTerminalShowsTheWindowAroundTheCursorAndNothingSpills) {
  Screen screen;
  for (int row = 0; row < 25; ++row) {
    screen.print(row, 0, rowOfLetter(row, 80));
  }
  screen.cursorRow = 23;
  screen.cursorColumn = 70;
  ScreenEncoder encoder(TerminalSize{10, 40});
  EmulatedTerminal terminal(10, 40);
  terminal.feed(encoder.update(screen.view()));
  screen.put(24, 79, '!');  // outside the window: costs nothing
  EXPECT_EQ(encoder.update(screen.view()), "");

  // Rows 14 to 23 and columns 31 to 70: the cursor in the last cell. A write past the edge
  // would have wrapped and scrolled.
  EXPECT_EQ(terminal.row(1), rowOfLetter(14, 40));
  EXPECT_EQ(terminal.row(10), rowOfLetter(23, 40));
  terminal.feed(encoder.finish());
  // The cursor is given relative to the window: row 23 - 14 + 1 = 10 and column 70 - 31 + 1 = 40.
  EXPECT_EQ(terminal.cursor(), (test::CursorView{10, 40, true})) << "cursor kept inside";
}

TEST(ScreenEncoder, TheWindowMovesOnlyAsFarAsTheCursorLeavesIt) {
  Screen screen;
  for (int row = 0; row < 25; ++row) {
    screen.print(row, 0, rowOfLetter(row, 80));
  }
  // As wide as the screen, so the window can move only up and down.
  ScreenEncoder encoder(TerminalSize{10, 80});
  EmulatedTerminal terminal(10, 80);
  struct Step {
    int cursorRow;
    int topRow;  // the screen row the terminal then shows first
  };
  // The prompts move down the screen; a cursor that goes back up inside the window leaves it.
  for (const Step step :
       {Step{0, 0}, Step{9, 0}, Step{12, 3}, Step{5, 3}, Step{1, 1}, Step{24, 15}}) {
    // Each step starts from the window the last one left, so their order matters. Row 9 is still
    // the last row of the first window; row 12 pulls the top to 12 - 9 = 3; row 5 lies within 3 to
    // 12 and moves nothing; row 1 lies above and becomes the top.
    screen.cursorRow = step.cursorRow;
    terminal.feed(encoder.update(screen.view()));
    EXPECT_EQ(terminal.row(1), rowOfLetter(step.topRow, 80)) << "cursor on " << step.cursorRow;
    EXPECT_EQ(terminal.row(10), rowOfLetter(step.topRow + 9, 80)) << "cursor on " << step.cursorRow;
  }
  terminal.feed(encoder.finish());
  EXPECT_EQ(terminal.cursor(), (test::CursorView{10, 1, true})) << "the last window stays";
  EXPECT_EQ(terminal.row(1), rowOfLetter(15, 80));
}

TEST(ScreenEncoder, WithoutColoursOnlyBrightnessBlinkAndReverseVideoAreLeft) {
  struct Case {
    std::uint8_t attribute;
    bool bold;
    bool blink;
    bool reverse;
  };
  for (const Case c : {Case{0x07, false, false, false}, Case{0x02, false, false, false},
                       Case{0x0E, true, false, false}, Case{0x70, false, false, true},
                       Case{0x9F, true, true, false}}) {
    Screen screen;
    screen.print(0, 0, "x", c.attribute);
    // A new encoder and terminal for each case, so that no attribute carries over from the one
    // before.
    ScreenEncoder encoder(TerminalSize{25, 80}, Colours::none);
    EmulatedTerminal terminal(25, 80);
    terminal.feed(encoder.update(screen.view()));
    const auto cell = terminal.cell(1, 1);
    // The terminal reports -1 for a cell with no colour set, which differs from 0, black.
    EXPECT_EQ(cell.foreground, -1) << int(c.attribute) << ": the terminal's own colours";
    EXPECT_EQ(cell.background, -1) << int(c.attribute);
    EXPECT_EQ(cell.bold, c.bold) << int(c.attribute);
    EXPECT_EQ(cell.blink, c.blink) << int(c.attribute);
    // Light grey as background, 70h, becomes reverse video; the blue background of 9Fh does not.
    EXPECT_EQ(cell.reverse, c.reverse) << int(c.attribute);
  }
}

TEST(ScreenEncoder, ALargerTerminalShowsTheScreenAtItsTopLeft) {
  Screen screen;
  screen.print(24, 0, "bottom row");
  ScreenEncoder encoder(TerminalSize{30, 100});
  EmulatedTerminal terminal(30, 100);
  terminal.feed(encoder.update(screen.view()));
  expectTerminalShows(terminal, screen);
  EXPECT_EQ(terminal.row(25).substr(0, 10), "bottom row");
  // Column 81 is the first beyond the screen. It must not be painted black, which would read as 0.
  EXPECT_EQ(terminal.cell(25, 81).background, -1) << "beyond the screen: the terminal's own";
  EXPECT_EQ(terminal.row(26), "");
}

TEST(ScreenEncoder, FinishLeavesThePictureAndShowsTheCursorAtTheHardwareCursor) {
  Screen screen;
  screen.print(2, 0, "Exit code: 0", 0x02);
  screen.cursorRow = 3;
  screen.cursorColumn = 0;
  ScreenEncoder encoder;
  EmulatedTerminal terminal(25, 80);
  terminal.feed(encoder.update(screen.view()));

  const std::string end = encoder.finish();
  terminal.feed(end);

  // Clearing at the end would take away the picture that is meant to stay.
  EXPECT_EQ(end.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(terminal.row(3), "Exit code: 0");
  EXPECT_EQ(terminal.cursor(), (test::CursorView{4, 1, true}));
  EXPECT_EQ(encoder.exitCursor(), (TerminalCell{4, 1}));
  terminal.feed("$ ");
  // The prompt lands on the cell at the cursor, which the frame had drawn in light grey. Reading
  // -1 there shows that finish() left no colour switched on.
  EXPECT_EQ(terminal.cell(4, 1).foreground, -1) << "the shell writes in its own colours";
}

TEST(ScreenEncoder, AnUnchangedWriteCountSkipsTheFrameAndTheNextChangeIsDrawn) {
  Screen screen;
  // A count other than 0 lets the encoder skip a frame whose count has not changed.
  screen.writes = 7;
  ScreenEncoder encoder;
  EmulatedTerminal terminal(25, 80);
  terminal.feed(encoder.update(screen.view()));

  EXPECT_EQ(encoder.update(screen.view()), "") << "a tick that wrote nothing";
  screen.print(3, 10, "CONNECT");
  // print() does not touch the count, so the test has to move it along with the cells, as real
  // display memory would.
  screen.writes = 14;
  const std::string change = encoder.update(screen.view());
  EXPECT_NE(change.find('T'), std::string::npos) << "the change after a skipped tick";
  terminal.feed(change);
  expectTerminalShows(terminal, screen);

  screen.cursorRow = 4;  // a CRTC write alone: no display memory written
  // The count stays at 14 and no cell differs, yet the encoder must still take over the new
  // cursor, or the shell's prompt would end up on the old row.
  static_cast<void>(encoder.update(screen.view()));
  EXPECT_EQ(encoder.exitCursor(), (TerminalCell{5, 1}));

  // The count is still 14, so without this call the next update would be skipped.
  encoder.redraw();
  EXPECT_NE(encoder.update(screen.view()).find("\x1b[2J"), std::string::npos)
      << "a redraw is not skipped";
}

TEST(ScreenEncoder, ANewTerminalSizeRedrawsFromScratch) {
  Screen screen;
  screen.print(0, 0, "top line");
  ScreenEncoder encoder(TerminalSize{10, 40});
  // The frame for the small size is thrown away: it only gives the encoder something to forget
  // when the size changes.
  static_cast<void>(encoder.update(screen.view()));

  encoder.resize(TerminalSize{25, 80});
  // This terminal is new and has seen no earlier bytes, so it matches the screen only if the
  // resize makes the encoder send everything.
  EmulatedTerminal terminal(25, 80);
  terminal.feed(encoder.update(screen.view()));
  expectTerminalShows(terminal, screen);

  encoder.resize(TerminalSize{25, 80});
  EXPECT_EQ(encoder.update(screen.view()), "") << "the same size again changes nothing";
}

}  // namespace
}  // namespace varno::host
