#pragma once
// An end-to-end case: a scenario and what a person at the screen, the modem on the line, the
// log file and the speaker must see of its run (docs/scenario.md). `varno-sim --expect` and the
// end-to-end test check a run against one.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report.h"

namespace varno::runner {

// In expected texts '#' stands for one upper-case hexadecimal digit (the error location of a
// fatal report); in expected standard output '~' stands for one or more bytes of a line.
inline constexpr char hexDigitMark = '#';
inline constexpr char lineTextMark = '~';
// An attribute the case leaves open (text that DOS writes, which knows no colours).
inline constexpr int anyColour = -1;

struct ExpectedLine {
  int row = 1;  // from 1
  // The row's text (code page 437) from column 1; none: any text that is not blank.
  std::optional<std::string> text;
  int colour = 0x07;  // attribute of the text's cells
  int rest = 0x07;    // attribute of the cells after it
};

enum class PortUse : std::uint8_t { absent, untouched, opened };

struct ExpectedModem {
  bool offHook = false;
  int speakerMode = 1;
  std::vector<std::string> commandLines;
};

struct ExpectedPort {
  PortUse use = PortUse::absent;
  std::string sent;  // every byte on the line, in order
  std::optional<ExpectedModem> modem;
};

enum class ExpectedTones : std::uint8_t { none, exitSignal };

struct EndToEndCase {
  std::string name;
  std::string scenario;              // JSON text
  std::vector<ExpectedLine> screen;  // every row not listed is blank, light grey
  int cursorRow = 1;
  int cursorColumn = 1;
  std::array<ExpectedPort, serialPortCount> ports;
  std::map<std::string, std::string> files;  // every file on C: after the run
  std::string stdoutBytes;
  ExpectedTones tones = ExpectedTones::none;
  std::uint64_t leastMs = 0;  // machine time at the end
  std::uint64_t mostMs = 0;
};

// Reads a case file's text; a case that does not read raises ScenarioError.
EndToEndCase readCase(std::string_view text);

// `text` against `pattern` with the marks above.
bool matchesPattern(std::string_view text, std::string_view pattern);

// Each way the run differs from the case, one line each; none when it is as the case says.
std::vector<std::string> checkRun(const EndToEndCase& expected, const Report& report);

}  // namespace varno::runner
