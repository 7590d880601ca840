#pragma once
// The runner's speaker section: the speaker is recorded in every run, and the report's
// `speaker` member gives its timeline (the layout is in sim/speaker_recorder.h).

#include "runner/json_text.h"
#include "runner/runner_extension.h"

namespace varno::sim {

struct SpeakerReport {
  Json timeline;
};

class SpeakerExtension final : public RunnerExtension {
 public:
  // The speaker needs no settings.
  std::vector<std::string_view> members() const override { return {}; }
  void read(const ScenarioValue&, Scenario&) const override {}
  std::unique_ptr<ExtensionRun> start(const Scenario& scenario) const override;
  void write(const Report& report, Json& object) const override;
};

const RunnerExtension* speakerExtension();

}  // namespace varno::sim
