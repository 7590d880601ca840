#pragma once
// A UART's speed and frame as termios settings, both ways, for every termios line of the host
// (a serial device, the modem server's pseudo-terminal).
//
// makeRawLine   raw mode for a modem line: CLOCAL (nothing waits for carrier), no HUPCL (the
//               model drops DTR itself), no flow control, PARMRK marks of line errors
// speedFor      the termios constant of the standard rate the UART's divisor gives
// setFrame      data bits, parity (mark and space too) and stop bits
// lineSettingsOf  the speed and frame a termios line is set to

#include <termios.h>

#include <optional>

#include "platform/hw/serial_line.h"

namespace varno::host {

void makeRawLine(termios& settings);
std::optional<speed_t> speedFor(const LineSettings& settings);
void setFrame(termios& settings, const LineSettings& line);
// `fallbackRate` for a speed that is no standard rate.
LineSettings lineSettingsOf(const termios& settings, std::uint32_t fallbackRate);

}  // namespace varno::host
