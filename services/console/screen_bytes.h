#pragma once
// Screen bytes: how each byte of a print item acts on the display while standard output is the
// console, the cursor and viewport rules, and the stores into the text buffer.

#include <cstdint>

#include "services/text.h"

namespace varno {

struct Services;
struct ConsoleState;

namespace screenByte {
inline constexpr std::uint8_t bell = 7;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t lineFeed = 10;
inline constexpr std::uint8_t home = 11;
inline constexpr std::uint8_t formFeed = 12;
inline constexpr std::uint8_t carriageReturn = 13;
inline constexpr std::uint8_t cursorRight = 28;
inline constexpr std::uint8_t cursorLeft = 29;
inline constexpr std::uint8_t cursorUp = 30;
inline constexpr std::uint8_t cursorDown = 31;
inline constexpr std::uint8_t blank = 32;
}  // namespace screenByte

// The start line 27h has bit 5 set: the CRTC shows no cursor.
inline constexpr std::uint16_t hiddenCursorShape = 0x2707;

// One byte by the screen rules, then the hardware cursor follows.
void displayByte(Services& services, std::uint8_t byte);
// A whole item: in one pass when it is printable and fits, else byte by byte.
void displayText(Services& services, const Text& text);
void newLine(Services& services);
void scrollViewport(Services& services);
// Rows from `firstRow` to `lastRow` (from 1) become blanks in the fill attribute.
void clearRows(Services& services, int firstRow, int lastRow);
void blankBottomRow(Services& services);
// The viewport and then, unless the key line is on, the bottom row become blanks; cursor home.
void clearPage(Services& services);
void homeCursor(ConsoleState& console);
// The hardware cursor's shape through the BIOS: start line in the high byte, stop line in the low.
void setCursorShape(Services& services, std::uint16_t shape);
// The hardware cursor to the cursor position (the last column while the line is full),
// hidden unless cursorVisible.
void showCursorPosition(Services& services);

}  // namespace varno
