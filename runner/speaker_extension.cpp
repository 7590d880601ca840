/*
 * Records the speaker during a run and reports its timeline: prepare attaches the run's own
 * recorder to the machine, collect builds the report from it up to the machine's current time, and
 * write copies the timeline out.
 */
#include "runner/speaker_extension.h"

#include "runner/json_names.h"
#include "runner/report.h"
#include "sim/speaker_recorder.h"

namespace varno::sim {

namespace {

// The recorder outlives the machine, so the timer's pointer to it never dangles.
class SpeakerRun final : public ExtensionRun {
 public:
  void prepare(Pc& pc) override { attachSpeakerRecorder(pc, recorder_); }
  void collect(Pc& pc, Report& report) override {
    report.extensions.set(SpeakerReport{speakerReport(recorder_, pc.now())});
  }

 private:
  SpeakerRecorder recorder_;
};

}  // namespace

std::unique_ptr<ExtensionRun> SpeakerExtension::start(const Scenario&) const {
  return std::make_unique<SpeakerRun>();
}

void SpeakerExtension::write(const Report& report, Json& object) const {
  // Without a speaker part the member is omitted, not written as null.
  if (const SpeakerReport* speaker = report.extensions.find<SpeakerReport>()) {
    object[scenarioMember::speaker] = speaker->timeline;
  }
}

const RunnerExtension* speakerExtension() {
  static const SpeakerExtension extension;
  return &extension;
}

}  // namespace varno::sim
