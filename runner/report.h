#pragma once
// A report: what a person or a peer could observe of one run, and its JSON form
// (docs/scenario.md).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "runner/extension_parts.h"
#include "runner/json_text.h"
#include "runner/runner_extension.h"

namespace varno::runner {

struct CursorReport {
  int row = 1;  // from 1
  int column = 1;
  bool visible = true;
};

struct ScreenReport {
  // Row by row from the top: the character bytes (code page 437) and the attribute bytes.
  std::vector<std::string> characters;
  std::vector<std::string> attributes;
  CursorReport cursor;
};

struct EndReport {
  // Vectors that differ from those the program found, in ascending order.
  std::vector<std::uint8_t> vectorsChanged;
  bool breakChecking = false;  // DOS's Ctrl+Break checking
  std::uint8_t videoMode = 0;  // BIOS data area 0449h

  bool vectorsRestored() const { return vectorsChanged.empty(); }
};

struct Report {
  std::optional<int> exitStatus;  // none when the run was stopped
  Nanoseconds elapsed = 0;        // machine time at the end
  bool stopped = false;           // the time limit ended the run
  ScreenReport screen;
  std::string stdoutBytes;  // what went to redirected standard output
  EndReport end;
  ExtensionParts extensions;
};

Json reportJson(const Report& report, RunnerExtensions extensions = runnerExtensions());
// The JSON text, indented, with a final line end.
std::string writeReport(const Report& report, RunnerExtensions extensions = runnerExtensions());

}  // namespace varno::runner
