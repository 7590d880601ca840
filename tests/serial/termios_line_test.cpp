#include "host/serial/termios_line.h"

#include <gtest/gtest.h>

#include <string>

namespace varno::host {
namespace {

struct FrameCase {
  std::string name;
  LineSettings line;
  tcflag_t flags;  // the frame's bits of c_cflag
};

class Frames : public ::testing::TestWithParam<FrameCase> {};

// What a termios line is set to for the UART's frame is what the modem server reads back.
TEST_P(Frames, BecomeTheirTermiosFlagsAndBack) {
  const FrameCase& c = GetParam();
  termios settings{};
  makeRawLine(settings);
  settings.c_cflag |= PARENB | CSTOPB;  // left from before: replaced, not added to
  setFrame(settings, c.line);
  ASSERT_EQ(::cfsetospeed(&settings, *speedFor(c.line)), 0);
  EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.flags);
  EXPECT_EQ(lineSettingsOf(settings, 300), c.line);
}

const FrameCase frames[] = {
    {"EightNoneOne", {.divisor = 48, .dataBits = 8}, CS8},
    {"SevenEvenOne", {.divisor = 12, .dataBits = 7, .parity = Parity::even}, CS7 | PARENB},
    {"SevenOddTwo",
     {.divisor = 96, .dataBits = 7, .parity = Parity::odd, .stopHalfBits = 4},
     CS7 | PARENB | PARODD | CSTOPB},
    {"FiveMarkOne",
     {.divisor = 1, .dataBits = 5, .parity = Parity::mark},
     CS5 | PARENB | CMSPAR | PARODD},
    {"SixSpaceOne",
     {.divisor = 384, .dataBits = 6, .parity = Parity::space},
     CS6 | PARENB | CMSPAR},
};

INSTANTIATE_TEST_SUITE_P(Table, Frames, ::testing::ValuesIn(frames),
                         [](const auto& test) { return test.param.name; });

TEST(TermiosSpeeds, TheUartsDivisorGivesTheNearestStandardRateOrNone) {
  EXPECT_EQ(speedFor(LineSettings{.divisor = 1047}), speed_t{B110});  // 110.03 bit/s
  EXPECT_EQ(speedFor(LineSettings{.divisor = 47}), speed_t{B2400});   // 2451 bit/s, within 3 %
  EXPECT_EQ(speedFor(LineSettings{.divisor = 7}), std::nullopt);      // 16457 bit/s
  termios settings{};
  ASSERT_EQ(::cfsetospeed(&settings, B0), 0);
  EXPECT_EQ(lineSettingsOf(settings, 2400).divisor, 48u) << "no standard rate: the fallback";
}

}  // namespace
}  // namespace varno::host
