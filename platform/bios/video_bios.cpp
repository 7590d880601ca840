/*
 * Carries out INT 10h video services for four kinds of adapter by working on the BIOS data area,
 * the CRT controller registers and the video buffer. The data area is the shared state: mode,
 * columns, page size, page offset and cursor positions are written by one service and read back by
 * the next, so a program that changes them there changes what later calls do. Interrupt calls are
 * decoded from the registers and passed to the same public methods C++ callers use. Those methods
 * call platformCall() once and leave the work to inner helpers that don't, which lets power-on and
 * teletype reuse the helpers without further platform calls. A mode has to be set before anything
 * else, since the geometry is derived from it.
 */
#include "platform/bios/video_bios.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/bios/data_area.h"
#include "platform/pc.h"

namespace varno {

namespace {

struct ModeEntry {
  std::uint8_t mode;
  std::uint8_t columns;
  bool text;
  std::uint8_t modeControl;  // the CGA mode control register value the BIOS records
  std::uint8_t palette;      // the CGA colour select value
};

// Modes without a row here, such as 08h or 0Fh, are refused by applyMode. Columns count characters
// in graphics modes too.
constexpr std::array<ModeEntry, 14> modeTable{{
    {0x00, 40, true, 0x2C, 0x30},
    {0x01, 40, true, 0x28, 0x30},
    {0x02, 80, true, 0x2D, 0x30},
    {0x03, 80, true, 0x29, 0x30},
    {0x04, 40, false, 0x2A, 0x30},
    {0x05, 40, false, 0x2E, 0x30},
    {0x06, 80, false, 0x1E, 0x3F},
    {0x07, 80, true, 0x29, 0x30},
    {0x0D, 40, false, 0x29, 0x30},
    {0x0E, 80, false, 0x29, 0x30},
    {0x10, 80, false, 0x29, 0x30},
    {0x11, 80, false, 0x29, 0x30},
    {0x12, 80, false, 0x29, 0x30},
    {0x13, 40, false, 0x29, 0x30},
}};

const ModeEntry* findMode(std::uint8_t mode) {
  const auto* entry = std::find_if(modeTable.begin(), modeTable.end(),
                                   [mode](const ModeEntry& e) { return e.mode == mode; });
  return entry == modeTable.end() ? nullptr : entry;
}

// Keeps an adapter from being put in a mode it lacks. EGA and VGA do not accept 07h here, although
// the table has it; only the MDA does. The VGA case leaves the switch for the final return, which
// takes 00h-06h and 0Dh-13h except 0Fh.
bool adapterHasMode(VideoAdapter adapter, std::uint8_t mode) {
  switch (adapter) {
    case VideoAdapter::mda:
      return mode == 0x07;
    case VideoAdapter::cga:
      return mode <= 0x06;
    case VideoAdapter::ega:
      return mode <= 0x06 || mode == 0x0D || mode == 0x0E || mode == 0x10;
    case VideoAdapter::vga:
      break;
  }
  return mode <= 0x06 || (mode >= 0x0D && mode <= 0x13 && mode != 0x0F);
}

bool isEgaOrVga(VideoAdapter adapter) {
  return adapter == VideoAdapter::ega || adapter == VideoAdapter::vga;
}

constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t lightGreyOnBlack = 0x07;
constexpr int defaultRows = 25;
constexpr int mostColumns = 80;
constexpr int mostRows = 50;
constexpr int mostPages = 8;
constexpr std::uint32_t cgaGraphicsBytes = 0x4000;
constexpr std::uint32_t egaGraphicsBuffer = 0xA0000;
constexpr std::uint32_t egaGraphicsBytes = 0x10000;
constexpr std::uint8_t keepBufferBit = 0x80;

// Ports of the beep.
constexpr std::uint16_t pitCommandPort = 0x43;
constexpr std::uint16_t pitChannel2Port = 0x42;
constexpr std::uint16_t systemControlPort = 0x61;
constexpr std::uint8_t channel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
constexpr std::uint8_t speakerGateBits = 0x03;

// Rounds a text page up to a multiple of 256 bytes: 80 x 25 cells take 4000 bytes and give 4096,
// 80 x 50 take 8000 and give 8192. Pages therefore start at multiples of the rounded size, not
// directly after the last cell.
std::uint16_t pageBytes(int columns, int rows) {
  const int bytes = columns * rows * 2;
  return static_cast<std::uint16_t>((bytes + 0xFF) & ~0xFF);
}

}  // namespace

// Applies the configured mode, or 07h on an MDA and 03h elsewhere when the adapter lacks it, then
// installs the INT 10h handler. The handler captures this object, which must stay alive and in
// place as long as the vector can be called.
void VideoBios::powerOn() {
  const PcConfig& config = pc_.config;
  const VideoAdapter adapter = pc_.video.adapter();
  const bool vga43Rows = adapter == VideoAdapter::vga && config.videoRows == 43;
  // The scan line count decides how many rows a font gives: 350 lines make 25 rows of 14 or 43
  // rows of 8, and 400 make 25 rows of 16 or 50 rows of 8.
  scanLines_ = adapter == VideoAdapter::ega || vga43Rows ? 350 : 400;
  const std::uint8_t fallback = adapter == VideoAdapter::mda ? 0x07 : 0x03;
  applyMode(adapterHasMode(adapter, config.videoMode) ? config.videoMode : fallback);
  // Must follow applyMode, because isTextMode reads the mode just recorded and applyMode always
  // starts with 25 rows. The small font is loaded only if the requested rows are exactly what it
  // yields, 43 or 50.
  if (isEgaOrVga(adapter) && isTextMode() && config.videoRows == scanLines_ / 8) {
    applyFont(8);
  }
  const FarPtr entry = pc_.cpu.registerCode(
      biosCodeSegment, "BIOS video", [this](Registers& registers) { handleInterrupt(registers); });
  pc_.cpu.setVector(0x10, entry);
}

void VideoBios::setMode(std::uint8_t mode) {
  pc_.platformCall();
  applyMode(mode);
}

// Resets the data area and controller to page 0 with all cursors at the top left, then clears the
// buffer. An unknown or unsupported mode returns before anything is written, so the current mode
// stays intact.
void VideoBios::applyMode(std::uint8_t requested) {
  const VideoAdapter adapter = pc_.video.adapter();
  const auto mode = static_cast<std::uint8_t>(requested & ~keepBufferBit);
  const ModeEntry* entry = findMode(mode);
  if (!entry || !adapterHasMode(adapter, mode)) {
    return;
  }
  // Bit 7 of the request asks for the buffer to be left alone: 83h sets mode 03h without clearing.
  // On MDA and CGA the bit is still stripped from the mode number, but the buffer is cleared
  // anyway.
  const bool keepBuffer = (requested & keepBufferBit) && isEgaOrVga(adapter);
  Memory& memory = pc_.memory;
  memory.writeByte(bda::videoMode, mode);
  memory.writeWord(bda::videoColumns, entry->columns);
  memory.writeWord(bda::videoPageSize, entry->text ? pageBytes(entry->columns, defaultRows)
                                                   : static_cast<std::uint16_t>(cgaGraphicsBytes));
  memory.writeWord(bda::videoPageOffset, 0);
  for (int page = 0; page < mostPages; ++page) {
    memory.writeWord(bda::cursorPositions + 2 * page, 0);
  }
  memory.writeByte(bda::activePage, 0);
  memory.writeWord(bda::crtcBase, pc_.video.crtcIndexPort());
  memory.writeByte(bda::modeControl, entry->modeControl);
  memory.writeByte(bda::palette, entry->palette);
  if (isEgaOrVga(adapter)) {
    // Also undoes an earlier 8-line font: the row count returns to 25 and the height to 14 or 16.
    const int characterHeight = scanLines_ / defaultRows;
    memory.writeByte(bda::videoRowsMinusOne, defaultRows - 1);
    memory.writeWord(bda::videoRowsMinusOne + 1, static_cast<std::uint16_t>(characterHeight));
  }
  if (adapter == VideoAdapter::cga) {
    pc_.video.writePort(Video::colourSelect, entry->palette);
  }
  const std::uint16_t shape = adapter == VideoAdapter::mda ? monoCursorShape : colourCursorShape;
  applyCursorShape(static_cast<std::uint8_t>(shape >> 8), static_cast<std::uint8_t>(shape));
  writeCrtcWord(crtc::startAddressHigh, 0);
  writeCrtcWord(crtc::cursorAddressHigh, 0);
  if (keepBuffer) {
    return;
  }
  if (entry->text) {
    // Text is blanked with spaces in light grey rather than zeros; with a zero attribute,
    // characters later written by teletype, which keeps attributes, would be black on black.
    fillCells(pc_.video.bufferBase(), static_cast<int>(pc_.video.bufferSize() / 2),
              lightGreyOnBlack);
  } else if (mode <= 0x06) {
    std::memset(memory.at(pc_.video.bufferBase()), 0, cgaGraphicsBytes);
  } else {
    std::memset(memory.at(egaGraphicsBuffer), 0, egaGraphicsBytes);
  }
}

void VideoBios::loadFont8x8() {
  pc_.platformCall();
  if (isEgaOrVga(pc_.video.adapter()) && isTextMode()) {
    applyFont(8);
  }
}

// Recomputes rows and page size for a font of the given height, which must not be 0. Callers check
// first that an EGA or VGA is in a text mode.
void VideoBios::applyFont(std::uint8_t characterHeight) {
  Memory& memory = pc_.memory;
  const int rowCount = std::min(scanLines_ / characterHeight, mostRows);
  memory.writeByte(bda::videoRowsMinusOne, static_cast<std::uint8_t>(rowCount - 1));
  memory.writeWord(bda::videoRowsMinusOne + 1, characterHeight);
  memory.writeWord(bda::videoPageSize, pageBytes(columns(), rowCount));
  // The page layout changed: back to page 0.
  memory.writeWord(bda::videoPageOffset, 0);
  memory.writeByte(bda::activePage, 0);
  writeCrtcWord(crtc::startAddressHigh, 0);
  // The saved position of page 0 is placed again because the controller may still hold a cursor
  // address belonging to another page.
  const std::uint16_t position = memory.readWord(bda::cursorPositions);
  placeCursor(0, static_cast<std::uint8_t>(position >> 8), static_cast<std::uint8_t>(position));
}

void VideoBios::setCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  pc_.platformCall();
  applyCursorShape(startLine, endLine);
}

