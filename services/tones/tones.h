#pragma once
// Tones on the PC speaker, played from the timer interrupt while the program goes on.

#include <cstdint>

namespace varno {

struct Services;

struct ToneState {
  bool tonesPlaying = false;
};

// Start-up: the tone queue's memory block is reserved.
void startTones(Services& services);
void playTone(Services& services, std::int16_t frequency, float duration);
void stopTones(Services& services);
// End of the run: the queue's memory block is released.
void releaseToneQueue(Services& services);

}  // namespace varno
