#pragma once
// The printer endpoint behind DOS's LPT1 (PRN) device.

#include <cstdint>
#include <span>

namespace varno {

class PrinterEndpoint {
 public:
  virtual ~PrinterEndpoint() = default;
  // False when the printer failed the bytes.
  virtual bool print(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace varno
