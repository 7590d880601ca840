/*
 * Parses the option text of a serial device name into SerialOptions. The text is folded to
 * capitals without blanks and split at commas; fields 0 to 3 are speed, parity, data bits and stop
 * bits by position, and the rest are named options in free order. Each parser writes into the same
 * options record and returns false on bad input, which makes the whole result empty. An empty
 * setting keeps its default, except that the stop bits are worked out from the speed and data bits
 * parsed before them.
 */
#include "services/serial/serial_options.h"

#include <algorithm>
#include <string>
#include <vector>

namespace varno {

namespace {

constexpr std::uint32_t largestNumber = 65535;
constexpr std::uint16_t defaultOpenTimeout = 10000;
constexpr std::uint16_t slowestSpeedWithOneStopBit = 111;

// Blanks and tabs go, and every byte from 'a' upward loses 20h, so that letters compare
// without case.
std::string foldOptionText(std::string_view text) {
  std::string folded;
  for (const char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte == ' ' || byte == '\t') {
      continue;
    }
    if (byte >= 'a') {
      byte = static_cast<std::uint8_t>(byte - 0x20);
    }
    folded.push_back(static_cast<char>(byte));
  }
  return folded;
}

// The fields are views into the text, which must outlive them. There is at least one: an empty
// text gives one empty field, and "300," gives two.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) {
      return fields;
    }
    text.remove_prefix(comma + 1);
  }
}

std::optional<std::uint16_t> parseNumber(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so value never passes 655359 and the 32-bit sum cannot overflow.
    if (value > largestNumber) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint16_t>(value);
}

bool parseParity(std::string_view field, SerialOptions& options) {
  if (field.empty()) {
    return true;
  }
  constexpr std::string_view letters = "NOEMS";
  if (field.size() != 1 || letters.find(field[0]) == std::string_view::npos) {
    return false;
  }
  options.parity = static_cast<std::uint8_t>(field[0]);
  return true;
}

bool parseDataBits(std::string_view field, SerialOptions& options) {
  if (field.empty()) {
    return true;
  }
  const auto bits = parseNumber(field);
  if (!bits || *bits < 5 || *bits > 8) {
    return false;
  }
  options.dataBits = static_cast<std::uint8_t>(*bits);
  return true;
}

bool parseStopBits(std::string_view field, SerialOptions& options) {
  if (field.empty()) {
    // An empty field depends on speed and data bits, so both must be parsed first: 300 gives one
    // stop bit, 110 with 7 data bits two, and 110 with 5 data bits one and a half.
    if (options.speed >= slowestSpeedWithOneStopBit) {
      options.stopBits = StopBits::one;
    } else {
      options.stopBits = options.dataBits == 5 ? StopBits::oneAndHalf : StopBits::two;
    }
    return true;
  }
  if (field == "1") {
    options.stopBits = StopBits::one;
  } else if (field == "1.5") {
    options.stopBits = StopBits::oneAndHalf;
  } else if (field == "2") {
    options.stopBits = StopBits::two;
  } else {
    return false;
  }
  return true;
}

bool parseMode(bool binary, SerialOptions& options) {
  // ASC and BIN exclude each other, and a second one of the same kind fails too.
  if (options.modeGiven) {
    return false;
  }
  options.modeGiven = true;
  options.binaryData = binary;
  return true;
}

// An option with a number after its two letters; no number reads as `absent`.
bool parseNumbered(std::string_view digits, std::uint16_t absent, std::uint16_t& target) {
  if (digits.empty()) {
    target = absent;
    return true;
  }
  const auto value = parseNumber(digits);
  if (!value) {
    return false;
  }
  target = *value;
  return true;
}

bool parseOption(std::string_view field, SerialOptions& options) {
  if (field == "RS") {
    options.rtsOff = true;
    // RS drops the CTS wait unless CS was given: RS,CS500 and CS500,RS both end with 500.
    if (!options.csGiven) {
      options.csTimeout = 0;
    }
    return true;
  }
  if (field == "LF") {
    options.addLineFeed = true;
    return true;
  }
  if (field == "PE") {
    options.parityCheck = true;
    return true;
  }
  if (field == "ASC") {
    return parseMode(false, options);
  }
  if (field == "BIN") {
    return parseMode(true, options);
  }
  // A one-letter field gives a one-letter name, which matches none of those below, so it fails at
  // the end.
  const std::string_view name = field.substr(0, 2);
  const std::string_view digits = field.substr(name.size());
  if (name == "CS") {
    options.csGiven = true;
    return parseNumbered(digits, 0, options.csTimeout);
  }
  if (name == "DS") {
    return parseNumbered(digits, 0, options.dsTimeout);
  }
  if (name == "CD") {
    return parseNumbered(digits, 0, options.cdTimeout);
  }
  if (name == "OP") {
    // Noted so that parseSerialOptions leaves the open wait alone; a bare OP gives 10000, and OP0
    // gives 0.
    options.openGiven = true;
    return parseNumbered(digits, defaultOpenTimeout, options.openTimeout);
  }
  if (name == "RB") {
    return parseNumbered(digits, 0, options.receiveSize);
  }
  if (name == "TB") {
    return parseNumbered(digits, 0, options.transmitSize);
  }
  return false;
}

}  // namespace

std::optional<SerialOptions> parseSerialOptions(std::string_view text) {
  const std::string folded = foldOptionText(text);
  const std::vector<std::string_view> fields = splitFields(folded);
  // Positions beyond the last field read as empty, so "2400" alone leaves the other settings to
  // their defaults.
  auto field = [&fields](std::size_t index) {
    return index < fields.size() ? fields[index] : std::string_view{};
  };
  SerialOptions options;
  if (!field(0).empty()) {
    const auto speed = parseNumber(field(0));
    if (!speed) {
      return std::nullopt;
    }
    options.speed = *speed;
  }
  if (!parseParity(field(1), options) || !parseDataBits(field(2), options) ||
      !parseStopBits(field(3), options)) {
    return std::nullopt;
  }
  // An empty field ends the option list; what follows it is not read.
  for (std::size_t index = 4; index < fields.size() && !fields[index].empty(); ++index) {
    if (!parseOption(fields[index], options)) {
      return std::nullopt;
    }
  }
  if (!options.openGiven) {
    // Ten times the longer of the CD and DS waits: the defaults 0 and 1000 give 10000, while
    // CD7000 gives 70000, which is cut to 65535.
    const std::uint32_t longest = std::max(options.cdTimeout, options.dsTimeout);
    options.openTimeout = static_cast<std::uint16_t>(std::min(10 * longest, largestNumber));
  }
  return options;
}

}  // namespace varno
