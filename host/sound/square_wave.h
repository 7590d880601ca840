#pragma once
// The PC speaker as samples: timer channel 2's square wave while the speaker is on, silence
// otherwise, rendered from the speaker's timeline in machine time. Each sample is the mean of
// the wave over its own interval, so edges between samples and changes inside a sample come
// out exact, and a tone above hearing (0 Hz plays divisor 18, 66 kHz) stays silent.
//
// The first sound sets sample 0; from there on every nanosecond of the timeline has its
// samples, silences included, so tones keep their lengths and back-to-back tones their joins.

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace varno::host {

class SquareWave {
 public:
  static constexpr std::uint32_t defaultSampleRate = 48000;
  static constexpr double timerClockHz = 1193182.0;
  static constexpr double highestAudibleHz = 20000.0;
  static constexpr std::int16_t amplitude = 8000;  // of 32767: loud enough, not harsh

  explicit SquareWave(std::uint32_t sampleRate = defaultSampleRate) : sampleRate_(sampleRate) {}

  std::uint32_t sampleRate() const { return sampleRate_; }
  // Whether any sound has started, so that samples exist.
  bool started() const { return started_; }
  bool sounding() const { return sounding_; }

  // The speaker changed at `at` (not before the last change): the samples up to `at` go to
  // `out` in the state before it.
  void change(Nanoseconds at, std::uint32_t divisor, bool sounding, std::vector<std::int16_t>& out);
  // The samples that are complete by `at`, in the current state.
  void renderUntil(Nanoseconds at, std::vector<std::int16_t>& out);
  // Forgets the timeline: the next sound starts a new sample 0.
  void restart();

 private:
  double phaseAt(Nanoseconds at) const;
  // The integral of the wave (+1 high, -1 low) over [from, to], in nanoseconds.
  double areaBetween(Nanoseconds from, Nanoseconds to) const;
  Nanoseconds sampleEnd(std::uint64_t sample) const;

  std::uint32_t sampleRate_;
  bool started_ = false;
  Nanoseconds origin_ = 0;  // start of sample 0
  Nanoseconds cursor_ = 0;
  std::uint64_t nextSample_ = 0;
  double pendingArea_ = 0;  // of the sample in progress, up to the cursor

  bool sounding_ = false;
  double cyclesPerNs_ = 0;  // 0: silent or above hearing
  Nanoseconds phaseTime_ = 0;
  double phaseAtTime_ = 0;  // in cycles
};

}  // namespace varno::host
