/*
 * Runs a complete emulated PC and checks its text display from two sides: the CRT controller and
 * status ports, and the video BIOS with its data area. Every test builds its own machine, so no
 * state passes between tests. Changes go in through port writes, BIOS calls or direct memory
 * writes. They are then observed in the screen() snapshot, in the data area words and in display
 * memory, which must agree with one another. Within a test the order of steps matters, because
 * later checks often rely on the cursor, page or cells left by earlier ones.
 */
#include "platform/hw/video.h"

#include <gtest/gtest.h>

#include "tests/console/console_machine.h"
#include "tests/support/machine.h"

namespace varno::testing {
namespace {

class VideoMachine {
 public:
  explicit VideoMachine(PcConfig config = {}) : machine({.config = config}) {}
  // Selects a register through the index port, then writes its value to the port above. The index
  // port is asked for on each call, so the same helper works for colour and monochrome adapters.
  void crtc(std::uint8_t index, std::uint8_t value) {
    const std::uint16_t port = pc.video.crtcIndexPort();
    pc.out(port, index);
    pc.out(static_cast<std::uint16_t>(port + 1), value);
  }
  // Must stay declared before pc: members are initialised in declaration order, and pc is a
  // reference into this object.
  testing::TestMachine machine;
  Pc& pc = machine.pc;
};

TEST(Video, CursorRegistersGiveTheObservedCursor) {
  VideoMachine machine;
  machine.crtc(crtc::cursorAddressHigh, 0x01);
  machine.crtc(crtc::cursorAddressLow, 0x90);  // cell 400: row 5, column 0
  machine.crtc(crtc::cursorStart, 0x06);
  machine.crtc(crtc::cursorEnd, 0x07);
  TextScreen view = machine.pc.video.screen();
  EXPECT_EQ(view.cursorRow, 5);
  EXPECT_EQ(view.cursorColumn, 0);
  EXPECT_TRUE(view.cursorVisible);

  machine.crtc(crtc::cursorStart, 0x26);  // bit 5: off
  EXPECT_FALSE(machine.pc.video.screen().cursorVisible);
  machine.crtc(crtc::cursorStart, 0x08);  // start below end
  EXPECT_FALSE(machine.pc.video.screen().cursorVisible);
  machine.crtc(crtc::cursorStart, 0x07);
  EXPECT_TRUE(machine.pc.video.screen().cursorVisible);
  // The data port returns whichever register was selected last, here still cursorStart from the
  // write above.
  EXPECT_EQ(machine.pc.in(Video::colourCrtcData), 0x07);
}

TEST(Video, StatusBitsFollowTheRasterOnCga) {
  VideoMachine machine({.adapter = VideoAdapter::cga});
  // Poll for one frame (262 lines of 63.7 us) and count what bit 0 and bit 3 do.
  int blankingStarts = 0;
  int retraceSamples = 0;
  int samples = 0;
  // Read once before the loop, so that a poll starting inside blanking is not counted as a new
  // start.
  std::uint8_t last = machine.pc.in(Video::colourStatus);
  const Nanoseconds end = machine.pc.now() + 262 * 63'694_ns;
  // Nothing but the calls in this loop can move machine time on, so it ends only if port reads
  // cost time.
  while (machine.pc.now() < end) {
    const std::uint8_t status = machine.pc.in(Video::colourStatus);
    // Adds 1 only when bit 0 goes from 0 to 1, so a blanking interval sampled many times counts
    // once.
    blankingStarts += (status & 1) && !(last & 1);
    retraceSamples += (status & 8) ? 1 : 0;
    ++samples;
    last = status;
  }
  // 200 visible lines each end in horizontal blanking; the vertical blanking is one more.
  EXPECT_GE(blankingStarts, 199);
  EXPECT_LE(blankingStarts, 201);
  // Vertical sync lasts 16 lines.
  EXPECT_NEAR(static_cast<double>(retraceSamples) / samples, 16.0 / 262, 0.005);
}

TEST(Video, MonochromeAdapterUsesItsOwnPortsAndBuffer) {
  VideoMachine machine({.adapter = VideoAdapter::mda, .videoMode = 7});
  EXPECT_EQ(machine.pc.video.bufferBase(), 0xB0000u);
  EXPECT_EQ(machine.pc.video.screen().cells, machine.pc.memory.at(0xB0000));
  EXPECT_EQ(machine.pc.peek(Video::colourStatus), 0xFF);
  // Cell 81 is 1 * 80 + 1, so row 1, column 1. Only the low byte is written, which relies on the
  // high byte being 0 after start-up.
  machine.crtc(crtc::cursorAddressLow, 81);
  EXPECT_EQ(machine.pc.video.screen().cursorRow, 1);
  EXPECT_EQ(machine.pc.video.screen().cursorColumn, 1);
  EXPECT_EQ(machine.pc.memory.readWord(bda::cursorShape), 0x0B0C);
}

TEST(VideoBios, SetModeClearsAndResetsTheDataArea) {
  VideoMachine machine;
  VideoBios& bios = machine.pc.bios.video;
  ConsoleMachine::fill(machine.pc, 'X', 0x4E);
  bios.setCursorPosition(0, 5, 6);
  // Hides the cursor through bit 5 of the start line, so the shape and visibility checked below
  // must come from setMode.
  bios.setCursorShape(0x20, 0x00);
  bios.setMode(1);
  const Memory& memory = machine.pc.memory;
  EXPECT_EQ(memory.readByte(bda::videoMode), 1);
  EXPECT_EQ(memory.readWord(bda::videoColumns), 40);
  // 40 columns * 25 rows * 2 bytes is 2000, rounded up to 2048.
  EXPECT_EQ(memory.readWord(bda::videoPageSize), 0x800);
  EXPECT_EQ(memory.readWord(bda::cursorPositions), 0);
  EXPECT_EQ(memory.readWord(bda::cursorShape), 0x0607);
  // The low byte is the character, 0x20 for a blank, and the high byte is the attribute, 0x07.
  EXPECT_EQ(memory.readWord(bda::colourTextBuffer), 0x0720);
  EXPECT_EQ(memory.readWord(bda::colourTextBuffer + 0x7FFE), 0x0720);
  for (std::uint32_t offset = 0; offset < 0x8000; offset += 2) {
    // ASSERT stops at the first wrong cell instead of reporting up to 16384 of them.
    ASSERT_EQ(memory.readWord(bda::colourTextBuffer + offset), 0x0720) << "every page";
  }
  const VideoModeInfo info = bios.mode();
  EXPECT_EQ(info.mode, 1);
  EXPECT_EQ(info.columns, 40);
  EXPECT_EQ(info.page, 0);
  const TextScreen view = machine.pc.video.screen();
  EXPECT_EQ(view.columns, 40);
  EXPECT_TRUE(view.cursorVisible);

  bios.setMode(7);  // a VGA here has no monochrome mode
  EXPECT_EQ(memory.readByte(bda::videoMode), 1);
}

TEST(VideoBios, CursorPositionPerPageAndPageSelection) {
  VideoMachine machine;
  VideoBios& bios = machine.pc.bios.video;
  bios.setCursorPosition(1, 3, 4);
  bios.setCursorPosition(0, 10, 20);
  const CursorInfo page1 = bios.cursorPosition(1);
  EXPECT_EQ(page1.row, 3);
  EXPECT_EQ(page1.column, 4);
  EXPECT_EQ(machine.pc.video.screen().cursorRow, 10);

  // Page 1 starts 0x1000 bytes in: 80 * 25 * 2 is 4000, rounded up to 4096.
  machine.pc.memory.writeByte(bda::colourTextBuffer + 0x1000, 'P');
  bios.selectPage(1);
  const TextScreen view = machine.pc.video.screen();
  EXPECT_EQ(view.cells[0], 'P');
  EXPECT_EQ(std::make_pair(view.cursorRow, view.cursorColumn), std::make_pair(3, 4));
  EXPECT_EQ(bios.mode().page, 1);
}

TEST(VideoBios, ScrollUpMovesOnlyTheWindow) {
  VideoMachine machine;
  VideoBios& bios = machine.pc.bios.video;
  Memory& memory = machine.pc.memory;
  const auto cell = [&](int row, int column) {
    return bda::colourTextBuffer + static_cast<std::uint32_t>((row * 80 + column) * 2);
  };
  // Each row gets its own letter, 'A' for row 0 to 'Y' for row 24, so a byte read later tells
  // which row it came from.
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      memory.writeByte(cell(row, column), static_cast<std::uint8_t>('A' + row));
    }
  }
  // Moves rows 2 to 5, columns 10 to 20, up by one. Row 2 takes the 'D' of row 3, row 4 takes the
  // 'F' of row 5, and row 5 is blanked with attribute 0x1F. The cells just outside the window keep
  // their letters.
  bios.scrollUp(1, 0x1F, 2, 10, 5, 20);
  EXPECT_EQ(memory.readByte(cell(2, 10)), 'D');
  EXPECT_EQ(memory.readByte(cell(4, 20)), 'F');
  EXPECT_EQ(memory.readWord(cell(5, 15)), 0x1F20);
  EXPECT_EQ(memory.readByte(cell(2, 9)), 'C');
  EXPECT_EQ(memory.readByte(cell(2, 21)), 'C');
  EXPECT_EQ(memory.readByte(cell(6, 15)), 'G');

