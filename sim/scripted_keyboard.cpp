#include "sim/scripted_keyboard.h"

namespace varno::sim {

bool isKeyName(std::string_view name) { return !name.empty(); }

void ScriptedKeyboard::press(Nanoseconds, std::string_view) {}

}  // namespace varno::sim
