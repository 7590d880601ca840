/*
 * Records the speaker through a whole run and writes the recording as JSON. SpeakerRun attaches
 * its recorder in prepare and copies the results into a SpeakerReport in collect, which write
 * later hands to speakerJson.
 */
#include "runner/speaker_extension.h"

#include <cmath>

#include "runner/json_names.h"
#include "runner/report.h"
#include "sim/speaker_recorder.h"

namespace varno::runner {

namespace {

// Rounds to thousandths: divisor 1193 gives 1193182 / 1193 = 1000.15255..., written as 1000.153.
double roundedHz(double hz) {
  return std::round(hz * 1000.0) / 1000.0;
}

// The recorder outlives the machine, so the timer's pointer to it never dangles.
class SpeakerRun final : public ExtensionRun {
 public:
  void prepare(Pc& pc) override { sim::attachSpeakerRecorder(pc, recorder_); }
  // Passing the current time to tones() gives a tone that is still sounding its end, so collect
  // belongs after the machine has stopped.
  void collect(Pc& pc, Report& report) override {
    report.extensions.set(SpeakerReport{.changes = recorder_.changes(),
                                        .tones = recorder_.tones(pc.now()),
                                        .soundingAtEnd = recorder_.sounding()});
  }

 private:
  sim::SpeakerRecorder recorder_;
};

}  // namespace

std::unique_ptr<ExtensionRun> SpeakerExtension::start(const Scenario&) const {
  return std::make_unique<SpeakerRun>();
}

// A report with no speaker part gets no member at all, not a null one.
void SpeakerExtension::write(const Report& report, Json& object) const {
  if (const SpeakerReport* speaker = report.extensions.find<SpeakerReport>()) {
    object[scenarioMember::speaker] = speakerJson(*speaker);
  }
}

Json speakerJson(const SpeakerReport& speaker) {
  // Explicit arrays make a silent run give [] and not null. Times stay in nanoseconds here, unlike
  // the microseconds of the serial section.
  Json changes = Json::array();
  for (const report::SpeakerChange& change : speaker.changes) {
    changes.push_back({{"at_ns", change.at},
                       {"divisor", change.divisor},
                       {"frequency_hz", roundedHz(change.frequencyHz())},
                       {"gate", change.timerGate},
                       {"data", change.speakerData},
                       {"sounding", change.sounding()}});
  }
  Json tones = Json::array();
  for (const report::SpeakerTone& tone : speaker.tones) {
    tones.push_back({{"start_ns", tone.start},
                     {"length_ns", tone.length},
                     {"divisor", tone.divisor},
                     {"frequency_hz", roundedHz(tone.frequencyHz())}});
  }
  return Json{{"changes", changes}, {"tones", tones}, {"sounding_at_end", speaker.soundingAtEnd}};
}

const RunnerExtension* speakerExtension() {
  static const SpeakerExtension extension;
  return &extension;
}

}  // namespace varno::runner
