/*
 * Turns scan bytes from the keyboard port into keystrokes in the BIOS data area and hands them to
 * the program. On the interrupt side, takeScanByte() sorts each byte into a release or a press,
 * updates the shift, lock and held bits, and stores what translateKey() yields. On the program's
 * side, the peek and read calls look at the head of the same ring buffer, in an 84-key or an
 * enhanced form. The sides share only emulated memory, so a program that changes those bytes
 * changes what happens here. powerOn() must run first, since it sets the buffer pointers and the
 * interrupt vector.
 */
#include "platform/bios/keyboard_bios.h"

#include "platform/bios/data_area.h"
#include "platform/bios/keyboard_layout.h"
#include "platform/hw/scan_codes.h"
#include "platform/pc.h"

namespace varno {

namespace {

constexpr std::uint16_t ctrlPrintScreen = 0x7200;
// Keystrokes with scan codes above this exist only on the enhanced keyboard.
constexpr std::uint8_t highestCompatibleScan = 0x84;

// Steps one word round the ring: 1Eh goes to 20h, and 3Ch would reach the end offset 3Eh, so it
// wraps to 1Eh.
std::uint16_t nextSlot(std::uint16_t offset) {
  offset = static_cast<std::uint16_t>(offset + 2);
  return offset >= bda::keyboardBufferEndOffset ? bda::keyboardBufferStartOffset : offset;
}

// A keystroke is one word with the scan code in the high byte and the character in the low byte:
// 7200h is scan code 72h with character 0.
std::uint8_t scanOf(std::uint16_t keystroke) {
  return static_cast<std::uint8_t>(keystroke >> 8);
}
std::uint8_t characterOf(std::uint16_t keystroke) {
  return static_cast<std::uint8_t>(keystroke & 0xFF);
}

// Reads, changes and writes back one byte, so the other flags kept at that address survive.
void setBits(Memory& memory, std::uint32_t address, std::uint8_t bits, bool on) {
  const std::uint8_t value = memory.readByte(address);
  memory.writeByte(address, on ? static_cast<std::uint8_t>(value | bits)
                               : static_cast<std::uint8_t>(value & ~bits));
}

bool anyBits(const Memory& memory, std::uint32_t address, std::uint8_t bits) {
  return (memory.readByte(address) & bits) != 0;
}

// What functions 00h and 01h make of a stored keystroke; none when it is skipped.
std::optional<std::uint16_t> compatibleForm(std::uint16_t keystroke) {
  const std::uint8_t scan = scanOf(keystroke);
  const std::uint8_t character = characterOf(keystroke);
  if (scan == greyKeyMark) {
    // Keypad Enter and keypad slash: the codes of the main Enter and slash keys.
    const std::uint8_t main = character == '/' ? scan::slash : scan::enter;
    return static_cast<std::uint16_t>((main << 8) | character);
  }
  // A scan code of 0 marks a character typed with Alt and the keypad. There the low byte is a real
  // character even if it equals one of the marks, so both mark tests leave it alone.
  if (scan > highestCompatibleScan || (character == enhancedOnlyMark && scan != 0)) {
    return std::nullopt;
  }
  // The mark tells a grey key from its keypad twin; callers of the older functions get character 0
  // for both.
  if (character == greyKeyMark && scan != 0) {
    return static_cast<std::uint16_t>(scan << 8);
  }
  return keystroke;
}

// The enhanced functions skip nothing and keep the grey key mark; only the enhanced-only mark is
// replaced by character 0.
std::uint16_t enhancedForm(std::uint16_t keystroke) {
  if (characterOf(keystroke) == enhancedOnlyMark && scanOf(keystroke) != 0) {
    return static_cast<std::uint16_t>(keystroke & 0xFF00);
  }
  return keystroke;
}

}  // namespace

void KeyboardBios::powerOn() {
  Memory& memory = pc_.memory;
  // Equal head and tail mean an empty buffer.
  memory.writeWord(bda::keyboardBufferHead, bda::keyboardBufferStartOffset);
  memory.writeWord(bda::keyboardBufferTail, bda::keyboardBufferStartOffset);
  memory.writeWord(bda::keyboardBufferStart, bda::keyboardBufferStartOffset);
  memory.writeWord(bda::keyboardBufferEnd, bda::keyboardBufferEndOffset);
  memory.writeByte(bda::keyboardFlags, 0);
  memory.writeByte(bda::keyboardFlags2, 0);
  memory.writeByte(bda::altKeypad, 0);
  // Writing the whole byte also clears the prefix marks and the right Ctrl and Alt bits.
  memory.writeByte(bda::keyboardStatus3, keyboardStatus3::enhancedKeyboard);
  keyboardHandler_ =
      pc_.cpu.registerCode(biosCodeSegment, "BIOS keyboard",
                           [this](Registers& registers) { keyboardInterrupt(registers); });
  pc_.cpu.setVector(keyboardVector, keyboardHandler_);
}

// INT 09h.

void KeyboardBios::keyboardInterrupt(Registers&) {
  const std::uint8_t byte = pc_.in(KeyboardController::dataPort);
  const Outcome outcome = takeScanByte(byte);
  // Print Screen and Ctrl+Break call their interrupts from within takeScanByte(), so those
  // handlers run before the key is acknowledged here.
  finishInterrupt();
  if (outcome == Outcome::pause) {
    waitWhilePaused();
  }
}

// Pulses the acknowledge bit by setting it and then writing back the value read, which leaves the
// other bits of the port as they were. The end of interrupt goes to the interrupt controller last.
void KeyboardBios::finishInterrupt() {
  const std::uint8_t system = pc_.in(Pit8253::systemPort);
  pc_.out(Pit8253::systemPort, static_cast<std::uint8_t>(system | Pit8253::keyboardAcknowledge));
  pc_.out(Pit8253::systemPort, system);
  pc_.out(Pic8259::commandPort, Pic8259::endOfInterrupt);
}

KeyboardBios::Outcome KeyboardBios::takeScanByte(std::uint8_t byte) {
  Memory& memory = pc_.memory;
  if (byte == scan::extendedPrefix || byte == scan::pausePrefix) {
    setBits(memory, bda::keyboardStatus3,
            byte == scan::extendedPrefix ? keyboardStatus3::lastWasE0 : keyboardStatus3::lastWasE1,
            true);
    return Outcome::done;
  }
  // An E0h prefix arrives as a byte of its own, in an earlier interrupt, so it is remembered in
  // the data area and read back here. It is cleared before the key is handled and so applies to
  // this byte only.
  const bool extended = anyBits(memory, bda::keyboardStatus3, keyboardStatus3::lastWasE0);
  const bool pauseSequence = anyBits(memory, bda::keyboardStatus3, keyboardStatus3::lastWasE1);
  setBits(memory, bda::keyboardStatus3, keyboardStatus3::lastWasE0 | keyboardStatus3::lastWasE1,
          false);
  const bool released = (byte & scan::breakBit) != 0;
  const auto code = static_cast<std::uint8_t>(byte & ~scan::breakBit);
  if (pauseSequence) {
    // E1h 1Dh 45h: Pause. The Ctrl inside the sequence is not a Ctrl.
    return !released && code == scan::numLock ? Outcome::pause : Outcome::done;
  }
  if (extended && (code == scan::leftShift || code == scan::rightShift)) {
    return Outcome::done;  // the shift the keyboard fakes around grey keys
  }
  if (released) {
    releaseKey(code, extended);
    return Outcome::done;
  }
  return pressKey(code, extended);
}

void KeyboardBios::releaseKey(std::uint8_t code, bool extended) {
  Memory& memory = pc_.memory;
  switch (code) {
    case scan::leftShift:
      setBits(memory, bda::keyboardFlags, shiftFlag::leftShift, false);
      break;
    case scan::rightShift:
      setBits(memory, bda::keyboardFlags, shiftFlag::rightShift, false);
      break;
    case scan::ctrl:
      if (extended) {
        setBits(memory, bda::keyboardStatus3, keyboardStatus3::rightCtrl, false);
      } else {
        setBits(memory, bda::keyboardFlags2, shiftFlag2::leftCtrl, false);
      }
      // The common Ctrl flag follows both keys: letting go of the left one while the right is
      // still down keeps it on.
      setBits(memory, bda::keyboardFlags, shiftFlag::ctrl,
              anyBits(memory, bda::keyboardFlags2, shiftFlag2::leftCtrl) ||
                  anyBits(memory, bda::keyboardStatus3, keyboardStatus3::rightCtrl));
      break;
    case scan::alt: {
      if (extended) {
        setBits(memory, bda::keyboardStatus3, keyboardStatus3::rightAlt, false);
      } else {
        setBits(memory, bda::keyboardFlags2, shiftFlag2::leftAlt, false);
      }
      const bool altHeld = anyBits(memory, bda::keyboardFlags2, shiftFlag2::leftAlt) ||
                           anyBits(memory, bda::keyboardStatus3, keyboardStatus3::rightAlt);
      setBits(memory, bda::keyboardFlags, shiftFlag::alt, altHeld);
      // The number typed on the keypad is taken and cleared at each Alt release, but stored only
      // when neither Alt is down any more. Alt with 6 and 5 gives 65, stored as 0041h: character A
      // with scan code 0. A total of 0 stores nothing.
      const std::uint8_t typed = memory.readByte(bda::altKeypad);
      memory.writeByte(bda::altKeypad, 0);
      if (!altHeld && typed != 0) {
        storeKey(typed);
      }
      break;
    }
    case scan::capsLock:
      // Only the held bit goes; the lock itself stays as the press left it. The held bit's absence
      // lets the next press toggle again.
      setBits(memory, bda::keyboardFlags2, shiftFlag2::capsLockHeld, false);
      break;
    case scan::numLock:
      setBits(memory, bda::keyboardFlags2, shiftFlag2::numLockHeld, false);
      break;
    case scan::scrollLock:
      setBits(memory, bda::keyboardFlags2, shiftFlag2::scrollLockHeld, false);
      break;
    case scan::insert:
      setBits(memory, bda::keyboardFlags2, shiftFlag2::insertHeld, false);
      break;
    default:
      break;
  }
}

// Returns true when the key was a modifier and is used up. Bits are only set, never toggled, so
// the repeats of a held key change nothing. The left Ctrl and Alt are tracked in keyboardFlags2
// and the right ones in keyboardStatus3, besides the common flag.
bool KeyboardBios::pressModifier(std::uint8_t code, bool extended) {
  Memory& memory = pc_.memory;
  switch (code) {
    case scan::leftShift:
      setBits(memory, bda::keyboardFlags, shiftFlag::leftShift, true);
      return true;
    case scan::rightShift:
      setBits(memory, bda::keyboardFlags, shiftFlag::rightShift, true);
      return true;
    case scan::ctrl:
      setBits(memory, extended ? bda::keyboardStatus3 : bda::keyboardFlags2,
              extended ? keyboardStatus3::rightCtrl : shiftFlag2::leftCtrl, true);
      setBits(memory, bda::keyboardFlags, shiftFlag::ctrl, true);
      return true;
    case scan::alt:
      setBits(memory, extended ? bda::keyboardStatus3 : bda::keyboardFlags2,
              extended ? keyboardStatus3::rightAlt : shiftFlag2::leftAlt, true);
      setBits(memory, bda::keyboardFlags, shiftFlag::alt, true);
      return true;
    default:
      return false;
  }
}

bool KeyboardBios::pressLock(std::uint8_t code) {
  // `active` is the toggled bit in keyboardFlags, `held` the bit in keyboardFlags2 that is on
  // while the key is down.
  struct Lock {
    std::uint8_t code;
    std::uint8_t active;
    std::uint8_t held;
  };
  constexpr Lock locks[] = {
      {scan::capsLock, shiftFlag::capsLock, shiftFlag2::capsLockHeld},
      {scan::numLock, shiftFlag::numLock, shiftFlag2::numLockHeld},
      {scan::scrollLock, shiftFlag::scrollLock, shiftFlag2::scrollLockHeld},
  };
  Memory& memory = pc_.memory;
  for (const Lock& lock : locks) {
    if (lock.code != code) {
      continue;
    }
    // A key held down repeats its make code; only the first press toggles.
    if (!anyBits(memory, bda::keyboardFlags2, lock.held)) {
      memory.writeByte(bda::keyboardFlags, memory.readByte(bda::keyboardFlags) ^ lock.active);
      setBits(memory, bda::keyboardFlags2, lock.held, true);
    }
    // Repeats count as handled too, so a held lock key never reaches the translation.
    return true;
  }
  return false;
}

// Tries the special meanings of a key in a fixed order and translates it only when none applies.
// Each test relies on the earlier ones having returned, so moving one changes which keys it sees.
KeyboardBios::Outcome KeyboardBios::pressKey(std::uint8_t code, bool extended) {
  Memory& memory = pc_.memory;
  if (pressModifier(code, extended)) {
    return Outcome::done;
  }
  // Read after pressModifier(), which returns for modifier keys, so this is the state the key is
  // pressed in.
  const std::uint8_t flags = memory.readByte(bda::keyboardFlags);
  const ShiftState state{
      .shift = (flags & (shiftFlag::leftShift | shiftFlag::rightShift)) != 0,
      .ctrl = (flags & shiftFlag::ctrl) != 0,
      .alt = (flags & shiftFlag::alt) != 0,
      .capsLock = (flags & shiftFlag::capsLock) != 0,
      .numLock = (flags & shiftFlag::numLock) != 0,
  };
  // This and the Ctrl+Scroll Lock test come before pressLock(), which would otherwise toggle the
  // lock and use up the key.
  if (state.ctrl && !state.alt && code == scan::numLock && !extended) {
    return Outcome::pause;
  }
  if (state.ctrl && code == scan::scrollLock) {
    ctrlBreak();
    return Outcome::done;
  }
  if (pressLock(code)) {
    return Outcome::done;
  }
  // Modifier and lock keys have returned by now, so they do not end a pause. The key that does is
  // swallowed, not stored.
  if (anyBits(memory, bda::keyboardFlags2, shiftFlag2::paused)) {
    setBits(memory, bda::keyboardFlags2, shiftFlag2::paused, false);  // the key ends the pause
    return Outcome::done;
  }
  if (state.ctrl && state.alt && code == scan::keypadDel) {
    return Outcome::done;  // Ctrl+Alt+Del: this machine does not restart
  }
  // With the prefix this is Print Screen: Ctrl stores a keystroke, Alt does nothing, and otherwise
  // the print screen interrupt is called. The same code without the prefix goes on to the
  // translation.
  if (extended && code == scan::printScreen) {
    if (state.ctrl) {
      storeKey(ctrlPrintScreen);
    } else if (!state.alt) {
      pressPrintScreen();
    }
    return Outcome::done;
  }
  if (code == scan::sysReq) {
    return Outcome::done;
  }
  // Each digit shifts the total one decimal place, and the total is kept to one byte: 3, 0, 0
  // gives 3, 30, then 300 - 256 = 44. Grey keys are left out, and releaseKey() stores the result.
  if (state.alt && !extended) {
    if (const auto digit = keypadDigit(code)) {
      const auto typed = static_cast<std::uint8_t>(memory.readByte(bda::altKeypad) * 10 + *digit);
      memory.writeByte(bda::altKeypad, typed);
      return Outcome::done;
    }
  }
  const auto keystroke = translateKey(code, extended, state);
  if (!keystroke) {
    return Outcome::done;
  }
  // The grey Insert key always counts. The keypad one counts when Num Lock and Shift are both off
  // or both on, since Shift reverses Num Lock; otherwise the key types a digit.
  const bool insertKey = code == scan::insert && (extended || state.numLock == state.shift);
  if (insertKey && !state.alt && !state.ctrl) {
    // Only the first press toggles insert mode, while each repeat still stores its keystroke
    // below.
    if (!anyBits(memory, bda::keyboardFlags2, shiftFlag2::insertHeld)) {
      // The copy in `flags` is still current: the paths above that change this byte have all
      // returned.
      memory.writeByte(bda::keyboardFlags, flags ^ shiftFlag::insert);
      setBits(memory, bda::keyboardFlags2, shiftFlag2::insertHeld, true);
    }
  }
  // With a full buffer the keystroke is dropped without notice, as the result is not looked at.
  storeKey(*keystroke);
  return Outcome::done;
}

void KeyboardBios::pressPrintScreen() {
  Registers registers;
  pc_.interrupt(printScreenVector, registers);
}

void KeyboardBios::ctrlBreak() {
  Memory& memory = pc_.memory;
  // Keys typed earlier are discarded before the break handler runs, so it finds an empty buffer.
  // The break keystroke is stored only after that handler has returned.
  memory.writeWord(bda::keyboardBufferHead, bda::keyboardBufferStartOffset);
  memory.writeWord(bda::keyboardBufferTail, bda::keyboardBufferStartOffset);
  setBits(memory, bda::breakFlag, breakFlagBit, true);
  Registers registers;
  pc_.interrupt(breakVector, registers);
  storeKey(ctrlBreakKeystroke);
}

// The handler has acknowledged the key and ended the interrupt, so the next key can come in
// (and end the pause) while this one waits.
void KeyboardBios::waitWhilePaused() {
  Memory& memory = pc_.memory;
  // Set before interrupts are enabled: a key that came in at once would otherwise clear the bit
  // first, and the wait would miss it.
  setBits(memory, bda::keyboardFlags2, shiftFlag2::paused, true);
  pc_.sti();
  while (anyBits(memory, bda::keyboardFlags2, shiftFlag2::paused)) {
    pc_.spinAwaitingKey();
  }
}

// The buffer and INT 16h.

std::optional<std::uint16_t> KeyboardBios::peekBuffer() const {
  const Memory& memory = pc_.memory;
  const std::uint16_t head = memory.readWord(bda::keyboardBufferHead);
  if (head == memory.readWord(bda::keyboardBufferTail)) {
    return std::nullopt;
  }
  // The pointers are offsets within segment 0040h: head 1Eh reads the word at 41Eh.
  return memory.readWord(bda::base + head);
}

void KeyboardBios::dropHead() {
  Memory& memory = pc_.memory;
  memory.writeWord(bda::keyboardBufferHead, nextSlot(memory.readWord(bda::keyboardBufferHead)));
}

// Returns the next keystroke in the caller's form and leaves it in the buffer. Entries the 84-key
// form cannot show are removed for good, even on a mere peek, so a later enhanced call does not
// see them either. Each removal moves the head towards the tail, so the loop ends.
std::optional<std::uint16_t> KeyboardBios::head(bool enhanced) {
  for (;;) {
    const auto stored = peekBuffer();
    if (!stored) {
      return std::nullopt;
    }
    if (enhanced) {
      return enhancedForm(*stored);
    }
    if (const auto compatible = compatibleForm(*stored)) {
      return compatible;
    }
    dropHead();  // the 84-key functions skip what that keyboard cannot type
  }
}

// A look at the buffer is a poll: finding nothing lets the machine run on (and idle); a key
// that arrives meanwhile is seen by the same call.
std::optional<std::uint16_t> KeyboardBios::poll(bool enhanced) {
  if (auto key = head(enhanced)) {
    pc_.platformCall();
    return key;
  }
  // One spin per call at most: if there is still no key, the caller gets none instead of waiting.
  pc_.spin();
  auto key = head(enhanced);
  if (key) {
    pc_.noteActivity();
  }
  return key;
}

std::uint16_t KeyboardBios::take(bool enhanced) {
  pc_.platformCall();
  for (;;) {
    if (const auto key = head(enhanced)) {
      // head() has already removed any skipped entries, so the slot dropped here is the one whose
      // key is returned.
      dropHead();
      return *key;
    }
    pc_.waitForEvent();
  }
}

std::optional<std::uint16_t> KeyboardBios::peekKey() {
  return poll(false);
}
std::uint16_t KeyboardBios::readKey() {
  return take(false);
}
std::optional<std::uint16_t> KeyboardBios::peekEnhancedKey() {
  return poll(true);
}
std::uint16_t KeyboardBios::readEnhancedKey() {
  return take(true);
}

// Returns false and leaves the buffer unchanged when it is full. One of the 16 slots stays free,
// because a full ring would otherwise look empty, so 15 keystrokes fit: with head at 1Eh and tail
// at 3Ch, the next slot is 1Eh and the key is refused.
bool KeyboardBios::storeKey(std::uint16_t keystroke) {
  Memory& memory = pc_.memory;
  const std::uint16_t tail = memory.readWord(bda::keyboardBufferTail);
  const std::uint16_t next = nextSlot(tail);
  if (next == memory.readWord(bda::keyboardBufferHead)) {
    return false;
  }
  // The keystroke is in place before the tail moves past it, so a reader never finds a slot
  // without its key.
  memory.writeWord(bda::base + tail, keystroke);
  memory.writeWord(bda::keyboardBufferTail, next);
  return true;
}

// Empties the buffer by moving the head up to the tail; the shift and lock flags stay as they are.
void KeyboardBios::flush() {
  Memory& memory = pc_.memory;
  memory.writeWord(bda::keyboardBufferHead, memory.readWord(bda::keyboardBufferTail));
}

}  // namespace varno
