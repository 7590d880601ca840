/*
 * Runs a PcTrace alongside the machine, from prepare until the run is collected or released.
 */
#include "runner/trace_extension.h"

#include <optional>

#include "trace/pc_trace.h"

namespace varno::runner {

namespace {

// A run that reaches both collect and release calls finish twice, so finish has to accept a
// repeated call.
class TraceRun final : public ExtensionRun {
 public:
  TraceRun(trace::TraceOutput& out, const trace::TraceHeader& header) : trace_(out, header) {}

  void prepare(Pc& pc) override { trace_.attach(pc); }
  void collect(Pc& pc, Report&) override { trace_.finish(pc.now()); }
  // A run that failed ends its trace where the machine stopped.
  void release(Pc& pc) override { trace_.finish(pc.now()); }

 private:
  trace::PcTrace trace_;
};

}  // namespace

std::unique_ptr<ExtensionRun> TraceExtension::start(const Scenario&) const {
  return std::make_unique<TraceRun>(out_, header_);
}

// The list borrows `trace` by address, so `trace` must outlive the list and its users.
std::vector<const RunnerExtension*> extensionsWithTrace(const TraceExtension& trace) {
  const RunnerExtensions standard = runnerExtensions();
  std::vector<const RunnerExtension*> extensions(standard.begin(), standard.end());
  extensions.push_back(&trace);
  return extensions;
}

}  // namespace varno::runner
