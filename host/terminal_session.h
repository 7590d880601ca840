#pragma once
// The terminal for the length of a run. When standard input is a terminal it is switched to
// raw mode (no echo, no line editing, no signals from keys: Ctrl+C and Ctrl+Break arrive as
// bytes for the keyboard). The original modes come back on every way out: the destructor, a
// call of exit(), and the fatal signals SIGTERM, SIGHUP, SIGINT, SIGQUIT and SIGABRT, which
// also give back the cursor and colours of a drawn screen and then end the process as the
// signal would have.
//
// One session at a time; the signal path uses only async-signal-safe calls.

#include <signal.h>
#include <termios.h>

#include <array>

namespace varno::host {

class TerminalSession {
 public:
  enum class Screen {
    untouched,  // standard output is not drawn on
    drawn,      // the terminal renderer draws on the output; a signal gives its cursor back
  };

  explicit TerminalSession(Screen screen, int inputFd = 0, int outputFd = 1);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool rawInput() const { return rawInput_; }
  // Where the cursor goes when a signal ends the run (terminal cell, from 1).
  void setExitCursor(int row, int column);

 private:
  static constexpr std::array<int, 5> fatalSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT};

  void enterRawMode();
  void installSignalHandlers();
  void restoreSignalHandlers();

  int inputFd_;
  bool rawInput_ = false;
  termios original_{};
  std::array<struct sigaction, fatalSignals.size()> previous_{};
  std::array<bool, fatalSignals.size()> handled_{};
};

}  // namespace varno::host
