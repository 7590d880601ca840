#pragma once
// The master 8259A interrupt controller as the PC BIOS programs it: edge-triggered, vector base
// 08h, fully nested priorities (IRQ 0 highest), non-specific end-of-interrupt.
// Ports: 20h command (EOI 20h; OCW3 0Ah/0Bh selects IRR/ISR for reads), 21h mask register.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/hw/interrupt_line.h"
#include "platform/hw/io_bus.h"
#include "platform/hw/io_device.h"

namespace varno {

class Pic8259 final : public IoDevice {
 public:
  static constexpr std::uint16_t commandPort = 0x20;
  static constexpr std::uint16_t maskPort = 0x21;
  static constexpr std::uint8_t endOfInterrupt = 0x20;
  static constexpr std::uint8_t vectorBase = 0x08;
  static constexpr int inputCount = 8;

  explicit Pic8259(IoBus& bus);
  Pic8259(const Pic8259&) = delete;
  Pic8259& operator=(const Pic8259&) = delete;

  // The request line IRQ `irq`; a rising edge on it latches the request, a fall withdraws one
  // the CPU has not taken yet.
  InterruptLine& input(int irq) { return inputs_.at(static_cast<std::size_t>(irq)); }

  // The highest-priority request that is unmasked and not blocked by one in service; the CPU
  // acknowledges it, which moves it from request to in-service.
  std::optional<int> pendingRequest() const;
  int acknowledge();

  std::uint8_t mask() const { return mask_; }
  std::uint8_t inService() const { return inService_; }
  std::uint8_t requests() const { return requests_; }

  std::uint8_t readPort(std::uint16_t port) override { return peekPort(port); }
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

 private:
  void lineChanged(int irq, bool high);

  std::array<InterruptLine, inputCount> inputs_;
  std::uint8_t requests_ = 0;
  std::uint8_t inService_ = 0;
  // The BIOS leaves the timer, keyboard and cascade lines unmasked.
  std::uint8_t mask_ = 0xB8;
  bool readInService_ = false;
};

}  // namespace varno
