/*
 * Counts SIGWINCH in one process-wide handler, shared by all watchers, while each watcher keeps
 * the count it last saw and so notices a change independently of the others.
 */
#include "host/terminal/window_changes.h"

#include <signal.h>

#include <atomic>

#include "host/system/system_call.h"

namespace varno::host {

namespace {

std::atomic<unsigned> windowChangeCount{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

int watches = 0;
struct sigaction previousAction {};

void onWindowChange(int) {
  windowChangeCount.fetch_add(1);
}

}  // namespace

WindowChanges::WindowChanges() {
  if (watches == 0) {
    struct sigaction handler {};
    handler.sa_handler = onWindowChange;
    handler.sa_flags = SA_RESTART;
    if (::sigemptyset(&handler.sa_mask) != 0 ||
        ::sigaction(SIGWINCH, &handler, &previousAction) != 0) {
      throwSystemError("sigaction(SIGWINCH)");
    }
  }
  // Reached only once the handler is in place, since a constructor that throws gets no matching
  // destructor.
  ++watches;
  seen_ = windowChangeCount.load();
}

WindowChanges::~WindowChanges() {
  if (--watches == 0) {
    ::sigaction(SIGWINCH, &previousAction, nullptr);
  }
}

bool WindowChanges::take() {
  // Loaded once, so a signal arriving after this is reported by the next call.
  const unsigned count = windowChangeCount.load();
  if (count == seen_) {
    return false;
  }
  seen_ = count;
  return true;
}

}  // namespace varno::host
