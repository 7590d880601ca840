#pragma once
// The step that talks to the modem: the announcement, the command line, the reply display.

#include "app/utility.h"

namespace varno {

[[noreturn]] void sendModemCommand(Utility& utility);
// Backspaces become cursor-left moves and line feeds are removed, for the screen.
void filterModemText(Utility& utility, Text& text);

}  // namespace varno
