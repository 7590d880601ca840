#include "trace/real_text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace varno::trace {

namespace {

// Seventeen significant digits tell any two doubles apart.
constexpr int mostDigits = 17;
constexpr std::uint64_t fractionBits = (std::uint64_t{1} << 52) - 1;

// A finite value as significant digits and the exponent of the first: digits "125",
// exponent -1 is 0.125.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// printf's "%.*e" text, read back into its parts.
Decimal decimalOf(const char* text) {
  Decimal decimal;
  if (*text == '-') {
    decimal.negative = true;
    ++text;
  }
  for (; *text != 'e'; ++text) {
    if (*text != '.') {
      decimal.digits += *text;
    }
  }
  decimal.exponent = static_cast<int>(std::strtol(text + 1, nullptr, 10));
  return decimal;
}

Decimal withoutTrailingZeros(Decimal decimal) {
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') {
    decimal.digits.pop_back();
  }
  return decimal;
}

std::string exponentText(const Decimal& decimal) {
  std::string text = decimal.negative ? "-" : "";
  text += decimal.digits.front();
  if (decimal.digits.size() > 1) {
    text += '.';
    text.append(decimal.digits, 1);
  }
  char exponent[8];
  std::snprintf(exponent, sizeof exponent, "e%+03d", decimal.exponent);
  return text + exponent;
}

bool readsBackAs(const std::string& text, double value) {
  return std::strtod(text.c_str(), nullptr) == value;
}

// The same number of digits, one unit in the last place higher.
Decimal nextUp(Decimal decimal) {
  std::size_t place = decimal.digits.size();
  while (place > 0 && decimal.digits[place - 1] == '9') {
    decimal.digits[--place] = '0';
  }
  if (place == 0) {
    decimal.digits.insert(decimal.digits.begin(), '1');
    ++decimal.exponent;
  } else {
    ++decimal.digits[place - 1];
  }
  return decimal;
}

// The gap below a power of two is half the gap above, so the nearest text of some length may
// fall just outside below while the next one up still reads back.
bool isPowerOfTwo(double value) {
  return (std::bit_cast<std::uint64_t>(value) & fractionBits) == 0;
}

Decimal shortestDecimal(double value) {
  char text[32];
  for (int digits = 1;; ++digits) {
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    const Decimal nearest = decimalOf(text);
    if (digits == mostDigits || readsBackAs(text, value)) {
      return withoutTrailingZeros(nearest);
    }
    if (isPowerOfTwo(value) && std::abs(std::strtod(text, nullptr)) < std::abs(value)) {
      const Decimal above = nextUp(nearest);
      if (readsBackAs(exponentText(above), value)) {
        return withoutTrailingZeros(above);
      }
    }
  }
}

std::size_t exponentLength(const Decimal& decimal) {
  const int size = static_cast<int>(decimal.digits.size());
  const int magnitude = std::abs(decimal.exponent);
  return static_cast<std::size_t>(size + (size > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2));
}

std::size_t plainLength(const Decimal& decimal) {
  const int size = static_cast<int>(decimal.digits.size());
  if (decimal.exponent < 0) {
    return static_cast<std::size_t>(size + 1 - decimal.exponent);  // "0.", zeros, digits
  }
  const int whole = decimal.exponent + 1;
  return static_cast<std::size_t>(size <= whole ? whole : size + 1);
}

std::string plainText(const Decimal& decimal, double value) {
  const int size = static_cast<int>(decimal.digits.size());
  if (decimal.exponent < 0) {
    return std::string(decimal.negative ? "-0." : "0.") +
           std::string(static_cast<std::size_t>(-decimal.exponent - 1), '0') + decimal.digits;
  }
  const int whole = decimal.exponent + 1;
  if (size <= whole) {
    // A whole number is written with all its digits, not the shortest ones padded with zeros.
    char text[320];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  std::string text = decimal.negative ? "-" : "";
  text.append(decimal.digits, 0, static_cast<std::size_t>(whole));
  text += '.';
  text.append(decimal.digits, static_cast<std::size_t>(whole));
  return text;
}

}  // namespace

std::string realText(double value) {
  if (!std::isfinite(value)) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", value);  // inf, nan, with their signs
    return text;
  }
  if (value == 0) {
    return std::signbit(value) ? "-0" : "0";
  }
  const Decimal decimal = shortestDecimal(value);
  if (plainLength(decimal) <= exponentLength(decimal)) {
    return plainText(decimal, value);
  }
  return exponentText(decimal);
}

}  // namespace varno::trace