  bios.scrollUp(0, 0x2E, 0, 0, 255, 255);  // AL = 0 clears, corners clipped to the screen
  EXPECT_EQ(memory.readWord(cell(0, 0)), 0x2E20);
  EXPECT_EQ(memory.readWord(cell(24, 79)), 0x2E20);
}

TEST(VideoBios, TeletypeActsOnCrLfBsAndScrollsAtTheBottom) {
  VideoMachine machine;
  VideoBios& bios = machine.pc.bios.video;
  const Memory& memory = machine.pc.memory;
  // The backspace puts the cursor back on column 1, so 'c' replaces 'b'. CR and LF then lead to
  // row 1, whose first cell is 160 bytes in.
  for (const char c : std::string("ab\bc\r\nx")) {
    bios.teletype(static_cast<std::uint8_t>(c));
  }
  EXPECT_EQ(memory.readByte(bda::colourTextBuffer), 'a');
  EXPECT_EQ(memory.readByte(bda::colourTextBuffer + 2), 'c');
  EXPECT_EQ(memory.readByte(bda::colourTextBuffer + 160), 'x');
  EXPECT_EQ(bios.cursorPosition(0).row, 1);
  EXPECT_EQ(bios.cursorPosition(0).column, 1);

  bios.setCursorPosition(0, 24, 79);
  bios.teletype('z');  // last cell: wraps and scrolls the whole screen
  // 'z' was written in row 24 and moved up to row 23 by the scroll, as 'x' moved from row 1 to row
  // 0.
  EXPECT_EQ(memory.readByte(bda::colourTextBuffer + 23 * 160 + 158), 'z');
  EXPECT_EQ(memory.readByte(bda::colourTextBuffer), 'x');
  const CursorInfo cursor = bios.cursorPosition(0);
  EXPECT_EQ(cursor.row, 24);
  EXPECT_EQ(cursor.column, 0);
}

