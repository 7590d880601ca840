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
  stack_t previousStack{};
};
Installed installed;

// The handlers run on a stack of their own, so that a SIGSEGV from a stack overflow still puts
// the terminal and the lines back. Untouched pages cost no memory until a handler runs.
constexpr std::size_t handlerStackBytes = 64 * 1024;
alignas(16) std::array<char, handlerStackBytes> handlerStack;

void useHandlerStack() {
  stack_t stack{};
  stack.ss_sp = handlerStack.data();
  stack.ss_size = handlerStack.size();
  if (::sigaltstack(&stack, &installed.previousStack) != 0) {
    throwSystemError("sigaltstack");
  }
}

void onEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  fatalSignal.store(signalNumber);
  runSignalRestores();
  errno = savedErrno;
  // Installed with SA_RESETHAND: the signal, raised again, is delivered with its default
  // action once this handler returns.
  ::raise(signalNumber);
}

// One call a signal: the old action comes back from the call that replaces it, and only a
// signal that was ignored is set back.
void replace(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction& previous = installed.previous.at(static_cast<std::size_t>(signalNumber));
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  if (::sigfillset(&action.sa_mask) != 0 || ::sigaction(signalNumber, &action, &previous) != 0) {
    throwSystemError("sigaction");
  }
  if (previous.sa_handler == SIG_IGN && handler != SIG_IGN) {
    if (::sigaction(signalNumber, &previous, nullptr) != 0) {
      throwSystemError("sigaction");
    }
    return;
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
  ::sigaltstack(&installed.previousStack, nullptr);
  installed.active = false;
}

// Signals held back while the handlers go in: one that comes meanwhile to a signal that was
// ignored is discarded when that is set back.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    if (::sigfillset(&all) != 0 || ::sigprocmask(SIG_BLOCK, &all, &previous_) != 0) {
      throwSystemError("sigprocmask");
    }
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

void installHandlers() {
  const SignalsHeld held;
  useHandlerStack();
  installed.active = true;
  try {
    for (const int signalNumber : endingSignals) {
      replace(signalNumber, onEndingSignal, SA_RESETHAND | SA_ONSTACK);
    }
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
      replace(signalNumber, onEndingSignal, SA_RESETHAND | SA_ONSTACK);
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
