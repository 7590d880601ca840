#pragma once
// The BIOS INT 09h keyboard handler and INT 16h keyboard services, over the 16-entry type-ahead
// buffer at 0040:001E.

#include <cstdint>
#include <optional>

namespace varno {

class Pc;

class KeyboardBios {
 public:
  explicit KeyboardBios(Pc& pc) : pc_(pc) {}
  // Vectors, data area and hardware set up as the BIOS leaves them after power-on.
  void powerOn();

  // INT 16h function 01h: the waiting keystroke (scan code high, character low), not taken.
  std::optional<std::uint16_t> peekKey();
  // INT 16h function 00h: takes the next keystroke, waiting for one.
  std::uint16_t readKey();
  // Stores a keystroke as the INT 09h handler does; false when the buffer is full.
  bool storeKey(std::uint16_t keystroke);
  // Empties the type-ahead buffer.
  void flush();

 private:
  std::optional<std::uint16_t> peekBuffer() const;
  Pc& pc_;
};

}  // namespace varno
