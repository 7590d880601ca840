#pragma once
// The utility logic of one run: its state, the services it calls, and the statement boundary
// that comes before each of its statements.

#include <source_location>

#include "app/run_state.h"
#include "services/services.h"

namespace varno {

struct Utility {
  explicit Utility(Services& s) : services(s) {}

  // The statement boundary: the event poll runs, and the statement is noted for error reports.
  void statement(std::source_location where = std::source_location::current()) {
    services.errors.currentStatement = static_cast<std::uint16_t>(where.line());
    pollEvents(services);
  }

  Services& services;
  RunState state;
};

// The run from its first statement to its end; never returns.
[[noreturn]] void runUtility(Utility& utility);
void showStartScreen(Utility& utility);
[[noreturn]] void errorTrap(Utility& utility);

}  // namespace varno
