#include "trace/frame_bits.h"

#include <bit>

namespace varno::trace {

namespace {

constexpr std::uint64_t nanosecondsPerSecond = 1'000'000'000;

// Offsets in half bits keep 1.5 stop bits exact; each is rounded down on its own, so the bits
// do not drift from the frame time the UART uses.
Nanoseconds halfBitsOffset(std::uint64_t halfBits, const LineSettings& settings) {
  return halfBits * settings.divisor * nanosecondsPerSecond / (2 * LineSettings::clockRateHz);
}

bool parityMark(std::uint8_t data, const LineSettings& settings) {
  const bool oddOnes = std::popcount(data) % 2 == 1;
  switch (settings.parity) {
    case Parity::odd:
      return !oddOnes;
    case Parity::even:
      return oddOnes;
    case Parity::mark:
      return true;
    case Parity::space:
    case Parity::none:
      return false;
  }
  return false;
}

}  // namespace

std::vector<LineLevel> frameLevels(std::uint8_t byte, const LineSettings& settings,
                                   ReceiveErrors errors) {
  const auto data = static_cast<std::uint8_t>(byte & ((1u << settings.dataBits) - 1));
  std::vector<LineLevel> levels;
  std::uint64_t halfBits = 0;
  const auto bit = [&](bool mark) {
    levels.push_back(LineLevel{halfBitsOffset(halfBits, settings), mark});
    halfBits += 2;
  };
  bit(false);
  for (int index = 0; index < settings.dataBits; ++index) {
    bit(((data >> index) & 1) != 0);
  }
  if (settings.parity != Parity::none) {
    bit(parityMark(data, settings) != errors.parity);
  }
  bit(!errors.framing);
  if (errors.framing) {
    // The receiver looks at the first stop bit only; the line is at mark again after it.
    levels.push_back(LineLevel{halfBitsOffset(halfBits, settings), true});
  }
  return levels;
}

}  // namespace varno::trace