void VideoBios::applyCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  pc_.memory.writeWord(bda::cursorShape, static_cast<std::uint16_t>((startLine << 8) | endLine));
  writeCrtc(crtc::cursorStart, startLine);
  writeCrtc(crtc::cursorEnd, endLine);
}

void VideoBios::setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  pc_.platformCall();
  placeCursor(page, row, column);
}

// Records the position for any existing page but moves the hardware cursor only for the active
// one; a hidden page's position takes effect when selectPage shows it. Row and column are not
// limited to the screen here.
void VideoBios::placeCursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (page >= pageCount()) {
    return;
  }
  Memory& memory = pc_.memory;
  memory.writeWord(bda::cursorPositions + 2 * page,
                   static_cast<std::uint16_t>((row << 8) | column));
  if (page == memory.readByte(bda::activePage)) {
    // The controller counts cells, not bytes, hence the halved offset. With 80 columns and
    // 4096-byte pages, row 2, column 5 of page 1 is 2048 + 160 + 5 = 2213.
    const int cell = memory.readWord(bda::videoPageOffset) / 2 + row * columns() + column;
    writeCrtcWord(crtc::cursorAddressHigh, static_cast<std::uint16_t>(cell));
  }
}

CursorInfo VideoBios::cursorPosition(std::uint8_t page) {
  pc_.platformCall();
  const Memory& memory = pc_.memory;
  // The remainder keeps the read within the eight saved positions, so page 9 reports page 1. The
  // cursor shape is shared by all pages.
  const std::uint16_t position = memory.readWord(bda::cursorPositions + 2 * (page % mostPages));
  const std::uint16_t shape = memory.readWord(bda::cursorShape);
  return CursorInfo{static_cast<std::uint8_t>(position >> 8), static_cast<std::uint8_t>(position),
                    static_cast<std::uint8_t>(shape >> 8), static_cast<std::uint8_t>(shape)};
}

