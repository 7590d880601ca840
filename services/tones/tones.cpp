#include "services/tones/tones.h"

#include <algorithm>
#include <cmath>

#include "platform/rounding.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr std::uint16_t channel0Port = 0x40;
constexpr std::uint16_t channel2Port = 0x42;
constexpr std::uint16_t timerControlPort = 0x43;
constexpr std::uint16_t speakerPort = 0x61;
// Channel 0 or 2, low byte then high byte, mode 3 (square wave), binary.
constexpr std::uint8_t channel0SquareWave = 0x36;
constexpr std::uint8_t channel2SquareWave = 0xB6;
// Bit 0 gates channel 2, bit 1 lets its output reach the speaker.
constexpr std::uint8_t speakerBits = 0x03;
constexpr std::uint8_t timerIrqBit = 0x01;

constexpr std::uint8_t timerVector = 0x08;
constexpr std::uint8_t savedTimerVector = 0xF0;
constexpr std::uint16_t engineTickDivisor = 2048;
constexpr std::uint16_t biosTickDivisor = 0;  // 65536
// 65536 / 2048: the replaced handler sees the BIOS tick rate.
constexpr std::uint8_t passOnEvery = 32;

constexpr std::uint32_t divisorClock = 1193180;
constexpr std::int16_t lowestFrequency = 37;
// What 0 Hz plays: far above hearing, but the note still lasts its time.
constexpr std::uint16_t inaudibleDivisor = 18;
constexpr double unitsPerClockTick = 22;
constexpr double longestDuration = 65535;
constexpr std::uint32_t longestNote = 0xFFFF;

[[noreturn]] void illegalCall(Services& services) {
  raiseError(services, runError::illegalFunctionCall);
}

// The FPU's rounding: to the nearest integer, halves to even.
double nearestInteger(double value) {
  return roundHalfToEven(value);
}

void maskTimerInterrupt(Pc& pc) {
  const std::uint8_t mask = pc.in(Pic8259::maskPort);
  pc.out(Pic8259::maskPort, static_cast<std::uint8_t>(mask | timerIrqBit));
}

void unmaskTimerInterrupt(Pc& pc) {
  const std::uint8_t mask = pc.in(Pic8259::maskPort);
  pc.out(Pic8259::maskPort, static_cast<std::uint8_t>(mask & ~timerIrqBit));
}

void loadCount(Pc& pc, std::uint16_t port, std::uint16_t count) {
  pc.out(port, static_cast<std::uint8_t>(count & 0xFF));
  pc.out(port, static_cast<std::uint8_t>(count >> 8));
}

void setChannel0Divisor(Pc& pc, std::uint16_t divisor) {
  pc.out(timerControlPort, channel0SquareWave);
  loadCount(pc, channel0Port, divisor);
}

void switchSpeaker(Pc& pc, bool on) {
  const std::uint8_t bits = pc.in(speakerPort);
  pc.out(speakerPort, static_cast<std::uint8_t>(on ? bits | speakerBits : bits & ~speakerBits));
}

// The note's length in 1/22 clock ticks; 0 for a call that does nothing.
std::uint16_t checkedUnits(Services& services, float duration) {
  if (std::isnan(duration) || duration < 0) {
    illegalCall(services);
  }
  if (nearestInteger(duration) > longestDuration) {
    illegalCall(services);
  }
  const double units = nearestInteger(static_cast<double>(duration) * unitsPerClockTick);
  return static_cast<std::uint16_t>(std::min(units, longestDuration));
}

std::uint16_t divisorFor(Services& services, std::int16_t frequency) {
  if (frequency == 0) {
    return inaudibleDivisor;
  }
  if (frequency < lowestFrequency) {
    illegalCall(services);
  }
  return static_cast<std::uint16_t>(divisorClock / static_cast<std::uint32_t>(frequency));
}

void waitWhile(Services& services, auto busy) {
  while (busy()) {
    checkConsoleKeys(services);
    services.pc.spin();
  }
}

// Until at most one tone waits unstarted and the sounding note has at most one tick left, so
// the caller runs no more than about one tone ahead of the speaker.
void waitForPreviousTone(Services& services) {
  const ToneState& tones = services.tones;
  waitWhile(services, [&tones] { return (tones.queuedTones | tones.ticksLeft) >= 2; });
}

bool tryQueueing(Services& services, const ToneNote& note) {
  Pc& pc = services.pc;
  ToneState& tones = services.tones;
  pc.cli();
  const bool queued = putNote(pc.memory, tones.queue, note);
  if (queued) {
    ++tones.queuedTones;
  }
  pc.sti();
  return queued;
}

