// Repeated reads of a port pass as time where they change nothing; everything a program or a
// device could see is as when the same reads are made one by one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bios/data_area.h"
#include "platform/pc.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno {
namespace {

constexpr std::uint16_t com1 = 0x3F8;
constexpr std::uint16_t receiveBuffer = com1 + uart::receiveBuffer;
constexpr std::uint8_t com1Vector = Pic8259::vectorBase + 4;

// Stands for the host's clock: it moves as the machine spends and waits, runs ahead of the
// machine when the test says, as across a pause of the process, and can oversleep every idle
// stretch, as a loaded host does.
class JumpingClock final : public ClockEndpoint {
 public:
  explicit JumpingClock(Nanoseconds oversleep = 0, Nanoseconds firstStop = 0)
      : oversleep_(oversleep), firstStop_(firstStop) {}
  Nanoseconds now() const override { return now_; }
  void spend(Nanoseconds cost) override { now_ += cost; }
  std::uint64_t spendIdle(Nanoseconds cost, std::uint64_t count) override {
    now_ += cost * count + oversleep_ + std::exchange(firstStop_, 0);
    return count;
  }
  void idleUntil(Nanoseconds deadline) override { now_ = std::max(now_, deadline); }
  CalendarTime bootTime() const override { return {}; }
  void jump(Nanoseconds gap) { now_ += gap; }

