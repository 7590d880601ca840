#pragma once
// The terminal's picture of the modelled text screen, and the ECMA-48 bytes that bring a
// terminal from what it shows to a new screen: glyphs in UTF-8 (code page 437), the CGA
// colours as SGR, only the cells that changed. No file descriptor here; the renderer writes
// what this produces.
//
// A terminal smaller than the screen shows a window of it that follows the hardware cursor:
// it moves only when the cursor would leave it, as little as it must, so the line being
// written (a prompt, the modem's answer, the exit report) is always in view, and the last
// window stays in view at the end. The cursor is hidden from the first frame on and given back
// by finish() at the hardware cursor. Without colours (NO_COLOR) the cells keep only
// brightness, blink and, for a light background, reverse video.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/hw/video.h"

namespace varno::host {

struct TerminalSize {
  int rows = 25;
  int columns = 80;
  bool operator==(const TerminalSize&) const = default;
};

// A cell of the terminal, from 1 as ECMA-48 counts.
struct TerminalCell {
  int row = 1;
  int column = 1;
  bool operator==(const TerminalCell&) const = default;
};

enum class Colours : std::uint8_t { cga, none };

class ScreenEncoder {
 public:
  explicit ScreenEncoder(TerminalSize size = {}, Colours colours = Colours::cga);

  // The bytes that make the terminal show `screen`. The first frame, and the first after a
  // change of terminal or screen size, clears the terminal and draws every cell.
  std::string update(const TextScreen& screen);
  // The bytes that give the terminal back, the picture left as it is: colours reset, the
  // cursor at the hardware cursor of the last update, shown.
  std::string finish();
  // The terminal has a new size: the next update draws from scratch.
  void resize(TerminalSize size);
  // The terminal no longer shows what was drawn (another program used it): the next update
  // draws from scratch.
  void redraw() { drawn_ = false; }

  TerminalSize size() const { return size_; }
  // Where finish() puts the terminal cursor.
  TerminalCell exitCursor() const { return exitCursor_; }

  // The SGR sequence for a CGA attribute byte (bit 7 blink, bits 4-6 background, 0-3
  // foreground).
  static std::string attributeSequence(std::uint8_t attribute, Colours colours = Colours::cga);

 private:
  struct Visible {
    int rows = 0;
    int columns = 0;
    bool operator==(const Visible&) const = default;
  };
  void startFrame(std::string& out, const TextScreen& screen);
  void drawCell(std::string& out, int row, int column, std::uint8_t code, std::uint8_t attribute);
  void followCursor(const TextScreen& screen);
  void noteCursor(const TextScreen& screen);

  TerminalSize size_;
  Colours colours_;
  // The screen cell (from 0) shown at the terminal's top left.
  int originRow_ = 0;
  int originColumn_ = 0;
  // The cells the terminal shows, (code, attribute) pairs for the visible part of the screen.
  std::vector<std::uint8_t> shown_;
  Visible visible_;
  int screenColumns_ = 0;
  int screenRows_ = 0;
  bool drawn_ = false;
  TextScreen lastScreen_;  // as given to the last update
  // What the terminal is set to, when known: its SGR as an attribute, where the next glyph
  // lands (from 0). Unknown after a glyph in the last column (the terminal waits to wrap).
  std::optional<std::uint8_t> currentAttribute_;
  std::optional<TerminalCell> writePosition_;
  TerminalCell exitCursor_;
};

}  // namespace varno::host
