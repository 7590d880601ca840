#pragma once
// Whether the run did its job: the command left the line whole and the modem answered OK to it
// (with /E, which ends without waiting for the answer, the command leaving the line is the
// job). VARNO_EXIT_STATUS=outcome makes this the process's status; the run report names it.
//
// Only what arrived while the program still had the port open counts: an answer that comes
// after the program closed it is one the program never showed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "report/modem_answer.h"

namespace varno::host {

// One port's bytes: what left the UART, and what arrived before the program closed it.
struct PortTraffic {
  std::string sent;
  std::string received;
};

struct RunOutcome {
  enum class Kind : unsigned char {
    ok,             // the command left whole and the modem answered OK (or /E)
    runError,       // the run ended with an exit code other than 0
    noAnswer,       // nothing came back
    failureResult,  // a result code other than OK: ERROR, NO CARRIER, BUSY, CONNECT, ...
    noResultCode,   // an echo or other bytes came back, but no result code
    nothingSent,    // no command left the line whole: a question met end of input, or No
    lineLost,       // the far end went away while the line was held
  };
  Kind kind = Kind::nothingSent;
  int port = 0;  // the COM port the command went to; 0 when none
  report::ModemAnswer answer;
};

// The outcome of a run that ended with `ending`, with each port's traffic (none for an absent
// port); `endsAfterCommand` for /E.
RunOutcome runOutcome(const RunEnding& ending, const std::vector<std::optional<PortTraffic>>& ports,
                      bool endsAfterCommand);

// Whether the command tail has /E: the words as the program reads them (blanks and tabs
// between, the first ten, the first two characters in either case).
bool tailEndsAfterCommand(std::string_view tail);
// The port a /Pn of the tail names (the word's last character), 0 when none does.
int tailPort(std::string_view tail);

// The report's name of an outcome: "ok", "run_error", "no_answer", ...
std::string_view outcomeName(RunOutcome::Kind kind);
// The outcome in words, as standard error and the report say it.
std::string outcomeText(const RunOutcome& outcome, const RunEnding& ending);

}  // namespace varno::host
