#pragma once
// The terminal for the length of a run. When standard input is a terminal it is switched to
// raw mode (no echo, no line editing, no signals from keys: Ctrl+C and Ctrl+Break arrive as
// bytes for the keyboard). The original modes come back on every way out: the destructor, a
// call of exit(), and every signal that ends the process (see signal_restore.h), which also
// gives back the cursor and colours of a drawn screen.
//
// SIGTSTP gives the terminal back the same way before the process stops; on SIGCONT it is
// raw again and resumed() asks for the screen to be drawn afresh. Neither touches a terminal
// that another process group has in the foreground.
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
  // True once after each stop and continue: whatever was drawn on the terminal meanwhile is
  // there instead of the screen.
  bool resumed();

 private:
  static constexpr std::array<int, 2> jobControlSignals{SIGTSTP, SIGCONT};

  void enterRawMode();
  void installSignalHandlers();
  void restoreSignalHandlers();

  int inputFd_;
  bool rawInput_ = false;
  termios original_{};
  termios raw_{};
  bool restoreRegistered_ = false;
  std::array<struct sigaction, jobControlSignals.size()> previous_{};
  std::array<bool, jobControlSignals.size()> handled_{};
};

}  // namespace varno::host
