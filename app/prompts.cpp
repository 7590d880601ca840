/*
 * Asks whether to go on and which port to use, and turns a refusal or silence into an abort. A
 * prompt returns at once if its switch has already given the answer; otherwise it arms a timer and
 * reads keys in a loop. An accepted key returns to the caller, while the timer or a refusing key
 * transfers to an abort routine that ends in finishRun. A return leaves the timer enabled, so the
 * next step has to rearm or disable it.
 */
#include "app/prompts.h"

#include <utility>

#include "app/exit_report.h"

namespace varno {

namespace {

const Text confirmQuestion = "Take the modem off-hook? [Y,n] ";
const Text portQuestion = "Which Port? [1,2 or <ENTER> to abort] ";
const Text enterKey = "\r";
constexpr std::int32_t answerSeconds = 10;

// The verdict is printed in the colour of the question, as if it were the typed answer; red starts
// with the lines after it. finishRun sets its own colours, so nothing is restored here.
[[noreturn]] void abortWith(Utility& utility, const Text& verdict) {
  Services& services = utility.services;
  utility.statement(Statement::abortPrintVerdict);
  printLine(services, verdict);
  utility.statement(Statement::abortSetColor);
  setColor(services, colour::red, colour::black);
  utility.statement(Statement::abortPrintBlank);
  printLine(services, "");
  utility.statement(Statement::abortPrintAborted);
  printLine(services, "Aborted!");
  utility.statement(Statement::abortFinishRun);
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
  utility.statement(Statement::confirmTestAssumeYes);
  if (state.switches.assumeYes) {
    return;
  }
  utility.statement(Statement::confirmPrintBlank);
  printLine(services, "");
  utility.statement(Statement::confirmPrintQuestion);
  printText(services, confirmQuestion);
  utility.statement(Statement::confirmArmTimer);
  // Armed once, before the loop, so wrong keys do not extend the ten seconds.
  armTimer(services, answerSeconds, transferringTo(abortNoRoutine(utility)));
  utility.statement(Statement::confirmEnableTimer);
  enableTimer(services);
  // Key text that matches neither test, empty text included, just leads to another read. The
  // statement calls poll events on each pass, which is how the time-out gets in.
  for (;;) {
    utility.statement(Statement::confirmReadKey);
    state.keyText = readKey(services);
    utility.statement(Statement::confirmFoldKey);
    state.upperKey = upperCase(state.keyText);
    utility.statement(Statement::confirmTestYes);
    // Enter counts as yes here, and a typed "y" has been folded to "Y" by now.
    if (state.upperKey == enterKey || state.upperKey == "Y") {
      utility.statement(Statement::confirmPrintYes);
      printLine(services, "Yes");
      return;
    }
    utility.statement(Statement::confirmTestNo);
    if (state.upperKey == "N") {
      utility.statement(Statement::confirmAbortNo);
      transferTo(abortNoRoutine(utility));
    }
  }
}

void portPrompt(Utility& utility) {
  Services& services = utility.services;
  RunSwitches& switches = utility.state.switches;
  utility.statement(Statement::portTestGiven);
  if (switches.portGiven) {
    return;
  }
  utility.statement(Statement::portPrintBlank);
  printLine(services, "");
  utility.statement(Statement::portPrintQuestion);
  printText(services, portQuestion);
  utility.statement(Statement::portArmTimer);
  armTimer(services, answerSeconds, transferringTo(abortNoneRoutine(utility)));
  utility.statement(Statement::portEnableTimer);
  enableTimer(services);
  for (;;) {
    utility.statement(Statement::portReadKey);
    // Each read overwrites the port text, so it can hold a rejected key while the loop runs, and
    // an error trapped then would print it. On return it is "1" or "2".
    switches.portText = readKey(services);
    utility.statement(Statement::portFoldKey);
    utility.state.upperKey = upperCase(switches.portText);
    utility.statement(Statement::portTestChoice);
    if (utility.state.upperKey == "1" || utility.state.upperKey == "2") {
      utility.statement(Statement::portPrintChoice);
      printLine(services, utility.state.upperKey);
      return;
    }
    utility.statement(Statement::portTestEnter);
    // Unlike in confirmPrompt, Enter refuses here.
    if (utility.state.upperKey == enterKey) {
      utility.statement(Statement::portAbortNone);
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
