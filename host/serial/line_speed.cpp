/*
 * Finds the standard rate that a UART's divisor comes close enough to.
 */
#include "host/serial/line_speed.h"

#include <cmath>

namespace varno::host {

namespace {

constexpr double speedTolerance = 0.03;

}  // namespace

std::optional<std::uint32_t> standardRateOf(const LineSettings& settings) {
  const double rate = double{LineSettings::clockRateHz} / settings.divisor;
  for (const std::uint32_t standard : standardRates) {
    // The bands do not overlap, so the first match is the only one: 110 reaches up to 113.3 and
    // 134 begins at 129.98.
    if (std::fabs(rate - standard) <= standard * speedTolerance) {
      return standard;
    }
  }
  return std::nullopt;
}

}  // namespace varno::host
