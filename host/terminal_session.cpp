#include "host/terminal_session.h"

#include "host/signal_restore.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "host/system_call.h"

namespace varno::host {

namespace {

// What the signal path and exit() need, in one place the handlers can reach.
struct ActiveSession {
  std::atomic<bool> active{false};
  bool rawInput = false;
  int inputFd = 0;
  termios original{};
  bool screenDrawn = false;
  int outputFd = 1;
  std::atomic<int> cursorRow{1};
  std::atomic<int> cursorColumn{1};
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
void restoreFromAnyPath() {
  if (!activeSession.active.exchange(false)) {
    return;
  }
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

void onFatalSignal(int signalNumber) {
  const int savedErrno = errno;
  noteFatalSignal(signalNumber);
  runSignalRestores();
  restoreFromAnyPath();
  errno = savedErrno;
  // The handler was installed with SA_RESETHAND: the signal, raised again, is delivered with
  // its default action once this handler returns.
  ::raise(signalNumber);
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
  activeSession.screenDrawn = screen == Screen::drawn;
  activeSession.outputFd = outputFd;
  activeSession.cursorRow = 1;
  activeSession.cursorColumn = 1;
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
  restoreSignalHandlers();
  activeSession.active = false;
  if (rawInput_) {
    // Nothing can be done about a failure here; the next shell command `reset` would help.
    retryOnInterrupt([&] { return ::tcsetattr(inputFd_, TCSANOW, &original_); });
  }
}

void TerminalSession::setExitCursor(int row, int column) {
  activeSession.cursorRow = row;
  activeSession.cursorColumn = column;
}

void TerminalSession::enterRawMode() {
  if (retryOnInterrupt([&] { return ::tcgetattr(inputFd_, &original_); }) != 0) {
    throwSystemError("tcgetattr");
  }
  termios raw = original_;
  // As cfmakeraw, but output processing stays as it was: the renderer addresses cells itself,
  // and messages on standard error keep their line ends.
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (retryOnInterrupt([&] { return ::tcsetattr(inputFd_, TCSANOW, &raw); }) != 0) {
    throwSystemError("tcsetattr");
  }
  rawInput_ = true;
}

void TerminalSession::installSignalHandlers() {
  for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
    if (::sigaction(fatalSignals[i], nullptr, &previous_[i]) != 0) {
      throwSystemError("sigaction");
    }
    if (previous_[i].sa_handler == SIG_IGN) {
      continue;  // ignored by whoever started us (nohup, a background job): stays ignored
    }
    struct sigaction handler {};
    handler.sa_handler = onFatalSignal;
    handler.sa_flags = SA_RESETHAND;
    if (::sigfillset(&handler.sa_mask) != 0 ||
        ::sigaction(fatalSignals[i], &handler, nullptr) != 0) {
      throwSystemError("sigaction");
    }
    handled_[i] = true;
  }
}

void TerminalSession::restoreSignalHandlers() {
  for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
    if (handled_[i]) {
      ::sigaction(fatalSignals[i], &previous_[i], nullptr);
      handled_[i] = false;
    }
  }
}

}  // namespace varno::host
