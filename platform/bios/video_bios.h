#pragma once
// The BIOS INT 10h video services, as typed calls and through the INT 10h vector.
//
// The state lives where the BIOS keeps it: mode, columns, page size and offset, cursor words,
// cursor shape, active page and rows in the data area, the rest in the adapter's registers.
// Each service is one platform call; the register writes inside it cost no extra time.

#include <cstdint>
#include <optional>

namespace varno {

class Pc;
struct Registers;

// Function 0Fh.
struct VideoModeInfo {
  std::uint8_t mode = 3;
  std::uint8_t columns = 80;
  std::uint8_t page = 0;
};

// Function 03h: position from 0, shape as start and end scan lines.
struct CursorInfo {
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  std::uint8_t startLine = 6;
  std::uint8_t endLine = 7;
};

// Function 1130h.
struct FontInfo {
  std::uint8_t rowsMinusOne = 24;
  std::uint16_t pointsPerCharacter = 16;
};

class VideoBios {
 public:
  static constexpr std::uint16_t colourCursorShape = 0x0607;
  static constexpr std::uint16_t monoCursorShape = 0x0B0C;
  // BEL: timer channel 2 at 1193182 Hz / 1331 (about 896 Hz) for about a quarter second.
  static constexpr std::uint16_t beepDivisor = 1331;
  static constexpr std::uint32_t beepLoops = 1'000'000;  // quanta of 250 ns

  explicit VideoBios(Pc& pc) : pc_(pc) {}
  // The mode, rows and cursor of the machine's configuration, and the INT 10h vector.
  void powerOn();

  // 00h: bit 7 of `mode` keeps the buffer as it is (EGA and VGA); modes the adapter does not
  // have are ignored.
  void setMode(std::uint8_t mode);
  // 01h
  void setCursorShape(std::uint8_t startLine, std::uint8_t endLine);
  // 02h and 03h, per page.
  void setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column);
  CursorInfo cursorPosition(std::uint8_t page);
  // 05h
  void selectPage(std::uint8_t page);
  // 06h on the active page: `lines` 0 clears the window. Corners from 0, inclusive.
  void scrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right);
  // 0Bh with BH = 0: border colour (bits 0-3) and background intensity (bit 4).
  void setBorder(std::uint8_t colour);
  // 0Eh: teletype output at the active page's cursor, attribute kept; CR, LF, BS and BEL act.
  void teletype(std::uint8_t character);
  // 0Fh
  VideoModeInfo mode();
  // 1112h: the ROM's 8x8 font in a text mode: 43 rows on 350 lines, 50 on 400.
  void loadFont8x8();
  // 1130h: only EGA and VGA answer.
  std::optional<FontInfo> fontInformation();

  // The INT 10h entry: dispatches on AH to the services above.
  void handleInterrupt(Registers& registers);

 private:
  void applyMode(std::uint8_t mode);
  void applyFont(std::uint8_t characterHeight);
  void placeCursor(std::uint8_t page, std::uint8_t row, std::uint8_t column);
  void applyCursorShape(std::uint8_t startLine, std::uint8_t endLine);
  void scrollWindow(std::uint8_t lines, std::uint8_t attribute, int top, int left, int bottom,
                    int right);
  void fillCells(std::uint32_t address, int count, std::uint8_t attribute);
  void beep();
  void writeCrtc(std::uint8_t index, std::uint8_t value);
  void writeCrtcWord(std::uint8_t highIndex, std::uint16_t value);
  bool isTextMode() const;
  int columns() const;
  int rows() const;
  int pageCount() const;
  std::uint32_t pageAddress() const;

  Pc& pc_;
  // Scan lines of the EGA or VGA text modes; the 8x8 font gives this / 8 rows.
  int scanLines_ = 400;
};

}  // namespace varno
