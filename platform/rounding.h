#pragma once
// Rounding to integers without the C maths library: libm is a shared object of its own, and
// mapping it cost every run more start-up and memory than the two calls it served.

#include <cmath>

namespace varno {

// To the nearest integer, halves to even: the FPU's default rounding.
inline double roundHalfToEven(double value) {
  constexpr double integralFrom = 4503599627370496.0;  // 2^52: from here on every double is whole
  if (!(std::fabs(value) < integralFrom)) {
    return value;  // whole already, infinite or NaN
  }
  // Adding 2^52 leaves no room for a fraction, so the addition itself rounds, halves to even.
  const double magnitude = (std::fabs(value) + integralFrom) - integralFrom;
  return std::copysign(magnitude, value);
}

// To the nearest integer, halves away from zero, for values a long holds.
inline long roundHalfAwayFromZero(double value) {
  long whole = static_cast<long>(value);  // toward zero
  const double fraction = value - static_cast<double>(whole);
  if (fraction >= 0.5) {
    ++whole;
  } else if (fraction <= -0.5) {
    --whole;
  }
  return whole;
}

}  // namespace varno
