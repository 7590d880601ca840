#pragma once
// The runner's timing trace (varno-sim --vcd FILE): the run's pins go to a Value Change Dump
// (trace/pc_trace.h) as it goes; scenario and report stay as they are. Its hooks come after
// every other extension's, so the far ends are plugged in when the trace takes the levels it
// starts from.

#include <vector>

#include "runner/runner_extension.h"
#include "trace/vcd_writer.h"

namespace varno::runner {

class TraceExtension final : public RunnerExtension {
 public:
  // `out` outlives every run started from here.
  TraceExtension(trace::TraceOutput& out, trace::TraceHeader header)
      : out_(out), header_(std::move(header)) {}

  std::vector<std::string_view> members() const override { return {}; }
  void read(const ScenarioValue&, Scenario&) const override {}
  std::unique_ptr<ExtensionRun> start(const Scenario& scenario) const override;
  void write(const Report&, Json&) const override {}

 private:
  trace::TraceOutput& out_;
  trace::TraceHeader header_;
};

// Every run's extensions, then `trace`.
std::vector<const RunnerExtension*> extensionsWithTrace(const TraceExtension& trace);

}  // namespace varno::runner
