#include "host/terminal/screen_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/hw/cp437.h"

namespace varno::host {

namespace {

// CGA colour numbers (blue is bit 0, red bit 2) to the ECMA-48 order (red is bit 0, blue bit 2).
constexpr std::array<int, 8> ansiColour{0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t foregroundMask = 0x0F;
constexpr std::uint8_t brightBit = 0x08;
constexpr int backgroundShift = 4;
constexpr std::uint8_t backgroundMask = 0x07;
constexpr std::uint8_t blinkBit = 0x80;

constexpr int normalForeground = 30;
constexpr int brightForeground = 90;
constexpr int normalBackground = 40;

constexpr const char* resetAttributes = "\x1b[0m";
constexpr const char* hideCursor = "\x1b[?25l";
constexpr const char* showCursor = "\x1b[?25h";
constexpr const char* clearTerminal = "\x1b[H\x1b[2J";

void appendCursorPosition(std::string& out, TerminalCell cell) {
  out += "\x1b[";
  out += std::to_string(cell.row);
  out += ';';
  out += std::to_string(cell.column);
  out += 'H';
}

}  // namespace

ScreenEncoder::ScreenEncoder(TerminalSize size, Colours colours) : size_(size), colours_(colours) {}

std::string ScreenEncoder::attributeSequence(std::uint8_t attribute, Colours colours) {
  if (colours == Colours::none) {
    // A light background over a dark foreground is what reverse video shows.
    const bool lightBackground = ((attribute >> backgroundShift) & backgroundMask) >
                                 (attribute & foregroundMask & ~brightBit);
    std::string out = "\x1b[0";
    out += (attribute & brightBit) ? ";1" : "";
    out += (attribute & blinkBit) ? ";5" : "";
    out += lightBackground ? ";7" : "";
    return out + 'm';
  }
  const int foreground = attribute & foregroundMask;
  const int background = (attribute >> backgroundShift) & backgroundMask;
  const int foregroundCode = (foreground & brightBit)
                                 ? brightForeground + ansiColour[foreground & 7]
                                 : normalForeground + ansiColour[foreground];
  std::string out = "\x1b[0;";
  if (attribute & blinkBit) {
    out += "5;";
  }
  out += std::to_string(foregroundCode);
  out += ';';
  out += std::to_string(normalBackground + ansiColour[background]);
  out += 'm';
  return out;
}

void ScreenEncoder::resize(TerminalSize size) {
  if (size != size_) {
    size_ = size;
    drawn_ = false;
  }
}

std::string ScreenEncoder::update(const TextScreen& screen) {
  std::string out;
  // Nothing written to display memory and no register moved: the terminal already shows it.
  if (drawn_ && screen.displayWrites != 0 && screen == lastScreen_) {
    return out;
  }
  lastScreen_ = screen;
  const Visible visible{std::max(0, std::min(screen.rows, size_.rows)),
                        std::max(0, std::min(screen.columns, size_.columns))};
  // The cleared terminal shows blanks in its own colours, which no attribute byte names, so
  // a new frame draws every cell.
  const bool newFrame = !drawn_ || visible != visible_ || screen.columns != screenColumns_ ||
                        screen.rows != screenRows_;
  if (newFrame) {
    visible_ = visible;
    startFrame(out, screen);
  }
  // Cells are compared with what the terminal shows, so a moved window redraws what differs.
  followCursor(screen);
  if (screen.cells != nullptr) {
    const auto rowBytes = 2 * static_cast<std::size_t>(visible_.columns);
    for (int row = 0; row < visible_.rows; ++row) {
      // The part of the screen row that this terminal row shows.
      const std::uint8_t* source =
          screen.cells +
          2 * static_cast<std::size_t>((originRow_ + row) * screen.columns + originColumn_);
      // Most frames change a row or two: the rest are passed over in one comparison each.
      if (!newFrame && std::memcmp(source, shown_.data() + static_cast<std::size_t>(row) * rowBytes,
                                   rowBytes) == 0) {
        continue;
      }
      for (int column = 0; column < visible_.columns; ++column) {
        const std::size_t from = 2 * static_cast<std::size_t>(column);
        const std::size_t to = 2 * static_cast<std::size_t>(row * visible_.columns + column);
        const std::uint8_t code = source[from];
        const std::uint8_t attribute = source[from + 1];
        if (newFrame || shown_[to] != code || shown_[to + 1] != attribute) {
          drawCell(out, row, column, code, attribute);
          shown_[to] = code;
          shown_[to + 1] = attribute;
        }
      }
    }
  }
  noteCursor(screen);
  return out;
}

void ScreenEncoder::startFrame(std::string& out, const TextScreen& screen) {
  out += resetAttributes;
  out += hideCursor;
  out += clearTerminal;
  currentAttribute_.reset();
  writePosition_ = TerminalCell{1, 1};
  screenColumns_ = screen.columns;
  screenRows_ = screen.rows;
  shown_.assign(2 * static_cast<std::size_t>(visible_.rows * visible_.columns), 0);
  drawn_ = screen.cells != nullptr;
}

void ScreenEncoder::drawCell(std::string& out, int row, int column, std::uint8_t code,
                             std::uint8_t attribute) {
  const TerminalCell cell{row + 1, column + 1};
  if (writePosition_ != cell) {
    appendCursorPosition(out, cell);
  }
  if (currentAttribute_ != attribute) {
    out += attributeSequence(attribute, colours_);
    currentAttribute_ = attribute;
  }
  out += cp437Utf8(code);
  if (cell.column < size_.columns) {
    writePosition_ = TerminalCell{cell.row, cell.column + 1};
  } else {
    writePosition_.reset();
  }
}

namespace {

// The first of `shown` cells in view so that `cursor` is among them, moved from `origin` as
// little as it must, within a line of `length` cells.
int windowStart(int origin, int cursor, int shown, int length) {
  if (shown <= 0 || shown >= length) {
    return 0;
  }
  if (cursor < origin) {
    origin = cursor;
  } else if (cursor >= origin + shown) {
    origin = cursor - shown + 1;
  }
  return std::clamp(origin, 0, length - shown);
}

}  // namespace

void ScreenEncoder::followCursor(const TextScreen& screen) {
  originRow_ = windowStart(originRow_, screen.cursorRow, visible_.rows, screen.rows);
  originColumn_ = windowStart(originColumn_, screen.cursorColumn, visible_.columns, screen.columns);
}

void ScreenEncoder::noteCursor(const TextScreen& screen) {
  const int lastRow = std::max(1, visible_.rows);
  const int lastColumn = std::max(1, visible_.columns);
  exitCursor_ = TerminalCell{std::clamp(screen.cursorRow - originRow_ + 1, 1, lastRow),
                             std::clamp(screen.cursorColumn - originColumn_ + 1, 1, lastColumn)};
}

std::string ScreenEncoder::finish() {
  std::string out = resetAttributes;
  appendCursorPosition(out, exitCursor_);
  out += showCursor;
  currentAttribute_.reset();
  writePosition_ = exitCursor_;
  return out;
}

}  // namespace varno::host
