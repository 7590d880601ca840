/*
 * Derives the counters from the machine clock instead of stepping them: a load notes the current
 * timer clock, and the count, the output level and the next IRQ 0 edge are worked out from that. A
 * control word sets a channel's access and mode and halts its output; the count bytes after it go
 * through load(), which restarts channel 0's edge timer or tells the speaker. Port 61h meets
 * channel 2 here, since its gate bit and the channel's counting flag together decide whether a
 * wave goes out. In the periodic modes channel 0's edge handler schedules its own successor.
 */
#include "platform/hw/pit8253.h"

#include <utility>

#include "platform/hw/speaker.h"

namespace varno {

namespace {

// DRAM refresh runs every 15.085 us; port 61h bit 4 toggles with it.
constexpr Nanoseconds refreshPeriod = 15085;

constexpr std::uint8_t counterField(std::uint8_t control) {
  return control >> 6;
}
constexpr std::uint8_t accessField(std::uint8_t control) {
  return (control >> 4) & 0x03;
}
// Control word 36h (0011 0110b) splits into counter 0, access 3 (low then high byte) and mode 3.
constexpr std::uint8_t modeField(std::uint8_t control) {
  const auto mode = static_cast<std::uint8_t>((control >> 1) & 0x07);
  return mode >= 6 ? static_cast<std::uint8_t>(mode - 4) : mode;  // 6 and 7 alias 2 and 3
}
constexpr std::uint8_t readBackCommand = 3;

// Besides giving 0 its meaning of 65536, this keeps the divisions and remainders by the period
// from dividing by zero.
std::uint32_t effective(std::uint16_t divisor) {
  return divisor == 0 ? Pit8253::fullCount : divisor;
}

}  // namespace

Pit8253::Pit8253(IoBus& bus, const ClockEndpoint& clock, Scheduler& scheduler, InterruptLine& irq0,
                 std::function<void()> acknowledgeKeyboard)
    : clock_(clock),
      irq0_(irq0),
      edgeTimer_(scheduler),
      keyboardAcknowledge_(std::move(acknowledgeKeyboard)) {
  bus.map(counter0Port, controlPort, *this);
  bus.map(systemPort, systemPort, *this);
}

void Pit8253::setTraceSink(TimerTraceSink* sink) {
  trace_ = sink;
  if (trace_) {
    trace_->speakerChanged(clock_.now(), channels_[2].divisor, speakerWaveOut(),
                           (systemPort_ & speakerData) != 0);
  }
}

std::uint8_t Pit8253::readPort(std::uint16_t port) {
  if (port == counter0Port || port == counter2Port) {
    return readCounter(port - counter0Port);
  }
  return peekPort(port);
}

void Pit8253::writePort(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case counter0Port:
    case counter2Port:
      writeCounter(port - counter0Port, value);
      break;
    case controlPort:
      writeControl(value);
      break;
    case systemPort:
      writeSystemPort(value);
      break;
    default:
      break;  // channel 1 refreshes memory; nothing here drives it
  }
}

// Derives the bits from the clock without changing state, so readPort can use it for the ports
// whose reads have no side effect.
std::uint8_t Pit8253::peekPort(std::uint16_t port) const {
  if (port == systemPort) {
    std::uint8_t value = systemPort_ & static_cast<std::uint8_t>(~(refreshToggle | timer2Output));
    // The toggle is the parity of whole refresh periods: at 20000 ns one has passed and the bit
    // reads 1, at 31000 ns two have and it reads 0.
    if ((clock_.now() / refreshPeriod) & 1) {
      value |= refreshToggle;
    }
    const Channel& channel2 = channels_[2];
    const std::uint32_t period = effective(channel2.divisor);
    // The output is high for the first half of the period: with divisor 1000, for clocks 0 to 499
    // after the load. With the gate closed the bit reads 0.
    if ((systemPort_ & timer2Gate) &&
        (clocksAt(clock_.now()) - channel2.loadClock) % period < period / 2) {
      value |= timer2Output;
    }
    return value;
  }
  if (port == counter0Port || port == counter2Port) {
    return nextCountByte(port - counter0Port);
  }
  return 0xFF;
}

