/*
 * Stores notes of 5 bytes in a 192-byte ring in DOS memory and gives them back in the order they
 * went in. putNote and takeNote each move an index of their own but share fill, which alone
 * decides whether a note fits or is waiting. Both read fill and write it back, so a takeNote must
 * not interrupt a putNote.
 */
#include "services/tones/tone_queue.h"

#include "platform/memory.h"

namespace varno {

namespace {

std::uint32_t ringAddress(const ToneQueue& queue, std::uint16_t index) {
  return linearAddress(queue.segment, index);
}

void putByte(Memory& memory, ToneQueue& queue, std::uint8_t value) {
  memory.writeByte(ringAddress(queue, queue.writeIndex), value);
  // 192 is no multiple of 5, so a note can straddle the end: one that starts at 190 goes on at 0.
  queue.writeIndex = static_cast<std::uint16_t>((queue.writeIndex + 1) % ToneQueue::ringBytes);
}

std::uint8_t takeByte(const Memory& memory, ToneQueue& queue) {
  const std::uint8_t value = memory.readByte(ringAddress(queue, queue.readIndex));
  queue.readIndex = static_cast<std::uint16_t>((queue.readIndex + 1) % ToneQueue::ringBytes);
  return value;
}

void putWord(Memory& memory, ToneQueue& queue, std::uint16_t value) {
  putByte(memory, queue, static_cast<std::uint8_t>(value & 0xFF));
  putByte(memory, queue, static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t takeWord(const Memory& memory, ToneQueue& queue) {
  const std::uint8_t low = takeByte(memory, queue);
  const std::uint8_t high = takeByte(memory, queue);
  return static_cast<std::uint16_t>(low | (high << 8));
}

}  // namespace

bool putNote(Memory& memory, ToneQueue& queue, const ToneNote& note) {
  // 37 notes fill 185 bytes and a 38th still fits; at 190 the next is refused.
  if (queue.fill > ToneQueue::mostBytesInUse) {
    return false;
  }
  putByte(memory, queue, static_cast<std::uint8_t>(note.kind));
  putWord(memory, queue, note.length);
  putWord(memory, queue, note.divisor);
  queue.fill = static_cast<std::uint16_t>(queue.fill + ToneNote::size);
  return true;
}

std::optional<ToneNote> takeNote(const Memory& memory, ToneQueue& queue) {
  if (queue.fill < ToneNote::size) {
    return std::nullopt;
  }
  ToneNote note;
  note.kind = takeByte(memory, queue) == 0 ? ToneKind::silence : ToneKind::tone;
  note.length = takeWord(memory, queue);
  note.divisor = takeWord(memory, queue);
  queue.fill = static_cast<std::uint16_t>(queue.fill - ToneNote::size);
  return note;
}

void emptyQueue(ToneQueue& queue) {
  // The segment stays, so the same block takes the next notes.
  queue.fill = 0;
  queue.readIndex = 0;
  queue.writeIndex = 0;
}

}  // namespace varno
