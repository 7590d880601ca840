#pragma once
// The BIOS tick count, the dword at 0040:006C that INT 08h counts up: what tests that watch
// time pass in ticks read, and what a test that stands in for the tick handler writes.

#include <cstdint>

#include "platform/bios/data_area.h"
#include "platform/memory.h"

namespace varno::testing {

inline std::uint32_t biosTicks(const Memory& memory) {
  return memory.readWord(bda::tickCount) |
         (static_cast<std::uint32_t>(memory.readWord(bda::tickCount + 2)) << 16);
}

inline void setBiosTicks(Memory& memory, std::uint32_t ticks) {
  memory.writeWord(bda::tickCount, static_cast<std::uint16_t>(ticks & 0xFFFF));
  memory.writeWord(bda::tickCount + 2, static_cast<std::uint16_t>(ticks >> 16));
}

}  // namespace varno::testing
