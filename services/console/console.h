#pragma once
// The console: the colour text screen, its cursor and colours, and the print services that lay
// out items for the screen or for a channel chosen with selectPrintChannel.

#include <cstdint>
#include <optional>

#include "services/text.h"

namespace varno {

struct Services;

struct ConsoleState {
  std::uint8_t cursorRow = 1;
  std::uint8_t cursorColumn = 1;
  std::uint8_t screenRows = 25;
  std::uint8_t screenWidth = 80;
  std::uint8_t viewportTop = 1;
  std::uint8_t viewportBottom = 24;
  bool keyLineOn = false;
  std::uint8_t textAttribute = 0x07;
  std::uint8_t fillAttribute = 0x07;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  std::uint8_t border = 0;
  bool cursorVisible = false;
  bool stdoutRedirected = false;
  std::uint8_t redirectColumn = 1;
  std::optional<int> currentChannel;

  // Found at start, put back at the end.
  std::uint8_t startMode = 3;
  std::uint8_t startWidth = 80;
  std::uint8_t startRows = 25;
  std::uint8_t startPage = 0;
  std::uint16_t startCursorShape = 0x0607;
  std::uint16_t startEquipment = 0;
  std::uint8_t activePage = 0;
  // Cursor shape used while the cursor is visible.
  std::uint16_t visibleCursorShape = 0x0607;
  bool scrollPending = false;
  bool screenTouched = false;
  // Printable bytes on the current printer line while printer echo is on.
  std::uint8_t printerColumn = 0;
};

// Start-up of the screen state, before the program's first statement.
void startConsole(Services& services);
// End of the run: equipment byte, video mode and page, key line and cursor put back.
void restoreConsole(Services& services);
// A run-time error drops the channel chosen for the statement in progress.
void dropPrintChannel(Services& services);

void clearScreen(Services& services, std::optional<int> mode = std::nullopt);
struct CursorRequest {
  std::optional<int> row = std::nullopt;
  std::optional<int> column = std::nullopt;
  std::optional<int> visible = std::nullopt;
  std::optional<int> startLine = std::nullopt;
  std::optional<int> stopLine = std::nullopt;
};
void locateCursor(Services& services, const CursorRequest& request);
void setColor(Services& services, std::optional<int> foreground, std::optional<int> background,
              std::optional<int> border = std::nullopt);
void selectTextMode(Services& services, int mode);

void printText(Services& services, const Text& text);
void printLine(Services& services, const Text& text);
void printNumber(Services& services, std::int16_t number);
void selectPrintChannel(Services& services, int channel);

// The print form of an integer: a blank or "-", the digits, a blank.
Text numberText(std::int16_t number);

}  // namespace varno
