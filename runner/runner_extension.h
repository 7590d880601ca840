#pragma once
// How a unit adds its own section to scenarios and reports (a serial port and its peer, the
// files on C:, the speaker, the printer, injected faults) without touching the core runner.
//
// An extension reads its scenario members into its own part of the scenario
// (`scenario.extensions`), starts one `ExtensionRun` per run, which owns what that run needs
// (endpoints, peers) and outlives the machine, and writes its part of the report. A run calls
// the hooks in this order, extension by extension in list order:
//   read -> start -> configure -> (machine built, tail and keys set) -> prepare
//        -> program runs (to its end or to the time limit) -> collect -> release -> write
// `release` comes on every way out once the machine is built, a failed run included.

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/pc.h"
#include "runner/json_text.h"
#include "runner/scenario_value.h"

namespace varno::runner {

struct Scenario;
struct Report;

class ExtensionRun {
 public:
  virtual ~ExtensionRun() = default;
  // Before the machine is built: ports present and the like.
  virtual void configure(PcConfig&) {}
  // The machine is built and the program has not started: attach endpoints, schedule events,
  // note what the end state is compared with.
  virtual void prepare(Pc&) {}
  // The run is over, ended or stopped. Look, do not touch: no platform calls (no pc.in, no
  // DOS or BIOS calls), since the program's handlers may still be in the vectors. Use peek
  // functions and memory.
  virtual void collect(Pc&, Report&) {}
  // The machine is about to be taken down, after collect or after a run that failed: let go
  // of what refers to it (a far end plugged into a UART, events it scheduled). Must not throw.
  virtual void release(Pc&) {}
};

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
