#include "host/sound/square_wave.h"

#include <algorithm>
#include <cmath>

#include "platform/rounding.h"

namespace varno::host {

namespace {

constexpr double nsPerSecond = 1e9;
constexpr std::uint32_t fullCount = 65536;

// The integral of the unit square wave (+1 for the first half of each cycle, -1 for the
// second) from 0 to `phase` cycles; it is periodic.
double cycleIntegral(double phase) {
  const double within = phase - std::floor(phase);
  return within < 0.5 ? within : 1.0 - within;
}

}  // namespace

void SquareWave::change(Nanoseconds at, std::uint32_t divisor, bool sounding,
                        std::vector<std::int16_t>& out) {
  at = std::max(at, cursor_);
  if (started_) {
    renderUntil(at, out);
  } else if (sounding) {
    started_ = true;
    origin_ = at;
    cursor_ = at;
  }
  const double hz = timerClockHz / (divisor == 0 ? fullCount : divisor);
  const double newCyclesPerNs = sounding && hz <= highestAudibleHz ? hz / nsPerSecond : 0.0;
  // The timer starts each tone high; a new divisor while sounding carries the wave on.
  phaseAtTime_ = sounding_ && sounding ? phaseAt(at) : 0.0;
  phaseTime_ = at;
  cyclesPerNs_ = newCyclesPerNs;
  sounding_ = sounding;
}

void SquareWave::renderUntil(Nanoseconds at, std::vector<std::int16_t>& out) {
  if (!started_ || at <= cursor_) {
    return;
  }
  const double sampleNs = nsPerSecond / sampleRate_;
  for (Nanoseconds end = sampleEnd(nextSample_); end <= at; end = sampleEnd(nextSample_)) {
    pendingArea_ += areaBetween(cursor_, end);
    const double mean = std::clamp(pendingArea_ / sampleNs, -1.0, 1.0);
    out.push_back(static_cast<std::int16_t>(roundHalfAwayFromZero(mean * amplitude)));
    pendingArea_ = 0;
    cursor_ = end;
    ++nextSample_;
  }
  pendingArea_ += areaBetween(cursor_, at);
  cursor_ = at;
}

void SquareWave::restart() {
  *this = SquareWave(sampleRate_);
}

double SquareWave::phaseAt(Nanoseconds at) const {
  return phaseAtTime_ + static_cast<double>(at - phaseTime_) * cyclesPerNs_;
}

double SquareWave::areaBetween(Nanoseconds from, Nanoseconds to) const {
  if (cyclesPerNs_ == 0 || to <= from) {
    return 0;
  }
  return (cycleIntegral(phaseAt(to)) - cycleIntegral(phaseAt(from))) / cyclesPerNs_;
}

Nanoseconds SquareWave::sampleEnd(std::uint64_t sample) const {
  // Whole nanoseconds from the origin, so that no error builds up over a long run.
  const std::uint64_t count = sample + 1;
  return origin_ + count / sampleRate_ * 1'000'000'000ull +
         count % sampleRate_ * 1'000'000'000ull / sampleRate_;
}

}  // namespace varno::host
