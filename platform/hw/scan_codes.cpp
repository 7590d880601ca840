/*
 * Translates key names and characters into the scan bytes a keyboard would send for them.
 * parseKeyName strips modifier prefixes and looks up the rest, as a character in the layout rows
 * or as a name in the key table, giving a KeyStroke. strokeSequence then spells that out as make
 * and break bytes, while altKeypadSequence builds its own sequence for a character code typed on
 * the keypad. The functions keep no state between calls.
 */
#include "platform/hw/scan_codes.h"

#include <array>
#include <string>

namespace varno::scan {

namespace {

struct NamedKey {
  std::string_view name;
  Key key;
};

// The second field marks keys sent with the extended prefix. The array size must match the number
// of entries: a larger one would leave blank entries, whose empty name keyNamed would match to an
// empty string.
constexpr std::array<NamedKey, 35> namedKeys{{
    {"Esc", {escape, false}},
    {"Backspace", {0x0E, false}},
    {"Tab", {0x0F, false}},
    {"Enter", {enter, false}},
    {"Space", {0x39, false}},
    {"F1", {0x3B, false}},
    {"F2", {0x3C, false}},
    {"F3", {0x3D, false}},
    {"F4", {0x3E, false}},
    {"F5", {0x3F, false}},
    {"F6", {0x40, false}},
    {"F7", {0x41, false}},
    {"F8", {0x42, false}},
    {"F9", {0x43, false}},
    {"F10", {0x44, false}},
    {"F11", {0x57, false}},
    {"F12", {0x58, false}},
    {"Home", {0x47, true}},
    {"Up", {0x48, true}},
    {"PgUp", {0x49, true}},
    {"Left", {0x4B, true}},
    {"Right", {0x4D, true}},
    {"End", {0x4F, true}},
    {"Down", {0x50, true}},
    {"PgDn", {0x51, true}},
    {"Ins", {insert, true}},
    {"Del", {keypadDel, true}},
    {"NumLock", {numLock, false}},
    {"CapsLock", {capsLock, false}},
    {"ScrollLock", {scrollLock, false}},
    {"Ctrl", ctrlKey},
    {"Alt", altKey},
    {"Shift", shiftKey},
    // PrtSc and Break as the keyboard sends them while Ctrl is held.
    {"PrtSc", {printScreen, true}},
    {"Break", {scrollLock, true}},
}};

// The US layout, one row of the keyboard at a time: the characters of consecutive make codes,
// unshifted and shifted.
struct LayoutRow {
  std::uint8_t firstCode;
  std::string_view plain;
  std::string_view shifted;
};

// A character's make code is firstCode plus its position, so both strings of a row must line up:
// "e" is at position 2 of the row from 10h, giving 12h, and so is "E".
constexpr std::array<LayoutRow, 4> layoutRows{{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};

constexpr std::uint8_t spaceCode = 0x39;

// Keypad make codes of the digits 0 to 9.
constexpr std::array<std::uint8_t, 10> keypadDigits{0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                    0x4C, 0x4D, 0x47, 0x48, 0x49};

// Takes one modifier prefix off the front of `name`, if one is there with a key after it.
bool takeModifier(std::string_view& name, KeyStroke& modifiers) {
  struct Prefix {
    std::string_view text;
    bool KeyStroke::*flag;
  };
  constexpr std::array<Prefix, 3> prefixes{{
      {"Ctrl+", &KeyStroke::ctrl},
      {"Alt+", &KeyStroke::alt},
      {"Shift+", &KeyStroke::shift},
  }};
  for (const Prefix& prefix : prefixes) {
    // A prefix counts only with something after it, so "Ctrl++" is Ctrl with the plus key, while
    // "Ctrl+" alone stays whole and names no key.
    if (name.size() > prefix.text.size() && name.starts_with(prefix.text)) {
      modifiers.*prefix.flag = true;
      name.remove_prefix(prefix.text.size());
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Key> keyNamed(std::string_view name) {
  for (const NamedKey& named : namedKeys) {
    if (named.name == name) {
      return named.key;
    }
  }
  return std::nullopt;
}

std::optional<KeyStroke> keyForCharacter(char character) {
  if (character == ' ') {
    return KeyStroke{.key = {spaceCode, false}};
  }
  for (const LayoutRow& row : layoutRows) {
    if (const auto at = row.plain.find(character); at != std::string_view::npos) {
      return KeyStroke{.key = {static_cast<std::uint8_t>(row.firstCode + at), false}};
    }
    if (const auto at = row.shifted.find(character); at != std::string_view::npos) {
      return KeyStroke{.key = {static_cast<std::uint8_t>(row.firstCode + at), false},
                       .shift = true};
    }
  }
  return std::nullopt;
}

std::optional<KeyStroke> parseKeyName(std::string_view name) {
  KeyStroke modifiers;
  // Prefixes may come in any order: "Alt+Ctrl+Del" sets both flags and leaves "Del".
  while (takeModifier(name, modifiers)) {
  }
  std::optional<KeyStroke> stroke;
  if (name.size() == 1) {
    stroke = keyForCharacter(name.front());
  } else if (const auto key = keyNamed(name)) {
    stroke = KeyStroke{.key = *key};
  }
  if (!stroke) {
    return std::nullopt;
  }
  stroke->ctrl = modifiers.ctrl;
  stroke->alt = modifiers.alt;
  // Merged rather than assigned, because keyForCharacter may already have set shift: "Ctrl+A"
  // needs Ctrl and Shift, "Ctrl+a" only Ctrl.
  stroke->shift = stroke->shift || modifiers.shift;
  return stroke;
}

ScanBytes makeBytes(Key key) {
  if (key.extended) {
    return {extendedPrefix, key.make};
  }
  return {key.make};
}

ScanBytes breakBytes(Key key) {
  const auto code = static_cast<std::uint8_t>(key.make | breakBit);
  if (key.extended) {
    return {extendedPrefix, code};
  }
  return {code};
}

// Each entry holds the bytes of one key event. Ctrl+Alt+Del gives six: Ctrl, Alt and Del down,
// then Del, Alt and Ctrl up, so the modifiers enclose the key.
std::vector<ScanBytes> strokeSequence(const KeyStroke& stroke) {
  std::vector<Key> held;
  if (stroke.ctrl) {
    held.push_back(ctrlKey);
  }
  if (stroke.alt) {
    held.push_back(altKey);
  }
  if (stroke.shift) {
    held.push_back(shiftKey);
  }
  std::vector<ScanBytes> sequence;
  for (const Key modifier : held) {
    sequence.push_back(makeBytes(modifier));
  }
  sequence.push_back(makeBytes(stroke.key));
  sequence.push_back(breakBytes(stroke.key));
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    sequence.push_back(breakBytes(*it));
  }
  return sequence;
}

std::vector<ScanBytes> altKeypadSequence(std::uint8_t code) {
  std::vector<ScanBytes> sequence{makeBytes(altKey)};
  const std::string digits = std::to_string(code);
  for (const char digit : digits) {
    // Not extended: the prefix is what tells the cursor keys from the keypad digits with the same
    // make codes, such as Up and 8, both 48h.
    const Key key{keypadDigits[static_cast<std::size_t>(digit - '0')], false};
    sequence.push_back(makeBytes(key));
    sequence.push_back(breakBytes(key));
  }
  // Alt must stay down across all the digits, as its release ends the code. For 65 the sequence is
  // Alt down, 4Dh and 4Ch each pressed and released, then Alt up.
  sequence.push_back(breakBytes(altKey));
  return sequence;
}

}  // namespace varno::scan
