#pragma once
// A ring of bytes in a DOS memory block: the serial driver's receive and transmit buffers.
// One side only appends and the other only takes, so each index has one owner and the count
// changes by single steps.

#include <cstdint>

#include "platform/memory.h"

namespace varno {

class Pc;

struct ByteRing {
  std::uint16_t segment = 0;  // 0: no block
  std::uint16_t capacity = 0;
  std::uint16_t count = 0;
  std::uint16_t readIndex = 0;
  std::uint16_t writeIndex = 0;

  bool obtained() const { return segment != 0; }
  bool empty() const { return count == 0; }
  bool full() const { return count == capacity; }
  void clear() { count = readIndex = writeIndex = 0; }
  // A full ring refuses the byte.
  bool put(Memory& memory, std::uint8_t byte);
  std::uint8_t take(Memory& memory);
};

// A block of `size` bytes, rounded up to 16-byte units, from DOS; false when DOS has none.
bool obtainRing(Pc& pc, ByteRing& ring, std::uint16_t size);
void releaseRing(Pc& pc, ByteRing& ring);

}  // namespace varno
