#pragma once
// The one record the utility keeps for the whole run.

#include <array>
#include <cstdint>

#include "services/text.h"

namespace varno {

struct RunSwitches {
  bool assumeYes = false;
  bool portGiven = false;
  bool logEnabled = false;
  bool soundEnabled = false;
  bool onHook = false;
  bool exitAfterSend = false;
  Text portText;
  Text logFileName;
};

// 15 texts numbered from 1; entry 0 is unused.
using CommandWords = std::array<Text, 16>;

struct RunState {
  RunSwitches switches;
  CommandWords commandWords;
  std::int16_t wordCount = 0;
  std::int16_t maxWords = 0;
  Text commandText;
  Text modemCommand;
  Text replyText;
  Text keyText;
  Text upperKey;
  std::int16_t toneCounter = 0;
  std::int16_t savedErrorNumber = 0;
};

}  // namespace varno
