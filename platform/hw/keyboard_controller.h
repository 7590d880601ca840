#pragma once
// The keyboard controller as the PC/XT sees it: scan byte at port 60h, IRQ 1, acknowledged by
// pulsing bit 7 of port 61h.
//
// The keyboard sends one byte at a time: a byte is presented at port 60h with a rising edge on
// IRQ 1, and the next only after the acknowledge. Bytes that arrive meanwhile wait in the
// keyboard's own buffer, which drops what it cannot hold.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/hw/interrupt_line.h"
#include "platform/hw/io_bus.h"
#include "platform/hw/io_device.h"

namespace varno {

class KeyboardController final : public IoDevice {
 public:
  static constexpr std::uint16_t dataPort = 0x60;
  // The keyboard's buffer: a burst of typed keys fits, a runaway source does not grow it.
  static constexpr std::size_t bufferSize = 256;

  // `input` runs at every byte from the keyboard: a spinning machine looks again.
  KeyboardController(IoBus& bus, InterruptLine& irq1, std::function<void()> input);
  KeyboardController(const KeyboardController&) = delete;
  KeyboardController& operator=(const KeyboardController&) = delete;
  // One byte from the keyboard (a make or break code, or an E0h/E1h prefix).
  void receiveScanCode(std::uint8_t code);
  // Bit 7 of port 61h went back to 0 after a pulse: the presented byte is taken.
  void acknowledge();

  bool bytePresented() const { return presented_; }
  std::size_t bytesWaiting() const { return waiting_.size(); }

  std::uint8_t readPort(std::uint16_t port) override { return peekPort(port); }
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t peekPort(std::uint16_t port) const override;

 private:
  void present(std::uint8_t code);

  InterruptOutput irq1_;
  std::function<void()> input_;
  std::uint8_t data_ = 0;
  bool presented_ = false;
  std::deque<std::uint8_t> waiting_;
};

}  // namespace varno
