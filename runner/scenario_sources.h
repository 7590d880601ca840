#pragma once
// Where varno-sim's scenarios come from: files, folders of them (each *.json file, by name)
// and standard input ("-"), which holds one scenario or JSON Lines, one scenario a line. No
// reader keeps more than one byte past largestScenarioBytes of any scenario, so endless input
// ends in a ScenarioError of that scenario.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runner/batch_job.h"

namespace varno::runner {

// A file that cannot be opened or read, with the system's reason.
class SourceFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view standardInputName = "-";

// The text of one scenario file or of standard input, as a run alone reads it.
std::string readScenarioText(const std::string& path);

class ScenarioSources {
 public:
  explicit ScenarioSources(std::vector<std::string> paths);

  // The one scenario when the whole input is one (a single file, or standard input holding one
  // scenario); none when it is a batch, read then with next().
  std::optional<std::string> alone();
  std::optional<BatchEntry> next();

 private:
  struct Line {
    std::size_t number = 0;  // from 1
    std::string text;
  };

  std::optional<std::string> standardInputAlone();
  std::optional<BatchEntry> nextLineEntry();
  std::optional<BatchEntry> nextFolderEntry();
  std::optional<Line> readScenarioLine();
  std::optional<std::string> readLine();
  void keepRaw(std::string_view text);
  bool fill();

  std::vector<std::string> paths_;
  std::size_t nextPath_ = 0;
  std::vector<std::filesystem::path> folderFiles_;  // of the folder being read, by name
  std::size_t nextFolderFile_ = 0;
  bool readingLines_ = false;  // standard input as JSON Lines
  bool linesEnded_ = false;    // at its end, or past a line too long to find the end of
  std::size_t lineNumber_ = 0;
  std::vector<Line> heldLines_;  // read while telling what standard input holds
  bool keepingRaw_ = false;
  std::string raw_;      // what was read of standard input while telling, as it came
  std::string pending_;  // read from standard input, not yet a line
};

}  // namespace varno::runner