void Pit8253::writeControl(std::uint8_t value) {
  const std::uint8_t counter = counterField(value);
  // Field value 3 names no counter on the 8253. Leaving here also keeps the index below within the
  // three channels.
  if (counter == readBackCommand) {
    return;
  }
  Channel& channel = channels_[counter];
  const auto access = static_cast<Access>(accessField(value));
  // A latch command copies the count and leaves access, mode and running state alone, so it may
  // come between the two bytes of a count being written.
  if (access == Access::latch) {
    channel.latched = true;
    channel.latchedCount = currentCount(counter);
    channel.readHighNext = false;
    return;
  }
  channel.access = access;
  channel.mode = modeField(value);
  channel.highByteNext = false;
  channel.readHighNext = false;
  // A new mode stops the counter until its count is written.
  channel.counting = false;
  if (counter == 0) {
    // Otherwise an edge of the old divisor could still raise IRQ 0 before the new count arrives.
    edgeTimer_.cancel();
  }
  if (counter == 2) {
    tellSpeaker();  // the output holds still: no wave reaches the speaker
  }
}

void Pit8253::writeCounter(int counter, std::uint8_t value) {
  Channel& channel = channels_[counter];
  switch (channel.access) {
    case Access::lowByte:
      channel.divisor = value;
      break;
    case Access::highByte:
      channel.divisor = static_cast<std::uint16_t>(value << 8);
      break;
    // The first byte is only kept aside, and the old divisor runs on until the second: A9h then
    // 04h loads 04A9h, which is 1193.
    case Access::lowThenHigh:
      if (!channel.highByteNext) {
        channel.lowByte = value;
        channel.highByteNext = true;
        return;
      }
      channel.highByteNext = false;
      channel.divisor = static_cast<std::uint16_t>(channel.lowByte | (value << 8));
      break;
    // Access::latch is not stored as a channel's access, because writeControl returns before the
    // assignment; the case completes the switch.
    case Access::latch:
      return;
  }
  load(counter);
}

std::uint8_t Pit8253::nextCountByte(int counter) const {
  const Channel& channel = channels_[counter];
  const std::uint16_t count = channel.latched ? channel.latchedCount : currentCount(counter);
  const bool high = channel.access == Access::lowThenHigh ? channel.readHighNext
                                                          : channel.access == Access::highByte;
  return static_cast<std::uint8_t>(high ? count >> 8 : count & 0xFF);
}

std::uint8_t Pit8253::readCounter(int counter) {
  Channel& channel = channels_[counter];
  // The byte is picked before the flags move, since nextCountByte chooses by those same flags.
  const std::uint8_t value = nextCountByte(counter);
  if (channel.access == Access::lowThenHigh) {
    // With two-byte access the latched count must survive the low byte, or the high byte would
    // come from a later count.
    if (channel.readHighNext) {
      channel.latched = false;
    }
    channel.readHighNext = !channel.readHighNext;
  } else {
    channel.latched = false;
  }
  return value;
}

std::uint16_t Pit8253::currentCount(int counter) const {
  const Channel& channel = channels_[counter];
  const std::uint32_t period = effective(channel.divisor);
  const std::uint64_t elapsed = clocksAt(clock_.now()) - channel.loadClock;
  // Counts down from the period: with divisor 1000 and 2300 clocks elapsed, 300 are into the third
  // period and 700 remain. A full count of 65536 does not fit 16 bits and reads as 0.
  return static_cast<std::uint16_t>((period - elapsed % period) & 0xFFFF);
}

void Pit8253::load(int counter) {
  channels_[counter].loadClock = clocksAt(clock_.now());
  channels_[counter].counting = true;
  if (counter == 0) {
    startChannel0();
  } else if (counter == 2) {
    tellSpeaker();
  }
}

