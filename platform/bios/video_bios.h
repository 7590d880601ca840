#pragma once
// The BIOS INT 10h video services.

#include <cstdint>

namespace varno {

class Pc;

class VideoBios {
 public:
  explicit VideoBios(Pc& pc) : pc_(pc) {}
  // Vectors, data area and hardware set up as the BIOS leaves them after power-on.
  void powerOn();
  // Function 0Eh: teletype output at the active page's cursor (DOS console output uses it).
  void teletype(std::uint8_t character);

 private:
  Pc& pc_;
};

}  // namespace varno
