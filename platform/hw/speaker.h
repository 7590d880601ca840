#pragma once
// The speaker endpoint: what drives the PC speaker over time. The speaker sounds the square
// wave of timer channel 2 while both gate bits of port 61h are set.

#include <cstdint>

#include "platform/clock.h"

namespace varno {

class SpeakerEndpoint {
 public:
  virtual ~SpeakerEndpoint() = default;
  // Channel 2's divisor (0 means 65536) or the gate bits changed at `at`.
  virtual void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                              bool speakerData) = 0;
};

}  // namespace varno
