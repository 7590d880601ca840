#include "services/console/printer_echo.h"

#include <array>
#include <span>

#include "services/console/screen_bytes.h"
#include "services/services.h"

namespace varno {

namespace {

void print(Services& services, std::span<const std::uint8_t> bytes) {
  // A failing printer comes back through the critical-error handler as a run-time error; the
  // result of the write has nothing more to say.
  services.pc.dos.writeHandle(Dos::standardPrinter, bytes);
}

void printLineEnd(Services& services) {
  constexpr std::array<std::uint8_t, 2> lineEnd{screenByte::carriageReturn, screenByte::lineFeed};
  print(services, lineEnd);
  services.console.printerColumn = 0;
}

}  // namespace

void echoToPrinter(Services& services, std::uint8_t byte) {
  ConsoleState& console = services.console;
  if (byte == screenByte::carriageReturn) {
    printLineEnd(services);
    return;
  }
  if (byte >= screenByte::blank) {
    if (console.printerColumn >= printerWidth) {
      printLineEnd(services);
    }
    ++console.printerColumn;
  }
  print(services, std::span(&byte, 1));
}

}  // namespace varno
