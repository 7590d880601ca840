#pragma once
// The key read: the next keystroke as a text of one character, or of code 0 and a scan code for
// an extended key; never waiting at the console.

#include <cstdint>
#include <optional>

#include "services/text.h"

namespace varno {

// Whether `scan` is one of the extended keys the key read passes on (F1, Up, Alt+X...).
bool isKnownExtendedCode(std::uint8_t scan);
// The text of a BIOS keystroke (scan code high, character low); none when it yields nothing.
std::optional<Text> keystrokeText(std::uint16_t keystroke, bool enhancedKeyboard);

}  // namespace varno