TEST(Video, TheViewChangesWheneverTheScreenMayHave) {
  VideoMachine machine;
  Pc& pc = machine.pc;
  const TextScreen first = pc.video.screen();
  EXPECT_NE(first.displayWrites, 0u);
  EXPECT_EQ(pc.video.screen(), first) << "nothing happened";
  pc.memory.writeWord(bda::tickCount, 0x1234);
  EXPECT_EQ(pc.video.screen(), first) << "the data area is no display memory";

  pc.memory.writeByte(pc.video.bufferBase() + 2, 'A');
  const TextScreen written = pc.video.screen();
  EXPECT_NE(written, first) << "a cell written";
  // Writes through such a pointer cannot be noticed later, so handing it out must itself count as
  // a change.
  static_cast<void>(pc.memory.at(pc.video.bufferBase()));
  EXPECT_NE(pc.video.screen(), written) << "a writable pointer handed out";

  const TextScreen beforeCursor = pc.video.screen();
  machine.crtc(crtc::cursorAddressLow, 0x05);
  EXPECT_NE(pc.video.screen(), beforeCursor) << "the cursor moved";
}

TEST(VideoBios, FontInformationOnlyOnEgaAndVga) {
  struct FontCase {
    PcConfig config;
    std::optional<int> rowsMinusOne;
  };
  const FontCase cases[] = {
      {{.adapter = VideoAdapter::vga}, 24},
      {{.adapter = VideoAdapter::vga, .videoRows = 50}, 49},
      {{.adapter = VideoAdapter::ega, .videoRows = 43}, 42},
      {{.adapter = VideoAdapter::cga}, std::nullopt},
      {{.adapter = VideoAdapter::mda, .videoMode = 7}, std::nullopt},
  };
  for (const FontCase& c : cases) {
    VideoMachine machine(c.config);
    const auto font = machine.pc.bios.video.fontInformation();
    // Has to be an ASSERT, since the dereference of c.rowsMinusOne below relies on both being
    // present together.
    ASSERT_EQ(font.has_value(), c.rowsMinusOne.has_value());
    if (font) {
      EXPECT_EQ(font->rowsMinusOne, *c.rowsMinusOne);
    }
  }
}

TEST(VideoBios, ReachedThroughTheInterruptVector) {
  VideoMachine machine;
  Registers registers;
  // AH holds the function number and BH the page; DH is row 12 and DL column 34.
  registers.ax = 0x0200;  // set cursor position
  registers.bx = 0x0000;
  registers.dx = 0x0C22;
  machine.pc.interrupt(0x10, registers);
  // Clears the registers so that the position read back cannot be left over from the call that set
  // it.
  registers = Registers{};
  registers.ax = 0x0300;
  machine.pc.interrupt(0x10, registers);
  EXPECT_EQ(registers.dx, 0x0C22);
  EXPECT_EQ(registers.cx, 0x0607);
  registers = Registers{};
  registers.ax = 0x0F00;
  machine.pc.interrupt(0x10, registers);
  // AH is 0x50, 80 columns, and AL is mode 3.
  EXPECT_EQ(registers.ax, 0x5003);
  registers = Registers{};
  registers.ax = 0x1130;
  registers.dx = 0xAB00;
  machine.pc.interrupt(0x10, registers);
  // DL becomes 0x18, 24 for 25 rows less one, while DH must keep the 0xAB set beforehand.
  EXPECT_EQ(registers.dx, 0xAB18);
}

}  // namespace
}  // namespace varno::testing
