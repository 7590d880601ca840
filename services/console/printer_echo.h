#pragma once
// Printer echo: while it is on, each byte shown on the screen also goes to the standard printer.

#include <cstdint>

namespace varno {

struct Services;

// Printer lines of printable bytes wrap after this many columns.
inline constexpr int printerWidth = 80;

void echoToPrinter(Services& services, std::uint8_t byte);

}  // namespace varno
