/*
 * Records the screen found at start, takes it over at the first output and puts it back at the
 * end. startConsole reads the machine and fills ConsoleState; prepareScreen does its work once and
 * sets screenTouched; restoreConsole returns at once unless that flag is set, so a run that never
 * reaches prepareScreen keeps its display as it was. setTextMode serves both the first output and
 * a later mode request, and resets layout, colours and cursor.
 */
#include "services/console/screen_state.h"

#include <algorithm>

#include "platform/bios/data_area.h"
#include "services/console/screen_bytes.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr std::uint8_t monoTextMode = 0x07;
constexpr std::uint8_t colour40TextMode = 0x01;
constexpr std::uint8_t colour80TextMode = 0x03;
constexpr std::uint8_t defaultRows = 25;
constexpr std::uint8_t lightGreyOnBlack = 0x07;
// What a hidden cursor found at start becomes at the end of the run.
constexpr std::uint16_t colourSavedShape = 0x0707;
constexpr std::uint16_t monoSavedShape = 0x0C0C;
// Equipment word bits 4-5: the initial video mode.
constexpr std::uint16_t equipmentVideoMask = 0x30;
constexpr std::uint16_t equipmentColour40 = 0x10;
constexpr std::uint16_t equipmentColour80 = 0x20;
constexpr std::uint16_t equipmentMono = 0x30;

// On a colour display modes 0 to 3 are all text, so prepareScreen keeps whichever it finds;
// isColourTextMode is stricter and accepts just 1 and 3.
bool isWritableTextMode(const Pc& pc, std::uint8_t mode) {
  return pc.video.isMonochrome() ? mode == monoTextMode : mode <= colour80TextMode;
}

std::uint8_t rowsOnScreen(VideoBios& bios) {
  const auto font = bios.fontInformation();
  return font ? static_cast<std::uint8_t>(font->rowsMinusOne + 1) : defaultRows;
}

void resetLayout(ConsoleState& console, std::uint8_t width, std::uint8_t rows) {
  console.screenWidth = width;
  console.screenRows = rows;
  console.viewportTop = 1;
  // The last row stays outside the viewport: 25 rows give a viewport of 1 to 24.
  console.viewportBottom = static_cast<std::uint8_t>(rows - 1);
  console.foreground = 7;
  console.background = 0;
  console.textAttribute = lightGreyOnBlack;
  console.fillAttribute = lightGreyOnBlack;
}

std::uint16_t shapeToKeep(const ConsoleState& console, const CursorInfo& cursor) {
  // A start line past the end line counts as a hidden cursor: start 0x20 with end 7 gives 0x0707,
  // or 0x0C0C when the run began in mode 7 with 25 rows. startMode and screenRows must therefore
  // be set before this is called.
  if (cursor.startLine <= cursor.endLine) {
    return static_cast<std::uint16_t>((cursor.startLine << 8) | cursor.endLine);
  }
  const bool mono25Rows = console.startMode == monoTextMode && console.screenRows == defaultRows;
  return mono25Rows ? monoSavedShape : colourSavedShape;
}

void takeCursor(ConsoleState& console, const CursorInfo& cursor) {
  console.startCursorShape = shapeToKeep(console, cursor);
  console.visibleCursorShape = console.startCursorShape;
  // The BIOS position counts from 0, hence the + 1. The unary plus widens the byte to int, so that
  // both arguments of std::min have one type.
  console.cursorRow = static_cast<std::uint8_t>(std::min(cursor.row + 1, +console.screenRows));
  console.cursorColumn =
      static_cast<std::uint8_t>(std::clamp(cursor.column + 1, 1, +console.screenWidth));
  if (console.cursorRow == console.screenRows) {
    // The bottom row never scrolls: write one row higher once it has moved up.
    console.cursorRow = console.viewportBottom;
    console.scrollPending = true;
  }
}

