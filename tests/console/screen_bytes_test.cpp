/*
 * Checks what single bytes do on the screen: glyphs, cursor moves, line ends, scrolling, the
 * hardware cursor, the bell and the timing of writes to video memory. Most tests clear a fresh
 * machine, place the cursor, print a short string and then compare cells and cursor. Rows 1 to 24
 * form the scrolling viewport and row 25 stands apart, so many cases come in one version for each.
 * The bell and retrace tests measure machine time instead of screen content.
 */
#include "services/console/screen_bytes.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/console/console_machine.h"

namespace varno::testing {
namespace {

// Both pairs are row and column; `from` is where the cursor is placed before printing.
struct ByteCase {
  const char* name;
  std::pair<int, int> from;
  std::string bytes;
  std::pair<int, int> cursor;
};

// Every case prints on a machine of its own, so no scroll or pending row change carries over. The
// glyph case gives its length because it begins with a zero byte; its six bytes move the cursor
// from column 1 to 7.
TEST(ScreenBytes, CursorMovesOfControlBytes) {
  const ByteCase cases[] = {
      {"29 moves left", {2, 5}, "\x1D", {2, 4}},
      {"29 from column 1 goes to the end of the row above", {2, 1}, "\x1D", {1, 80}},
      {"29 stays in column 1 of the top row", {1, 1}, "\x1D", {1, 1}},
      {"29 stays in column 1 of the bottom row", {25, 1}, "\x1D", {25, 1}},
      {"28 moves right", {2, 5}, "\x1C", {2, 6}},
      {"28 from the last column goes to the next row", {2, 80}, "\x1C", {3, 1}},
      {"28 stays in the last column of the viewport's last row", {24, 80}, "\x1C", {24, 80}},
      {"28 stays in the last column of the bottom row", {25, 80}, "\x1C", {25, 80}},
      {"30 moves up", {2, 5}, "\x1E", {1, 5}},
      {"30 stops at the top", {1, 5}, "\x1E", {1, 5}},
      {"30 does not leave the bottom row", {25, 5}, "\x1E", {25, 5}},
      {"31 moves down", {23, 5}, "\x1F", {24, 5}},
      {"31 never scrolls", {24, 5}, "\x1F", {24, 5}},
      {"31 does not leave the bottom row", {25, 5}, "\x1F", {25, 5}},
      {"11 goes home", {10, 10}, "\x0B", {1, 1}},
      {"tab to the next stop", {2, 1}, "\t", {2, 9}},
      {"tab from a stop writes eight blanks", {2, 9}, "\t", {2, 17}},
      {"tab in column 80 writes one blank", {2, 80}, "\t", {2, 81}},
      {"LF starts the next row", {2, 40}, "\n", {3, 1}},
      {"CR starts the next row", {2, 40}, "\r", {3, 1}},
      {"CR LF gives two line ends", {2, 40}, "\r\n", {4, 1}},
      {"a line end on the bottom row stays on the viewport's last row", {25, 3}, "\r", {24, 1}},
      {"glyphs of control bytes advance",
       {2, 1},
       std::string("\x00\x01\x06\x08\x0E\x1B", 6),
       {2, 7}},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleMachine machine;
    clearScreen(machine.services);
    locateCursor(machine.services, CursorRequest{.row = c.from.first, .column = c.from.second});
    printText(machine.services, c.bytes);
    EXPECT_EQ(machine.cursor(), c.cursor);
  }
}

TEST(ScreenBytes, GlyphsAreStoredAndMovesEraseNothing) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  setColor(machine.services, 2, 0);
  printText(machine.services, "AB\b");
  EXPECT_EQ(machine.rowText(1), "AB\b");  // backspace shows the inverse bullet, in place
  EXPECT_EQ(machine.attribute(1, 3), 0x02);
  EXPECT_EQ(machine.cursor(), std::make_pair(1, 4));
  // Moving left puts the cursor back on the backspace glyph without erasing it.
  printText(machine.services, "\x1D");
  EXPECT_EQ(machine.cursor(), std::make_pair(1, 3));
  EXPECT_EQ(machine.rowText(1), "AB\b");
  // The first byte replaces that glyph in column 3. 0xFF may look blank but is stored as it is,
  // and rowText trims nothing but 0x20.
  printText(machine.services, "\x7F\xFF");
  EXPECT_EQ(machine.rowText(1), "AB\x7F\xFF");
}

// The first CR moves from row 2 to row 3 and the second from row 3 to row 4.
TEST(ScreenBytes, CarriageReturnsAroundAReply) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  locateCursor(machine.services, CursorRequest{.row = 2, .column = 10});
  printText(machine.services, "\rOK\r");
  EXPECT_EQ(machine.rowText(3), "OK");
  EXPECT_EQ(machine.cursor(), std::make_pair(4, 1));

