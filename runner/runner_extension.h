#pragma once
// How a unit adds its own section to scenarios and reports (a serial port and its peer, the
// files on C:, the speaker, the printer, injected faults) without touching the core runner.
//
// An extension reads its scenario members into its own part of the scenario
// (`scenario.extensions`), starts one `ExtensionRun` per run, which owns what that run needs
// (endpoints, peers) and outlives the machine, and writes its part of the report. A run calls
// the hooks in this order, extension by extension in list order:
//   read -> start -> configure -> (machine built, tail and keys set) -> prepare
//        -> program runs (to its end or to the time limit) -> finish -> collect -> release
//        -> write
// `release` comes on every way out once the machine is built, a failed run included.

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/machine_part.h"
#include "runner/json_text.h"
#include "runner/scenario_value.h"

namespace varno::runner {

struct Scenario;
struct Report;

// One run of an extension: a part of the machine (platform/machine_part.h) that reports into
// the scenario runner's report.
using ExtensionRun = MachinePart<Report>;

class RunnerExtension {
 public:
  virtual ~RunnerExtension() = default;
  // The top-level scenario members it reads (names in json_names.h); every other unknown
  // member is an error.
  virtual std::vector<std::string_view> members() const = 0;
  // Reads its members (those present) from the scenario object into `scenario.extensions`;
  // a malformed one goes to ScenarioValue::fail.
  virtual void read(const ScenarioValue& object, Scenario& scenario) const = 0;
  // One run of `scenario`; may return null when the scenario has nothing for it.
  virtual std::unique_ptr<ExtensionRun> start(const Scenario& scenario) const = 0;
  // Writes its part of `report` into the report object; it may add to "end" too.
  virtual void write(const Report& report, Json& object) const = 0;
};

using RunnerExtensions = std::span<const RunnerExtension* const>;

// The extensions of every run, in the order their hooks are called.
RunnerExtensions runnerExtensions();

}  // namespace varno::runner