void VideoBios::selectPage(std::uint8_t page) {
  pc_.platformCall();
  if (!isTextMode() || page >= pageCount()) {
    return;
  }
  Memory& memory = pc_.memory;
  const auto offset = static_cast<std::uint16_t>(page * memory.readWord(bda::videoPageSize));
  // The active page and its offset must be stored before placeCursor runs, as it compares against
  // the one and adds the other; otherwise the hardware cursor would stay on the old page.
  memory.writeByte(bda::activePage, page);
  memory.writeWord(bda::videoPageOffset, offset);
  writeCrtcWord(crtc::startAddressHigh, static_cast<std::uint16_t>(offset / 2));
  const std::uint16_t position = memory.readWord(bda::cursorPositions + 2 * page);
  placeCursor(page, static_cast<std::uint8_t>(position >> 8), static_cast<std::uint8_t>(position));
}

void VideoBios::scrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                         std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  pc_.platformCall();
  if (!isTextMode()) {
    return;
  }
  // Only the bottom and right edges are limited to the screen. A top or left beyond them leaves an
  // empty window, which scrollWindow ignores.
  scrollWindow(lines, attribute, top, left, std::min<int>(bottom, rows() - 1),
               std::min<int>(right, columns() - 1));
}

// Scrolls a window of the active page, with inclusive edges that the caller has already limited to
// the screen.
void VideoBios::scrollWindow(std::uint8_t lines, std::uint8_t attribute, int top, int left,
                             int bottom, int right) {
  if (top > bottom || left > right) {
    return;
  }
  const int height = bottom - top + 1;
  const int width = right - left + 1;
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(columns()) * 2;
  const std::uint32_t windowStart = pageAddress() + static_cast<std::uint32_t>(left) * 2;
  auto rowAddress = [&](int row) {
    return windowStart + static_cast<std::uint32_t>(row) * rowBytes;
  };
  // Zero lines, or at least the window's height, means nothing is kept and the whole window is
  // blanked. Scrolling rows 0 to 24 by 1 moves 24 rows and blanks row 24.
  const int moved = lines == 0 || lines >= height ? 0 : height - lines;
  // Rows go from the top down so that each is read before it is overwritten as a destination.
  for (int row = top; row < top + moved; ++row) {
    std::memmove(pc_.memory.at(rowAddress(row)), pc_.memory.at(rowAddress(row + lines)),
                 static_cast<std::size_t>(width) * 2);
  }
  for (int row = top + moved; row <= bottom; ++row) {
    fillCells(rowAddress(row), width, attribute);
  }
}

