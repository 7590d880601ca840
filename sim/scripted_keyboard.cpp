/*
 * Turns key names into timed scan code events on the machine's scheduler, queuing each key behind
 * the one before.
 */
#include "sim/scripted_keyboard.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/hw/scan_codes.h"

namespace varno::sim {

bool isKeyName(std::string_view name) {
  return scan::parseKeyName(name).has_value();
}

void ScriptedKeyboard::press(Nanoseconds at, std::string_view name) {
  const auto stroke = scan::parseKeyName(name);
  if (!stroke) {
    throw std::invalid_argument("unknown key name: " + std::string(name));
  }
  // Keys never overlap: one starts when the one before has been released.
  Nanoseconds time = std::max(at, nextFree_);
  for (scan::ScanBytes& bytes : scan::strokeSequence(*stroke)) {
    pc_.scheduler.schedule(time, [&keyboard = pc_.keyboard, bytes = std::move(bytes)] {
      for (const std::uint8_t byte : bytes) {
        keyboard.receiveScanCode(byte);
      }
    });
    // Four groups asked for at 10 ms go out at 10, 14, 18 and 22 ms; the next key starts at 26 ms
    // or later.
    time += byteSpacing;
  }
  nextFree_ = time;
}

}  // namespace varno::sim
