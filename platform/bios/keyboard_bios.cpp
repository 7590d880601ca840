#include "platform/bios/keyboard_bios.h"

#include "platform/bios/data_area.h"
#include "platform/pc.h"

namespace varno {

namespace {
std::uint16_t nextSlot(std::uint16_t offset) {
  offset = static_cast<std::uint16_t>(offset + 2);
  return offset >= bda::keyboardBufferEndOffset ? bda::keyboardBufferStartOffset : offset;
}
}  // namespace

void KeyboardBios::powerOn() {
  Memory& memory = pc_.memory;
  memory.writeWord(bda::keyboardBufferHead, bda::keyboardBufferStartOffset);
  memory.writeWord(bda::keyboardBufferTail, bda::keyboardBufferStartOffset);
  memory.writeWord(bda::keyboardBufferStart, bda::keyboardBufferStartOffset);
  memory.writeWord(bda::keyboardBufferEnd, bda::keyboardBufferEndOffset);
}

std::optional<std::uint16_t> KeyboardBios::peekBuffer() const {
  const Memory& memory = pc_.memory;
  const std::uint16_t head = memory.readWord(bda::keyboardBufferHead);
  if (head == memory.readWord(bda::keyboardBufferTail)) {
    return std::nullopt;
  }
  return memory.readWord(bda::base + head);
}

std::optional<std::uint16_t> KeyboardBios::peekKey() {
  pc_.platformCall();
  const auto key = peekBuffer();
  if (!key) {
    pc_.spin();  // a poll that found nothing
  }
  return key;
}

std::uint16_t KeyboardBios::readKey() {
  pc_.platformCall();
  for (;;) {
    if (const auto key = peekBuffer()) {
      Memory& memory = pc_.memory;
      memory.writeWord(bda::keyboardBufferHead, nextSlot(memory.readWord(bda::keyboardBufferHead)));
      return *key;
    }
    pc_.waitForEvent();
  }
}

bool KeyboardBios::storeKey(std::uint16_t keystroke) {
  Memory& memory = pc_.memory;
  const std::uint16_t tail = memory.readWord(bda::keyboardBufferTail);
  const std::uint16_t next = nextSlot(tail);
  if (next == memory.readWord(bda::keyboardBufferHead)) {
    return false;
  }
  memory.writeWord(bda::base + tail, keystroke);
  memory.writeWord(bda::keyboardBufferTail, next);
  return true;
}

void KeyboardBios::flush() {
  Memory& memory = pc_.memory;
  memory.writeWord(bda::keyboardBufferHead, memory.readWord(bda::keyboardBufferTail));
}

}  // namespace varno
