#pragma once
// The runner's speaker section: the speaker is recorded in every run, and the report's
// `speaker` member gives its timeline:
//   "changes": [{"at_ns", "divisor", "frequency_hz", "gate", "data", "sounding"}, ...]
//       every change in time order; divisor 1 to 65536, frequency_hz = 1193182 / divisor,
//       gate = bit 0 (channel 2 counts), data = bit 1 (its output reaches the speaker),
//       sounding = both;
//   "tones": [{"start_ns", "length_ns", "divisor", "frequency_hz"}, ...]
//       each stretch of sound with one divisor; one still sounding at the end of the run
//       ends there;
//   "sounding_at_end": whether the speaker was still sounding when the run ended.

#include <vector>

#include "report/speaker_timeline.h"
#include "runner/json_text.h"
#include "runner/runner_extension.h"

namespace varno::runner {

struct SpeakerReport {
  std::vector<report::SpeakerChange> changes;
  std::vector<report::SpeakerTone> tones;
  bool soundingAtEnd = false;
};

// The report member `speaker`.
Json speakerJson(const SpeakerReport& speaker);

class SpeakerExtension final : public RunnerExtension {
 public:
  // The speaker needs no settings.
  std::vector<std::string_view> members() const override { return {}; }
  void read(const ScenarioValue&, Scenario&) const override {}
  std::unique_ptr<ExtensionRun> start(const Scenario& scenario) const override;
  void write(const Report& report, Json& object) const override;
};

const RunnerExtension* speakerExtension();

}  // namespace varno::runner
