#include "services/runtime/control.h"

#include <exception>

namespace varno {

void runTrampoline(Routine first) {
  Routine next = std::move(first);
  for (;;) {
    try {
      next();
    } catch (Transfer& transfer) {
      next = std::move(transfer.target);
      continue;
    }
    // A routine of this program that returns has nowhere to go back to.
    std::terminate();
  }
}

}  // namespace varno