void VideoBios::fillCells(std::uint32_t address, int count, std::uint8_t attribute) {
  if (count <= 0) {
    return;
  }
  std::uint8_t* cells = pc_.memory.at(address);
  cells[0] = blank;
  cells[1] = attribute;
  // Copying what is filled onto what follows, doubling each time: a page is a few block
  // copies, not a loop over each cell.
  const std::size_t total = 2 * static_cast<std::size_t>(count);
  // The chunk never exceeds what is already filled, so source and destination do not overlap, as
  // memcpy requires. For 2000 cells the filled bytes go 2, 4, 8 up to 2048, and a last copy of
  // 1952 completes the 4000.
  for (std::size_t filled = 2; filled < total;) {
    const std::size_t chunk = std::min(filled, total - filled);
    std::memcpy(cells + filled, cells, chunk);
    filled += chunk;
  }
}

void VideoBios::setBorder(std::uint8_t colour) {
  pc_.platformCall();
  if (pc_.video.isMonochrome()) {
    return;
  }
  Memory& memory = pc_.memory;
  // The low five bits are replaced and the top three kept: a recorded 30h with colour 4 becomes
  // 24h. EGA and VGA only record the value; the port is written on a CGA alone.
  const auto palette =
      static_cast<std::uint8_t>((memory.readByte(bda::palette) & 0xE0) | (colour & 0x1F));
  memory.writeByte(bda::palette, palette);
  if (pc_.video.adapter() == VideoAdapter::cga) {
    pc_.video.writePort(Video::colourSelect, palette);
  }
}

