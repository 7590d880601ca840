#pragma once
// The command line: its text, its words, and the switches they set. The /L switch opens its
// log file at once, on channel 2.

#include <cstdint>

#include "app/run_state.h"
#include "services/text.h"

namespace varno {

struct Services;
struct Utility;

inline constexpr std::int16_t maxCommandWords = 10;

// The command tail without its leading blanks, cut at the first NUL or CR, a to z in upper
// case.
Text commandLineText(Services& services);
// Fills words 1 to `wordCount` from the command line, at most `maxWords` of them; blanks and
// tabs separate them.
void splitCommandLine(Utility& utility, std::int16_t& wordCount, CommandWords& commandWords,
                      std::int16_t maxWords);
// Applies the words to the switches, in order; a failing /L open ends the walk there.
void parseSwitches(Utility& utility);

}  // namespace varno
