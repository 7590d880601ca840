#include "services/console/console.h"

#include "services/services.h"

namespace varno {

void startConsole(Services&) {}
void restoreConsole(Services&) {}
void dropPrintChannel(Services& services) { services.console.currentChannel.reset(); }
void clearScreen(Services&, std::optional<int>) {}
void locateCursor(Services&, const CursorRequest&) {}
void setColor(Services&, std::optional<int>, std::optional<int>, std::optional<int>) {}
void selectTextMode(Services&, int) {}
void printText(Services&, const Text&) {}
void printLine(Services&, const Text&) {}
void printNumber(Services&, std::int16_t) {}
void selectPrintChannel(Services&, int) {}
Text numberText(std::int16_t number) { return " " + std::to_string(number) + " "; }

}  // namespace varno
