#include "platform/bios/timer_bios.h"

#include "platform/bios/data_area.h"
#include "platform/pc.h"

namespace varno {

namespace {

constexpr std::uint8_t squareWaveLowThenHigh = 0x36;  // counter 0, lobyte/hibyte, mode 3

std::uint32_t ticksSinceMidnight(const CalendarTime& time) {
  const std::uint64_t hundredths =
      ((time.hour * 60ull + time.minute) * 60ull + time.second) * 100ull + time.hundredths;
  return static_cast<std::uint32_t>(hundredths * Pit8253::clockHz / (Pit8253::fullCount * 100ull));
}

std::uint32_t readTicks(const Memory& memory) {
  return memory.readWord(bda::tickCount) |
         (static_cast<std::uint32_t>(memory.readWord(bda::tickCount + 2)) << 16);
}

void writeTicks(Memory& memory, std::uint32_t ticks) {
  memory.writeWord(bda::tickCount, static_cast<std::uint16_t>(ticks & 0xFFFF));
  memory.writeWord(bda::tickCount + 2, static_cast<std::uint16_t>(ticks >> 16));
}

}  // namespace

void TimerBios::powerOn() {
  timerHandler_ = pc_.cpu.registerCode(biosCodeSegment, "BIOS timer tick",
                                       [this](Registers& registers) { tick(registers); });
  pc_.cpu.setVector(timerVector, timerHandler_);
  pc_.cpu.setVector(userTickVector, pc_.bios.ignoreHandler());
  // From 23:59:59.86 on the count reaches a whole day: the BIOS has passed midnight, so the
  // count starts again and the flag tells DOS to move on to the next day.
  const std::uint32_t ticks = ticksSinceMidnight(pc_.clock().bootTime());
  const bool pastMidnight = ticks >= ticksPerDay;
  writeTicks(pc_.memory, pastMidnight ? ticks - ticksPerDay : ticks);
  pc_.memory.writeByte(bda::midnightFlag, pastMidnight ? 1 : 0);
  // Divisor 0: 65536 clocks, 18.2 ticks a second. Power-on takes no machine time.
  pc_.pit.writePort(Pit8253::controlPort, squareWaveLowThenHigh);
  pc_.pit.writePort(Pit8253::counter0Port, 0);
  pc_.pit.writePort(Pit8253::counter0Port, 0);
}

void TimerBios::tick(Registers& registers) {
  Memory& memory = pc_.memory;
  std::uint32_t ticks = readTicks(memory) + 1;
  if (ticks >= ticksPerDay) {
    ticks = 0;
    memory.writeByte(bda::midnightFlag, 1);
  }
  writeTicks(memory, ticks);
  pc_.interrupt(userTickVector, registers);
  pc_.out(Pic8259::commandPort, Pic8259::endOfInterrupt);
}

TimeOfDay TimerBios::readTimeOfDay() {
  // Reading the clock changes nothing a waiting loop reacts to: a loop that only reads it and
  // finds its deadline not yet reached is spinning, and the machine may idle to the next tick.
  pc_.spin();
  Memory& memory = pc_.memory;
  TimeOfDay time;
  time.ticks = readTicks(memory);
  time.midnightPassed = memory.readByte(bda::midnightFlag) != 0;
  memory.writeByte(bda::midnightFlag, 0);
  return time;
}

}  // namespace varno
