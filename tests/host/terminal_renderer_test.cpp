/*
 * Renders 80 by 25 text screens onto a pseudo-terminal and checks both the bytes sent and the
 * picture they make. The renderer writes to the slave side, drain() collects the output, and an
 * EmulatedTerminal fed with it shows the resulting rows, colours and cursor. Draining between
 * steps matters: an empty drain is the proof that a render wrote nothing.
 */
#include "host/terminal/renderer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <vector>

#include "platform/bios/data_area.h"
#include "tests/support/emulated_terminal.h"
#include "tests/support/machine.h"
#include "tests/support/pty_pair.h"

namespace varno::host {
namespace {

using test::EmulatedTerminal;

struct Cells {
  Cells() : bytes(2 * 80 * 25) {
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = ' ';
      bytes[i + 1] = 0x07;
    }
  }
  void print(int row, std::string_view text, std::uint8_t attribute) {
    // Two bytes a cell, character then attribute, 80 cells a row: row 1 starts at byte 160. Rows
    // count from 0 here, but from 1 in EmulatedTerminal.
    std::size_t at = 2 * static_cast<std::size_t>(row * 80);
    for (const char c : text) {
      bytes[at++] = static_cast<std::uint8_t>(c);
      bytes[at++] = attribute;
    }
  }
  // The returned screen points into `bytes`, so it must not outlive this object.
  TextScreen view(int cursorRow, int cursorColumn) const {
    return TextScreen{bytes.data(), 80, 25, cursorRow, cursorColumn, false};
  }
  std::vector<std::uint8_t> bytes;
};

TEST(TerminalRenderer, DrawsOnTheTerminalAndGivesTheCursorBackAtTheEnd) {
  PtyPair pty(25, 80);
  Cells cells;
  cells.print(1, "title", 0x02);
  EmulatedTerminal terminal(25, 80);
  {
    TerminalRenderer renderer(pty.slave);
    renderer.render(cells.view(2, 0));
    terminal.feed(pty.drain());
    EXPECT_EQ(terminal.row(2), "title");
    EXPECT_EQ(terminal.cell(2, 1).foreground, 2);
    EXPECT_FALSE(terminal.cursor().visible);
  }  // the destructor finishes
  terminal.feed(pty.drain());
  // The view's cursor (2, 0) counts from 0; the terminal reports the same place as (3, 1).
  EXPECT_EQ(terminal.cursor(), (test::CursorView{3, 1, true}));
  EXPECT_EQ(terminal.row(2), "title");
}

TEST(TerminalRenderer, ReadsTheTerminalSizeAndRedrawsWhenItChanges) {
  PtyPair pty(10, 40);
  Cells cells;
  cells.print(0, std::string(80, 'x'), 0x07);
  TerminalRenderer renderer(pty.slave);
  EXPECT_EQ(TerminalRenderer::terminalSize(pty.slave), (TerminalSize{10, 40}));
  renderer.render(cells.view(0, 0));
  EmulatedTerminal small(10, 40);
  small.feed(pty.drain());
  // Of the 80 cells in the row, the first 40 fit this terminal.
  EXPECT_EQ(small.row(1), std::string(40, 'x'));

  winsize larger{};
  larger.ws_row = 30;
  larger.ws_col = 100;
  ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &larger), 0);
  renderer.render(cells.view(0, 0));
  EXPECT_EQ(pty.drain(), "") << "the size is read again only after SIGWINCH";
  // What the kernel sends the terminal's foreground processes on a resize.
  ASSERT_EQ(::raise(SIGWINCH), 0);
  renderer.render(cells.view(0, 0));
  EmulatedTerminal large(30, 100);
  large.feed(pty.drain());
  EXPECT_EQ(large.row(1), std::string(80, 'x')) << "the whole row once it fits";
  renderer.finish();
  // Drawing hid the cursor, so finish() has to send the sequence that shows it again.
  EXPECT_NE(pty.drain().find("\x1b[?25h"), std::string::npos);
}

TEST(TerminalRenderer, AModelledTickThatWroteNoDisplayMemoryWritesNothing) {
  PtyPair pty(25, 80);
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  TerminalRenderer renderer(pty.slave);
  renderer.render(pc.video.screen());
  EmulatedTerminal terminal(25, 80);
  terminal.feed(pty.drain());

  // The tick count lies outside display memory, so this write changes the machine's memory but not
  // the picture.
  pc.memory.writeWord(bda::tickCount, 0x0001);
  renderer.render(pc.video.screen());
  EXPECT_EQ(pty.drain(), "") << "an unchanged screen";

  // One row is 2 * 80 bytes, so this is the first cell of the second row, which the terminal calls
  // row 2.
  pc.memory.writeByte(pc.video.bufferBase() + 2 * 80, 'Z');
  renderer.render(pc.video.screen());
  terminal.feed(pty.drain());
  EXPECT_EQ(terminal.row(2), "Z") << "the write after a skipped tick";

  renderer.redraw();
  renderer.render(pc.video.screen());
  // A new terminal has seen none of the earlier output, so the "Z" can reach it only if redraw()
  // made the next render send it again.
  EmulatedTerminal fresh(25, 80);
  fresh.feed(pty.drain());
  EXPECT_EQ(fresh.row(2), "Z") << "a redraw asked for draws the unchanged screen";
}

TEST(TerminalRenderer, FinishesOnlyWhatItDrew) {
  PtyPair pty;
  { TerminalRenderer renderer(pty.slave); }
  EXPECT_EQ(pty.drain(), "") << "a renderer that never drew leaves the terminal alone";
}

}  // namespace
}  // namespace varno::host
