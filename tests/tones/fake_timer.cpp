#include "tests/tones/fake_timer.h"

#include <cmath>

namespace varno::test {

namespace {
constexpr std::uint16_t channel0Port = 0x40;
constexpr std::uint16_t channel2Port = 0x42;
constexpr std::uint16_t controlPort = 0x43;
constexpr std::uint16_t speakerPort = 0x61;
constexpr std::uint32_t fullCount = 65536;

bool isPicPort(std::uint16_t port) {
  return port == Pic8259::commandPort || port == Pic8259::maskPort;
}
}  // namespace

FakeTimer::FakeTimer(Pc& pc, SpeakerEndpoint& speaker)
    : pc_(pc), speaker_(speaker), irq0_(pc.pic.input(0)) {
  // The machine's own timer stops before its first tick, so that IRQ 0 is this one's alone.
  pc_.pit.writePort(controlPort, 0x30);
  pc_.bus.map(channel0Port, controlPort, *this);
  pc_.bus.map(speakerPort, speakerPort, *this);
  pc_.bus.map(Pic8259::commandPort, Pic8259::maskPort, *this);
  startChannel0();
}

std::uint8_t FakeTimer::readPort(std::uint16_t port) {
  if (isPicPort(port)) {
    return pc_.pic.readPort(port);
  }
  return peekPort(port);
}

std::uint8_t FakeTimer::peekPort(std::uint16_t port) const {
  if (isPicPort(port)) {
    return pc_.pic.peekPort(port);
  }
  return port == speakerPort ? port61_ : 0xFF;
}

void FakeTimer::writePort(std::uint16_t port, std::uint8_t value) {
  writes_.push_back(PortWrite{.at = pc_.now(),
                              .port = port,
                              .value = value,
                              .timerVector = pc_.cpu.vector(0x08),
                              .picMask = pc_.pic.mask()});
  if (isPicPort(port)) {
    pc_.pic.writePort(port, value);
  } else if (port == speakerPort) {
    port61_ = value;
    reportSpeaker();
  } else if (port == controlPort) {
    const int channel = value >> 6 & 3;
    lowByte_[channel].reset();  // a control word starts a new count
    if (channel == 2) {
      // Its output stays high, not counting, until the count is loaded: no sound.
      channel2Counting_ = false;
      reportSpeaker();
    }
  } else if (port == channel0Port || port == channel2Port) {
    loadByte(port - channel0Port, value);
  }
}

std::vector<std::uint8_t> FakeTimer::valuesWritten(std::uint16_t port, std::size_t first) const {
  std::vector<std::uint8_t> values;
  for (std::size_t i = first; i < writes_.size(); ++i) {
    if (writes_[i].port == port) {
      values.push_back(writes_[i].value);
    }
  }
  return values;
}

void FakeTimer::loadByte(int channel, std::uint8_t value) {
  if (!lowByte_[channel]) {
    lowByte_[channel] = value;
    return;
  }
  const std::uint32_t count = *lowByte_[channel] | value << 8;
  lowByte_[channel].reset();
  counts_[channel] = count == 0 ? fullCount : count;
  if (channel == 0) {
    startChannel0();
  } else {
    channel2Counting_ = true;
    reportSpeaker();
  }
}

void FakeTimer::startChannel0() {
  edgeTimer_.cancel();
  // A new count starts a new wave: it falls half a period from now and rises, raising IRQ 0,
  // a whole period from now.
  waveStart_ = pc_.now();
  halfPeriods_ = 0;
  scheduleEdge(false);
}

void FakeTimer::scheduleEdge(bool rising) {
  ++halfPeriods_;
  const double halfPeriodNs = counts_[0] * 1e9 / clockHz / 2;
  const auto at = waveStart_ + static_cast<Nanoseconds>(
                                   std::llround(static_cast<double>(halfPeriods_) * halfPeriodNs));
  edgeTimer_.schedule(at, [this, rising] {
    irq0_.set(rising);
    scheduleEdge(!rising);
  });
}

void FakeTimer::reportSpeaker() {
  // A channel that does not count holds its output as a low gate does.
  speaker_.speakerChanged(pc_.now(), counts_[2], (port61_ & 1) && channel2Counting_, port61_ & 2);
}

}  // namespace varno::test