void queueNote(Services& services, const ToneNote& note) {
  waitWhile(services, [&] { return !tryQueueing(services, note); });
}

void startEngine(Services& services) {
  Pc& pc = services.pc;
  ToneState& tones = services.tones;
  maskTimerInterrupt(pc);
  pc.dos.setVector(savedTimerVector, pc.dos.getVector(timerVector));
  pc.dos.setVector(timerVector, tones.engineAddress);
  setChannel0Divisor(pc, engineTickDivisor);
  pc.out(timerControlPort, channel2SquareWave);
  switchSpeaker(pc, true);
  tones.passOnCount = 0;
  tones.tonesPlaying = true;
  unmaskTimerInterrupt(pc);
}

void startNextNote(Services& services) {
  ToneState& tones = services.tones;
  const std::optional<ToneNote> note = takeNote(services.pc.memory, tones.queue);
  if (!note) {
    stopTones(services);
    return;
  }
  std::uint16_t divisor = note->divisor;
  if (note->kind == ToneKind::tone) {
    --tones.queuedTones;
  } else {
    divisor = inaudibleDivisor;
  }
  tones.ticksLeft = note->length;
  loadCount(services.pc, channel2Port, divisor);
}

void passOnOrAcknowledge(Services& services) {
  Pc& pc = services.pc;
  ToneState& tones = services.tones;
  if (++tones.passOnCount == passOnEvery) {
    tones.passOnCount = 0;
    ++tones.interruptsPassedOn;
    Registers registers;
    pc.interrupt(savedTimerVector, registers);  // that handler acknowledges the interrupt
    return;
  }
  pc.out(Pic8259::commandPort, Pic8259::endOfInterrupt);
}

// INT 08h while tones play. It cannot be entered twice: the controller holds further timer
// interrupts until this one is acknowledged at the end.
void toneEngine(Services& services) {
  ToneState& tones = services.tones;
  services.pc.sti();
  ++tones.engineInterrupts;
  if (tones.ticksLeft == 0 || --tones.ticksLeft == 0) {
    startNextNote(services);
  }
  passOnOrAcknowledge(services);
}

}  // namespace

void startTones(Services& services) {
  Pc& pc = services.pc;
  ToneState& tones = services.tones;
  tones = ToneState{};
  const DosResult block = pc.dos.memory.allocate(ToneQueue::blockParagraphs);
  if (!block.ok) {
    raiseError(services, runError::startupOutOfMemory);
  }
  tones.queue.segment = block.value;
  tones.savedVectorAtStart = pc.dos.getVector(savedTimerVector);
  tones.engineAddress = pc.cpu.registerCode(programCodeSegment, "tone engine",
                                            [&services](Registers&) { toneEngine(services); });
}

void playTone(Services& services, std::int16_t frequency, float duration) {
  if (duration == 0) {
    stopTones(services);
    return;
  }
  const std::uint16_t units = checkedUnits(services, duration);
  if (units == 0) {
    return;
  }
  waitForPreviousTone(services);
  const std::uint16_t divisor = divisorFor(services, frequency);
  const auto length = static_cast<std::uint16_t>(std::min(units + units / 2u, longestNote));
  queueNote(services, ToneNote{.kind = ToneKind::tone, .length = length, .divisor = divisor});
  if (!services.tones.tonesPlaying) {
    startEngine(services);
  }
}

void stopTones(Services& services) {
  Pc& pc = services.pc;
  ToneState& tones = services.tones;
  const bool engineInstalled = tones.tonesPlaying;
  maskTimerInterrupt(pc);
  tones.queuedTones = 0;
  tones.ticksLeft = 0;
  tones.tonesPlaying = false;
  emptyQueue(tones.queue);
  switchSpeaker(pc, false);
  // Without the engine, INT F0h holds nothing of ours to put back.
  if (engineInstalled) {
    pc.dos.setVector(timerVector, pc.dos.getVector(savedTimerVector));
    setChannel0Divisor(pc, biosTickDivisor);
  }
  unmaskTimerInterrupt(pc);
}

void releaseToneQueue(Services& services) {
  Pc& pc = services.pc;
  ToneState& tones = services.tones;
  if (tones.queue.segment == 0) {
    return;
  }
  if (tones.tonesPlaying) {
    stopTones(services);  // the engine must not outlive its queue or its saved vector
  }
  pc.dos.memory.release(tones.queue.segment);
  tones.queue = ToneQueue{};
  pc.dos.setVector(savedTimerVector, tones.savedVectorAtStart);
}

}  // namespace varno
