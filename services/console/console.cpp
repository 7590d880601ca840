/*
 * Carries out the clear, cursor, colour and text mode statements on the shared ConsoleState. Each
 * entry point checks its arguments before anything changes, then calls prepareScreen, so a mode
 * set or scroll still due from the start happens before the state is altered. In the cursor and
 * colour calls an absent argument keeps the current value. Cells and the hardware cursor are
 * reached through the screen byte functions.
 */
#include "services/console/console.h"

#include <initializer_list>

#include "services/console/screen_bytes.h"
#include "services/console/screen_state.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr int largestArgument = 255;
constexpr int largestForeground = 31;
constexpr int largestBackground = 15;
constexpr int largestBorder = 15;
constexpr int largestScanLine = 31;
constexpr int blinkingForeground = 16;

void refuseUnless(Services& services, bool accepted) {
  if (!accepted) {
    raiseError(services, runError::illegalFunctionCall);
  }
}

// Every numeric argument must be a byte before its own range is looked at.
void checkBytes(Services& services, std::initializer_list<std::optional<int>> arguments) {
  for (const auto& argument : arguments) {
    refuseUnless(services, !argument || (*argument >= 0 && *argument <= largestArgument));
  }
}

bool within(std::optional<int> value, int lowest, int highest) {
  return !value || (*value >= lowest && *value <= highest);
}

// The bottom row is open to the cursor only while the key line is off: with the start layout of 25
// rows, rows 1 to 24 pass and row 25 depends on keyLineOn.
bool rowAccepted(const ConsoleState& console, int row) {
  if (row >= console.viewportTop && row <= console.viewportBottom) {
    return true;
  }
  return row == console.screenRows && !console.keyLineOn;
}

void checkCursorRequest(Services& services, const CursorRequest& request) {
  const ConsoleState& console = services.console;
  checkBytes(services,
             {request.row, request.column, request.visible, request.startLine, request.stopLine});
  refuseUnless(services, !request.row || (*request.row != 0 && rowAccepted(console, *request.row)));
  refuseUnless(services, within(request.column, 1, console.screenWidth));
  refuseUnless(services, within(request.visible, 0, 1));
  refuseUnless(services, within(request.startLine, 0, largestScanLine) &&
                             within(request.stopLine, 0, largestScanLine));
  // A stop line alone is refused; a start line alone is accepted, because locateCursor then uses
  // it as the stop line too.
  refuseUnless(services, request.startLine || !request.stopLine);
}

void clearViewport(Services& services) {
  clearRows(services, services.console.viewportTop, services.console.viewportBottom);
}

// Foreground 16 to 31 is colour 0 to 15 with the blink bit, and the background keeps three bits:
// 20 on 1 gives 4 + 16 + 0x80 = 0x94.
std::uint8_t attributeOf(int foreground, int background) {
  const int blink = foreground >= blinkingForeground ? 0x80 : 0;
  return static_cast<std::uint8_t>((foreground & 0x0F) + 16 * (background & 0x07) + blink);
}

}  // namespace

void clearScreen(Services& services, std::optional<int> mode) {
  checkBytes(services, {mode});
  refuseUnless(services, within(mode, 0, 2));
  prepareScreen(services);
  ConsoleState& console = services.console;
  constexpr int textModesIgnore = 1;
  if (mode == textModesIgnore) {
    return;
  }
  if (!mode) {
    clearPage(services);
    showCursorPosition(services);
    return;
  }
  // Mode 0 blanks every row whatever the viewport and key line; mode 2 blanks just the viewport.
  // Both leave the cursor on the viewport's top row.
  if (*mode == 0) {
    clearRows(services, 1, console.screenRows - 1);
    blankBottomRow(services);
  } else {
    clearViewport(services);
  }
  homeCursor(console);
  showCursorPosition(services);
}

void locateCursor(Services& services, const CursorRequest& request) {
  checkCursorRequest(services, request);
  prepareScreen(services);
  ConsoleState& console = services.console;
  if (request.visible) {
    console.cursorVisible = *request.visible == 1;
  }
  if (request.startLine) {
    const int stop = request.stopLine.value_or(*request.startLine);
    console.visibleCursorShape = static_cast<std::uint16_t>((*request.startLine << 8) | stop);
  }
  console.cursorRow = static_cast<std::uint8_t>(request.row.value_or(console.cursorRow));
  console.cursorColumn = static_cast<std::uint8_t>(request.column.value_or(console.cursorColumn));
  // showCursorPosition can hide the cursor but not bring it back, so a cursor made visible needs
  // its shape set here.
  if (console.cursorVisible) {
    setCursorShape(services, console.visibleCursorShape);
  }
  showCursorPosition(services);
}

void setColor(Services& services, std::optional<int> foreground, std::optional<int> background,
              std::optional<int> border) {
  refuseUnless(services, foreground || background || border);
  checkBytes(services, {foreground, background, border});
  refuseUnless(services, within(foreground, 0, largestForeground) &&
                             within(background, 0, largestBackground) &&
                             within(border, 0, largestBorder));
  prepareScreen(services);
  ConsoleState& console = services.console;
  console.foreground = static_cast<std::uint8_t>(foreground.value_or(console.foreground));
  console.background = static_cast<std::uint8_t>(background.value_or(console.background));
  console.border = static_cast<std::uint8_t>(border.value_or(console.border));
  console.textAttribute = attributeOf(console.foreground, console.background);
  console.fillAttribute = console.textAttribute;
  // The attribute drops bit 3 of the background; on CGA it goes out as bit 4 of the border value
  // instead, so background 9 with border 2 sends 18.
  if (services.pc.video.adapter() == VideoAdapter::cga) {
    const int intensity = (console.background >> 3) & 1;
    services.pc.bios.video.setBorder(static_cast<std::uint8_t>(console.border + 16 * intensity));
  }
}

void selectTextMode(Services& services, int mode) {
  checkBytes(services, {mode});
  refuseUnless(services, mode == 0);
  prepareScreen(services);
  const ConsoleState& console = services.console;
  // Asked after prepareScreen, which may itself have set a text mode. setTextMode resets colours,
  // viewport and cursor, so it is skipped when the mode, width and page already match.
  const VideoModeInfo now = services.pc.bios.video.mode();
  const bool unchanged = isColourTextMode(services.pc, now.mode) &&
                         now.columns == console.screenWidth && now.page == console.activePage;
  if (!unchanged) {
    setTextMode(services);
  }
}

}  // namespace varno
