#pragma once
// Keys of a scenario, typed at their times: each becomes the make and break codes a real
// keyboard sends (with the modifier keys around it), fed to the keyboard controller.

#include <string_view>

#include "platform/pc.h"

namespace varno::sim {

// Whether `name` is a key name a scenario may use ("a", "Enter", "F1", "Ctrl+NumLock"...).
bool isKeyName(std::string_view name);

class ScriptedKeyboard {
 public:
  // Between the moments of one keystroke (modifier down, key down, key up, modifier up).
  static constexpr Nanoseconds byteSpacing = 4_ms;

  explicit ScriptedKeyboard(Pc& pc) : pc_(pc) {}
  // Schedules the key `name` to be typed at machine time `at`, or as soon as the key before it
  // is finished. Throws std::invalid_argument for a name isKeyName refuses.
  void press(Nanoseconds at, std::string_view name);

 private:
  Pc& pc_;
  Nanoseconds nextFree_ = 0;
};

}  // namespace varno::sim