void setEquipmentVideo(Memory& memory, std::uint8_t mode) {
  const std::uint16_t bits = mode == monoTextMode       ? equipmentMono
                             : mode == colour40TextMode ? equipmentColour40
                                                        : equipmentColour80;
  // Just bits 4-5 are replaced: 0x4421 becomes 0x4431 for mode 7.
  const std::uint16_t word = memory.readWord(bda::equipment);
  memory.writeWord(bda::equipment, static_cast<std::uint16_t>((word & ~equipmentVideoMask) | bits));
}

}  // namespace

bool isColourTextMode(const Pc& pc, std::uint8_t mode) {
  if (pc.video.isMonochrome()) {
    return mode == monoTextMode;
  }
  return mode == colour40TextMode || mode == colour80TextMode;
}

void startConsole(Services& services) {
  ConsoleState& console = services.console;
  VideoBios& bios = services.pc.bios.video;
  console = ConsoleState{};
  console.stdoutRedirected = !services.start.stdoutConsole;
  const VideoModeInfo mode = bios.mode();
  resetLayout(console, mode.columns, rowsOnScreen(bios));
  console.startMode = mode.mode;
  console.startWidth = mode.columns;
  console.startRows = console.screenRows;
  console.startPage = mode.page;
  console.activePage = mode.page;
  console.startEquipment = services.pc.memory.readWord(bda::equipment);
  // Comes last because takeCursor limits the position to the layout and reads startMode.
  takeCursor(console, bios.cursorPosition(mode.page));
}

void prepareScreen(Services& services) {
  ConsoleState& console = services.console;
  if (console.screenTouched) {
    return;
  }
  console.screenTouched = true;
  if (!isWritableTextMode(services.pc, console.startMode)) {
    // With the rows set to 25, setTextMode loads no 8x8 font. The mode set leaves a blank screen,
    // so a pending scroll is dropped instead of made.
    console.screenRows = defaultRows;
    setTextMode(services);
  } else if (console.scrollPending) {
    scrollViewport(services);
  }
  console.scrollPending = false;
  showCursorPosition(services);
}

void setTextMode(Services& services) {
  ConsoleState& console = services.console;
  Pc& pc = services.pc;
  VideoBios& bios = pc.bios.video;
  const std::uint8_t mode = pc.video.isMonochrome()     ? monoTextMode
                            : console.screenWidth == 40 ? colour40TextMode
                                                        : colour80TextMode;
  setEquipmentVideo(pc.memory, mode);
  bios.setMode(mode);
  // The mode set returns to its default rows, so a taller screen needs the small font loaded
  // again. The width and rows that result are read back below, not assumed.
  if (console.screenRows > defaultRows) {
    bios.loadFont8x8();
  }
  const VideoModeInfo info = bios.mode();
  resetLayout(console, info.columns, rowsOnScreen(bios));
  console.activePage = info.page;
  console.cursorRow = 1;
  console.cursorColumn = 1;
  showCursorPosition(services);
}

void restoreConsole(Services& services) {
  ConsoleState& console = services.console;
  if (!console.screenTouched) {
    return;
  }
  Pc& pc = services.pc;
  VideoBios& bios = pc.bios.video;
  // The equipment word goes back before any mode set, the same order as in setTextMode, because
  // the BIOS consults its video bits when it sets a mode.
  if (pc.memory.readWord(bda::equipment) != console.startEquipment) {
    pc.memory.writeWord(bda::equipment, console.startEquipment);
  }
  VideoModeInfo now = bios.mode();
  // Setting a mode clears the screen, so it is skipped when the mode still matches and the
  // program's output stays readable after the run.
  if (now.mode != console.startMode) {
    bios.setMode(console.startMode);
    if (console.startRows > defaultRows) {
      bios.loadFont8x8();
    }
    now = bios.mode();
  }
  if (now.page != console.startPage) {
    bios.selectPage(console.startPage);
  }
  console.activePage = console.startPage;
  if (console.keyLineOn) {
    console.keyLineOn = false;
    blankBottomRow(services);
  }
  // The hardware cursor already stands where the last output left it: after the console's
  // last byte, or after a fatal report that DOS wrote since.
  setCursorShape(services, console.startCursorShape);
}

}  // namespace varno
