/*
 * Collects the paths from the source tree named by VARNO_SOURCE_DIR, reads each file whole and has
 * runner::readCase parse it, so callers can take either the paths or the parsed cases.
 */
#pragma once
// The end-to-end case files (tests/e2e/cases/*.json), in name order, for the tests and the
// benchmarks that run every case.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/case_check.h"

namespace varno::test {

inline std::filesystem::path endToEndCaseFolder() {
  return std::filesystem::path(VARNO_SOURCE_DIR) / "tests/e2e/cases";
}

inline std::vector<std::filesystem::path> endToEndCaseFiles() {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(endToEndCaseFolder())) {
    if (entry.path().extension() == ".json") {
      paths.push_back(entry.path());
    }
  }
  // Directory iteration has no set order; sorting makes each run take the cases alike.
  std::sort(paths.begin(), paths.end());
  return paths;
}

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string here, not an error.
  text << file.rdbuf();
  return text.str();
}

inline std::vector<runner::EndToEndCase> endToEndCases() {
  std::vector<runner::EndToEndCase> cases;
  for (const std::filesystem::path& path : endToEndCaseFiles()) {
    cases.push_back(runner::readCase(fileText(path)));
  }
  return cases;
}

}  // namespace varno::test
