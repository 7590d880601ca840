#pragma once
// The BIOS's translation of a pressed key into the keystroke word it stores (scan code high,
// character low), US layout, as an enhanced (101-key) BIOS does it: grey keys carry E0h as
// their character, keystrokes only the enhanced keyboard can make carry F0h.

#include <cstdint>
#include <optional>

namespace varno {

// Character codes that mark extended keystrokes in the buffer.
inline constexpr std::uint8_t greyKeyMark = 0xE0;
inline constexpr std::uint8_t enhancedOnlyMark = 0xF0;

struct ShiftState {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// The keystroke of make code `code` (after an E0h prefix when `extended`); none for keys that
// store nothing in this state (modifiers, locks, Ctrl with a key that has no control code).
std::optional<std::uint16_t> translateKey(std::uint8_t code, bool extended,
                                          const ShiftState& state);
// The digit of a numeric-keypad key, for Alt with keypad digits.
std::optional<std::uint8_t> keypadDigit(std::uint8_t code);

}  // namespace varno
