#pragma once
// The runner's printer section: LPT1 is a recorder in every run, and the report's `printer`
// member gives every byte it received (printer echo, handle 4).

#include <string>

#include "runner/runner_extension.h"

namespace varno::runner {

struct PrinterReport {
  std::string bytes;
};

class PrinterExtension final : public RunnerExtension {
 public:
  // The printer needs no settings.
  std::vector<std::string_view> members() const override { return {}; }
  void read(const ScenarioValue&, Scenario&) const override {}
  std::unique_ptr<ExtensionRun> start(const Scenario& scenario) const override;
  void write(const Report& report, Json& object) const override;
};

const RunnerExtension* printerExtension();

}  // namespace varno::runner
