#include "trace/real_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace varno::trace {

namespace {

// A non-negative whole number of up to 1536 bits, least significant word first: room for a
// double's value, its gaps and the powers of ten that scale them (about 1130 bits at most).
class BigNumber {
 public:
  explicit BigNumber(std::uint64_t value = 0) {
    words_[0] = static_cast<std::uint32_t>(value);
    words_[1] = static_cast<std::uint32_t>(value >> 32);
    used_ = value >> 32 != 0 ? 2 : (value != 0 ? 1 : 0);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t index = 0; index < used_; ++index) {
      const std::uint64_t product = std::uint64_t{words_[index]} * factor + carry;
      words_[index] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) {
      words_[used_++] = static_cast<std::uint32_t>(carry);
    }
  }

  void multiplyByPowerOfTen(int exponent) {
    for (; exponent >= 9; exponent -= 9) {
      multiply(1'000'000'000);
    }
    for (; exponent > 0; --exponent) {
      multiply(10);
    }
  }

  void shiftLeft(int bits) {
    for (; bits >= 32; bits -= 32) {
      std::copy_backward(words_.begin(), words_.begin() + used_, words_.begin() + used_ + 1);
      words_[0] = 0;
      ++used_;
    }
    if (bits > 0) {
      multiply(std::uint32_t{1} << bits);
    }
  }

  void add(const BigNumber& other) {
    std::uint64_t carry = 0;
    used_ = std::max(used_, other.used_);
    for (std::size_t index = 0; index < used_; ++index) {
      const std::uint64_t sum = std::uint64_t{words_[index]} + other.words_[index] + carry;
      words_[index] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    if (carry != 0) {
      words_[used_++] = static_cast<std::uint32_t>(carry);
    }
  }

  // Only for other <= *this.
  void subtract(const BigNumber& other) {
    std::int64_t borrow = 0;
    for (std::size_t index = 0; index < used_; ++index) {
      const std::int64_t difference = std::int64_t{words_[index]} - other.words_[index] - borrow;
      words_[index] = static_cast<std::uint32_t>(difference);
      borrow = difference < 0 ? 1 : 0;
    }
    trim();
  }

  // The remainder stays; the quotient, which must be below 10, is returned.
  int divideDigit(const BigNumber& divisor) {
    int quotient = 0;
    while (compare(*this, divisor) >= 0) {
      subtract(divisor);
      ++quotient;
    }
    return quotient;
  }

  // The quotient by ten replaces this number; the remainder is returned.
  int divideByTen() {
    std::uint64_t remainder = 0;
    for (std::size_t index = used_; index-- > 0;) {
      const std::uint64_t part = remainder << 32 | words_[index];
      words_[index] = static_cast<std::uint32_t>(part / 10);
      remainder = part % 10;
    }
    trim();
    return static_cast<int>(remainder);
  }

  bool isZero() const { return used_ == 0; }

  friend int compare(const BigNumber& a, const BigNumber& b) {
    if (a.used_ != b.used_) {
      return a.used_ < b.used_ ? -1 : 1;
    }
    for (std::size_t index = a.used_; index-- > 0;) {
      if (a.words_[index] != b.words_[index]) {
        return a.words_[index] < b.words_[index] ? -1 : 1;
      }
    }
    return 0;
  }

  friend BigNumber operator+(BigNumber a, const BigNumber& b) {
    a.add(b);
    return a;
  }

 private:
  void trim() {
    while (used_ > 0 && words_[used_ - 1] == 0) {
      --used_;
    }
  }

  std::array<std::uint32_t, 48> words_{};
  std::size_t used_ = 0;
};

constexpr int fractionBits = 52;
constexpr std::uint64_t hiddenBit = std::uint64_t{1} << fractionBits;
constexpr int exponentBias = 1075;  // of the whole-number significand

// A finite value as significant digits (no trailing zeros) and the decimal exponent of the
// first: digits "125", exponent -1 is 0.125.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// The value is significand * 2^exponent; any text between the midpoints to its neighbours
// reads back as it, the midpoints themselves too when the significand is even (reading
// rounds a tie to even).
struct Binary {
  std::uint64_t significand = 0;
  int exponent = 0;
  bool lowerGapHalved = false;  // a power of two: the next double down is nearer
};

Binary binaryOf(std::uint64_t bits) {
  const auto biased = static_cast<int>(bits >> fractionBits & 0x7ff);
  const std::uint64_t fraction = bits & (hiddenBit - 1);
  if (biased == 0) {
    return Binary{.significand = fraction, .exponent = 1 - exponentBias};
  }
  return Binary{.significand = fraction | hiddenBit,
                .exponent = biased - exponentBias,
                .lowerGapHalved = fraction == 0 && biased > 1};
}

// The value as value / scale and its midpoints as (value - below) / scale and
// (value + above) / scale, scaled by a power of ten so that the upper midpoint lies below 1:
// the first digit of value * 10 / scale is then the leading digit, 10^(exponent - 1).
struct Scaled {
  BigNumber value;
  BigNumber scale{1};
  BigNumber below{1};
  BigNumber above{1};
  int exponent = 0;
  bool boundsRead = false;  // a text on a midpoint reads back as the value
};

Scaled scaledOf(const Binary& binary) {
  Scaled scaled{.value = BigNumber(binary.significand), .boundsRead = binary.significand % 2 == 0};
  // Doubling everything puts the midpoints on whole numbers; once more for a halved gap.
  const int doubling = binary.lowerGapHalved ? 2 : 1;
  scaled.value.shiftLeft(doubling);
  scaled.above.shiftLeft(doubling - 1);
  if (binary.exponent >= 0) {
    scaled.value.shiftLeft(binary.exponent);
    scaled.above.shiftLeft(binary.exponent);
    scaled.below.shiftLeft(binary.exponent);
  } else {
    scaled.scale.shiftLeft(-binary.exponent);
  }
  scaled.scale.shiftLeft(doubling);

  // 1233/4096 is a little below log10(2): this is never above the exponent sought, and the
  // loop below brings it up.
  const int bitLength = 64 - std::countl_zero(binary.significand) + binary.exponent;
  scaled.exponent = (bitLength * 1233 >> 12) - 1;
  if (scaled.exponent >= 0) {
    scaled.scale.multiplyByPowerOfTen(scaled.exponent);
  } else {
    scaled.value.multiplyByPowerOfTen(-scaled.exponent);
    scaled.above.multiplyByPowerOfTen(-scaled.exponent);
    scaled.below.multiplyByPowerOfTen(-scaled.exponent);
  }
  for (;;) {
    const int order = compare(scaled.value + scaled.above, scaled.scale);
    if (scaled.boundsRead ? order < 0 : order <= 0) {
      return scaled;
    }
    scaled.scale.multiply(10);
    ++scaled.exponent;
  }
}

// The fewest digits that fall between the midpoints, the nearest of them when there are
// several, a tie to the even one (Steele and White's free-format digits, exact arithmetic).
Decimal shortestDecimal(const Binary& binary) {
  Scaled scaled = scaledOf(binary);
  Decimal decimal;
  decimal.exponent = scaled.exponent - 1;
  for (;;) {
    scaled.value.multiply(10);
    scaled.below.multiply(10);
    scaled.above.multiply(10);
    int digit = scaled.value.divideDigit(scaled.scale);
    // Whether this digit, or the one above it, already falls between the midpoints.
    const int lowOrder = compare(scaled.value, scaled.below);
    const int highOrder = compare(scaled.value + scaled.above, scaled.scale);
    const bool lowReached = scaled.boundsRead ? lowOrder <= 0 : lowOrder < 0;
    const bool highReached = scaled.boundsRead ? highOrder >= 0 : highOrder > 0;
    if (!lowReached && !highReached) {
      decimal.digits += static_cast<char>('0' + digit);
      continue;
    }
    if (!lowReached) {
      ++digit;
    } else if (highReached) {
      BigNumber twice = scaled.value;
      twice.shiftLeft(1);
      const int order = compare(twice, scaled.scale);
      if (order > 0 || (order == 0 && digit % 2 != 0)) {
        ++digit;
      }
    }
    decimal.digits += static_cast<char>('0' + digit);
    break;
  }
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
  text += decimal.exponent < 0 ? "e-" : "e+";
  const int magnitude = decimal.exponent < 0 ? -decimal.exponent : decimal.exponent;
  if (magnitude >= 100) {
    text += static_cast<char>('0' + magnitude / 100);
  }
  text += static_cast<char>('0' + magnitude / 10 % 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

std::size_t exponentLength(const Decimal& decimal) {
  const std::size_t size = decimal.digits.size();
  const int magnitude = decimal.exponent < 0 ? -decimal.exponent : decimal.exponent;
  return size + (size > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
}

std::size_t plainLength(const Decimal& decimal) {
  const auto size = static_cast<int>(decimal.digits.size());
  if (decimal.exponent < 0) {
    return static_cast<std::size_t>(size + 1 - decimal.exponent);  // "0.", zeros, digits
  }
  const int whole = decimal.exponent + 1;
  return static_cast<std::size_t>(size <= whole ? whole : size + 1);
}

// A whole number is written with all its digits, not the shortest ones padded with zeros.
std::string wholeText(const Binary& binary) {
  BigNumber value(binary.exponent < 0 ? binary.significand >> -binary.exponent
                                      : binary.significand);
  value.shiftLeft(std::max(binary.exponent, 0));
  std::string digits;
  do {
    digits += static_cast<char>('0' + value.divideByTen());
  } while (!value.isZero());
  return std::string(digits.rbegin(), digits.rend());
}

std::string plainText(const Decimal& decimal, const Binary& binary) {
  const std::string sign = decimal.negative ? "-" : "";
  if (decimal.exponent < 0) {
    return sign + "0." + std::string(static_cast<std::size_t>(-decimal.exponent - 1), '0') +
           decimal.digits;
  }
  const auto whole = static_cast<std::size_t>(decimal.exponent + 1);
  if (decimal.digits.size() <= whole) {
    return sign + wholeText(binary);
  }
  return sign + decimal.digits.substr(0, whole) + "." + decimal.digits.substr(whole);
}

}  // namespace

std::string realText(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = bits >> 63 != 0;
  const std::string sign = negative ? "-" : "";
  const std::uint64_t magnitude = bits & ~(std::uint64_t{1} << 63);
  constexpr std::uint64_t infinity = std::uint64_t{0x7ff} << fractionBits;
  if (magnitude >= infinity) {
    return sign + (magnitude == infinity ? "inf" : "nan");
  }
  if (magnitude == 0) {
    return sign + "0";
  }
  const Binary binary = binaryOf(magnitude);
  Decimal decimal = shortestDecimal(binary);
  decimal.negative = negative;
  if (plainLength(decimal) <= exponentLength(decimal)) {
    return plainText(decimal, binary);
  }
  return exponentText(decimal);
}

}  // namespace varno::trace
