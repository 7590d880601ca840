// The exit report's tones and the error trap's way out, on a machine whose timer records what
// the program does with it.

#include <gtest/gtest.h>

#include <vector>

#include "app/exit_report.h"
#include "app/utility.h"
#include "tests/tones/tone_machine.h"

namespace varno::test {
namespace {

constexpr std::uint32_t exitToneDivisors[] = {1193, 596, 397};  // 1000, 2000, 3000 Hz

class ExitTonesTest : public ::testing::Test {
 protected:
  ExitTonesTest() {
    machine.start();
    utility.state.switches.soundEnabled = true;
  }

  // Runs `first` as the run loop would, to the end of the program.
  void runToEnd(Routine first) { EXPECT_THROW(runTrampoline(std::move(first)), ProgramExit); }

  std::vector<sim::SpeakerTone> tones() const { return machine.speaker.tones(machine.pc.now()); }

  ToneMachine machine;
  Services& services = machine.services;
  Utility utility{machine.services};
};

TEST_F(ExitTonesTest, FifteenRisingTonesOfTwentyTwoEngineTicksEach) {
  playExitTones(utility);
  machine.runUntilSilent();

  const auto heard = tones();
  ASSERT_EQ(heard.size(), 15u);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(heard[i].divisor, exitToneDivisors[i % 3]);
    EXPECT_TRUE(lastsTicks(heard[i].length, 22));
    if (i > 0) {
      EXPECT_EQ(heard[i].start, heard[i - 1].start + heard[i - 1].length);
    }
  }
  EXPECT_NEAR(heard[0].frequencyHz(), 1000.15, 0.01);
  EXPECT_NEAR(heard[1].frequencyHz(), 2001.98, 0.01);
  EXPECT_NEAR(heard[2].frequencyHz(), 3005.50, 0.01);
  // 330 engine ticks: about 0.57 s.
  const Nanoseconds total = heard.back().start + heard.back().length - heard.front().start;
  EXPECT_TRUE(lastsTicks(total, 330));
  EXPECT_NEAR(static_cast<double>(total) / 1e6, 566.4, 0.1);
  EXPECT_EQ(utility.state.toneCounter, 6);
}

TEST_F(ExitTonesTest, TheBiosTickKeepsItsRateWhileTheTonesPlay) {
  const int biosTicksBefore = machine.biosTicks;
  playExitTones(utility);
  machine.runUntilSilent();

  // 330 ticks of notes and the one that found the queue empty; every 32nd passed on.
  EXPECT_EQ(services.tones.engineInterrupts, 331u);
  EXPECT_EQ(services.tones.interruptsPassedOn, 10u);
  EXPECT_EQ(machine.biosTicks - biosTicksBefore, 10);
}

TEST_F(ExitTonesTest, TheEndOfTheRunCutsOffTheToneStillSoundingAndPutsTheTimerBack) {
  const std::uint8_t maskBefore = machine.pc.pic.mask();
  const FarPtr userVectorBefore = machine.pc.cpu.vector(0xF0);

  runToEnd(finishRunRoutine(utility));

  // The last call returns when the 13th tone has one tick left, with the 14th and 15th still
  // queued; the end follows at once and silences the 13th within that tick.
  const auto heard = tones();
  ASSERT_EQ(heard.size(), 13u);
  for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
    EXPECT_EQ(heard[i].divisor, exitToneDivisors[i % 3]) << i;
    EXPECT_TRUE(lastsTicks(heard[i].length, 22)) << i;
  }
  EXPECT_EQ(heard.back().divisor, exitToneDivisors[12 % 3]);
  EXPECT_GT(heard.back().length, engineTicks(21));
  EXPECT_LT(heard.back().length, engineTicks(22));

  Pc& pc = machine.pc;
  EXPECT_FALSE(machine.speaker.sounding());
  EXPECT_EQ(pc.peek(0x61) & 3, 0);
  EXPECT_EQ(pc.cpu.vector(0x08), machine.biosTimerHandler);
  EXPECT_EQ(pc.cpu.vector(0xF0), userVectorBefore);
  EXPECT_EQ(machine.timer.channel0Count(), 65536u);
  EXPECT_EQ(pc.pic.mask(), maskBefore);
  EXPECT_FALSE(services.tones.tonesPlaying);
  EXPECT_EQ(pc.dos.memory.blocksInUse(), 0u);
}

TEST_F(ExitTonesTest, WithoutTheSoundSwitchNoToneSounds) {
  utility.state.switches.soundEnabled = false;
  runToEnd(finishRunRoutine(utility));
  EXPECT_TRUE(tones().empty());
  EXPECT_EQ(services.tones.engineInterrupts, 0u);
}

TEST_F(ExitTonesTest, TheTrapEndsAtOnceFor52AndGoesThroughTheExitReportForEveryOtherNumber) {
  struct Case {
    std::uint16_t number;
    bool exitReport;
  };
  const Case cases[] = {{24, true}, {25, true}, {52, false}, {64, true},
                        {68, true}, {55, true}, {7, true},   {255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ToneMachine fresh;
    fresh.start();
    Utility trapped(fresh.services);
    trapped.state.switches.soundEnabled = true;
    setErrorTrap(fresh.services, [&trapped] { errorTrap(trapped); });

    EXPECT_THROW(runTrampoline([&] { raiseError(fresh.services, c.number); }), ProgramExit);

    EXPECT_EQ(trapped.state.savedErrorNumber, c.number);
    EXPECT_EQ(!fresh.speaker.tones(fresh.pc.now()).empty(), c.exitReport);
    EXPECT_EQ(trapped.state.toneCounter, c.exitReport ? 6 : 0);
  }
}

}  // namespace
}  // namespace varno::test
