#pragma once
// Control flow of the run. A routine that "never returns" ends in a transfer: the transfer
// unwinds to the run loop's trampoline, which enters the target, so the stack never grows with
// the run. Ending the program unwinds through dos.exit's ProgramExit to the entry point.

#include <functional>

namespace varno {

// A piece of the utility logic entered by a transfer, an event or the error service.
using Routine = std::function<void()>;

struct Transfer {
  Routine target;
};

[[noreturn]] inline void transferTo(Routine target) {
  throw Transfer{std::move(target)};
}

// A routine that leaves by a transfer to `target`: as a timer's routine it unwinds the
// statement it replaced, and a routine already under way starts again from its beginning.
inline Routine transferringTo(Routine target) {
  return [target = std::move(target)] { transferTo(target); };
}

// Runs `first`, then every routine a transfer names, until the program ends.
[[noreturn]] void runTrampoline(Routine first);

}  // namespace varno
