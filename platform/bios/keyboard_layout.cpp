/*
 * Finds the keystroke word for a make code by table lookup, with no state of its own: the caller
 * passes in the shift state on each call. Prefixed codes go to the grey-key rules, numeric-keypad
 * codes to a table of digits and Ctrl codes, and the rest to a table with one row per make code.
 * In all three paths Alt outranks Ctrl, and Ctrl outranks Shift and the locks. A zero in the main
 * table becomes an empty result, so callers never see it as a keystroke.
 */
#include "platform/bios/keyboard_layout.h"

#include <array>

#include "platform/hw/scan_codes.h"

namespace varno {

namespace {

// The four keystrokes of a key: alone, with Shift, with Ctrl, with Alt; 0 stores nothing.
struct KeyRow {
  // Each value is the whole word to store, not just the character, because a modifier can change
  // the scan byte too: F1 goes from 3B00h to 5400h with Shift.
  std::uint16_t normal = 0;
  std::uint16_t shifted = 0;
  std::uint16_t ctrl = 0;
  std::uint16_t alt = 0;
  // Caps Lock swaps the plain and shifted keystrokes of letters only.
  bool letter = false;
};

// Scan code 1Eh with 'a' (61h) gives 1E61h.
constexpr std::uint16_t word(std::uint8_t code, std::uint8_t character) {
  return static_cast<std::uint16_t>((code << 8) | character);
}

// Needs a lower-case ASCII letter, since the other characters are found by subtraction: 'a' is
// 61h, less 20h is 'A' (41h), less 60h is Ctrl+A (01h). Alt keeps the scan code with character 0,
// so the A key gives 1E00h.
constexpr KeyRow letter(std::uint8_t code, char lower) {
  const auto c = static_cast<std::uint8_t>(lower);
  return {word(code, c), word(code, static_cast<std::uint8_t>(c - 0x20)),
          word(code, static_cast<std::uint8_t>(c - 0x60)), word(code, 0), true};
}

// A control of 0 means that Ctrl stores nothing, so a key whose Ctrl character really is NUL can't
// be built here and has its row written out, as key 03 has. The Alt value is a full word because
// its scan byte may differ from the key's own: key 02 gives 7800h.
constexpr KeyRow symbol(std::uint8_t code, char plain, char shifted, std::uint8_t control,
                        std::uint16_t alt) {
  return {word(code, static_cast<std::uint8_t>(plain)),
          word(code, static_cast<std::uint8_t>(shifted)),
          control ? word(code, control) : std::uint16_t{0}, alt};
}

// Alt with a key that only the enhanced keyboard gives a keystroke.
constexpr std::uint16_t enhancedAlt(std::uint8_t code) {
  // Esc with Alt becomes 01F0h; the mark in the low byte is what tells such a keystroke from an
  // ordinary one.
  return word(code, enhancedOnlyMark);
}

// Function keys have no character, so the modifier shows in the scan byte alone. The codes are
// passed in one by one because F11 and F12 don't follow the spacing of F1 to F10.
constexpr KeyRow functionKey(std::uint8_t normal, std::uint8_t shifted, std::uint8_t ctrl,
                             std::uint8_t alt) {
  return {word(normal, 0), word(shifted, 0), word(ctrl, 0), word(alt, 0)};
}

// All four words are zero, so a lookup here yields no keystroke. It also fills the places of
// keypad codes, keeping each row's index equal to its make code.
constexpr KeyRow none{};

// Make codes 00h to 58h without a prefix; the numeric keypad (47h-53h) is handled apart.
constexpr std::array<KeyRow, 0x59> mainKeys{{
    none,                                              // 00
    {0x011B, 0x011B, 0x011B, enhancedAlt(0x01)},       // 01 Esc
    symbol(0x02, '1', '!', 0, 0x7800),                 // 02
    {0x0332, 0x0340, 0x0300, 0x7900},                  // 03 2 (Ctrl+2 is NUL)
    symbol(0x04, '3', '#', 0, 0x7A00),                 // 04
    symbol(0x05, '4', '$', 0, 0x7B00),                 // 05
    symbol(0x06, '5', '%', 0, 0x7C00),                 // 06
    symbol(0x07, '6', '^', 0x1E, 0x7D00),              // 07
    symbol(0x08, '7', '&', 0, 0x7E00),                 // 08
    symbol(0x09, '8', '*', 0, 0x7F00),                 // 09
    symbol(0x0A, '9', '(', 0, 0x8000),                 // 0A
    symbol(0x0B, '0', ')', 0, 0x8100),                 // 0B
    symbol(0x0C, '-', '_', 0x1F, 0x8200),              // 0C
    symbol(0x0D, '=', '+', 0, 0x8300),                 // 0D
    {0x0E08, 0x0E08, 0x0E7F, enhancedAlt(0x0E)},       // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},                  // 0F Tab
    letter(0x10, 'q'),                                 // 10
    letter(0x11, 'w'),                                 // 11
    letter(0x12, 'e'),                                 // 12
    letter(0x13, 'r'),                                 // 13
    letter(0x14, 't'),                                 // 14
    letter(0x15, 'y'),                                 // 15
    letter(0x16, 'u'),                                 // 16
    letter(0x17, 'i'),                                 // 17
    letter(0x18, 'o'),                                 // 18
    letter(0x19, 'p'),                                 // 19
    symbol(0x1A, '[', '{', 0x1B, enhancedAlt(0x1A)),   // 1A
    symbol(0x1B, ']', '}', 0x1D, enhancedAlt(0x1B)),   // 1B
    {0x1C0D, 0x1C0D, 0x1C0A, enhancedAlt(0x1C)},       // 1C Enter
    none,                                              // 1D Ctrl
    letter(0x1E, 'a'),                                 // 1E
    letter(0x1F, 's'),                                 // 1F
    letter(0x20, 'd'),                                 // 20
    letter(0x21, 'f'),                                 // 21
    letter(0x22, 'g'),                                 // 22
    letter(0x23, 'h'),                                 // 23
    letter(0x24, 'j'),                                 // 24
    letter(0x25, 'k'),                                 // 25
    letter(0x26, 'l'),                                 // 26
    symbol(0x27, ';', ':', 0, enhancedAlt(0x27)),      // 27
    symbol(0x28, '\'', '"', 0, enhancedAlt(0x28)),     // 28
    symbol(0x29, '`', '~', 0, enhancedAlt(0x29)),      // 29
    none,                                              // 2A left Shift
    symbol(0x2B, '\\', '|', 0x1C, enhancedAlt(0x2B)),  // 2B
    letter(0x2C, 'z'),                                 // 2C
    letter(0x2D, 'x'),                                 // 2D
    letter(0x2E, 'c'),                                 // 2E
    letter(0x2F, 'v'),                                 // 2F
    letter(0x30, 'b'),                                 // 30
    letter(0x31, 'n'),                                 // 31
    letter(0x32, 'm'),                                 // 32
    symbol(0x33, ',', '<', 0, enhancedAlt(0x33)),      // 33
    symbol(0x34, '.', '>', 0, enhancedAlt(0x34)),      // 34
    symbol(0x35, '/', '?', 0, enhancedAlt(0x35)),      // 35
    none,                                              // 36 right Shift
    {0x372A, 0x372A, 0x9600, enhancedAlt(0x37)},       // 37 keypad *
    none,                                              // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},                  // 39 Space
    none,                                              // 3A Caps Lock
    functionKey(0x3B, 0x54, 0x5E, 0x68),               // 3B F1
    functionKey(0x3C, 0x55, 0x5F, 0x69),               // 3C F2
    functionKey(0x3D, 0x56, 0x60, 0x6A),               // 3D F3
    functionKey(0x3E, 0x57, 0x61, 0x6B),               // 3E F4
    functionKey(0x3F, 0x58, 0x62, 0x6C),               // 3F F5
    functionKey(0x40, 0x59, 0x63, 0x6D),               // 40 F6
    functionKey(0x41, 0x5A, 0x64, 0x6E),               // 41 F7
    functionKey(0x42, 0x5B, 0x65, 0x6F),               // 42 F8
    functionKey(0x43, 0x5C, 0x66, 0x70),               // 43 F9
    functionKey(0x44, 0x5D, 0x67, 0x71),               // 44 F10
    none,                                              // 45 Num Lock
    none,                                              // 46 Scroll Lock
    none,
    none,
    none,                                         // 47-49 keypad
    {0x4A2D, 0x4A2D, 0x8E00, enhancedAlt(0x4A)},  // 4A keypad -
    none,
    none,
    none,                                         // 4B-4D keypad
    {0x4E2B, 0x4E2B, 0x9000, enhancedAlt(0x4E)},  // 4E keypad +
    none,
    none,
    none,
    none,
    none,  // 4F-53 keypad
    none,  // 54 SysReq
    none,
    none,                                 // 55-56
    functionKey(0x85, 0x87, 0x89, 0x8B),  // 57 F11
    functionKey(0x86, 0x88, 0x8A, 0x8C),  // 58 F12
}};

// The numeric keypad and the grey keys beside it: the digit, the code with Ctrl, the code of
// the grey key with Alt.
struct KeypadKey {
  std::uint8_t code;
  // The character stored when the key types a number; '.' marks the one key that keypadDigit must
  // refuse.
  char digit;
  // Shared by both twins: the keypad key stores it with character 0, the grey key with the E0h
  // mark. Ctrl+Home is thus 7700h or 77E0h.
  std::uint8_t ctrlCode;
  // Zero means that the key has no grey twin, and translateGreyKey then returns nothing whatever
  // the modifiers.
  std::uint8_t greyAltCode;
};

constexpr std::array<KeypadKey, 11> keypadKeys{{
    {0x47, '7', 0x77, 0x97},  // Home
    {0x48, '8', 0x8D, 0x98},  // Up
    {0x49, '9', 0x84, 0x99},  // PgUp
    {0x4B, '4', 0x73, 0x9B},  // Left
    {0x4C, '5', 0x8F, 0x00},  // centre, no grey twin
    {0x4D, '6', 0x74, 0x9D},  // Right
    {0x4F, '1', 0x75, 0x9F},  // End
    {0x50, '2', 0x91, 0xA0},  // Down
    {0x51, '3', 0x76, 0xA1},  // PgDn
    {0x52, '0', 0x92, 0xA2},  // Ins
    {0x53, '.', 0x93, 0xA3},  // Del
}};

// Null means that the code isn't in the keypad table, which is how keypad minus (4Ah) and plus
// (4Eh) fall through to the main table. A found pointer refers to the constant table and stays
// valid.
const KeypadKey* findKeypadKey(std::uint8_t code) {
  for (const KeypadKey& key : keypadKeys) {
    if (key.code == code) {
      return &key;
    }
  }
  return nullptr;
}

// The test is on the whole word, so Ctrl+2 at 0300h still counts as a keystroke although its
// character is zero.
std::optional<std::uint16_t> stored(std::uint16_t keystroke) {
  return keystroke ? std::optional<std::uint16_t>(keystroke) : std::nullopt;
}

std::optional<std::uint16_t> translateMainKey(std::uint8_t code, const ShiftState& state) {
  // The table ends at 58h; higher codes must stop here, before they are used as an index.
  if (code >= mainKeys.size()) {
    return std::nullopt;
  }
  const KeyRow& row = mainKeys[code];
  // Alt is tested first, so Ctrl+Alt with a key gives its Alt keystroke, or nothing if that is
  // zero; it doesn't fall back to the Ctrl one.
  if (state.alt) {
    return stored(row.alt);
  }
  if (state.ctrl) {
    return stored(row.ctrl);
  }
  // For letters Shift and Caps Lock cancel out: with both on, the A key gives 1E61h ('a'), with
  // just one of them 1E41h ('A'). Other keys look at Shift alone.
  const bool shifted = row.letter ? state.shift != state.capsLock : state.shift;
  return stored(shifted ? row.shifted : row.normal);
}

std::optional<std::uint16_t> translateKeypadKey(const KeypadKey& key, const ShiftState& state) {
  if (state.alt) {
    return std::nullopt;  // Alt with keypad digits builds a character code instead
  }
  if (state.ctrl) {
    return word(key.ctrlCode, 0);
  }
  // Shift reverses Num Lock, so exactly one of the two gives the digit. Key 47h stores 4737h ('7')
  // with Num Lock on, and 4700h (Home) with both on or both off.
  if (state.numLock != state.shift) {
    return word(key.code, static_cast<std::uint8_t>(key.digit));
  }
  // The centre key has no cursor movement to report, so without its digit it becomes a keystroke
  // marked for the enhanced keyboard.
  if (key.code == scan::keypadCentre) {
    return word(key.code, enhancedOnlyMark);
  }
  return word(key.code, 0);
}

std::optional<std::uint16_t> translateGreyKey(std::uint8_t code, const ShiftState& state) {
  constexpr std::uint16_t altKeypadEnter = 0xA600;
  constexpr std::uint16_t altKeypadSlash = 0xA400;
  constexpr std::uint16_t ctrlKeypadSlash = 0x9500;
  // Enter and slash aren't in the keypad table and must be caught before the lookup below. Their
  // mark goes in the high byte, since the low byte holds a real character: Enter is E00Dh,
  // Ctrl+Enter E00Ah, slash E02Fh.
  if (code == scan::enter) {
    return state.alt ? altKeypadEnter : word(greyKeyMark, state.ctrl ? '\n' : '\r');
  }
  if (code == scan::slash) {
    return state.alt ? altKeypadSlash : state.ctrl ? ctrlKeypadSlash : word(greyKeyMark, '/');
  }
  const KeypadKey* key = findKeypadKey(code);
  if (!key || key->greyAltCode == 0) {
    return std::nullopt;
  }
  if (state.alt) {
    return word(key->greyAltCode, 0);
  }
  // Here the mark takes the place of the character: grey Home is 47E0h. Shift and Num Lock aren't
  // consulted, so a grey key never types a digit.
  return word(state.ctrl ? key->ctrlCode : key->code, greyKeyMark);
}

}  // namespace

std::optional<std::uint16_t> translateKey(std::uint8_t code, bool extended,
                                          const ShiftState& state) {
  // The prefix must be looked at first, because grey keys share their codes with the keypad: 47h
  // is Home on both. The keypad comes before the main table, whose rows for those codes are empty.
  if (extended) {
    return translateGreyKey(code, state);
  }
  if (const KeypadKey* key = findKeypadKey(code)) {
    return translateKeypadKey(*key, state);
  }
  return translateMainKey(code, state);
}

std::optional<std::uint8_t> keypadDigit(std::uint8_t code) {
  const KeypadKey* key = findKeypadKey(code);
  // Besides codes outside the keypad this refuses the '.' key, so a result lies between 0 and 9;
  // subtracting '0' turns '7' into 7.
  if (!key || key->digit == '.') {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(key->digit - '0');
}

}  // namespace varno
