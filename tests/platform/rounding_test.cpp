// The rounding helpers stand in for nearbyint and lround: they must agree with them on every
// value the program can hand them, halves and the edges of exactness included.

#include "platform/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace varno {
namespace {

// Shared by both tests; the vector is built once, on the first call, and the returned reference
// stays valid until the program exits.
const std::vector<double>& samples() {
  // 0.49999999999999994 is the largest double below 0.5: adding 0.5 to it rounds up to 1.0, so a
  // plain floor(x + 0.5) would give 1 instead of 0. 4503599627370495.5 is 2^52 - 0.5, the last
  // double with a fraction; from 2^52 on each double is already whole and must come back
  // unchanged.
  static const std::vector<double> values = {0.0,
                                             -0.0,
                                             0.25,
                                             0.5,
                                             0.75,
                                             1.5,
                                             2.5,
                                             3.5,
                                             -0.5,
                                             -1.5,
                                             -2.5,
                                             0.49999999999999994,
                                             -0.49999999999999994,
                                             1193180.0 / 37,
                                             65535.5,
                                             65536.5,
                                             4503599627370495.5,
                                             4503599627370496.0,
                                             4503599627370497.0,
                                             -4503599627370495.5,
                                             1e300,
                                             -1e300,
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::denorm_min(),
                                             22.0 * 2981.5,
                                             32766.5,
                                             -32767.5};
  return values;
}

TEST(Rounding, HalvesToEvenAsTheFpuDoes) {
  for (const double value : samples()) {
    // nearbyint follows the current rounding mode, by default to nearest even: 2.5 gives 2, 3.5
    // gives 4.
    const double expected = std::nearbyint(value);
    EXPECT_EQ(roundHalfToEven(value), expected) << value;
    // -0.0 compares equal to 0.0, so only the sign bit shows that -0.5 rounds to -0.0.
    EXPECT_EQ(std::signbit(roundHalfToEven(value)), std::signbit(expected)) << value;
  }
  // NaN is unequal even to itself, so it would fail the loop's EXPECT_EQ and is tested apart.
  EXPECT_TRUE(std::isnan(roundHalfToEven(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Rounding, HalvesAwayFromZeroAsLroundDoes) {
  for (const double value : samples()) {
    // lround's result is unspecified when it does not fit a long, so the infinities and ±1e300 are
    // left out.
    if (std::fabs(value) < 1e18) {
      // Halves differ from the test above: 2.5 gives 3 and -0.5 gives -1.
      EXPECT_EQ(roundHalfAwayFromZero(value), std::lround(value)) << value;
    }
  }
}

}  // namespace
}  // namespace varno