 private:
  Nanoseconds oversleep_;
  Nanoseconds firstStop_;  // the process stopped during the first idle stretch
  Nanoseconds now_ = 0;
};

struct Arrival {
  Nanoseconds at = 0;
  std::uint8_t byte = 0;
};

struct Case {
  std::string name;
  std::uint32_t count = 0;
  Nanoseconds untilAfter = 0;  // from the start; 0: no time condition
  std::vector<Arrival> arrivals{};
  bool receiveInterrupt = false;  // the UART interrupts for each byte; a handler takes it
  std::optional<Nanoseconds> limit{};
  // The outside clock this far ahead of the machine as the reads begin: the machine catches up.
  Nanoseconds outsideAhead = 0;
  // How much longer than asked the outside clock takes for each idle stretch.
  Nanoseconds oversleep = 0;
  // How much longer the first one takes, as when the process is stopped during it.
  Nanoseconds firstStop = 0;
};

// What anyone could observe of a run: the end time, the bytes the handler took and when, the
// BIOS tick count, the line status, and whether the time limit stopped it.
struct Observed {
  Nanoseconds start = 0;  // of the reads
  Nanoseconds end = 0;
  Nanoseconds outsideAtEnd = 0;
  std::vector<std::pair<Nanoseconds, std::uint8_t>> taken;
  std::uint32_t ticks = 0;
  std::uint8_t lineStatus = 0;
  bool stopped = false;
};

enum class Reads { repeated, oneByOne };

Observed run(const Case& c, Reads reads) {
  sim::VirtualClock virtualClock({}, c.limit.value_or(sim::VirtualClock::defaultLimit));
  JumpingClock jumpingClock(c.oversleep, c.firstStop);
  ClockEndpoint& clock = c.outsideAhead != 0 || c.oversleep != 0 || c.firstStop != 0
                             ? static_cast<ClockEndpoint&>(jumpingClock)
                             : static_cast<ClockEndpoint&>(virtualClock);
  sim::ScriptedHandles handles(std::nullopt, false);
  Pc pc(clock, handles);
  Observed observed;
  pc.cpu.setVector(com1Vector, pc.cpu.registerCode(programCodeSegment, "receive", [&](Registers&) {
    const Nanoseconds at = pc.now();  // the read's own step may be a catch-up jump
    observed.taken.emplace_back(at, pc.in(receiveBuffer));
    pc.out(Pic8259::commandPort, Pic8259::endOfInterrupt);
  }));
  pc.out(com1 + uart::lineControl, 0x03);  // 8 data bits
  if (c.receiveInterrupt) {
    pc.out(com1 + uart::interruptEnable, uart::receivedDataAvailable);
    pc.out(com1 + uart::modemControl, uart::out2);
    pc.out(Pic8259::maskPort, static_cast<std::uint8_t>(pc.pic.mask() & ~0x10));
  }
  pc.sti();  // the BIOS timer ticks with its own handler
  const Nanoseconds start = pc.now();
  observed.start = start;
  for (const Arrival& arrival : c.arrivals) {
    pc.scheduler.schedule(start + arrival.at,
                          [&pc, byte = arrival.byte] { pc.serialPort(1)->receiveByte(byte); });
  }
  const Nanoseconds until = c.untilAfter != 0 ? start + c.untilAfter : 0;
  jumpingClock.jump(c.outsideAhead);
  try {
    if (reads == Reads::repeated) {
      pc.inRepeatedly(receiveBuffer, c.count, until);
    } else {
      for (std::uint32_t read = 0; read < c.count || pc.now() < until; ++read) {
        pc.in(receiveBuffer);
      }
    }
  } catch (const sim::TimeLimitReached&) {
    observed.stopped = true;
  }
  observed.end = pc.now();
  observed.outsideAtEnd = clock.now();
  observed.ticks = static_cast<std::uint32_t>(pc.memory.readWord(bda::tickCount) |
                                              pc.memory.readWord(bda::tickCount + 2) << 16);
  observed.lineStatus = pc.peek(com1 + uart::lineStatus);
  return observed;
}

TEST(RepeatedReads, SeeTheSameAsReadsOneByOne) {
  // 65536 reads of 250 ns are 16.4 ms; the BIOS timer ticks every 54.9 ms.
  const std::vector<Case> cases{
      {.name = "counted", .count = 65536},
      {.name = "until a time beyond the count", .count = 16, .untilAfter = 33'333'334},
      {.name = "over several timer ticks", .count = 1'000'000},
      {.name = "a byte taken and dropped by the reads",
       .count = 65536,
       .arrivals = {{5'000'000, 'A'}, {5'000'100, 'B'}}},
      {.name = "bytes taken by the interrupt handler",
       .count = 65536,
       .arrivals = {{1'000'000, 'A'}, {9'999'999, 'B'}, {10'000'000, 'C'}},
       .receiveInterrupt = true},
      {.name = "a byte due at the very first read", .count = 100, .arrivals = {{250, 'A'}}},
      {.name = "stopped by the time limit", .count = 1'000'000, .limit = 123'456'789},
      {.name = "catching up, ticks and bytes falling due on the way",
       .count = 65536,
       .arrivals = {{2'000'000, 'A'}, {6'000'000, 'B'}, {6'000'001, 'C'}},
       .receiveInterrupt = true,
       .outsideAhead = 80'000'000},
      {.name = "catching up, nothing falling due on the way",
       .count = 65536,
       .untilAfter = 20'000'000,
       .arrivals = {{19'000'000, 'A'}},
       .outsideAhead = 1'000'000},
  };
  for (const Case& c : cases) {
    const Observed oneByOne = run(c, Reads::oneByOne);
    const Observed repeated = run(c, Reads::repeated);
    EXPECT_EQ(repeated.end, oneByOne.end) << c.name;
    EXPECT_EQ(repeated.taken, oneByOne.taken) << c.name;
    EXPECT_EQ(repeated.ticks, oneByOne.ticks) << c.name;
    EXPECT_EQ(repeated.lineStatus, oneByOne.lineStatus) << c.name;
    EXPECT_EQ(repeated.stopped, oneByOne.stopped) << c.name;
  }
}

// A loaded host wakes late from each idle stretch of reads, past events that fell due meanwhile:
// they still come one at a time at their own time, each byte taken before the next arrives.
TEST(RepeatedReads, OnAHostThatOversleepsTakeEachEventInTurn) {
  const std::vector<Arrival> arrivals{{2'000'000, 'A'}, {6'000'000, 'B'}, {10'000'000, 'C'}};
  const Case c{.name = "oversleeping",
               .count = 65536,
               .arrivals = arrivals,
               .receiveInterrupt = true,
               .oversleep = 30'000'000};
  const Observed observed = run(c, Reads::repeated);
  ASSERT_EQ(observed.taken.size(), arrivals.size());
  for (std::size_t index = 0; index < arrivals.size(); ++index) {
    const auto& [at, byte] = observed.taken[index];
    EXPECT_EQ(byte, arrivals[index].byte);
    // Taken by the handler as it arrives.
    EXPECT_GE(at, observed.start + arrivals[index].at);
    EXPECT_LT(at, observed.start + arrivals[index].at + Pc::catchUpStep) << byte;
  }
  EXPECT_EQ(observed.lineStatus & uart::overrunError, 0);
  EXPECT_GE(observed.end, observed.start + 65536 * Pc::quantum);
}

// A stop of the process during the reads is taken up in the loop, each read meeting one event
// of the gap, so that what follows the reads keeps step with the outside clock (a peer on the
// host's side answers in its time, not in the machine's).
TEST(RepeatedReads, AStopDuringThemIsTakenUpBeforeTheyEnd) {
  const Case c{.name = "stopped for 2 s", .count = 65536, .firstStop = 2'000'000'000};
  const Observed observed = run(c, Reads::repeated);
  EXPECT_LT(observed.outsideAtEnd - observed.end, 1'000'000);
  EXPECT_GE(observed.end - observed.start, c.firstStop);
  EXPECT_EQ(observed.ticks, Pit8253::clocksAt(observed.end) / 65536) << "every tick, in turn";
}

}  // namespace
}  // namespace varno
