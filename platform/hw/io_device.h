#pragma once
// A device on the ISA bus, reached through IN and OUT.

#include <cstdint>

namespace varno {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual std::uint8_t readPort(std::uint16_t port) = 0;
  virtual void writePort(std::uint16_t port, std::uint8_t value) = 0;
  // A read without side effects, for tests and traces.
  virtual std::uint8_t peekPort(std::uint16_t port) const = 0;
  // Whether reading `port` now would change nothing (repeated reads may then pass as time).
  virtual bool readChangesNothing(std::uint16_t) const { return false; }
};

}  // namespace varno
