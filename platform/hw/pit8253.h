#pragma once
// The 8253 programmable interval timer (channel 0 drives IRQ 0, channel 2 the speaker) and
// port 61h (speaker gate bits 0-1, keyboard acknowledge bit 7).
//
// Ports: 40h and 42h the counters, 43h the control word (counter, access, mode). The timer
// clock runs at 1193182 Hz. Channel 0 raises IRQ 0 once per period of its divisor (0 meaning
// 65536); the edges are computed from the count of timer clocks since the divisor was loaded,
// so they do not drift. A new divisor takes effect at once: the next edge comes one new period
// after it was written. Channel 2's divisor and the gate bits go to the speaker endpoint, and
// with them channel 0's edges to a trace sink when one is set.

#include <array>
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/hw/interrupt_line.h"
#include "platform/hw/io_bus.h"
#include "platform/hw/io_device.h"
#include "platform/scheduler.h"
#include "platform/trace_sink.h"

namespace varno {

class SpeakerEndpoint;

class Pit8253 final : public IoDevice {
 public:
  static constexpr std::uint64_t clockHz = 1193182;
  // What a divisor of 0 counts: the longest period.
  static constexpr std::uint32_t fullCount = 65536;
  static constexpr std::uint16_t counter0Port = 0x40;
  static constexpr std::uint16_t counter2Port = 0x42;
  static constexpr std::uint16_t controlPort = 0x43;
  static constexpr std::uint16_t systemPort = 0x61;

  // Port 61h bits.
  static constexpr std::uint8_t timer2Gate = 0x01;
  static constexpr std::uint8_t speakerData = 0x02;
  static constexpr std::uint8_t refreshToggle = 0x10;
  static constexpr std::uint8_t timer2Output = 0x20;
  static constexpr std::uint8_t keyboardAcknowledge = 0x80;

  // `acknowledgeKeyboard` runs when bit 7 of port 61h falls after a pulse.
  Pit8253(IoBus& bus, const ClockEndpoint& clock, Scheduler& scheduler, InterruptLine& irq0,
          std::function<void()> acknowledgeKeyboard);
  Pit8253(const Pit8253&) = delete;
  Pit8253& operator=(const Pit8253&) = delete;
  void setSpeaker(SpeakerEndpoint* speaker) { speaker_ = speaker; }
  // Reports channel 0's edges and the speaker's drive to `sink` (nullptr stops), starting with
  // the speaker as it is now.
  void setTraceSink(TimerTraceSink* sink);

  // Machine time of timer clock `clocks`, and the timer clocks elapsed at `time`. Split at
  // whole seconds so that the products stay far inside 64 bits.
  static constexpr Nanoseconds timeOfClock(std::uint64_t clocks) {
    return clocks / clockHz * secondNs + clocks % clockHz * secondNs / clockHz;
  }
  static constexpr std::uint64_t clocksAt(Nanoseconds time) {
    return time / secondNs * clockHz + time % secondNs * clockHz / secondNs;
  }

  // The divisor loaded into a counter (0 means 65536), and channel 0's periods so far.
  std::uint32_t divisor(int channel) const { return channels_[channel].divisor; }
  std::uint64_t channel0Periods() const { return periods_; }
  // Channel 0's edge events, for telling them from the other devices' events.
  const Timer& edgeEvents() const { return edgeTimer_; }
  // Channel 0's edges at or before `time` pass without a request but for the last `kept` of
  // them, where nothing watches them; the count keeps its phase.
  void passEdgesBefore(Nanoseconds time, std::uint64_t kept);

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

 private:
  static constexpr std::uint64_t secondNs = 1'000'000'000;

  enum class Access : std::uint8_t { latch = 0, lowByte = 1, highByte = 2, lowThenHigh = 3 };

  struct Channel {
    Access access = Access::lowThenHigh;
    std::uint8_t mode = 3;
    std::uint16_t divisor = 0;
    // The low byte is written first with lobyte/hibyte access; the high byte completes it.
    bool highByteNext = false;
    std::uint8_t lowByte = 0;
    std::uint64_t loadClock = 0;
    // A latched count waiting to be read, and which of its bytes comes next.
    bool latched = false;
    std::uint16_t latchedCount = 0;
    bool readHighNext = false;
    // Between a control word and the count that follows it the counter does not run.
    bool counting = true;
  };

  void writeControl(std::uint8_t value);
  void writeCounter(int channel, std::uint8_t value);
  std::uint8_t readCounter(int channel);
  // The byte the next read of a counter returns: of the latched or the running count, low or
  // high as the access mode and the read so far select.
  std::uint8_t nextCountByte(int channel) const;
  void load(int channel);
  void startChannel0();
  void scheduleNextEdge();
  void channel0Edge();
  bool channel0Periodic() const;
  std::uint16_t currentCount(int channel) const;
  void writeSystemPort(std::uint8_t value);
  bool speakerWaveOut() const;
  void tellSpeaker();

  const ClockEndpoint& clock_;
  InterruptOutput irq0_;
  Timer edgeTimer_;
  std::function<void()> keyboardAcknowledge_;
  SpeakerEndpoint* speaker_ = nullptr;
  TimerTraceSink* trace_ = nullptr;
  std::array<Channel, 3> channels_{};
  std::uint8_t systemPort_ = 0;
  std::uint64_t periods_ = 0;
  // Periods since channel 0 was last loaded.
  std::uint64_t periodsSinceLoad_ = 0;
};

}  // namespace varno
