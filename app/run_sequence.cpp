#include "app/exit_report.h"
#include "app/modem_step.h"
#include "app/prompts.h"
#include "app/switches.h"
#include "app/utility.h"

namespace varno {

namespace {

const Text titleLine =
    "VARNO - FAST and (optionally) QUIET! Modem off-hook utility. Version 0.95\xE1";
const Text bannerLine = "Takes a Hayes modem off-hook on COM1 or COM2, speaker off.";

[[noreturn]] void runSequence(Utility& utility) {
  Services& services = utility.services;
  initEvents(services);
  utility.statement();
  showStartScreen(utility);
  utility.statement();
  setErrorTrap(services, [&utility] { errorTrap(utility); });
  RunState& state = utility.state;
  utility.statement();
  state.maxWords = maxCommandWords;
  utility.statement();
  splitCommandLine(utility, state.wordCount, state.commandWords, state.maxWords);
  utility.statement();
  parseSwitches(utility);
  utility.statement();
  confirmPrompt(utility);
  utility.statement();
  portPrompt(utility);
  utility.statement();
  sendModemCommand(utility);
}

}  // namespace

void showStartScreen(Utility& utility) {
  Services& services = utility.services;
  utility.statement();
  clearScreen(services);
  utility.statement();
  locateCursor(services, CursorRequest{.row = 2, .column = 1});
  utility.statement();
  setColor(services, colour::green, colour::black);
  utility.statement();
  printLine(services, titleLine);
  utility.statement();
  printLine(services, bannerLine);
}

void runUtility(Utility& utility) {
  runTrampoline([&utility] { runSequence(utility); });
}

}  // namespace varno
