#pragma once
// What drives the speaker, as both bindings see it: each change of channel 2's divisor and of
// the two gate bits of port 61h, and the stretches of sound they make.

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace varno::report {

// The input clock of the timer's channels.
inline constexpr double timerClockHz = 1193182.0;

struct SpeakerChange {
  Nanoseconds at = 0;
  std::uint32_t divisor = 65536;  // 1 to 65536
  bool timerGate = false;         // bit 0: channel 2 counts
  bool speakerData = false;       // bit 1: its output reaches the speaker

  bool sounding() const { return timerGate && speakerData; }
  double frequencyHz() const { return timerClockHz / divisor; }
};

// A stretch of sound with one divisor.
struct SpeakerTone {
  Nanoseconds start = 0;
  Nanoseconds length = 0;
  std::uint32_t divisor = 65536;

  double frequencyHz() const { return timerClockHz / divisor; }
};

// The stretches of sound of changes in time order; one still sounding ends at `end`.
std::vector<SpeakerTone> tonesOf(const std::vector<SpeakerChange>& changes, Nanoseconds end);

}  // namespace varno::report
