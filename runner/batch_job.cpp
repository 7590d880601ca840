/*
 * Turns one batch entry into finished output text and an exit status. reportLine and caseLines
 * both pass their work to runGuarded, which returns the job's result or lets the given function
 * word the failure, so a bad entry costs its own line and not the batch. The functions keep no
 * state of their own between entries.
 */
#include "runner/batch_job.h"

#include <exception>

#include "runner/case_check.h"
#include "runner/json_names.h"
#include "runner/json_writer.h"
#include "runner/report.h"
#include "runner/runner.h"

namespace varno::runner {

namespace {

// An entry that did not give its output: the message a run alone writes on standard error.
struct EntryFailure {
  std::string message;
  int status = runFailed;
};

// An unreadable entry fails before job is called, as it has no text to parse. Handlers are tried
// in order, so ScenarioError stands first to give status 2; other standard exceptions give 1.
template <typename Job>
JobResult runGuarded(const BatchEntry& entry, Job job,
                     JobResult (*failed)(const BatchEntry&, const EntryFailure&)) {
  if (entry.unreadable) {
    return failed(entry, EntryFailure{*entry.unreadable, badScenario});
  }
  try {
    return job();
  } catch (const ScenarioError& error) {
    return failed(entry, EntryFailure{error.what(), badScenario});
  } catch (const std::exception& error) {
    return failed(entry, EntryFailure{error.what(), runFailed});
  }
}

// A name or a message may hold any bytes (a path, a parser's quote of the input).
std::string quoted(const std::string& text) {
  // Invalid UTF-8 is replaced, not thrown on: errorLine runs inside a handler of runGuarded, and
  // an exception from here would escape it.
  return Json(text).dump(compactJson, ' ', false, Json::error_handler_t::replace);
}

// The start of a line of the batch's output: `{"scenario":NAME,"MEMBER":`.
std::string lineStart(const BatchEntry& entry, std::string_view member) {
  return "{\"" + std::string(batchMember::scenario) + "\":" + quoted(entry.name) + ",\"" +
         std::string(member) + "\":";
}

JobResult errorLine(const BatchEntry& entry, const EntryFailure& failure) {
  return JobResult{lineStart(entry, batchMember::error) + quoted(failure.message) + ",\"" +
                       std::string(batchMember::status) + "\":" + std::to_string(failure.status) +
                       "}\n",
                   failure.status};
}

// Uses the entry's name, since the name inside the case may not have been read.
JobResult caseErrorLine(const BatchEntry& entry, const EntryFailure& failure) {
  return JobResult{entry.name + ": " + failure.message + "\n", failure.status};
}

}  // namespace

JobResult checkCaseText(std::string_view text) {
  const EndToEndCase expected = readCase(text);
  const std::vector<std::string> differences =
      checkRun(expected, runScenario(readScenario(expected.scenario)));
  // Two differences give two lines, each starting with the case's name, and status 3.
  JobResult result{"", differences.empty() ? runTookPlace : runDiffers};
  for (const std::string& difference : differences) {
    result.output += expected.name + ": " + difference + "\n";
  }
  if (differences.empty()) {
    result.output = expected.name + ": as expected\n";
  }
  return result;
}

JobResult reportLine(const BatchEntry& entry) {
  return runGuarded(
      entry,
      [&entry] {
        // Built locally, so a run that throws leaves no half line behind.
        std::string line = lineStart(entry, batchMember::report);
        appendJson(line, reportJson(runScenario(readScenario(entry.text))), compactJson);
        line += "}\n";
        return JobResult{std::move(line), runTookPlace};
      },
      errorLine);
}

JobResult caseLines(const BatchEntry& entry) {
  return runGuarded(
      entry, [&entry] { return checkCaseText(entry.text); }, caseErrorLine);
}

}  // namespace varno::runner
