#pragma once
// The standard serial speeds, and which of them a UART's divisor gives. The 8250's divisors
// give rates a little off the standard ones (115200 / 1047 is 110.03): within 3 % counts.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/hw/serial_line.h"

namespace varno::host {

constexpr std::array<std::uint32_t, 17> standardRates{50,   75,    110,   134,   150,   200,
                                                      300,  600,   1200,  1800,  2400,  4800,
                                                      9600, 19200, 38400, 57600, 115200};

// The standard rate the UART's divisor gives, or nothing when it gives none.
std::optional<std::uint32_t> standardRateOf(const LineSettings& settings);

}  // namespace varno::host
