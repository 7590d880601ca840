/*
 * Turns print bytes into cells of the text buffer, cursor moves, scrolls and bells, all based on
 * ConsoleState. displayByte prepares the screen, echoes to the printer, acts on the byte and then
 * moves the hardware cursor; displayText stores a printable item that fits at once and otherwise
 * goes through displayByte. Rows and columns count from 1 here and from 0 in the BIOS calls.
 * cursorColumn may stand one past the width: the line is full and its wrap waits for the next
 * glyph. newLine, homeCursor and clearPage leave the hardware cursor where it is, so callers
 * follow them with showCursorPosition.
 */
#include "services/console/screen_bytes.h"

#include <algorithm>
#include <span>

#include "platform/bios/data_area.h"
#include "services/console/printer_echo.h"
#include "services/console/screen_state.h"
#include "services/services.h"

namespace varno {

namespace {

// A status port that never changes must not hang the program: give up after this many polls.
constexpr int retracePollLimit = 65536;

bool insideViewport(const ConsoleState& console) {
  return console.cursorRow >= console.viewportTop && console.cursorRow <= console.viewportBottom;
}

// On CGA a store outside the retrace shows as snow: let a retrace under way end, then catch
// the start of the next one.
void waitForRetrace(Pc& pc) {
  const std::uint16_t port = Video::colourStatus;
  // On a port that never changes, one loop ends at once and the other after 65536 polls; the store
  // then goes ahead regardless.
  for (int poll = 0; poll < retracePollLimit && (pc.in(port)&videoStatus::displayDisabled);
       ++poll) {
  }
  for (int poll = 0; poll < retracePollLimit && !(pc.in(port)&videoStatus::displayDisabled);
       ++poll) {
  }
}

// Stores characters with one attribute from (row, column), both from 1, on the active page.
void storeCells(Services& services, int row, int column, std::span<const std::uint8_t> characters,
                std::uint8_t attribute) {
  Pc& pc = services.pc;
  // The page offset comes from the BIOS data area, so stores follow the page the BIOS has active.
  // A cell is a character byte and an attribute byte: row 2, column 5 at width 80 is cell 84, byte
  // 168. The position is not checked here, so callers must keep the characters on the screen.
  const std::uint32_t address =
      pc.video.bufferBase() + pc.memory.readWord(bda::videoPageOffset) % pc.video.bufferSize() +
      static_cast<std::uint32_t>((row - 1) * services.console.screenWidth + (column - 1)) * 2;
  std::uint8_t* cell = pc.memory.at(address);
  if (pc.video.adapter() == VideoAdapter::cga) {
    for (const std::uint8_t character : characters) {
      waitForRetrace(pc);
      *cell++ = character;
      *cell++ = attribute;
    }
    return;
  }
  for (const std::uint8_t character : characters) {
    *cell++ = character;
    *cell++ = attribute;
  }
}

void placeGlyph(Services& services, std::uint8_t glyph) {
  ConsoleState& console = services.console;
  // The wrap comes late: after a glyph in column 80 of 80 the cursor stands at 81, and a carriage
  // return arriving then makes one new line, not two.
  if (console.cursorColumn > console.screenWidth) {
    newLine(services);
  }
  storeCells(services, console.cursorRow, console.cursorColumn, std::span(&glyph, 1),
             console.textAttribute);
  ++console.cursorColumn;
}

void ringBell(Services& services) {
  // The bell waits until the tones have ended; console keys are still checked on each pass.
  while (services.tones.tonesPlaying) {
    checkConsoleKeys(services);
    services.pc.spin();
  }
  services.pc.dos.directConsoleOutput(screenByte::bell);
}

void writeTab(Services& services) {
  ConsoleState& console = services.console;
  // At least one blank is written, so column 9 goes on to 17. On a full line the first blank
  // wraps, and the tab ends at column 9 of the new row.
  do {
    if (services.events.printerEcho) {
      echoToPrinter(services, screenByte::blank);
    }
    placeGlyph(services, screenByte::blank);
  } while ((console.cursorColumn - 1) % 8 != 0);
}

void moveRight(ConsoleState& console) {
  if (console.cursorColumn + 1 <= console.screenWidth) {
    ++console.cursorColumn;
  } else if (insideViewport(console) && console.cursorRow < console.viewportBottom) {
    ++console.cursorRow;
    console.cursorColumn = 1;
  } else {
    // On the viewport's last row, or outside the viewport, the cursor stays on the last column; a
    // full line's 81 comes back to 80.
    console.cursorColumn = console.screenWidth;
  }
}

void moveLeft(ConsoleState& console) {
  if (console.cursorColumn > 1) {
    // The minimum keeps the result within the line: column 81 of 80 steps back to 80.
    console.cursorColumn =
        static_cast<std::uint8_t>(std::min<int>(console.cursorColumn - 1, console.screenWidth));
  } else if (insideViewport(console) && console.cursorRow > console.viewportTop) {
    --console.cursorRow;
    console.cursorColumn = console.screenWidth;
  }
}

void actOnByte(Services& services, std::uint8_t byte) {
  ConsoleState& console = services.console;
  switch (byte) {
    case screenByte::bell:
      ringBell(services);
      break;
    case screenByte::tab:
      writeTab(services);
      break;
    case screenByte::lineFeed:
    case screenByte::carriageReturn:
      newLine(services);
      break;
    case screenByte::home:
      homeCursor(console);
      break;
    case screenByte::formFeed:
      clearPage(services);
      break;
    case screenByte::cursorRight:
      moveRight(console);
      break;
    case screenByte::cursorLeft:
      moveLeft(console);
      break;
    case screenByte::cursorUp:
      if (insideViewport(console) && console.cursorRow > console.viewportTop) {
        --console.cursorRow;
      }
      break;
    case screenByte::cursorDown:
      if (insideViewport(console) && console.cursorRow < console.viewportBottom) {
        ++console.cursorRow;
      }
      break;
    default:
      // Bytes below the blank that have no case of their own are stored as glyphs too.
      placeGlyph(services, byte);
      break;
  }
}

bool isPrintable(std::uint8_t byte) {
  return byte >= screenByte::blank;
}

}  // namespace

void displayByte(Services& services, std::uint8_t byte) {
  // Must come before any store: it may set the video mode or make the pending scroll, which would
  // clear or move cells written earlier.
  prepareScreen(services);
  // A tab reaches the printer as the blanks it writes.
  if (services.events.printerEcho && byte != screenByte::tab) {
    echoToPrinter(services, byte);
  }
  actOnByte(services, byte);
  showCursorPosition(services);
}

void displayText(Services& services, const Text& text) {
  ConsoleState& console = services.console;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const int room = console.screenWidth - (console.cursorColumn - 1);
  // One pass bypasses displayByte, so it is taken only without echo, control bytes or a wrap. At
  // column 71 of 80 the room is 10; an item of 10 bytes leaves the column at 81.
  const bool onePass = !services.events.printerEcho && static_cast<int>(bytes.size()) <= room &&
                       std::all_of(bytes.begin(), bytes.end(), isPrintable);
  if (!onePass) {
    for (const std::uint8_t byte : bytes) {
      displayByte(services, byte);
    }
    return;
  }
  prepareScreen(services);
  storeCells(services, console.cursorRow, console.cursorColumn, bytes, console.textAttribute);
  console.cursorColumn = static_cast<std::uint8_t>(console.cursorColumn + bytes.size());
  showCursorPosition(services);
}

void newLine(Services& services) {
  ConsoleState& console = services.console;
  console.cursorColumn = 1;
  // From the bottom row, output returns to the viewport's last row and scrolls it. With a viewport
  // of rows 1 to 24 on 25 rows, a new line from row 24 or row 25 ends on row 24.
  if (console.cursorRow == console.screenRows) {
    console.cursorRow = console.viewportBottom;
  }
  if (console.cursorRow == console.viewportBottom) {
    scrollViewport(services);
  } else if (console.cursorRow < console.screenRows) {
    ++console.cursorRow;
  }
}

void scrollViewport(Services& services) {
  const ConsoleState& console = services.console;
  // A count of 0 makes the BIOS blank the whole window, which is what a one-row viewport needs: it
  // has no second row to move up.
  const std::uint8_t lines = console.viewportTop == console.viewportBottom ? 0 : 1;
  services.pc.bios.video.scrollUp(lines, console.fillAttribute,
                                  static_cast<std::uint8_t>(console.viewportTop - 1), 0,
                                  static_cast<std::uint8_t>(console.viewportBottom - 1),
                                  static_cast<std::uint8_t>(console.screenWidth - 1));
}

void clearRows(Services& services, int firstRow, int lastRow) {
  const ConsoleState& console = services.console;
  // Count 0 again blanks instead of scrolling; rows 1 to 24 go to the BIOS as 0 to 23.
  services.pc.bios.video.scrollUp(0, console.fillAttribute, static_cast<std::uint8_t>(firstRow - 1),
                                  0, static_cast<std::uint8_t>(lastRow - 1),
                                  static_cast<std::uint8_t>(console.screenWidth - 1));
}

void blankBottomRow(Services& services) {
  const ConsoleState& console = services.console;
  const Text blanks(console.screenWidth, static_cast<char>(screenByte::blank));
  storeCells(services, console.screenRows, 1,
             std::span(reinterpret_cast<const std::uint8_t*>(blanks.data()), blanks.size()),
             console.fillAttribute);
}

void showCursorPosition(Services& services) {
  const ConsoleState& console = services.console;
  VideoBios& bios = services.pc.bios.video;
  // A full line's column 81 is shown on column 80, which the BIOS gets as 79.
  const int column = std::min<int>(console.cursorColumn, console.screenWidth);
  bios.setCursorPosition(console.activePage, static_cast<std::uint8_t>(console.cursorRow - 1),
                         static_cast<std::uint8_t>(column - 1));
  // Only hiding is done here; whoever sets cursorVisible must also set the visible shape, as
  // locateCursor does.
  if (!console.cursorVisible) {
    setCursorShape(services, hiddenCursorShape);
  }
}

void setCursorShape(Services& services, std::uint16_t shape) {
  services.pc.bios.video.setCursorShape(static_cast<std::uint8_t>(shape >> 8),
                                        static_cast<std::uint8_t>(shape & 0xFF));
}

void homeCursor(ConsoleState& console) {
  console.cursorRow = console.viewportTop;
  console.cursorColumn = 1;
}

void clearPage(Services& services) {
  ConsoleState& console = services.console;
  clearRows(services, console.viewportTop, console.viewportBottom);
  if (!console.keyLineOn) {
    blankBottomRow(services);
  }
  homeCursor(console);
}

}  // namespace varno
