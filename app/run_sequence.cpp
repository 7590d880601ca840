/*
 * Runs the utility's steps in a fixed order, from the start screen to the modem command. The words
 * must be split before the switches are parsed, and the switches parsed before the prompts, which
 * skip their questions according to them. The last step does not return, so the run ends through
 * finishRun or the error trap.
 */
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
  // Comes before the first statement call, because each of those polls events.
  initEvents(services);
  utility.statement(Statement::runShowStartScreen);
  showStartScreen(utility);
  utility.statement(Statement::runSetErrorTrap);
  // Errors in the start screen come too early for errorTrap; those in the command line, prompts
  // and modem step reach it.
  setErrorTrap(services, [&utility] { errorTrap(utility); });
  RunState& state = utility.state;
  utility.statement(Statement::runSetMaxWords);
  // The limit must stay at 15 or below, the last entry of the word array.
  state.maxWords = maxCommandWords;
  utility.statement(Statement::runSplitCommandLine);
  splitCommandLine(utility, state.wordCount, state.commandWords, state.maxWords);
  utility.statement(Statement::runParseSwitches);
  parseSwitches(utility);
  utility.statement(Statement::runConfirmPrompt);
  confirmPrompt(utility);
  utility.statement(Statement::runPortPrompt);
  portPrompt(utility);
  utility.statement(Statement::runSendModemCommand);
  sendModemCommand(utility);
}

}  // namespace

void showStartScreen(Utility& utility) {
  Services& services = utility.services;
  utility.statement(Statement::startClearScreen);
  clearScreen(services);
  utility.statement(Statement::startLocateCursor);
  locateCursor(services, CursorRequest{.row = 2, .column = 1});
  utility.statement(Statement::startSetColor);
  // This green stays in force through the prompts, which set no colour before their questions.
  setColor(services, colour::green, colour::black);
  utility.statement(Statement::startPrintTitle);
  printLine(services, titleLine);
  utility.statement(Statement::startPrintBanner);
  printLine(services, bannerLine);
}

void runUtility(Utility& utility) {
  runTrampoline([&utility] { runSequence(utility); });
}

}  // namespace varno
