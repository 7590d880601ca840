/*
 * Writes the closing report and ends the program. finishRun stops the timer, adds the log line and
 * the tones if their switches are set, and prints the error number in green before going back to
 * grey. The number is asked for afresh at each print, not taken from the copy saved in the run
 * state.
 */
#include "app/exit_report.h"

#include <array>

#include "services/files/clock_texts.h"

namespace varno {

namespace {

const Text logLineText = " - VARNO returned an exit code of";
const Text blankText = " ";
const Text exitCodeText = "Exit code:";

constexpr std::array<std::int16_t, 3> toneFrequencies{1000, 2000, 3000};
constexpr float toneDuration = 0.7f;
constexpr std::int16_t tonePasses = 5;

// One print statement to the log channel; the date is read before the time.
void writeLogLine(Services& services) {
  selectPrintChannel(services, logChannel);
  printText(services, dateText(services));
  printText(services, blankText);
  printText(services, timeText(services));
  printText(services, logLineText);
  printNumber(services, errorNumber(services));
}

}  // namespace

void playExitTones(Utility& utility) {
  RunState& state = utility.state;
  for (state.toneCounter = 1; state.toneCounter <= tonePasses; ++state.toneCounter) {
    for (const std::int16_t frequency : toneFrequencies) {
      // The boundary comes before each tone, not each pass, so events are polled 15 times in the
      // five passes.
      utility.statement(Statement::tonesPlay);
      playTone(utility.services, frequency, toneDuration);
    }
  }
}

void finishRun(Utility& utility) {
  Services& services = utility.services;
  const RunSwitches& switches = utility.state.switches;
  utility.statement(Statement::finishDisableTimer);
  // The statements that follow poll events, so a timer left enabled could break into the report
  // with an abort or a second finishRun.
  disableTimer(services);
  utility.statement(Statement::finishTestLog);
  if (switches.logEnabled) {
    writeLogLine(services);
  }
  utility.statement(Statement::finishTestSound);
  if (switches.soundEnabled) {
    playExitTones(utility);
  }
  utility.statement(Statement::finishSetColorGreen);
  setColor(services, colour::green, colour::black);
  utility.statement(Statement::finishPrintBlank);
  printLine(services, Text());
  utility.statement(Statement::finishPrintExitCode);
  printText(services, exitCodeText);
  noteExitReport(services);
  printNumber(services, errorNumber(services));
  utility.statement(Statement::finishSetColorGrey);
  setColor(services, colour::lightGrey, colour::black);
  utility.statement(Statement::finishEndProgram);
  endProgram(services);
}

// The lambda keeps a reference, so the Utility must outlive the timer or trap that holds the
// routine.
Routine finishRunRoutine(Utility& utility) {
  return [&utility] { finishRun(utility); };
}

}  // namespace varno
