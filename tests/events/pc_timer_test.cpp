/*
 * Exercises the emulated timer chip, BIOS tick, speaker and keyboard controller directly, without
 * the event services. The tests write ports, memory or scan codes, let due device events run up to
 * a chosen machine time, and then read counters, the BIOS data area or recorded callbacks.
 * Expected values follow from the 1193182 Hz timer clock and the 65536-clock default period.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/bios/data_area.h"
#include "platform/bios/timer_bios.h"
#include "platform/hw/speaker.h"
#include "tests/support/bios_ticks.h"
#include "tests/support/machine.h"

namespace varno {
namespace {

using testing::biosTicks;

struct PcFixture : ::testing::Test {
  explicit PcFixture(CalendarTime boot = {}) : machine({.boot = boot}) {}

  // Every device event due up to `time` runs; none after it.
  void runUntil(Nanoseconds time) {
    // An event may schedule its successor, so the next due time is fetched afresh each round. The
    // loop itself does not move the clock on to `time` once the last due event has run.
    for (auto due = pc.scheduler.nextDue(); due && *due <= time; due = pc.scheduler.nextDue()) {
      pc.waitForEvent();
    }
  }

  // Must stay declared before `pc`, which binds to a part of it: members are initialised in
  // declaration order.
  testing::TestMachine machine;
  Pc& pc = machine.pc;
};

TEST_F(PcFixture, TimerClocksAndMachineTimeConvertExactly) {
  EXPECT_EQ(Pit8253::timeOfClock(65536), 54'925'401u);  // 65536 / 1193182 Hz
  EXPECT_EQ(TimerBios::tickPeriod, 54'925'401u);
  // A day is 103090924800 clocks; multiplied by 10^9 that no longer fits in 64 bits, so a plain
  // multiply-then-divide would overflow here.
  EXPECT_EQ(Pit8253::timeOfClock(1193182ull * 86400), 86400ull * 1'000'000'000);
  EXPECT_EQ(Pit8253::clocksAt(1'000'000'000), 1193182u);
  EXPECT_EQ(Pit8253::clocksAt(Pit8253::timeOfClock(123456789)), 123456788u)
      << "times are taken down to the nanosecond, clocks down to the clock";
}

// Each IRQ 0 falls at k * 65536 timer clocks: an hour of ticks, none gained or lost.
TEST_F(PcFixture, ChannelZeroTicksAtEighteenPointTwoHertzWithoutDrift) {
  const std::uint32_t ticksAtBoot = biosTicks(pc.memory);
  const Nanoseconds hour = 3600ull * 1'000'000'000;
  runUntil(hour);
  // The hour is 4295455200 clocks, just past 2^32, so a 32-bit clock count would wrap before the
  // end of this run.
  const std::uint64_t expected = Pit8253::clocksAt(hour) / 65536;  // 65543
  EXPECT_EQ(pc.pit.channel0Periods(), expected);
  EXPECT_EQ(biosTicks(pc.memory) - ticksAtBoot, expected) << "INT 08h counted every period";
  EXPECT_EQ(pc.pic.inService(), 0) << "every tick ended with an end-of-interrupt";
}

TEST_F(PcFixture, ReprogrammingChannelZeroTakesEffectForTheNextPeriod) {
  runUntil(100'000'000);
  const std::uint64_t before = pc.pit.channel0Periods();
  const std::uint64_t loadClock = Pit8253::clocksAt(pc.now());
  pc.out(Pit8253::counter0Port, 0x00);  // 2048: low byte, then high byte
  pc.out(Pit8253::counter0Port, 0x08);
  // 100 periods of 2048 clocks are counted from the load. The extra clock allows for clocksAt
  // giving one clock too few after rounding, as in the round trip tested above.
  runUntil(Pit8253::timeOfClock(loadClock + 2048 * 100 + 1));
  EXPECT_EQ(pc.pit.channel0Periods() - before, 100u);

  // A count of 0 means 65536 to the chip, which brings back the normal rate: 1193182 / 65536 =
  // 18.2 periods a second.
  pc.out(Pit8253::counter0Port, 0x00);
  pc.out(Pit8253::counter0Port, 0x00);
  const std::uint64_t restored = pc.pit.channel0Periods();
  runUntil(pc.now() + 1'000'000'000);
  EXPECT_EQ(pc.pit.channel0Periods() - restored, 18u);
}

TEST_F(PcFixture, TickCountPassesMidnightAndTheTimeOfDayReportsItOnce) {
  testing::setBiosTicks(pc.memory, TimerBios::ticksPerDay - 1);
  // 60 ms takes in the tick at 54.9 ms and stops before the one at 109.9 ms, so the count steps
  // just once, from the last tick of the day to 0.
  runUntil(pc.now() + 60'000'000);
  EXPECT_EQ(biosTicks(pc.memory), 0u);
  const TimeOfDay first = pc.bios.timer.readTimeOfDay();
  EXPECT_EQ(first.ticks, 0u);
  EXPECT_TRUE(first.midnightPassed);
  // Reading the time of day clears the midnight flag, so a caller that ignores the first answer
  // loses the day change.
  EXPECT_FALSE(pc.bios.timer.readTimeOfDay().midnightPassed);
}

TEST_F(PcFixture, TimerTickCallsTheUserTickThroughItsVector) {
  int calls = 0;
  pc.cpu.setVector(
      0x1C, pc.cpu.registerCode(programCodeSegment, "counter", [&](Registers&) { ++calls; }));
  runUntil(1'000'000'000);
  EXPECT_EQ(calls, 18);
}

// TEST_F default-constructs its fixture, so a different boot time needs a fixture type of its own.
struct BootAtNoon : PcFixture {
  BootAtNoon() : PcFixture(CalendarTime{.hour = 12}) {}
};

TEST_F(BootAtNoon, TickCountStartsFromTheTimeOfDay) {
  EXPECT_EQ(biosTicks(pc.memory), 786521u);  // 43200 s * 1193182 / 65536
  EXPECT_EQ(pc.memory.readByte(bda::modelByte), 0xFC);
  EXPECT_TRUE(pc.memory.readByte(bda::keyboardStatus3) & 0x10) << "enhanced keyboard";
}

// Keeps the notifications in order and drops their times, so comparing the whole list also catches
// an extra or a missing one.
struct SpeakerLog final : SpeakerEndpoint {
  struct Change {
    std::uint32_t divisor;
    bool gate;
    bool data;
    friend bool operator==(const Change&, const Change&) = default;
  };
  void speakerChanged(Nanoseconds, std::uint32_t divisor, bool gate, bool data) override {
    changes.push_back({divisor, gate, data});
  }
  std::vector<Change> changes;
};

TEST_F(PcFixture, ChannelTwoAndTheGateBitsDriveTheSpeaker) {
  SpeakerLog speaker;
  pc.pit.setSpeaker(&speaker);
  pc.out(Pit8253::controlPort, 0xB6);
  // 1193 is 0x04A9, sent as 0xA9 and then 0x04. The low byte alone reports no change: the new
  // divisor appears once both halves are in.
  pc.out(Pit8253::counter2Port, 1193 & 0xFF);
  pc.out(Pit8253::counter2Port, 1193 >> 8);
  // Bits 0 and 1 are the channel 2 gate and the speaker data line; reading first keeps the other
  // bits of the port as they were.
  pc.out(Pit8253::systemPort, static_cast<std::uint8_t>(pc.in(Pit8253::systemPort) | 0x03));
  pc.out(Pit8253::systemPort, static_cast<std::uint8_t>(pc.in(Pit8253::systemPort)&0xFC));
  EXPECT_EQ(speaker.changes, (std::vector<SpeakerLog::Change>{
                                 {0, false, false},  // the control word holds the counter
                                 {1193, false, false},
                                 {1193, true, true},
                                 {1193, false, false}}));
}

TEST_F(PcFixture, KeyboardPresentsTheNextByteOnlyAfterTheAcknowledge) {
  pc.cpu.setInterruptFlag(false);  // nobody takes the bytes
  pc.keyboard.receiveScanCode(0x1E);
  pc.keyboard.receiveScanCode(0x9E);
  pc.out(Pit8253::systemPort, 0x00);
  EXPECT_EQ(pc.peek(KeyboardController::dataPort), 0x1E);
  EXPECT_TRUE(pc.pic.requests() & 0x02);
  // The acknowledge is a pulse on bit 7: the next byte appears when the bit falls again, not when
  // it rises.
  pc.out(Pit8253::systemPort, 0x80);
  EXPECT_EQ(pc.peek(KeyboardController::dataPort), 0x1E) << "the pulse has not ended";
  pc.out(Pit8253::systemPort, 0x00);
  EXPECT_EQ(pc.peek(KeyboardController::dataPort), 0x9E);
  EXPECT_EQ(pc.keyboard.bytesWaiting(), 0u);
}

TEST_F(PcFixture, BiosStoresTypedKeysWithTheShiftState) {
  // A break code is the make code plus 0x80, so 0x2A and 0xAA hold Shift around the first 0x1E but
  // not the second.
  for (const std::uint8_t byte :
       std::vector<std::uint8_t>{0x2A, 0x1E, 0x9E, 0xAA, 0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8}) {
    pc.keyboard.receiveScanCode(byte);
  }
  runUntil(1_ms);
  EXPECT_EQ(pc.bios.keyboard.readEnhancedKey(), 0x1E41);  // Shift+A
  EXPECT_EQ(pc.bios.keyboard.readEnhancedKey(), 0x1E61);
  // Peeking leaves the key in the buffer, so the standard read below gets the same keystroke, with
  // the 0xE0 mark turned into 0.
  EXPECT_EQ(pc.bios.keyboard.peekEnhancedKey(), 0x48E0) << "grey Up keeps its mark";
  EXPECT_EQ(pc.bios.keyboard.readKey(), 0x4800);
  EXPECT_EQ(pc.memory.readByte(bda::keyboardFlags), 0);
}

}  // namespace
}  // namespace varno
