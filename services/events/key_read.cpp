#include "services/events/key_read.h"

#include <array>
#include <span>

#include "platform/bios/keyboard_bios.h"
#include "platform/bios/keyboard_layout.h"
#include "services/services.h"

namespace varno {

namespace {

// A character code the key read never passes on.
constexpr std::uint8_t droppedCharacter = 253;

struct CodeRange {
  std::uint8_t first;
  std::uint8_t last;
};

constexpr std::array<CodeRange, 8> knownExtendedCodes{{
    {3, 3},    // Ctrl+2, the NUL character
    {15, 25},  // Shift+Tab, Alt with Q to P
    {30, 38},  // Alt with A to L
    {44, 50},  // Alt with Z to M
    {59, 68},  // F1 to F10
    {71, 73},  // Home, Up, PgUp
    {75, 75},  // Left
    {77, 77},  // Right
}};
// End, Down, PgDn, Ins, Del, Shift/Ctrl/Alt with the function keys, Ctrl+PrtSc, Ctrl with the
// cursor keys, Alt with the top row, Ctrl+PgUp, F11, F12 and their combinations.
constexpr CodeRange knownExtendedTail{79, 140};

Text readRedirectedByte(Services& services) {
  std::uint8_t byte = 0;
  const DosResult result =
      services.pc.dos.readHandle(Dos::standardInput, std::span<std::uint8_t>(&byte, 1));
  if (!result.ok || result.value == 0) {
    terminateRun(services);  // the end of the input ends the run, without an error
  }
  return Text(1, static_cast<char>(byte));
}

}  // namespace

bool isKnownExtendedCode(std::uint8_t scan) {
  if (scan >= knownExtendedTail.first && scan <= knownExtendedTail.last) {
    return true;
  }
  for (const CodeRange& range : knownExtendedCodes) {
    if (scan >= range.first && scan <= range.last) {
      return true;
    }
  }
  return false;
}

std::optional<Text> keystrokeText(std::uint16_t keystroke, bool enhancedKeyboard) {
  const auto character = static_cast<std::uint8_t>(keystroke & 0xFF);
  const auto scan = static_cast<std::uint8_t>(keystroke >> 8);
  // Through the extended services E0h and F0h always mark a key, even with scan code 0 (Alt
  // with keypad digits): such a keystroke is not in the known set and yields nothing.
  const bool extendedMark =
      character == 0 ||
      (enhancedKeyboard && (character == greyKeyMark || character == enhancedOnlyMark));
  if (!extendedMark) {
    if (character == droppedCharacter) {
      return std::nullopt;
    }
    return Text(1, static_cast<char>(character));
  }
  if (scan == 0 || !isKnownExtendedCode(scan)) {
    return std::nullopt;  // 0000h is Ctrl+Break
  }
  return Text{'\0', static_cast<char>(scan)};
}

Text readKey(Services& services) {
  const EventState& events = services.events;
  if (events.inputRedirected) {
    // A pipe with nothing in it yet is polled like the keyboard, so the program's waits and
    // time-outs go on.
    if (!services.pc.dos.standardInputReady()) {
      return {};
    }
    return readRedirectedByte(services);
  }
  KeyboardBios& keyboard = services.pc.bios.keyboard;
  const bool enhanced = events.enhancedKeyboard;
  for (;;) {
    const auto waiting = enhanced ? keyboard.peekEnhancedKey() : keyboard.peekKey();
    if (!waiting) {
      return {};
    }
    const std::uint16_t keystroke = enhanced ? keyboard.readEnhancedKey() : keyboard.readKey();
    if (auto text = keystrokeText(keystroke, enhanced)) {
      return *text;
    }
    // A keystroke that yields nothing was never typed; after Ctrl+Break the next one counts.
    if (keystroke != ctrlBreakKeystroke) {
      return {};
    }
  }
}

}  // namespace varno
