/*
 * Keeps the timeline free of repeats: a report is stored only when its divisor, timer gate or
 * speaker data differs from the last one kept.
 */
#include "sim/speaker_recorder.h"

#include "platform/pc.h"

namespace varno::sim {

namespace {

constexpr std::uint32_t fullCount = 65536;

}  // namespace

void SpeakerRecorder::speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                                     bool speakerData) {
  // A divisor of 0 makes the timer count 65536, so it is converted before the comparison: 0
  // followed by 65536 adds no second entry.
  const SpeakerChange change{.at = at,
                             .divisor = divisor == 0 ? fullCount : divisor,
                             .timerGate = timerGate,
                             .speakerData = speakerData};
  if (!changes_.empty()) {
    const SpeakerChange& last = changes_.back();
    if (last.divisor == change.divisor && last.timerGate == change.timerGate &&
        last.speakerData == change.speakerData) {
      return;
    }
  }
  changes_.push_back(change);
}

void attachSpeakerRecorder(Pc& pc, SpeakerRecorder& recorder) {
  pc.pit.setSpeaker(&recorder);
}

}  // namespace varno::sim
