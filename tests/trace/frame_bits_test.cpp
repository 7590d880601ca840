// A frame as levels on the data line: bit order, parity polarity, stop bit lengths and line
// errors, each at the offset the divisor gives.

#include <gtest/gtest.h>

#include <string>

#include "trace/frame_bits.h"

namespace varno::trace {
namespace {

// The frame as one character per half bit ('0' space, '1' mark), up to the frame's end.
std::string halfBitPicture(std::uint8_t byte, const LineSettings& settings,
                           ReceiveErrors errors = {}) {
  const std::vector<LineLevel> levels = frameLevels(byte, settings, errors);
  std::string picture;
  const Nanoseconds end = settings.frameTime();
  std::size_t next = 0;
  bool mark = true;
  // Sampled in the middle of each half bit, as far from the rounded offsets as can be.
  const double halfBitNs = 1e9 * settings.divisor / (2.0 * LineSettings::clockRateHz);
  for (double at = halfBitNs / 2; at < static_cast<double>(end); at += halfBitNs) {
    while (next < levels.size() && static_cast<double>(levels[next].offset) <= at) {
      mark = levels[next++].mark;
    }
    picture += mark ? '1' : '0';
  }
  return picture;
}

LineSettings settings(std::uint8_t dataBits, Parity parity, std::uint8_t stopHalfBits) {
  return LineSettings{
      .divisor = 48, .dataBits = dataBits, .parity = parity, .stopHalfBits = stopHalfBits};
}

struct FrameCase {
  const char* name;
  std::uint8_t byte;
  LineSettings settings;
  ReceiveErrors errors;
  const char* picture;  // half bits: start, data least significant first, parity, stop
};

TEST(FrameLevels, DrawEveryBitOfTheFrameAtItsPlace) {
  // Pictures in half bits, blanks between the fields: start, data, parity, stop.
  const FrameCase cases[] = {
      {"8N1 'A' (41h)", 0x41, settings(8, Parity::none, 2), {}, "00 1100000000001100 11"},
      {"7E1 'A': two ones, even parity bit 0",
       0x41,
       settings(7, Parity::even, 2),
       {},
       "00 11000000000011 00 11"},
      {"7O1 'C': three ones, odd parity bit 0",
       0x43,
       settings(7, Parity::odd, 2),
       {},
       "00 11110000000011 00 11"},
      {"7O1 'A': two ones, odd parity bit 1",
       0x41,
       settings(7, Parity::odd, 2),
       {},
       "00 11000000000011 11 11"},
      {"7 mark parity", 0x00, settings(7, Parity::mark, 2), {}, "00 00000000000000 11 11"},
      {"7 space parity", 0x7F, settings(7, Parity::space, 2), {}, "00 11111111111111 00 11"},
      {"5 data bits, 1.5 stop bits, byte cut to its data bits",
       0xE1,
       settings(5, Parity::none, 3),
       {},
       "00 1100000000 111"},
      {"8N2", 0x80, settings(8, Parity::none, 4), {}, "00 0000000000000011 1111"},
      {"parity error: the parity bit inverted",
       0x41,
       settings(7, Parity::even, 2),
       {.parity = true},
       "00 11000000000011 11 11"},
      {"framing error: the first stop bit at space, mark after it",
       0x41,
       settings(8, Parity::none, 4),
       {.framing = true},
       "00 1100000000001100 00 11"},
  };
  for (const FrameCase& c : cases) {
    std::string picture = c.picture;
    std::erase(picture, ' ');
    EXPECT_EQ(halfBitPicture(c.byte, c.settings, c.errors), picture) << c.name;
  }
}

TEST(FrameLevels, BitsAtTheDivisorsRateWithoutDrift) {
  // 2400 bit/s (divisor 48): each bit 416666.67 ns, rounded down on its own.
  const LineSettings rate2400 = settings(8, Parity::none, 2);
  const std::vector<LineLevel> levels = frameLevels(0x55, rate2400);
  ASSERT_EQ(levels.size(), 10u);
  EXPECT_EQ(levels[0].offset, 0u);
  EXPECT_EQ(levels[1].offset, 416666u);
  EXPECT_EQ(levels[3].offset, 1250000u);
  EXPECT_EQ(levels[9].offset, 3750000u);  // the stop bit; the frame ends at 4166666
  EXPECT_EQ(rate2400.frameTime(), 4166666u);
}

}  // namespace
}  // namespace varno::trace
