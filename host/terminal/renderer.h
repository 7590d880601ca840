#pragma once
// Shows the modelled text screen on a terminal: each render() sends what changed since the
// last one; finish() gives the terminal back with the picture left in place and the cursor at
// the hardware cursor, so that the shell prompt follows the last line written. The terminal's
// size is read at the start and again at the next render after a SIGWINCH; a new size redraws
// the screen.

#include "host/terminal/screen_encoder.h"
#include "host/terminal/window_changes.h"
#include "platform/hw/video.h"

namespace varno::host {

class TerminalRenderer {
 public:
  explicit TerminalRenderer(int fd = 1, Colours colours = Colours::cga);
  // Finishes, if anything was rendered since the last finish().
  ~TerminalRenderer();
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  void render(const TextScreen& screen);
  // The next render draws every cell, as after the terminal was used by another program.
  void redraw() { encoder_.redraw(); }
  void finish();

  // Where the cursor goes at the end (for the terminal session's signal path).
  TerminalCell exitCursor() const { return encoder_.exitCursor(); }

  // The terminal's size; 80 x 25 for a size of zero, as a pseudo-terminal nobody sized has.
  static TerminalSize terminalSize(int fd);
  // NO_COLOR set and not empty: no colours.
  static Colours coloursFromEnvironment();
  // False for TERM=dumb: a terminal without cursor addressing, which gets the screen as lines
  // the way redirected output does.
  static bool terminalAddressesCells();

 private:
  void send(const std::string& bytes);

  int fd_;
  WindowChanges windowChanges_;  // before the first size is read, so no change is missed
  ScreenEncoder encoder_;
  bool finished_ = true;  // nothing to give back before the first render
};

}  // namespace varno::host
