/*
 * Writes the encoder's output to the terminal: render() applies a changed window size before
 * encoding, so cells are placed for the current size, and `finished_` keeps finish() and the
 * destructor from giving the terminal back twice.
 */
#include "host/terminal/renderer.h"

#include <sys/ioctl.h>

#include <cstdlib>
#include <span>
#include <string_view>

#include "host/system/system_call.h"

namespace varno::host {

TerminalRenderer::TerminalRenderer(int fd, Colours colours)
    : fd_(fd), encoder_(terminalSize(fd), colours) {}

Colours TerminalRenderer::coloursFromEnvironment() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour != nullptr && *noColour != '\0' ? Colours::none : Colours::cga;
}

bool TerminalRenderer::terminalAddressesCells() {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

TerminalRenderer::~TerminalRenderer() {
  // An exception leaving a destructor would end the process.
  try {
    finish();
  } catch (...) {
    // The terminal is gone; there is nobody left to give it back to.
  }
}

TerminalSize TerminalRenderer::terminalSize(int fd) {
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) != 0) {
    throwSystemError("ioctl(TIOCGWINSZ)");
  }
  const TerminalSize standard;
  // Each dimension falls back on its own: 0 rows by 132 columns gives 25 x 132.
  return TerminalSize{window.ws_row != 0 ? window.ws_row : standard.rows,
                      window.ws_col != 0 ? window.ws_col : standard.columns};
}

void TerminalRenderer::render(const TextScreen& screen) {
  if (windowChanges_.take()) {
    encoder_.resize(terminalSize(fd_));
  }
  send(encoder_.update(screen));
  finished_ = false;
}

void TerminalRenderer::finish() {
  if (finished_) {
    return;
  }
  // Set before the write, so that if send() throws, the destructor does not try the same write
  // again.
  finished_ = true;
  send(encoder_.finish());
}

void TerminalRenderer::send(const std::string& bytes) {
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  if (!writeAll(fd_, data)) {
    throwSystemError("write to the terminal");
  }
}

}  // namespace varno::host
