#pragma once
// A started machine for tone tests: the fake timer over the real ports, a BIOS timer handler
// that counts its ticks and acknowledges them, and the speaker timeline.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/speaker_recorder.h"
#include "tests/support/machine.h"
#include "tests/support/trapped_error.h"
#include "tests/tones/fake_timer.h"

namespace varno::test {

// One engine tick: 2048 periods of the timer clock.
inline constexpr double engineTickNs = 2048 * 1e9 / FakeTimer::clockHz;
// What the engine's own port accesses and the speaker writes around a change add to a tone's
// edges: a few platform calls.
inline constexpr Nanoseconds engineSlack = 3_us;

inline Nanoseconds engineTicks(double ticks) {
  return static_cast<Nanoseconds>(ticks * engineTickNs);
}

// Whether `length` is `ticks` engine ticks, give or take the engine's own platform calls.
inline ::testing::AssertionResult lastsTicks(Nanoseconds length, double ticks) {
  const double expected = ticks * engineTickNs;
  if (std::abs(static_cast<double>(length) - expected) <= static_cast<double>(engineSlack)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << length << " ns is not " << ticks << " engine ticks (" << expected << " ns)";
}

// The timer's speaker output to the recorder, and to a second endpoint while one is given.
class SpeakerTee final : public SpeakerEndpoint {
 public:
  explicit SpeakerTee(SpeakerEndpoint& first) : first_(first) {}
  void alsoTo(SpeakerEndpoint* second) { second_ = second; }
  void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                      bool speakerData) override {
    first_.speakerChanged(at, divisor, timerGate, speakerData);
    if (second_) {
      second_->speakerChanged(at, divisor, timerGate, speakerData);
    }
  }

 private:
  SpeakerEndpoint& first_;
  SpeakerEndpoint* second_ = nullptr;
};

// The services start when the test says.
class ToneMachine : public testing::TestMachine {
 public:
  ToneMachine() : timer(pc, tee) {
    biosTimerHandler = pc.cpu.registerCode(biosCodeSegment, "test BIOS timer", [this](Registers&) {
      ++biosTicks;
      pc.out(Pic8259::commandPort, Pic8259::endOfInterrupt);
    });
    pc.cpu.setVector(0x08, biosTimerHandler);
  }

  // Until the engine has stopped by itself; fails the test after `limit`.
  void runUntilSilent(Nanoseconds limit = 2000_ms) {
    const Nanoseconds end = pc.now() + limit;
    while (services.tones.tonesPlaying && pc.now() < end) {
      runFor(1_ms);
    }
    EXPECT_FALSE(services.tones.tonesPlaying) << "the engine did not run dry";
  }
  // The run-time error `action` raised, or none.
  std::optional<std::uint16_t> errorOf(const std::function<void()>& action) {
    return varno::testing::trappedError(services, action);
  }

  sim::SpeakerRecorder speaker;
  SpeakerTee tee{speaker};
  FakeTimer timer;
  FarPtr biosTimerHandler = 0;
  int biosTicks = 0;
};

}  // namespace varno::test
