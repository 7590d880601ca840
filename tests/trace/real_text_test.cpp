// Real values in a dump read exactly as std::to_chars writes them: over every frequency the
// speaker can be given, and over doubles that are awkward for a shortest-digits search.

#include "trace/real_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hw/pit8253.h"

namespace varno::trace {
namespace {

std::string toCharsText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Every value that reads differently, with its bits; at most a few, so a fault stays readable.
std::string differences(const std::vector<double>& values) {
  std::ostringstream text;
  int shown = 0;
  for (const double value : values) {
    const std::string expected = toCharsText(value);
    const std::string actual = realText(value);
    if (actual != expected && shown++ < 10) {
      text << std::hexfloat << value << ": " << actual << " instead of " << expected << "\n";
    }
  }
  return text.str();
}

TEST(RealText, EverySpeakerFrequencyReadsAsToCharsWritesIt) {
  // Timer channel 2 divides its clock by 1 to 65536 (a divisor of 0); silence is 0.
  std::vector<double> frequencies{0.0};
  for (std::uint32_t period = 1; period <= 65536; ++period) {
    frequencies.push_back(static_cast<double>(Pit8253::clockHz) / period);
  }
  EXPECT_EQ(differences(frequencies), "");
}

TEST(RealText, AwkwardDoublesReadAsToCharsWritesThem) {
  using Limits = std::numeric_limits<double>;
  std::vector<double> values{-0.0,
                             Limits::infinity(),
                             -Limits::infinity(),
                             Limits::quiet_NaN(),
                             -Limits::quiet_NaN(),
                             Limits::max(),
                             Limits::min(),
                             Limits::denorm_min(),
                             Limits::epsilon(),
                             1e23,                // between two doubles
                             9007199254740993.0,  // above 2^53: not a double
                             123456789012345680000.0,
                             0.1,
                             0.3,
                             2.0 / 3.0};
  // Where the plain and the exponent notation take turns, and where whole numbers get long.
  for (int exponent = -12; exponent <= 24; ++exponent) {
    const double power = std::pow(10.0, exponent);
    for (const double scale : {1.0, 1.5, 1.2345678, 9.999999999999999}) {
      values.push_back(power * scale);
    }
  }
  // Below a power of two the gap between doubles halves.
  for (int exponent = Limits::min_exponent - Limits::digits; exponent < Limits::max_exponent;
       ++exponent) {
    const double power = std::ldexp(1.0, exponent);
    values.insert(values.end(), {power, -power, std::nextafter(power, 0.0),
                                 std::nextafter(power, Limits::infinity())});
  }
  EXPECT_EQ(differences(values), "");
}

TEST(RealText, SampledDoublesReadAsToCharsWritesThem) {
  std::mt19937_64 random(13);
  std::vector<double> values;
  for (int index = 0; index < 20000; ++index) {
    values.push_back(std::bit_cast<double>(random()));  // any bits, subnormals and all
    // Short decimals of every size: few digits, so the shortest text is much shorter than 17.
    const auto digits = static_cast<double>(random() % 100000);
    values.push_back(digits * std::pow(10.0, static_cast<int>(random() % 60) - 30));
  }
  EXPECT_EQ(differences(values), "");
}

TEST(RealText, WritesPlainOrExponentNotationWhicheverIsShorter) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {440.5, "440.5"},
      {1193182.0, "1193182"},
      {1193182.0 / 65536, "18.206512451171875"},
      {1e-5, "1e-05"},
      {0.0001234, "0.0001234"},
      {1e22, "1e+22"},
      {std::ldexp(1.0, 70), "1180591620717411303424"},  // whole: every digit, not padded
      {1.5e300, "1.5e+300"},
  };
  for (const auto& example : cases) {
    EXPECT_EQ(realText(example.value), example.text);
  }
}

}  // namespace
}  // namespace varno::trace
