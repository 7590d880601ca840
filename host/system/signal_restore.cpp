#include "host/system/signal_restore.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "host/system/system_call.h"

namespace varno::host {

namespace {

struct Slot {
  std::atomic<SignalRestore> restore{nullptr};
  std::atomic<void*> context{nullptr};
};

// Two serial ports, the terminal and the run report; a fixed table needs no allocation in a
// signal handler.
std::array<Slot, 4> slots;
// The signal being handled, for a restore that reports it.
std::atomic<int> fatalSignal{0};

// The catchable signals whose default action ends the process, but SIGPIPE and SIGXFSZ (and
// the real-time ones, added at run time).
constexpr std::array endingSignals{
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS};

// What each signal did before the handlers went in, by signal number.
struct Installed {
  bool active = false;
  std::array<struct sigaction, NSIG> previous{};
  std::array<bool, NSIG> replaced{};
};
Installed installed;

void onEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  fatalSignal.store(signalNumber);
  runSignalRestores();
  errno = savedErrno;
  // Installed with SA_RESETHAND: the signal, raised again, is delivered with its default
  // action once this handler returns.
  ::raise(signalNumber);
}

void replace(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction& previous = installed.previous.at(static_cast<std::size_t>(signalNumber));
  if (::sigaction(signalNumber, nullptr, &previous) != 0) {
    throwSystemError("sigaction");
  }
  if (previous.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  if (::sigfillset(&action.sa_mask) != 0 || ::sigaction(signalNumber, &action, nullptr) != 0) {
    throwSystemError("sigaction");
  }
  installed.replaced.at(static_cast<std::size_t>(signalNumber)) = true;
}

void giveHandlersBack() {
  for (std::size_t signalNumber = 1; signalNumber < installed.replaced.size(); ++signalNumber) {
    if (installed.replaced[signalNumber]) {
      ::sigaction(static_cast<int>(signalNumber), &installed.previous[signalNumber], nullptr);
      installed.replaced[signalNumber] = false;
    }
  }
  installed.active = false;
}

void installHandlers() {
  installed.active = true;
  try {
    for (const int signalNumber : endingSignals) {
      replace(signalNumber, onEndingSignal, SA_RESETHAND);
    }
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
      replace(signalNumber, onEndingSignal, SA_RESETHAND);
    }
    replace(SIGXFSZ, SIG_IGN, 0);
  } catch (...) {
    giveHandlersBack();
    throw;
  }
}

bool anyRegistered() {
  for (const Slot& slot : slots) {
    if (slot.restore.load() != nullptr) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool addSignalRestore(SignalRestore restore, void* context) {
  for (Slot& slot : slots) {
    if (slot.restore.load() == nullptr) {
      if (!installed.active) {
        installHandlers();
      }
      slot.context.store(context);
      slot.restore.store(restore);
      return true;
    }
  }
  return false;
}

void removeSignalRestore(SignalRestore restore, void* context) {
  for (Slot& slot : slots) {
    if (slot.restore.load() == restore && slot.context.load() == context) {
      slot.restore.store(nullptr);
      slot.context.store(nullptr);
    }
  }
  if (installed.active && !anyRegistered()) {
    giveHandlersBack();
  }
}

int fatalSignalNoted() {
  return fatalSignal.load();
}

void runSignalRestores() {
  for (Slot& slot : slots) {
    if (const SignalRestore restore = slot.restore.load()) {
      restore(slot.context.load());
    }
  }
}

}  // namespace varno::host
