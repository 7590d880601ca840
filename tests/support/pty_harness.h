#pragma once
// Runs a program in a pseudo-terminal of a given size, as a person at a terminal would: the
// test sends bytes (keys), the program's output goes through a terminal emulator, and the test
// reads the screen and the cursor and waits for the program to end.
//
// Waits take a guard time: it only ends a wait that would otherwise never end (a failure); no
// test result depends on how long anything takes.

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/emulated_terminal.h"

namespace varno::test {

struct PtyCommand {
  explicit PtyCommand(std::string program, std::vector<std::string> arguments = {})
      : path(std::move(program)), args(std::move(arguments)) {}

  std::string path;
  std::vector<std::string> args;  // argv[1] on
  // "NAME=value", over the test's own environment, from which every VARNO_ setting and
  // NO_COLOR are left out so that a developer's shell does not steer the run (TERM is xterm).
  std::vector<std::string> env;
  int rows = 25;
  int columns = 80;
  // Standard input and output from or into these files instead of the terminal.
  std::optional<std::string> stdinFile;
  std::optional<std::string> stdoutFile;
};

class PtyHarness {
 public:
  using Guard = std::chrono::milliseconds;
  static constexpr Guard defaultGuard{30'000};

  // Starts the program; throws when it cannot.
  explicit PtyHarness(const PtyCommand& command);
  // A program still running is killed.
  ~PtyHarness();
  PtyHarness(const PtyHarness&) = delete;
  PtyHarness& operator=(const PtyHarness&) = delete;

  // Bytes as typed at the terminal.
  void send(std::string_view bytes);
  // The terminal's window takes a new size; the kernel tells the program with SIGWINCH. The
  // emulated terminal keeps its own size.
  void resizeWindow(int rows, int columns);
  // Reads output until `done` holds (true) or the program's terminal closes or the guard time
  // passes without it (false).
  bool waitFor(const std::function<bool(const EmulatedTerminal&)>& done,
               Guard guard = defaultGuard);
  bool waitForText(std::string_view text, Guard guard = defaultGuard);
  // Reads all output until the program has ended: its exit status, 128 + the signal number
  // when a signal ended it, none when it did not end within the guard time.
  std::optional<int> waitForExit(Guard guard = defaultGuard);

  const EmulatedTerminal& screen() const { return terminal_; }
  std::string row(int row) const { return terminal_.row(row); }
  CellView cell(int row, int column) const { return terminal_.cell(row, column); }
  CursorView cursor() const { return terminal_.cursor(); }
  // Every byte the program wrote to the terminal.
  const std::string& output() const { return output_; }
  // The terminal's modes as the program left them (the master side reads the slave's).
  int masterFd() const { return master_; }
  pid_t pid() const { return child_; }

 private:
  // Reads what is there, waiting up to `timeout` for something to happen; false once the
  // terminal has closed and everything is read.
  bool pump(std::chrono::steady_clock::duration timeout);
  void reap(bool wait);

  EmulatedTerminal terminal_;
  int master_ = -1;
  pid_t child_ = -1;
  int childFd_ = -1;  // pidfd: readable once the child has ended
  bool terminalOpen_ = true;
  std::optional<int> status_;
  std::string output_;
};

}  // namespace varno::test