void Pit8253::startChannel0() {
  edgeTimer_.cancel();
  periodsSinceLoad_ = 0;
  scheduleNextEdge();
}

void Pit8253::scheduleNextEdge() {
  const Channel& channel = channels_[0];
  // Measured from the load and not from the previous edge, so the rounding to nanoseconds does not
  // add up over the periods.
  const std::uint64_t edgeClock =
      channel.loadClock + (periodsSinceLoad_ + 1) * effective(channel.divisor);
  edgeTimer_.schedule(timeOfClock(edgeClock), [this] { channel0Edge(); });
}

bool Pit8253::channel0Periodic() const {
  const std::uint8_t mode = channels_[0].mode;
  return mode == 2 || mode == 3;
}

void Pit8253::channel0Edge() {
  ++periods_;
  ++periodsSinceLoad_;
  // A fresh rising edge each period; the request stays latched until the CPU takes it.
  irq0_.pulse();
  if (trace_) {
    const Channel& channel = channels_[0];
    const std::uint32_t period = effective(channel.divisor);
    // periodsSinceLoad_ already includes this edge, so it gives the rise just made, and one more
    // gives the next.
    const Nanoseconds rise = timeOfClock(channel.loadClock + periodsSinceLoad_ * period);
    const Nanoseconds next = timeOfClock(channel.loadClock + (periodsSinceLoad_ + 1) * period);
    trace_->timerOutputRose(rise, next - rise);
  }
  // In the other modes a load gives a single edge, and the next needs a new count.
  if (channel0Periodic()) {
    scheduleNextEdge();
  }
}

// Moves the period counters forward in one step instead of running the edges one by one. It does
// nothing while a trace sink is set, because the sink is to see each edge.
void Pit8253::passEdgesBefore(Nanoseconds time, std::uint64_t kept) {
  const Channel& channel = channels_[0];
  const std::uint64_t clocks = clocksAt(time);
  if (trace_ || !channel0Periodic() || !edgeTimer_.pending() || clocks < channel.loadClock) {
    return;
  }
  const std::uint64_t lastEdge = (clocks - channel.loadClock) / effective(channel.divisor);
  const std::uint64_t nextEdge = periodsSinceLoad_ + 1;
  if (lastEdge < nextEdge + kept) {
    return;
  }
  // With divisor 1000, 10500 clocks since the load, two edges done and `kept` 1, lastEdge is 10
  // and nextEdge 3. Edges 3 to 9 pass, which is 7, and edge 10 is scheduled as usual.
  const std::uint64_t passed = lastEdge - kept - nextEdge + 1;
  periods_ += passed;
  periodsSinceLoad_ += passed;
  edgeTimer_.cancel();
  scheduleNextEdge();
}

void Pit8253::writeSystemPort(std::uint8_t value) {
  const std::uint8_t before = systemPort_;
  // Stored before the calls below, because tellSpeaker reads the gate and data bits from
  // systemPort_.
  systemPort_ = value;
  if ((before ^ value) & (timer2Gate | speakerData)) {
    tellSpeaker();
  }
  if ((before & keyboardAcknowledge) && !(value & keyboardAcknowledge)) {
    keyboardAcknowledge_();
  }
}

bool Pit8253::speakerWaveOut() const {
  return (systemPort_ & timer2Gate) != 0 && channels_[2].counting;
}

void Pit8253::tellSpeaker() {
  if (!speaker_ && !trace_) {
    return;
  }
  const bool waveOut = speakerWaveOut();
  const bool data = (systemPort_ & speakerData) != 0;
  if (speaker_) {
    speaker_->speakerChanged(clock_.now(), channels_[2].divisor, waveOut, data);
  }
  if (trace_) {
    trace_->speakerChanged(clock_.now(), channels_[2].divisor, waveOut, data);
  }
}

}  // namespace varno
