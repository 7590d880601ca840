#pragma once
// The keyboard controller as the PC/XT sees it: scan byte at port 60h, IRQ 1, acknowledged by
// pulsing bit 7 of port 61h.

#include <cstdint>

#include "platform/hw/io_device.h"

namespace varno {

class Pc;

class KeyboardController final : public IoDevice {
 public:
  explicit KeyboardController(Pc& pc) : pc_(pc) {}
  void attachPorts();
  // One byte from the keyboard (a make or break code, or an E0h/E1h prefix).
  void receiveScanCode(std::uint8_t code);

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

 private:
  Pc& pc_;
};

}  // namespace varno