// Writes at the active page's cursor and advances it, wrapping at the right edge and scrolling at
// the bottom. Only the character byte is stored, so the cell keeps its attribute. Backspace moves
// left without erasing and stops at column 0; line feed keeps the column.
void VideoBios::teletype(std::uint8_t character) {
  pc_.platformCall();
  if (!isTextMode()) {
    return;
  }
  constexpr std::uint8_t bell = 0x07;
  constexpr std::uint8_t backspace = 0x08;
  constexpr std::uint8_t lineFeed = 0x0A;
  constexpr std::uint8_t carriageReturn = 0x0D;
  Memory& memory = pc_.memory;
  const std::uint8_t page = memory.readByte(bda::activePage);
  const std::uint16_t position = memory.readWord(bda::cursorPositions + 2 * page);
  const int width = columns();
  const int height = rows();
  // The saved position may lie off the screen, since placeCursor stores it unchecked, so it is
  // limited before an address is computed from it.
  int row = std::min<int>(position >> 8, height - 1);
  int column = std::min<int>(position & 0xFF, width - 1);
  switch (character) {
    case bell:
      beep();
      return;
    case backspace:
      column = std::max(column - 1, 0);
      break;
    case lineFeed:
      ++row;
      break;
    case carriageReturn:
      column = 0;
      break;
    default:
      memory.writeByte(pageAddress() + static_cast<std::uint32_t>(row * width + column) * 2,
                       character);
      if (++column == width) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row == height) {
    // The blanks take the attribute found where the cursor ends up.
    row = height - 1;
    // Read before scrolling, while the bottom row still holds its old cells. A line feed at row
    // 24, column 10 takes the attribute of that very cell.
    const std::uint8_t attribute =
        memory.readByte(pageAddress() + static_cast<std::uint32_t>(row * width + column) * 2 + 1);
    scrollWindow(1, attribute, 0, 0, height - 1, width - 1);
  }
  placeCursor(page, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
}

// Programs the timer before opening the speaker gate, so the tone starts with the right divisor.
// The command byte announces low byte then high byte, so the two writes can't be swapped. Port 61h
// is read and rewritten to leave its other bits unchanged, and the busy loop sets the length of
// the tone.
void VideoBios::beep() {
  pc_.out(pitCommandPort, channel2SquareWave);
  pc_.out(pitChannel2Port, static_cast<std::uint8_t>(beepDivisor & 0xFF));
  pc_.out(pitChannel2Port, static_cast<std::uint8_t>(beepDivisor >> 8));
  pc_.out(systemControlPort, pc_.in(systemControlPort) | speakerGateBits);
  pc_.busyLoop(beepLoops);
  pc_.out(systemControlPort, pc_.in(systemControlPort) & ~speakerGateBits);
}

VideoModeInfo VideoBios::mode() {
  pc_.platformCall();
  const Memory& memory = pc_.memory;
  return VideoModeInfo{memory.readByte(bda::videoMode), memory.readByte(bda::videoColumns),
                       memory.readByte(bda::activePage)};
}

std::optional<FontInfo> VideoBios::fontInformation() {
  pc_.platformCall();
  if (!isEgaOrVga(pc_.video.adapter())) {
    return std::nullopt;
  }
  const Memory& memory = pc_.memory;
  return FontInfo{memory.readByte(bda::videoRowsMinusOne),
                  memory.readWord(bda::videoRowsMinusOne + 1)};
}

// Results go back only in the registers a function returns: 0Fh keeps BL, and 11h with AL = 30h
// keeps DH and changes nothing when the adapter has no font information.
void VideoBios::handleInterrupt(Registers& r) {
  const auto high = [](std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); };
  const auto low = [](std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); };
  const auto pair = [](std::uint8_t h, std::uint8_t l) {
    return static_cast<std::uint16_t>((h << 8) | l);
  };
  switch (r.ah()) {
    case 0x00:
      setMode(r.al());
      break;
    case 0x01:
      setCursorShape(high(r.cx), low(r.cx));
      break;
    case 0x02:
      setCursorPosition(high(r.bx), high(r.dx), low(r.dx));
      break;
    case 0x03: {
      const CursorInfo cursor = cursorPosition(high(r.bx));
      r.dx = pair(cursor.row, cursor.column);
      r.cx = pair(cursor.startLine, cursor.endLine);
      break;
    }
    case 0x05:
      selectPage(r.al());
      break;
    case 0x06:
      scrollUp(r.al(), high(r.bx), high(r.cx), low(r.cx), high(r.dx), low(r.dx));
      break;
    case 0x0B:
      if (high(r.bx) == 0) {
        setBorder(low(r.bx));
      }
      break;
    case 0x0E:
      teletype(r.al());
      break;
    case 0x0F: {
      const VideoModeInfo info = mode();
      r.ax = pair(info.columns, info.mode);
      r.bx = pair(info.page, low(r.bx));
      break;
    }
    case 0x11:
      if (r.al() == 0x12) {
        loadFont8x8();
      } else if (r.al() == 0x30) {
        if (const auto font = fontInformation()) {
          r.cx = font->pointsPerCharacter;
          r.dx = pair(high(r.dx), font->rowsMinusOne);
        }
      }
      break;
    default:
      pc_.platformCall();
      break;
  }
}

