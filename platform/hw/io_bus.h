#pragma once
// The ISA bus's I/O space as far as the PC decodes it (000h-3FFh). A read where no device
// answers gives FFh, the level of the floating data lines; a write there goes nowhere.

#include <array>
#include <cstdint>

#include "platform/hw/io_device.h"

namespace varno {

class IoBus {
 public:
  static constexpr std::uint8_t floating = 0xFF;

  // `device` answers at `first` to `last`, over whatever answered there before.
  void map(std::uint16_t first, std::uint16_t last, IoDevice& device);

  std::uint8_t read(std::uint16_t port);
  void write(std::uint16_t port, std::uint8_t value);
  std::uint8_t peek(std::uint16_t port) const;
  // Whether a read of `port` now would change nothing (no device answering changes nothing).
  bool readChangesNothing(std::uint16_t port) const;

 private:
  IoDevice* at(std::uint16_t port) const { return port < ports_.size() ? ports_[port] : nullptr; }

  std::array<IoDevice*, 0x400> ports_{};
};

}  // namespace varno
