/*
 * Cuts the received bytes into trimmed lines and returns the first one that is a result code,
 * passing over echoes and unknown text. A line of one or two digits is read as a numeric code; any
 * other is compared with the words, upper case only. The lines are views into the received bytes,
 * but the answer holds its own copy.
 */
#include "report/modem_answer.h"

#include <array>
#include <vector>

namespace varno::report {

namespace {

using Outcome = ModemAnswer::Outcome;

struct Word {
  std::string_view text;
  Outcome outcome;
};

// The verbose result codes; CONNECT takes a speed or protocol after it.
constexpr std::array<Word, 6> verboseWords{{
    {"OK", Outcome::ok},
    {"ERROR", Outcome::failure},
    {"NO CARRIER", Outcome::failure},
    {"BUSY", Outcome::failure},
    {"NO DIALTONE", Outcome::failure},
    {"NO ANSWER", Outcome::failure},
}};

// The numeric codes of the basic set; every other number up to 99 that a modem sends is one of
// the CONNECT speeds.
Outcome numericOutcome(int code) {
  switch (code) {
    case 0:
      return Outcome::ok;
    case 2:  // RING
      // None makes modemAnswer go on to the next line, so a RING ahead of the real answer does not
      // hide it.
      return Outcome::none;
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
      return Outcome::failure;
    default:
      return Outcome::connect;
  }
}

bool isLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// The text between line ends, blanks at either end dropped.
std::vector<std::string_view> linesOf(std::string_view received) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Runs one step past the last character, so that text without a closing line end still makes a
  // line. The empty piece between CR and LF is dropped below.
  for (std::size_t i = 0; i <= received.size(); ++i) {
    if (i == received.size() || isLineEnd(received[i])) {
      std::string_view line = received.substr(start, i - start);
      while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
      while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
      if (!line.empty()) {
        lines.push_back(line);
      }
      start = i + 1;
    }
  }
  return lines;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool isEcho(std::string_view line) {
  return line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') &&
         (line[1] == 'T' || line[1] == 't');
}

bool isNumber(std::string_view line) {
  // The limit of two digits keeps the code at 99 or less; a longer number is compared as a word
  // and matches none.
  if (line.empty() || line.size() > 2) {
    return false;
  }
  for (const char c : line) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// The outcome of one line, or none when it is no result code.
Outcome lineOutcome(std::string_view line, bool& numeric) {
  numeric = isNumber(line);
  if (numeric) {
    int code = 0;
    for (const char c : line) {
      code = code * 10 + (c - '0');
    }
    return numericOutcome(code);
  }
  for (const Word& word : verboseWords) {
    if (line == word.text) {
      return word.outcome;
    }
  }
  // The blank or slash is required: "CONNECT 2400" counts, "CONNECTED" does not.
  if (line == "CONNECT" || startsWith(line, "CONNECT ") || startsWith(line, "CONNECT/")) {
    return Outcome::connect;
  }
  return Outcome::none;
}

}  // namespace

ModemAnswer modemAnswer(std::string_view received) {
  ModemAnswer answer;
  for (const std::string_view line : linesOf(received)) {
    bool numeric = false;
    // The echo test comes first, so a line starting with AT is never taken for a result.
    const Outcome outcome = isEcho(line) ? Outcome::none : lineOutcome(line, numeric);
    if (outcome != Outcome::none) {
      return ModemAnswer{outcome, std::string(line), numeric};
    }
  }
  // No line gave a result, yet something came: an echo, a RING or bare line ends. Empty input
  // keeps the default, none.
  if (!received.empty()) {
    answer.outcome = Outcome::noResultCode;
  }
  return answer;
}

std::string_view outcomeName(ModemAnswer::Outcome outcome) {
  switch (outcome) {
    case Outcome::none:
      return "none";
    case Outcome::ok:
      return "ok";
    case Outcome::failure:
      return "failure";
    case Outcome::connect:
      return "connect";
    case Outcome::noResultCode:
      return "no_result_code";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return "none";
}

}  // namespace varno::report