// The index must be written first, as it selects the register that the data port, one above, then
// reaches.
void VideoBios::writeCrtc(std::uint8_t index, std::uint8_t value) {
  Video& video = pc_.video;
  video.writePort(video.crtcIndexPort(), index);
  video.writePort(static_cast<std::uint16_t>(video.crtcIndexPort() + 1), value);
}

// The controller keeps a 16-bit value in two neighbouring registers, high byte at the lower index:
// cell 2213 (08A5h) is sent as 08h, then A5h.
void VideoBios::writeCrtcWord(std::uint8_t highIndex, std::uint16_t value) {
  writeCrtc(highIndex, static_cast<std::uint8_t>(value >> 8));
  writeCrtc(static_cast<std::uint8_t>(highIndex + 1), static_cast<std::uint8_t>(value & 0xFF));
}

bool VideoBios::isTextMode() const {
  const std::uint8_t mode = pc_.memory.readByte(bda::videoMode);
  return mode <= 0x03 || mode == 0x07;
}

// The limits keep a data area value changed by a program from giving a zero or oversized row
// width.
int VideoBios::columns() const {
  return std::clamp<int>(pc_.memory.readWord(bda::videoColumns), 1, mostColumns);
}

int VideoBios::rows() const {
  // applyMode stores the row count for EGA and VGA only, so the byte is not consulted on other
  // adapters.
  if (!isEgaOrVga(pc_.video.adapter())) {
    return defaultRows;
  }
  return std::clamp<int>(pc_.memory.readByte(bda::videoRowsMinusOne) + 1, 1, mostRows);
}

int VideoBios::pageCount() const {
  // At least 1, to avoid dividing by a zero page size. A 32 KB buffer holds eight 4096-byte pages
  // but only four of 8192, so loading the small font can reduce the pages available.
  const int pageSize = std::max<int>(pc_.memory.readWord(bda::videoPageSize), 1);
  return std::clamp(static_cast<int>(pc_.video.bufferSize()) / pageSize, 1, mostPages);
}

std::uint32_t VideoBios::pageAddress() const {
  const std::uint16_t offset = pc_.memory.readWord(bda::videoPageOffset);
  // The remainder keeps the page's start inside the video buffer even if the stored offset is
  // larger than the buffer.
  return pc_.video.bufferBase() + offset % pc_.video.bufferSize();
}

}  // namespace varno
