/*
 * Turns a run-time error number into screen text and leaves the failed work for good. errorTrap
 * saves the number, picks one row of a fixed table, prints that row's lines with the port text
 * filled in, then either ends the program or transfers to finishRun for the exit report.
 */
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "app/exit_report.h"
#include "app/utility.h"

namespace varno {

namespace {

enum class TrapEnd { endProgram, finishRun };

// A line of the trap: the head, then the port text as it stands when asked, then the tail.
struct TrapLine {
  std::string_view head;
  bool withPort = false;
  std::string_view tail = {};
};

struct TrapCase {
  std::optional<std::int16_t> number;  // none: every other number
  std::vector<TrapLine> lines;
  TrapEnd then = TrapEnd::finishRun;
};

// Tried in this order; the first whose number matches applies.
const std::array<TrapCase, 6> trapCases{{
    {24, {{"Device timeout on COM", true}}, TrapEnd::finishRun},
    {25, {{"Device fault on COM", true}}, TrapEnd::finishRun},
    {52,
     {{"Invalid log file name specified!"}, {"CRASH!! - Program cannot continue."}},
     TrapEnd::endProgram},
    {64, {{"Bad parameter on command line = ", true, "?!?"}}, TrapEnd::finishRun},
    {68, {{"Device COM", true, " is not available."}}, TrapEnd::finishRun},
    {std::nullopt, {{"Unknown error taking modem off-line."}}, TrapEnd::finishRun},
}};

// The last row has no number and so matches whatever reaches it: 25 stops at the second row, 53
// runs on to the last. A row added after it would never be tried.
const TrapCase& caseFor(std::int16_t number) {
  for (const TrapCase& trapCase : trapCases) {
    if (!trapCase.number || *trapCase.number == number) {
      return trapCase;
    }
  }
  return trapCases.back();
}

// For error 68 and port text "2" this gives "Device COM2 is not available."; an empty port text
// simply closes the gap.
Text lineText(const TrapLine& line, const Text& portText) {
  Text text(line.head);
  if (line.withPort) {
    text += portText;
  }
  text += line.tail;
  return text;
}

}  // namespace

void errorTrap(Utility& utility) {
  Services& services = utility.services;
  RunState& state = utility.state;
  utility.statement(Statement::trapSaveNumber);
  state.savedErrorNumber = errorNumber(services);
  const TrapCase& trapCase = caseFor(state.savedErrorNumber);
  for (const TrapLine& line : trapCase.lines) {
    utility.statement(Statement::trapPrintLine);
    printLine(services, lineText(line, state.switches.portText));
  }
  utility.statement(Statement::trapTestEnd);
  // endProgram does not come back, so case 52 skips the log line, tones and exit code line of
  // finishRun.
  if (trapCase.then == TrapEnd::endProgram) {
    endProgram(services);
  }
  transferTo(finishRunRoutine(utility));
}

}  // namespace varno
