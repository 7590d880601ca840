#include "host/terminal/session.h"

#include "host/system/signal_restore.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "host/system/system_call.h"

namespace varno::host {

namespace {

// What the signal path and exit() need, in one place the handlers can reach.
struct ActiveSession {
  std::atomic<bool> active{false};
  bool rawInput = false;
  int inputFd = 0;
  termios original{};
  termios raw{};
  bool screenDrawn = false;
  int outputFd = 1;
  std::atomic<int> cursorRow{1};
  std::atomic<int> cursorColumn{1};
  std::atomic<bool> repaintWanted{false};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

ActiveSession activeSession;

// Appends the decimal digits of `value` (at least 1) without allocating.
char* appendNumber(char* out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 12);
  while (count > 0) {
    *out++ = digits[--count];
  }
  return out;
}

char* appendText(char* out, const char* text) {
  while (*text != '\0') {
    *out++ = *text++;
  }
  return out;
}

// Async-signal-safe: the terminal modes, then (CAN ends any control sequence cut off by the
// signal) colours reset, the cursor to its exit cell and shown.
void giveTerminalBack() {
  if (activeSession.rawInput) {
    ::tcsetattr(activeSession.inputFd, TCSANOW, &activeSession.original);
  }
  if (activeSession.screenDrawn) {
    char buffer[64];
    char* out = appendText(buffer, "\x18\x1b[0m\x1b[");
    out = appendNumber(out, activeSession.cursorRow.load());
    *out++ = ';';
    out = appendNumber(out, activeSession.cursorColumn.load());
    out = appendText(out, "H\x1b[?25h");
    const char* next = buffer;
    while (next < out) {
      const ssize_t written =
          ::write(activeSession.outputFd, next, static_cast<size_t>(out - next));
      if (written > 0) {
        next += written;
      } else if (written < 0 && errno != EINTR) {
        break;
      }
    }
  }
}

void restoreFromAnyPath() {
  if (activeSession.active.exchange(false)) {
    giveTerminalBack();
  }
}

void restoreOnSignal(void*) {
  restoreFromAnyPath();
}

// A job in the background leaves the terminal to the one in the foreground (the shell).
bool inForeground() {
  const int fd = activeSession.rawInput ? activeSession.inputFd : activeSession.outputFd;
  return ::tcgetpgrp(fd) == ::getpgrp();
}

void takeTerminalAgain() {
  if (!activeSession.active.load() || !inForeground()) {
    return;
  }
  if (activeSession.rawInput) {
    ::tcsetattr(activeSession.inputFd, TCSANOW, &activeSession.raw);
  }
  if (activeSession.screenDrawn) {
    activeSession.repaintWanted = true;
  }
}

void onStop(int) {
  const int savedErrno = errno;
  if (activeSession.active.load() && inForeground()) {
    giveTerminalBack();
  }
  // Stops as SIGTSTP does by default, then takes the handler back. A process group without a
  // parent shell is not stopped at all; then the terminal is simply taken again.
  struct sigaction stopping {};
  stopping.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigset_t justStop;
  sigset_t before;
  if (::sigemptyset(&stopping.sa_mask) == 0 && ::sigaction(SIGTSTP, &stopping, &ours) == 0) {
    ::raise(SIGTSTP);
    if (::sigemptyset(&justStop) == 0 && ::sigaddset(&justStop, SIGTSTP) == 0 &&
        ::sigprocmask(SIG_UNBLOCK, &justStop, &before) == 0) {
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    ::sigaction(SIGTSTP, &ours, nullptr);
  }
  takeTerminalAgain();
  errno = savedErrno;
}

void onContinue(int) {
  const int savedErrno = errno;
  takeTerminalAgain();
  errno = savedErrno;
}

void onExit() {
  restoreFromAnyPath();
}

}  // namespace

TerminalSession::TerminalSession(Screen screen, int inputFd, int outputFd) : inputFd_(inputFd) {
  if (activeSession.active.load()) {
    throw std::logic_error("a terminal session is already active");
  }
  static const bool exitHookInstalled = [] {
    if (std::atexit(onExit) != 0) {
      throw std::runtime_error("atexit: no room for the terminal restore");
    }
    return true;
  }();
  static_cast<void>(exitHookInstalled);
  if (::isatty(inputFd) == 1) {
    enterRawMode();
  }
  activeSession.rawInput = rawInput_;
  activeSession.inputFd = inputFd;
  activeSession.original = original_;
  activeSession.raw = raw_;
  activeSession.screenDrawn = screen == Screen::drawn;
  activeSession.outputFd = outputFd;
  activeSession.cursorRow = 1;
  activeSession.cursorColumn = 1;
  activeSession.repaintWanted = false;
  activeSession.active = true;
  try {
    installSignalHandlers();
  } catch (...) {
    restoreSignalHandlers();
    restoreFromAnyPath();
    throw;
  }
}

TerminalSession::~TerminalSession() {
  // The modes first: a signal until the handlers are gone finds them back already.
  if (rawInput_) {
    // Nothing can be done about a failure here; the next shell command `reset` would help.
    retryOnInterrupt([&] { return ::tcsetattr(inputFd_, TCSANOW, &original_); });
  }
  activeSession.active = false;
  restoreSignalHandlers();
}

void TerminalSession::setExitCursor(int row, int column) {
  activeSession.cursorRow = row;
  activeSession.cursorColumn = column;
}

bool TerminalSession::resumed() {
  return activeSession.repaintWanted.exchange(false);
}

void TerminalSession::enterRawMode() {
  if (retryOnInterrupt([&] { return ::tcgetattr(inputFd_, &original_); }) != 0) {
    throwSystemError("tcgetattr");
  }
  raw_ = original_;
  // As cfmakeraw, but output processing stays as it was: the renderer addresses cells itself,
  // and messages on standard error keep their line ends.
  raw_.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw_.c_cflag |= CS8;
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  if (retryOnInterrupt([&] { return ::tcsetattr(inputFd_, TCSANOW, &raw_); }) != 0) {
    throwSystemError("tcsetattr");
  }
  rawInput_ = true;
}

void TerminalSession::installSignalHandlers() {
  if (!addSignalRestore(restoreOnSignal, nullptr)) {
    throw std::runtime_error("no room for the terminal's restore on a signal");
  }
  restoreRegistered_ = true;
  constexpr std::array<void (*)(int), jobControlSignals.size()> handlers{onStop, onContinue};
  for (std::size_t i = 0; i < jobControlSignals.size(); ++i) {
    if (::sigaction(jobControlSignals[i], nullptr, &previous_[i]) != 0) {
      throwSystemError("sigaction");
    }
    if (previous_[i].sa_handler == SIG_IGN) {
      continue;  // ignored by whoever started us: stays ignored
    }
    struct sigaction handler {};
    handler.sa_handler = handlers[i];
    handler.sa_flags = SA_RESTART;
    if (::sigfillset(&handler.sa_mask) != 0 ||
        ::sigaction(jobControlSignals[i], &handler, nullptr) != 0) {
      throwSystemError("sigaction");
    }
    handled_[i] = true;
  }
}

void TerminalSession::restoreSignalHandlers() {
  for (std::size_t i = 0; i < jobControlSignals.size(); ++i) {
    if (handled_[i]) {
      ::sigaction(jobControlSignals[i], &previous_[i], nullptr);
      handled_[i] = false;
    }
  }
  if (restoreRegistered_) {
    removeSignalRestore(restoreOnSignal, nullptr);
    restoreRegistered_ = false;
  }
}

}  // namespace varno::host