  // CR and LF each end a line, so the pair before the text skips from row 4 to row 6, and the pair
  // after it leads to row 8.
  printText(machine.services, "\r\nOK\r\n");
  EXPECT_EQ(machine.rowText(4), "");
  EXPECT_EQ(machine.rowText(5), "");
  EXPECT_EQ(machine.rowText(6), "OK");
  EXPECT_EQ(machine.rowText(7), "");
  EXPECT_EQ(machine.cursor(), std::make_pair(8, 1));
}

// setColor takes the foreground first: 1 on 3 becomes attribute 0x31, with the background in the
// upper half. Unlike scrolling, the form feed also clears row 25.
TEST(ScreenBytes, FormFeedClearsInTheFillColoursAndGoesHome) {
  ConsoleMachine machine;
  machine.fillScreen('X', 0x4E);
  setColor(machine.services, 1, 3);
  locateCursor(machine.services, CursorRequest{.row = 10, .column = 10});
  printText(machine.services, "\x0C");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_TRUE(machine.rowBlankIn(row, 0x31)) << row;
  }
  EXPECT_EQ(machine.cursor(), std::make_pair(1, 1));
}

TEST(ScreenBytes, LineEndsAtRow24ScrollTheViewportAndLeaveRow25Alone) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  locateCursor(machine.services, CursorRequest{.row = 25, .column = 1});
  printText(machine.services, "KEY");
  locateCursor(machine.services, CursorRequest{.row = 1, .column = 1});
  // Set after "KEY" is printed, so that row 25 keeps 0x07 while rows opened by scrolling are
  // filled with 0x14.
  setColor(machine.services, 4, 1);
  for (int line = 1; line <= 30; ++line) {
    printLine(machine.services, "line " + std::to_string(line));
  }
  // Lines 24 to 30 each ended on row 24: seven scrolls.
  EXPECT_EQ(machine.rowText(1), "line 8");
  EXPECT_EQ(machine.rowText(23), "line 30");
  // The row opened by the last scroll takes the current colours, not those of the earlier
  // clearing.
  EXPECT_TRUE(machine.rowBlankIn(24, 0x14));
  EXPECT_EQ(machine.rowText(25), "KEY");
  EXPECT_EQ(machine.attribute(25, 1), 0x07);
  EXPECT_EQ(machine.cursor(), std::make_pair(24, 1));
}

TEST(ScreenBytes, TextWrappingFromTheLastRowScrollsToo) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  // A marker on row 1: its disappearance shows that the viewport moved.
  printText(machine.services, "top");
  locateCursor(machine.services, CursorRequest{.row = 24, .column = 1});
  // The 80 bytes fill row 24, and the next byte forces one scroll, which lifts them to row 23
  // before "b" is stored.
  printText(machine.services, std::string(80, 'a') + "b");
  EXPECT_EQ(machine.rowText(22), "");
  EXPECT_EQ(machine.rowText(23), std::string(80, 'a'));
  EXPECT_EQ(machine.rowText(24), "b");
  EXPECT_EQ(machine.rowText(1), "");
}

