#pragma once
// Scan code set 1 of the 101-key keyboard: the make code of each key by name, the US layout of
// the printable characters, and the bytes a keyboard sends for a keystroke. The one table of
// keys shared by the scripted keyboard and the terminal key decoder; the BIOS and the keyboard
// hook use the named codes.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varno::scan {

// Bytes of the keyboard's protocol.
inline constexpr std::uint8_t extendedPrefix = 0xE0;  // the grey keys of the 101-key keyboard
inline constexpr std::uint8_t pausePrefix = 0xE1;     // the Pause key's sequence
inline constexpr std::uint8_t breakBit = 0x80;        // set in the code of a released key

// Make codes the BIOS and the keyboard hook act on.
inline constexpr std::uint8_t escape = 0x01;
inline constexpr std::uint8_t enter = 0x1C;
inline constexpr std::uint8_t ctrl = 0x1D;
inline constexpr std::uint8_t leftShift = 0x2A;
inline constexpr std::uint8_t slash = 0x35;
inline constexpr std::uint8_t rightShift = 0x36;
inline constexpr std::uint8_t printScreen = 0x37;  // keypad * on its own, PrtSc after E0h
inline constexpr std::uint8_t alt = 0x38;
inline constexpr std::uint8_t capsLock = 0x3A;
inline constexpr std::uint8_t numLock = 0x45;
inline constexpr std::uint8_t scrollLock = 0x46;  // Break after E0h, or with Ctrl
inline constexpr std::uint8_t keypadHome = 0x47;
inline constexpr std::uint8_t keypadMinus = 0x4A;
inline constexpr std::uint8_t keypadCentre = 0x4C;
inline constexpr std::uint8_t keypadPlus = 0x4E;
inline constexpr std::uint8_t keypadDel = 0x53;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t sysReq = 0x54;

// One key: its make code, sent after an E0h prefix for the grey keys.
struct Key {
  std::uint8_t make = 0;
  bool extended = false;
  friend bool operator==(const Key&, const Key&) = default;
};

inline constexpr Key ctrlKey{ctrl, false};
inline constexpr Key altKey{alt, false};
inline constexpr Key shiftKey{leftShift, false};

// A key pressed with modifiers held.
struct KeyStroke {
  Key key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// The bytes the keyboard sends at one moment: one code, or a prefix and a code.
using ScanBytes = std::vector<std::uint8_t>;

// "Enter", "Esc", "F1", "Up", "NumLock", "PrtSc", "Break"...; none for an unknown name.
std::optional<Key> keyNamed(std::string_view name);
// The key of a printable ASCII character on the US layout, and whether it needs Shift.
std::optional<KeyStroke> keyForCharacter(char character);
// A key name with any of the prefixes "Ctrl+", "Alt+" and "Shift+", or one printable character
// (capitals and shifted symbols hold Shift).
std::optional<KeyStroke> parseKeyName(std::string_view name);

ScanBytes makeBytes(Key key);
ScanBytes breakBytes(Key key);
// What the keyboard sends for a stroke, moment by moment: the modifiers pressed, the key
// pressed and released, the modifiers released in reverse order.
std::vector<ScanBytes> strokeSequence(const KeyStroke& stroke);
// A character code typed as Alt with its decimal digits on the numeric keypad.
std::vector<ScanBytes> altKeypadSequence(std::uint8_t code);

}  // namespace varno::scan
