#pragma once
// One scenario of a batch run (varno-sim with several scenarios): its report or its check as
// one piece of output, the same as a run of that scenario alone would give.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::runner {

// The exit statuses of varno-sim, for one scenario alone.
inline constexpr int runTookPlace = 0;
inline constexpr int runFailed = 1;
inline constexpr int badScenario = 2;
inline constexpr int runDiffers = 3;

// A scenario (or a case) as read: where it came from and its text, or why it could not be read.
struct BatchEntry {
  std::string name;
  std::string text;
  std::optional<std::string> unreadable;  // set: the reason, and no text
};

struct JobResult {
  std::string output;  // what goes to standard output, whole lines
  int status = runTookPlace;
};

// The case's run against what it expects: "NAME: as expected" or each difference on a line of
// its own, status runDiffers. A case that does not read is a ScenarioError.
JobResult checkCaseText(std::string_view text);

// The scenario's report as one JSON line naming it, or an error line with the status the
// scenario alone would have ended with.
JobResult reportLine(const BatchEntry& entry);
// The case's check lines, or a line "NAME: ERROR".
JobResult caseLines(const BatchEntry& entry);

}  // namespace varno::runner