TEST(ScreenBytes, HardwareCursorFollowsHiddenAndTheDataAreaToo) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  locateCursor(machine.services, CursorRequest{.row = 5, .column = 1});
  printText(machine.services, std::string(80, 'x'));
  // Screen positions in this view count from 0, unlike those of the console.
  const TextScreen view = machine.screen();
  EXPECT_FALSE(view.cursorVisible);
  // Line full: the hardware cursor waits in the last column.
  EXPECT_EQ(view.cursorRow, 4);
  EXPECT_EQ(view.cursorColumn, 79);
  // The row is in the high byte and the column in the low one: 04h and 4Fh are row 4 and column
  // 79.
  EXPECT_EQ(machine.pc.memory.readWord(bda::cursorPositions), 0x044F);
  EXPECT_EQ(machine.pc.memory.readWord(bda::cursorShape), hiddenCursorShape);
}

// Text can be stored in one pass or handled byte by byte, and both ways must agree on cells,
// colours and cursor.
TEST(ScreenBytes, OnePassAndByteByByteGiveTheSameScreen) {
  // Printer echo forces every byte through the byte rules.
  ConsoleMachine onePass;
  ConsoleMachine byteByByte;
  byteByByte.services.events.printerEcho = true;
  for (ConsoleMachine* machine : {&onePass, &byteByByte}) {
    clearScreen(machine->services);
    setColor(machine->services, 2, 0);
    locateCursor(machine->services, CursorRequest{.row = 3, .column = 70});
    // Ten bytes from column 70 end in column 79. The seven bytes that follow do not fit in the one
    // column left, so the comparison also covers an inserted line end.
    printText(machine->services, "0123456789");
    printLine(machine->services, "\xE1\xB0 tail");
  }
  const TextScreen a = onePass.screen();
  const TextScreen b = byteByByte.screen();
  // 80 columns by 25 rows, with two bytes for each cell.
  EXPECT_EQ(std::vector<std::uint8_t>(a.cells, a.cells + 4000),
            std::vector<std::uint8_t>(b.cells, b.cells + 4000));
  EXPECT_EQ(onePass.cursor(), byteByByte.cursor());
  EXPECT_EQ(std::make_pair(a.cursorRow, a.cursorColumn),
            std::make_pair(b.cursorRow, b.cursorColumn));
}

// Records the beep's port writes with their machine times.
class SpeakerPorts final : public IoDevice {
 public:
  // The time is taken when the write arrives, so the distance between two entries is machine time
  // spent in between.
  struct Write {
    Nanoseconds at;
    std::uint16_t port;
    std::uint8_t value;
  };
  explicit SpeakerPorts(const Pc& pc) : pc_(pc) {}
  std::uint8_t readPort(std::uint16_t port) override { return peekPort(port); }
  void writePort(std::uint16_t port, std::uint8_t value) override {
    writes.push_back({pc_.now(), port, value});
    // Port 61h is remembered because the beep has to read it back to change its two low bits. The
    // other ports read as 0.
    if (port == 0x61) {
      systemControl_ = value;
    }
  }
  std::uint8_t peekPort(std::uint16_t port) const override {
    return port == 0x61 ? systemControl_ : 0;
  }
  std::vector<Write> writes;

 private:
  const Pc& pc_;
  // Starts with both speaker bits clear and two others set, so a beep that failed to preserve the
  // others would be noticed.
  std::uint8_t systemControl_ = 0x30;
};

