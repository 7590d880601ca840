#pragma once
// The 8253 programmable interval timer (channel 0 drives IRQ 0, channel 2 the speaker) and
// port 61h (speaker gate bits 0-1, keyboard acknowledge bit 7).

#include <cstdint>

#include "platform/hw/io_device.h"

namespace varno {

class Pc;

class Pit8253 final : public IoDevice {
 public:
  explicit Pit8253(Pc& pc) : pc_(pc) {}
  void attachPorts();

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

 private:
  Pc& pc_;
};

}  // namespace varno
