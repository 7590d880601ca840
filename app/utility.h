#pragma once
// The utility logic of one run: its state, the services it calls, and the statement boundary
// that comes before each of its statements.

#include "app/run_state.h"
#include "app/statements.h"
#include "services/services.h"

namespace varno {

// The console colours of the run, all on a black background.
namespace colour {
inline constexpr int black = 0;
inline constexpr int green = 2;
inline constexpr int red = 4;
inline constexpr int lightGrey = 7;
}  // namespace colour

// The run's two channels: the serial port and the log file.
inline constexpr int serialChannel = 1;
inline constexpr int logChannel = 2;

// The letters a to z become A to Z; every other byte stays as it is.
inline Text upperCase(Text text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - ('a' - 'A'));
    }
  }
  return text;
}

struct Utility {
  explicit Utility(Services& s) : services(s) {}

  // The statement boundary: the event poll runs, and the statement is noted for error reports.
  void statement(Statement which) {
    services.errors.currentStatement = static_cast<std::uint16_t>(which);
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