TEST(Bell, WaitsForTheTonesThenBeepsThroughDos) {
  ConsoleMachine machine;
  SpeakerPorts speaker(machine.pc);
  // Puts the recorder on the timer's channel 2 and control ports and on the speaker gate, so the
  // beep's writes end up in its list.
  machine.pc.bus.map(0x42, 0x43, speaker);
  machine.pc.bus.map(0x61, 0x61, speaker);
  clearScreen(machine.services);
  locateCursor(machine.services, CursorRequest{.row = 3, .column = 7});
  machine.services.tones.tonesPlaying = true;
  const Nanoseconds tonesEnd = machine.pc.now() + 50_ms;
  // The flag falls only when machine time reaches the event, so printing the bell must let time
  // pass while it waits.
  machine.pc.scheduler.schedule(tonesEnd, [&] { machine.services.tones.tonesPlaying = false; });

  printText(machine.services, "\a");

  // Five writes are expected: the timer mode, two divisor bytes, speaker on and speaker off.
  ASSERT_EQ(speaker.writes.size(), 5u);
  EXPECT_GE(speaker.writes[0].at, tonesEnd);
  EXPECT_EQ(speaker.writes[0].port, 0x43);
  EXPECT_EQ(speaker.writes[0].value, 0xB6);
  // Divisor 1331 = 0533h, low byte first.
  EXPECT_EQ(speaker.writes[1].value, 0x33);
  EXPECT_EQ(speaker.writes[2].value, 0x05);
  EXPECT_EQ(speaker.writes[3].port, 0x61);
  // 0x30 with the two low bits set gives 0x33; the last write restores 0x30.
  EXPECT_EQ(speaker.writes[3].value, 0x33);
  EXPECT_EQ(speaker.writes[4].value, 0x30);
  // The tone lasts from switching the speaker on until switching it off, a quarter of a second
  // with less than 1 ms to spare.
  const Nanoseconds sounding = speaker.writes[4].at - speaker.writes[3].at;
  EXPECT_GE(sounding, 250_ms);
  EXPECT_LT(sounding, 251_ms);
  // No glyph, no move.
  EXPECT_EQ(machine.cursor(), std::make_pair(3, 7));
  EXPECT_EQ(machine.rowText(3), "");
}

// With no tones playing there is nothing to wait for, so the first port write must follow within
// 100 microseconds.
TEST(Bell, SoundsAtOnceWithoutTones) {
  ConsoleMachine machine;
  SpeakerPorts speaker(machine.pc);
  machine.pc.bus.map(0x42, 0x43, speaker);
  machine.pc.bus.map(0x61, 0x61, speaker);
  const Nanoseconds before = machine.pc.now();
  printText(machine.services, "\a");
  ASSERT_FALSE(speaker.writes.empty());
  EXPECT_LT(speaker.writes[0].at - before, 100_us);
}

TEST(CgaRetrace, EachCharacterWaitsForAHorizontalRetrace) {
  ConsoleMachine machine({.config = {.adapter = VideoAdapter::cga}});
  clearScreen(machine.services);
  locateCursor(machine.services, CursorRequest{.row = 2, .column = 1});
  // Start at the top of a frame, so that no vertical blanking falls into the writes.
  constexpr Nanoseconds lineNs = 63'694;
  // 262 lines of 63,694 ns make a frame of about 16.7 ms. Forty lines take about 2.5 ms of it.
  constexpr Nanoseconds frameNs = 262 * lineNs;
  const Nanoseconds intoFrame = machine.pc.now() % frameNs;
  // The division rounds down, so one more step is added to get past the start of the frame rather
  // than stop just short of it.
  machine.pc.busyLoop(static_cast<std::uint32_t>((frameNs - intoFrame) / Pc::quantum + 1));
  const Nanoseconds before = machine.pc.now();
  printText(machine.services, std::string(40, 'c'));
  const Nanoseconds took = machine.pc.now() - before;
  EXPECT_EQ(machine.rowText(2), std::string(40, 'c'));
  // One character per line: forty stores take forty lines, give or take the first.
  EXPECT_GT(took, 39 * lineNs);
  EXPECT_LT(took, 41 * lineNs);
}

// The same forty characters must take less than 10 microseconds, a fraction of a single scan line,
// which shows that no retrace wait is involved.
TEST(CgaRetrace, OtherAdaptersStoreAtOnce) {
  ConsoleMachine machine;
  clearScreen(machine.services);
  const Nanoseconds before = machine.pc.now();
  printText(machine.services, std::string(40, 'v'));
  EXPECT_LT(machine.pc.now() - before, 10_us);
}

}  // namespace
}  // namespace varno::testing
