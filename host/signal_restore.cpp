/*
 * Keeps a fixed table of callback and context pairs in atomics, which normal code fills and clears
 * and a signal handler can walk. A non-null restore marks a slot as taken.
 */
#include "host/signal_restore.h"

#include <array>
#include <atomic>

namespace varno::host {

namespace {

struct Slot {
  std::atomic<SignalRestore> restore{nullptr};
  std::atomic<void*> context{nullptr};
};

// Two serial ports at most; a fixed table needs no allocation in a signal handler.
std::array<Slot, 4> slots;
std::atomic<int> fatalSignal{0};

}  // namespace

bool addSignalRestore(SignalRestore restore, void* context) {
  for (Slot& slot : slots) {
    if (slot.restore.load() == nullptr) {
      // The context goes in first: a signal arriving between the two stores finds the slot still
      // empty instead of a restore with a null context.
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
      // Cleared in the opposite order, for the same reason.
      slot.restore.store(nullptr);
      slot.context.store(nullptr);
    }
  }
}

void noteFatalSignal(int signalNumber) {
  fatalSignal.store(signalNumber);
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
