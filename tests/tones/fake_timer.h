#pragma once
// A stand-in for the 8253 and port 61h in tone tests: it records every port write the program
// makes to the timer, port 61h and the interrupt controller (passed on to the machine's own
// controller), with the INT 08h vector and the controller's mask at that moment; it raises
// IRQ 0 as a square wave at channel 0's rate and reports channel 2 and the gate bits to a
// speaker endpoint. Between a control word for channel 2 and its count, channel 2 does not
// count and the speaker stays silent, as on the chip. Attached over the machine's own ports,
// so tests see the real writes.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hw/io_device.h"
#include "platform/hw/speaker.h"
#include "platform/pc.h"

namespace varno::test {

struct PortWrite {
  Nanoseconds at = 0;
  std::uint16_t port = 0;
  std::uint8_t value = 0;
  FarPtr timerVector = 0;    // INT 08h when the write was made
  std::uint8_t picMask = 0;  // port 21h when the write was made

  bool operator==(const PortWrite&) const = default;
};

class FakeTimer final : public IoDevice {
 public:
  static constexpr double clockHz = 1193182.0;

  FakeTimer(Pc& pc, SpeakerEndpoint& speaker);
  FakeTimer(const FakeTimer&) = delete;
  FakeTimer& operator=(const FakeTimer&) = delete;

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

  // Channel 0's count, 1 to 65536.
  std::uint32_t channel0Count() const { return counts_[0]; }
  std::uint32_t channel2Count() const { return counts_[2]; }
  const std::vector<PortWrite>& writes() const { return writes_; }
  // Every write to `port` from `first` on.
  std::vector<std::uint8_t> valuesWritten(std::uint16_t port, std::size_t first = 0) const;

 private:
  void loadByte(int channel, std::uint8_t value);
  void startChannel0();
  void scheduleEdge(bool rising);
  void reportSpeaker();

  Pc& pc_;
  SpeakerEndpoint& speaker_;
  InterruptOutput irq0_;
  Timer edgeTimer_{pc_.scheduler};
  std::vector<PortWrite> writes_;
  std::uint32_t counts_[3] = {65536, 65536, 65536};
  std::optional<std::uint8_t> lowByte_[3];
  std::uint8_t port61_ = 0;
  bool channel2Counting_ = true;
  // Channel 0's wave: edges at start + k * period / 2.
  Nanoseconds waveStart_ = 0;
  std::uint64_t halfPeriods_ = 0;
};

}  // namespace varno::test
