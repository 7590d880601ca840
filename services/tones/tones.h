#pragma once
// Tones on the PC speaker, played from the timer interrupt while the program goes on.
//
// playTone queues a note and returns while it still sounds. While notes are queued the tone
// engine owns INT 08h with timer channel 0 running 32 times faster than the BIOS tick; it
// takes the notes one after the other, loads each divisor into channel 2 (which drives the
// speaker) and passes every 32nd interrupt on to the handler it replaced, kept in INT F0h, so
// the time of day keeps its rate. stopTones puts all of that back at once.

#include <cstdint>

#include "platform/memory.h"
#include "services/tones/tone_queue.h"

namespace varno {

struct Services;

struct ToneState {
  ToneQueue queue;
  std::uint16_t queuedTones = 0;  // queued and not yet started
  std::uint16_t ticksLeft = 0;    // of the sounding note
  // Set while the engine is installed and running; the bell of the console waits on it.
  bool tonesPlaying = false;
  // Engine interrupts since the engine was last started, counting towards the next pass-on.
  std::uint8_t passOnCount = 0;

  FarPtr engineAddress = 0;
  // The borrowed user vector as the program found it, put back at the end of the run.
  FarPtr savedVectorAtStart = 0;

  // Counted for tests and benchmarks.
  std::uint64_t engineInterrupts = 0;
  std::uint64_t interruptsPassedOn = 0;
};

// Start-up: the tone queue's memory block is reserved.
void startTones(Services& services);
// Queues one tone of `frequency` hertz for `duration` clock ticks of 1/18.2 s and starts the
// engine; returns while the tone still sounds. 5 for a bad argument.
void playTone(Services& services, std::int16_t frequency, float duration);
// Empties the queue and silences the speaker at once.
void stopTones(Services& services);
// End of the run: the queue's memory block is released.
void releaseToneQueue(Services& services);

}  // namespace varno
