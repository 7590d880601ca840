#include "runner/batch_job.h"

#include <exception>

#include "runner/case_check.h"
#include "runner/json_names.h"
#include "runner/report.h"
#include "runner/runner.h"

namespace varno::runner {

namespace {

// An entry that did not give its output: the message a run alone writes on standard error.
struct EntryFailure {
  std::string message;
  int status = runFailed;
};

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

JobResult errorLine(const BatchEntry& entry, const EntryFailure& failure) {
  Json line = Json::object();
  line[batchMember::scenario] = entry.name;
  line[batchMember::error] = failure.message;
  line[batchMember::status] = failure.status;
  return JobResult{line.dump() + "\n", failure.status};
}

JobResult caseErrorLine(const BatchEntry& entry, const EntryFailure& failure) {
  return JobResult{entry.name + ": " + failure.message + "\n", failure.status};
}

}  // namespace

JobResult checkCaseText(std::string_view text) {
  const EndToEndCase expected = readCase(text);
  const std::vector<std::string> differences =
      checkRun(expected, runScenario(readScenario(expected.scenario)));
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
        Json line = Json::object();
        line[batchMember::scenario] = entry.name;
        line[batchMember::report] = reportJson(runScenario(readScenario(entry.text)));
        return JobResult{line.dump() + "\n", runTookPlace};
      },
      errorLine);
}

JobResult caseLines(const BatchEntry& entry) {
  return runGuarded(
      entry, [&entry] { return checkCaseText(entry.text); }, caseErrorLine);
}

}  // namespace varno::runner
