#pragma once
// An 8250 UART at `base`, interrupt line `irq` (gated by OUT2).

#include <cstdint>

#include "platform/hw/io_device.h"

namespace varno {

class Pc;

class Uart8250 final : public IoDevice {
 public:
  Uart8250(Pc& pc, std::uint16_t base, int irq) : pc_(pc), base_(base), irq_(irq) {}
  void attachPorts();
  std::uint16_t base() const { return base_; }
  int irq() const { return irq_; }

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

 private:
  Pc& pc_;
  std::uint16_t base_;
  int irq_;
};

}  // namespace varno
