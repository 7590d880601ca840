#pragma once
// The speaker endpoint of the simulation: the timeline of what drives the speaker (channel 2's
// divisor and the two gate bits of port 61h), and the stretches of sound it makes, for tests
// and the scenario report (the runner's speaker section gives its layout).

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/hw/speaker.h"
#include "report/speaker_timeline.h"

namespace varno {
class Pc;
}

namespace varno::sim {

using report::SpeakerChange;
using report::SpeakerTone;
using report::timerClockHz;

class SpeakerRecorder final : public SpeakerEndpoint {
 public:
  void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                      bool speakerData) override;

  // Only what changed something, in time order; silent before the first.
  const std::vector<SpeakerChange>& changes() const { return changes_; }
  bool sounding() const { return !changes_.empty() && changes_.back().sounding(); }
  // The stretches of sound; one still sounding ends at `end`.
  std::vector<SpeakerTone> tones(Nanoseconds end) const { return report::tonesOf(changes_, end); }

 private:
  std::vector<SpeakerChange> changes_;
};

// Connects the recorder to the machine's timer; it must outlive the machine's use of it.
void attachSpeakerRecorder(Pc& pc, SpeakerRecorder& recorder);

}  // namespace varno::sim
