/*
 * Plays tones on a simulated machine and checks them from three sides: the engine's state in
 * services.tones, the port writes recorded by the timer, and the changes seen by the speaker.
 * playTone queues a note and starts the engine if it is idle; the engine's interrupts then take
 * the notes and count their ticks as the machine runs. When the queue runs dry, or a zero duration
 * stops it, the BIOS handler and the full timer count must be back in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "tests/tones/tone_machine.h"

namespace varno::test {
namespace {

constexpr std::uint8_t timerVector = 0x08;
// While the engine holds INT 08h, this vector keeps the handler it replaced, to which some of the
// interrupts are passed on.
constexpr std::uint8_t savedTimerVector = 0xF0;
constexpr std::uint16_t picMaskPort = 0x21;
constexpr std::uint16_t speakerPort = 0x61;

class PlayToneTest : public ::testing::Test {
 protected:
  PlayToneTest() { machine.start(); }

  // Until the engine has taken the first note.
  void runToFirstEngineTick() {
    // A tone has to be queued first, or the loop has nothing to wait for. An engine tick lasts
    // 2048 / 1193182 s, about 1.7 ms, so steps of 10 us stop just after the first one.
    while (services.tones.engineInterrupts == 0) {
      machine.runFor(10_us);
    }
  }

  ToneMachine machine;
  // References into machine, which is why it is declared before them.
  Services& services = machine.services;
  Pc& pc = machine.pc;
};

struct ArgumentCase {
  const char* what;
  std::int16_t frequency;
  float duration;
  std::optional<std::uint16_t> error;  // else it plays (or does nothing when length is 0)
  // This and length are compared only for rows that play.
  std::uint16_t divisor = 0;
  std::uint16_t length = 0;  // engine ticks
};

// The length is the duration times 22, rounded, then times 3 / 2 with the fraction dropped. For
// 0.7 that is 15.4, 15, then 22; for 0.77 it is 16.94, 17, then 25. The divisor is 1193180 /
// frequency, also cut off: 3000 Hz gives 397.
TEST_F(PlayToneTest, ArgumentTable) {
  const ArgumentCase cases[] = {
      {"lowest frequency but one", 36, 1, 5},
      {"lowest frequency", 37, 1, std::nullopt, 1193180 / 37, 33},
      {"highest frequency", 32767, 1, std::nullopt, 36, 33},
      {"negative frequency", -1000, 1, 5},
      {"0 Hz", 0, 1, std::nullopt, 18, 33},
      {"negative duration", 1000, -0.5f, 5},
      {"duration 65536", 1000, 65536, 5},
      {"duration rounding up to 65536", 1000, 65535.5f, 5},
      {"longest duration, length capped", 1000, 65535.25f, std::nullopt, 1193, 65535},
      {"the exit report's tone", 1000, 0.7f, std::nullopt, 1193, 22},
      {"nearest, not truncated", 2000, 0.77f, std::nullopt, 596, 25},              // 16.94 -> 17
      {"a half goes to even, as on the FPU", 3000, 0.75f, std::nullopt, 397, 24},  // 16.5 -> 16
      {"too short to sound", 1000, 0.02f, std::nullopt, 0, 0},                     // 0.44 -> 0
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A machine for each row, so that engineInterrupts starts at 0 and no earlier tone is left in
    // the queue.
    ToneMachine fresh;
    fresh.start();
    Services& s = fresh.services;
    const std::size_t writesBefore = fresh.timer.writes().size();

    const auto error = fresh.errorOf([&] { playTone(s, c.frequency, c.duration); });

    EXPECT_EQ(error, c.error);
    if (c.error || c.length == 0) {
      // Nothing queued, nothing started, not a single port touched.
      EXPECT_EQ(s.tones.queue.fill, 0);
      EXPECT_FALSE(s.tones.tonesPlaying);
      EXPECT_EQ(fresh.timer.writes().size(), writesBefore);
      continue;
    }
    // The divisor reaches channel 2 only at the engine's first interrupt. The short steps stop
    // before a second one could lower ticksLeft.
    while (s.tones.engineInterrupts == 0) {
      fresh.runFor(10_us);
    }
    EXPECT_EQ(fresh.timer.channel2Count(), c.divisor);
    EXPECT_EQ(s.tones.ticksLeft, c.length);
    EXPECT_TRUE(fresh.speaker.sounding());
  }
}

TEST_F(PlayToneTest, ZeroDurationSilencesAtOnce) {
  playTone(services, 1000, 10);
  machine.runFor(5_ms);
  // Without this the checks below could pass for a tone that had never begun: the first engine
  // tick comes after about 1.7 ms, well inside the 5 ms.
  ASSERT_TRUE(machine.speaker.sounding());

  playTone(services, 1000, 0);

  EXPECT_FALSE(machine.speaker.sounding());
  // The speaker's last change has to lie right before the return, so the silence comes from the
  // call itself and not from a later tick.
  EXPECT_LE(pc.now() - machine.speaker.changes().back().at, engineSlack);
  EXPECT_FALSE(services.tones.tonesPlaying);
  EXPECT_EQ(services.tones.queuedTones, 0);
  EXPECT_EQ(services.tones.ticksLeft, 0);
  EXPECT_EQ(pc.cpu.vector(timerVector), machine.biosTimerHandler);
  EXPECT_EQ(machine.timer.channel0Count(), 65536u);
}

TEST_F(PlayToneTest, ZeroDurationWithNothingPlayingLeavesTheTimerAlone) {
  playTone(services, 1000, 0);
  EXPECT_EQ(pc.cpu.vector(timerVector), machine.biosTimerHandler);
  EXPECT_TRUE(machine.timer.valuesWritten(0x40).empty());
  // Bits 0 and 1 are channel 2's gate and the speaker data bit.
  EXPECT_EQ(pc.peek(speakerPort) & 3, 0);
}

TEST_F(PlayToneTest, ZeroHertzPlaysTheInaudibleDivisorForTheWholeDuration) {
  playTone(services, 0, 1);
  machine.runUntilSilent();

  const auto tones = machine.speaker.tones(pc.now());
  ASSERT_EQ(tones.size(), 1u);
  // Divisor 18 is about 66 kHz, far above hearing, yet the note takes its 33 ticks like any other.
  EXPECT_EQ(tones[0].divisor, 18u);
  EXPECT_TRUE(lastsTicks(tones[0].length, 33));
}

TEST_F(PlayToneTest, ThreeTonesBackToBackSoundOneAfterTheOtherWithoutGaps) {
  playTone(services, 1000, 0.7f);
  playTone(services, 2000, 0.7f);
  playTone(services, 3000, 0.7f);
  machine.runUntilSilent();

  const auto tones = machine.speaker.tones(pc.now());
  ASSERT_EQ(tones.size(), 3u);
  const std::uint32_t divisors[] = {1193, 596, 397};
  for (std::size_t i = 0; i < tones.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tones[i].divisor, divisors[i]);
    EXPECT_TRUE(lastsTicks(tones[i].length, 22));
    if (i > 0) {
      // Exact equality, with no slack: the next note has to start on the very tick that ends the
      // one before it.
      EXPECT_EQ(tones[i].start, tones[i - 1].start + tones[i - 1].length);
    }
  }
  // Nothing silenced the speaker from the first tone's start to the last one's end.
  const Nanoseconds end = tones.back().start + tones.back().length;
  for (const auto& change : machine.speaker.changes()) {
    // The change at end itself is left out, since that is the one that silences the speaker.
    if (change.at >= tones.front().start && change.at < end) {
      EXPECT_TRUE(change.sounding()) << "at " << change.at;
    }
  }
}

TEST_F(PlayToneTest, ACallWhileAToneHasTicksToGoReturnsWhenThatToneIsAboutToEnd) {
  playTone(services, 1000, 0.7f);
  runToFirstEngineTick();
  machine.runFor(engineTicks(3));
  // Taken before the second call, which moves the machine's time on while it waits.
  const Nanoseconds firstStart = machine.speaker.tones(pc.now()).at(0).start;

  playTone(services, 2000, 0.7f);

  // It waited for the first tone's last tick: 21 of its 22 ticks have passed.
  const Nanoseconds returned = pc.now();
  EXPECT_GE(returned, firstStart + engineTicks(21));
  EXPECT_LT(returned, firstStart + engineTicks(22));
  machine.runUntilSilent();
  const auto tones = machine.speaker.tones(pc.now());
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[1].start, tones[0].start + tones[0].length);
}

TEST_F(PlayToneTest, TheEngineIsInstalledWithTheTimerInterruptMasked) {
  // Starting the machine may have written to ports already, so only writes from this index on
  // belong to the call.
  const std::size_t first = machine.timer.writes().size();
  playTone(services, 1000, 0.7f);
  const std::vector<PortWrite> writes(machine.timer.writes().begin() + first,
                                      machine.timer.writes().end());
  const FarPtr bios = machine.biosTimerHandler;
  const FarPtr engine = services.tones.engineAddress;

  // Port by port: mask IRQ 0, channel 0 to 2048, channel 2 square wave, speaker on, unmask.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> sequence;
  for (const PortWrite& write : writes) {
    sequence.emplace_back(write.port, write.value);
  }
  const std::uint8_t maskAtStart = pc.pic.mask();
  using P = std::pair<std::uint16_t, std::uint8_t>;
  // The bytes 00 and 08 make 0800h, 2048, low byte first. Channel 2 gets its control word but no
  // count yet, so the speaker bits can go on here without a sound before the first note is taken.
  EXPECT_EQ(sequence, (std::vector<P>{{picMaskPort, static_cast<std::uint8_t>(maskAtStart | 1)},
                                      {0x43, 0x36},
                                      {0x40, 0x00},
                                      {0x40, 0x08},
                                      {0x43, 0xB6},
                                      {speakerPort, 0x03},
                                      {picMaskPort, maskAtStart}}));
  ASSERT_EQ(writes.size(), 7u);
  // The timer records the vector and the mask before it carries out a write. The first entry
  // therefore still shows the BIOS handler, and its mask is not checked; the last one, which
  // unmasks, still shows IRQ 0 masked. An interrupt thus cannot arrive while the vector and the
  // count are only partly changed.
  EXPECT_EQ(writes[0].timerVector, bios);
  for (std::size_t i = 1; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].timerVector, engine) << i;
    EXPECT_TRUE(writes[i].picMask & 1) << i;
  }
  EXPECT_EQ(pc.cpu.vector(savedTimerVector), bios);
  EXPECT_TRUE(services.tones.tonesPlaying);
  EXPECT_EQ(machine.timer.channel0Count(), 2048u);
}

TEST_F(PlayToneTest, TheNoteDivisorGoesToChannelTwoLowByteFirst) {
  const std::size_t first = machine.timer.writes().size();
  playTone(services, 1000, 0.7f);
  runToFirstEngineTick();
  // 04A9h is 1193, the divisor for 1000 Hz.
  EXPECT_EQ(machine.timer.valuesWritten(0x42, first), (std::vector<std::uint8_t>{0xA9, 0x04}));
}

TEST_F(PlayToneTest, RunningDryPutsTheTimerBackAndTheNextToneStartsItAgain) {
  playTone(services, 1000, 0.7f);
  machine.runUntilSilent();

  EXPECT_EQ(pc.cpu.vector(timerVector), machine.biosTimerHandler);
  EXPECT_EQ(machine.timer.channel0Count(), 65536u);
  EXPECT_EQ(pc.peek(speakerPort) & 3, 0);
  // IRQ 0 must be let through again, or the BIOS clock would stand still after the tone.
  EXPECT_EQ(pc.pic.mask() & 1, 0);

  playTone(services, 2000, 0.7f);
  // The handler kept for passing on is the BIOS one again, not the engine itself.
  EXPECT_EQ(pc.cpu.vector(savedTimerVector), machine.biosTimerHandler);
  machine.runUntilSilent();
  const auto tones = machine.speaker.tones(pc.now());
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[1].divisor, 596u);
  EXPECT_TRUE(lastsTicks(tones[1].length, 22));
}

// With a count of 2048 instead of 65536 the interrupt comes 32 times as often, so passing on one
// in 32 keeps the BIOS clock at its usual pace. Here 133 / 32 gives 4.
TEST_F(PlayToneTest, EveryThirtySecondEngineInterruptReachesTheBiosHandler) {
  const int biosTicksBefore = machine.biosTicks;
  playTone(services, 1000, 4);  // 88 -> 132 engine ticks
  machine.runUntilSilent();

  // The note's 132 ticks plus the one that found the queue empty.
  EXPECT_EQ(services.tones.engineInterrupts, 133u);
  EXPECT_EQ(services.tones.interruptsPassedOn, 133u / 32);
  EXPECT_EQ(machine.biosTicks - biosTicksBefore, 133 / 32);
}

TEST_F(PlayToneTest, TheQueueBlockIsHeldForTheRunAndReleasedAtItsEnd) {
  EXPECT_EQ(pc.dos.memory.blocksInUse(), 1u);
  // Read before the tone, because starting the engine overwrites this vector with the BIOS
  // handler.
  const FarPtr userVector = pc.cpu.vector(savedTimerVector);
  playTone(services, 1000, 0.7f);
  // Stopping comes before releasing, so that the engine is no longer running when the memory of
  // its queue is given back.
  stopTones(services);
  releaseToneQueue(services);
  EXPECT_EQ(pc.dos.memory.blocksInUse(), 0u);
  EXPECT_EQ(pc.cpu.vector(savedTimerVector), userVector);
}

// Does not use the fixture, whose constructor starts the machine: the free memory has to be
// limited before start.
TEST(ToneStartup, NoMemoryForTheQueueEndsTheRunAtStart) {
  ToneMachine machine;
  machine.pc.dos.memory.limitFree(0);
  EXPECT_THROW(machine.start(), ProgramExit);
  // The machine outlives the exception, so the error number can still be read from its services.
  EXPECT_EQ(machine.services.errors.number, runError::startupOutOfMemory);
}

}  // namespace
}  // namespace varno::test
