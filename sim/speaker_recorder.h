#pragma once
// The speaker endpoint of the simulation: the timeline of what drives the speaker (channel 2's
// divisor and the two gate bits of port 61h), and the stretches of sound it makes, for tests
// and the scenario report.
//
// Report member `speaker` (speakerReport):
//   "changes": [{"at_ns", "divisor", "frequency_hz", "gate", "data", "sounding"}, ...]
//       every change in time order; divisor 1 to 65536, frequency_hz = 1193182 / divisor,
//       gate = bit 0 (channel 2 counts), data = bit 1 (its output reaches the speaker),
//       sounding = both;
//   "tones": [{"start_ns", "length_ns", "divisor", "frequency_hz"}, ...]
//       each stretch of sound with one divisor; one still sounding at the end of the run
//       ends there;
//   "sounding_at_end": whether the speaker was still sounding when the run ended.

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/hw/speaker.h"

namespace varno {
class Pc;
}

namespace varno::sim {

// The input clock of the timer's channels.
inline constexpr double timerClockHz = 1193182.0;

struct SpeakerChange {
  Nanoseconds at = 0;
  std::uint32_t divisor = 65536;
  bool timerGate = false;
  bool speakerData = false;

  bool sounding() const { return timerGate && speakerData; }
  double frequencyHz() const { return timerClockHz / divisor; }
};

struct SpeakerTone {
  Nanoseconds start = 0;
  Nanoseconds length = 0;
  std::uint32_t divisor = 65536;

  double frequencyHz() const { return timerClockHz / divisor; }
};

class SpeakerRecorder final : public SpeakerEndpoint {
 public:
  void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                      bool speakerData) override;

  // Only what changed something, in time order; silent before the first.
  const std::vector<SpeakerChange>& changes() const { return changes_; }
  bool sounding() const { return !changes_.empty() && changes_.back().sounding(); }
  // The stretches of sound; one still sounding ends at `end`.
  std::vector<SpeakerTone> tones(Nanoseconds end) const;

 private:
  std::vector<SpeakerChange> changes_;
};

// Connects the recorder to the machine's timer; it must outlive the machine's use of it.
void attachSpeakerRecorder(Pc& pc, SpeakerRecorder& recorder);

// The report member `speaker` of a run that ended at `end`.
nlohmann::ordered_json speakerReport(const SpeakerRecorder& recorder, Nanoseconds end);

}  // namespace varno::sim
