#include "app/prompts.h"

#include <utility>

#include "app/exit_report.h"

namespace varno {

namespace {

const Text confirmQuestion = "Take the modem off-hook? [Y,n] ";
const Text portQuestion = "Which Port? [1,2 or <ENTER> to abort] ";
const Text enterKey = "\r";
constexpr std::int32_t answerSeconds = 10;

[[noreturn]] void abortWith(Utility& utility, const Text& verdict) {
  Services& services = utility.services;
  utility.statement();
  printLine(services, verdict);
  utility.statement();
  setColor(services, colour::red, colour::black);
  utility.statement();
  printLine(services, "");
  utility.statement();
  printLine(services, "Aborted!");
  utility.statement();
  transferTo(finishRunRoutine(utility));
}

Routine abortNoRoutine(Utility& utility) {
  return [&utility] { abortNo(utility); };
}

Routine abortNoneRoutine(Utility& utility) {
  return [&utility] { abortNone(utility); };
}

}  // namespace

void confirmPrompt(Utility& utility) {
  Services& services = utility.services;
  RunState& state = utility.state;
  utility.statement();
  if (state.switches.assumeYes) {
    return;
  }
  utility.statement();
  printLine(services, "");
  utility.statement();
  printText(services, confirmQuestion);
  utility.statement();
  armTimer(services, answerSeconds, transferringTo(abortNoRoutine(utility)));
  utility.statement();
  enableTimer(services);
  for (;;) {
    utility.statement();
    state.keyText = readKey(services);
    utility.statement();
    state.upperKey = upperCase(state.keyText);
    utility.statement();
    if (state.upperKey == enterKey || state.upperKey == "Y") {
      utility.statement();
      printLine(services, "Yes");
      return;
    }
    utility.statement();
    if (state.upperKey == "N") {
      utility.statement();
      transferTo(abortNoRoutine(utility));
    }
  }
}

void portPrompt(Utility& utility) {
  Services& services = utility.services;
  RunSwitches& switches = utility.state.switches;
  utility.statement();
  if (switches.portGiven) {
    return;
  }
  utility.statement();
  printLine(services, "");
  utility.statement();
  printText(services, portQuestion);
  utility.statement();
  armTimer(services, answerSeconds, transferringTo(abortNoneRoutine(utility)));
  utility.statement();
  enableTimer(services);
  for (;;) {
    utility.statement();
    switches.portText = readKey(services);
    utility.statement();
    utility.state.upperKey = upperCase(switches.portText);
    utility.statement();
    if (utility.state.upperKey == "1" || utility.state.upperKey == "2") {
      utility.statement();
      printLine(services, utility.state.upperKey);
      return;
    }
    utility.statement();
    if (utility.state.upperKey == enterKey) {
      utility.statement();
      transferTo(abortNoneRoutine(utility));
    }
  }
}

void abortNo(Utility& utility) {
  abortWith(utility, "No!");
}

void abortNone(Utility& utility) {
  abortWith(utility, "None!");
}

}  // namespace varno
