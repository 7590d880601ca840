/*
 * Stores and takes the bytes of a ring kept in a DOS memory block, where both indexes step forward
 * and wrap at the capacity.
 */
#include "services/serial/byte_ring.h"

#include "platform/pc.h"

namespace varno {

namespace {

constexpr std::uint32_t paragraphBytes = 16;

std::uint16_t next(std::uint16_t index, std::uint16_t capacity) {
  const auto after = static_cast<std::uint16_t>(index + 1);
  return after == capacity ? 0 : after;
}

}  // namespace

bool ByteRing::put(Memory& memory, std::uint8_t byte) {
  if (full()) {
    return false;
  }
  memory.writeByte(linearAddress(segment, writeIndex), byte);
  writeIndex = next(writeIndex, capacity);
  ++count;
  return true;
}

// Precondition: the ring holds a byte; takeSerialByte and sendNextByte test empty() first.
std::uint8_t ByteRing::take(Memory& memory) {
  const std::uint8_t byte = memory.readByte(linearAddress(segment, readIndex));
  readIndex = next(readIndex, capacity);
  --count;
  return byte;
}

bool obtainRing(Pc& pc, ByteRing& ring, std::uint16_t size) {
  // Rounds up: 512 bytes take 32 paragraphs, 513 take 33.
  const auto paragraphs = static_cast<std::uint16_t>((size + paragraphBytes - 1) / paragraphBytes);
  const DosResult block = pc.dos.memory.allocate(paragraphs);
  if (!block.ok) {
    return false;
  }
  ring = ByteRing{.segment = block.value, .capacity = size};
  return true;
}

void releaseRing(Pc& pc, ByteRing& ring) {
  if (ring.obtained()) {
    pc.dos.memory.release(ring.segment);
  }
  // Back to segment 0, so a second release gives nothing back twice.
  ring = ByteRing{};
}

}  // namespace varno
