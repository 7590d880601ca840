#pragma once
// The tone queue: a ring of 5-byte notes in its own DOS memory block. The main flow puts notes
// in with interrupts disabled; the tone engine takes them out at interrupt level.

#include <cstdint>
#include <optional>

namespace varno {

class Memory;

enum class ToneKind : std::uint8_t {
  silence = 0,  // played like a tone, but not counted as a queued tone
  tone = 1,
};

// One note as it lies in the ring: kind, then length and divisor, each low byte first.
struct ToneNote {
  static constexpr std::uint16_t size = 5;

  ToneKind kind = ToneKind::tone;
  std::uint16_t length = 0;   // engine ticks
  std::uint16_t divisor = 0;  // timer channel 2

  bool operator==(const ToneNote&) const = default;
};

struct ToneQueue {
  static constexpr std::uint16_t ringBytes = 192;
  // A note is accepted while at most this many bytes are in use, so a note never overwrites
  // one that is still waiting.
  static constexpr std::uint16_t mostBytesInUse = 187;
  // The block reserved at start: 256 bytes.
  static constexpr std::uint16_t blockParagraphs = 16;

  std::uint16_t segment = 0;  // of the memory block; 0 while none is held
  std::uint16_t fill = 0;     // bytes in use
  std::uint16_t readIndex = 0;
  std::uint16_t writeIndex = 0;
};

// False, and nothing written, when the ring is too full for another note.
bool putNote(Memory& memory, ToneQueue& queue, const ToneNote& note);
std::optional<ToneNote> takeNote(const Memory& memory, ToneQueue& queue);
void emptyQueue(ToneQueue& queue);

}  // namespace varno
