/*
 * Supplies scenario texts from files, folders and standard input, either as one scenario or as a
 * batch. A caller asks alone() first; if it returns none, next() walks the paths in order and
 * gives an entry at a time until it too returns none. Telling one scenario from JSON Lines means
 * reading ahead on standard input, so what was read is kept both as lines and as raw text until
 * the choice is made. In a batch, a source that cannot be read becomes an entry with an error and
 * the rest still follow.
 */
#include "runner/scenario_sources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runner/json_text.h"
#include "runner/scenario_value.h"

namespace varno::runner {

namespace {

constexpr std::size_t chunkBytes = 65536;
constexpr std::string_view scenarioSuffix = ".json";
constexpr std::string_view blanks = " \t\r";

[[noreturn]] void failReading(const std::string& name, int error) {
  throw SourceFailure("cannot read " + name + ": " + std::strerror(error));
}

// Up to one byte past the largest scenario, so that the parser refuses it by its size.
std::string readBounded(std::FILE* file, const std::string& name) {
  std::string text;
  char chunk[chunkBytes];
  while (text.size() <= largestScenarioBytes) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    // The loop condition keeps the size at or below the limit, so the subtraction leaves at least
    // 1 and cannot wrap.
    text.append(chunk, std::min(got, largestScenarioBytes + 1 - text.size()));
    // fread returns less than asked only at the end of the file or on an error, and ferror tells
    // which.
    if (got < sizeof chunk) {
      if (std::ferror(file) != 0) {
        failReading(name, errno);
      }
      break;
    }
  }
  return text;
}

bool isFolder(const std::string& path) {
  std::error_code error;
  // With an error code, is_directory returns false for a missing path and does not throw; opening
  // the file then reports the reason. "-" counts as standard input even where a folder has that
  // name.
  return path != standardInputName && std::filesystem::is_directory(path, error);
}

bool isBlank(std::string_view line) {
  return line.find_first_not_of(blanks) == line.npos;
}

std::vector<std::filesystem::path> folderFiles(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.path().extension() == scenarioSuffix && !item.is_directory()) {
      files.push_back(item.path());
    }
  }
  // A directory iterator gives no particular order; sorting makes batches repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

BatchEntry fileEntry(const std::string& path) {
  try {
    return BatchEntry{path, readScenarioText(path), std::nullopt};
  } catch (const SourceFailure& failure) {
    return BatchEntry{path, {}, failure.what()};
  }
}

}  // namespace

std::string readScenarioText(const std::string& path) {
  if (path == standardInputName) {
    return readBounded(stdin, "standard input");
  }
  if (isFolder(path)) {
    failReading(path, EISDIR);
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"),
                                                             std::fclose);
  if (!file) {
    failReading(path, errno);
  }
  return readBounded(file.get(), path);
}

ScenarioSources::ScenarioSources(std::vector<std::string> paths) : paths_(std::move(paths)) {}

std::optional<std::string> ScenarioSources::alone() {
  if (paths_.size() != 1 || isFolder(paths_.front())) {
    return std::nullopt;
  }
  if (paths_.front() != standardInputName) {
    return readScenarioText(paths_.front());
  }
  return standardInputAlone();
}

// One scenario unless its first line is a whole JSON value and another line follows.
std::optional<std::string> ScenarioSources::standardInputAlone() {
  // Reading a line takes it out of pending_, so raw_ must collect the text in case it turns out to
  // be one scenario after all.
  keepingRaw_ = true;
  std::optional<Line> first = readScenarioLine();
  // A scenario spread over several lines starts with something like "{", which is no whole value,
  // so it is taken as one. "{}" followed by another line that is not blank makes a batch.
  if (first && !linesEnded_ && Json::accept(first->text)) {
    std::optional<Line> second = readScenarioLine();
    if (second) {
      heldLines_ = {std::move(*first), std::move(*second)};
      keepingRaw_ = false;
      raw_.clear();
      readingLines_ = true;
      // The only path, "-", is already being read, so next() must not open it again.
      nextPath_ = 1;
      return std::nullopt;
    }
  }
  if (!linesEnded_) {
    raw_ += pending_;
    raw_ += readBounded(stdin, "standard input");
  }
  // Text already read plus a bounded read may exceed the bound; one byte past the limit is enough
  // for the parser to refuse it.
  raw_.resize(std::min(raw_.size(), largestScenarioBytes + 1));
  return std::move(raw_);
}

std::optional<BatchEntry> ScenarioSources::next() {
  for (;;) {
    if (readingLines_) {
      // An exhausted source falls through to the next kind and at last to the next path. A folder
      // or "-" only sets up state and goes round again, so an empty folder yields no entry and
      // does not end the batch.
      if (auto entry = nextLineEntry()) {
        return entry;
      }
      readingLines_ = false;
    }
    if (auto entry = nextFolderEntry()) {
      return entry;
    }
    if (nextPath_ == paths_.size()) {
      return std::nullopt;
    }
    const std::string& path = paths_[nextPath_++];
    if (path == standardInputName) {
      readingLines_ = true;
    } else if (isFolder(path)) {
      folderFiles_ = folderFiles(path);
      nextFolderFile_ = 0;
    } else {
      return fileEntry(path);
    }
  }
}

std::optional<BatchEntry> ScenarioSources::nextLineEntry() {
  try {
    std::optional<Line> line;
    if (!heldLines_.empty()) {
      line = std::move(heldLines_.front());
      heldLines_.erase(heldLines_.begin());
    } else {
      line = readScenarioLine();
    }
    if (!line) {
      return std::nullopt;
    }
    // Entries from standard input are named by line, such as "-:3"; blank lines count, so the
    // number matches the input.
    return BatchEntry{std::string(standardInputName) + ":" + std::to_string(line->number),
                      std::move(line->text), std::nullopt};
  } catch (const SourceFailure& failure) {
    // Without this the next call would read the failed stream again and could return the same
    // error for ever.
    linesEnded_ = true;
    return BatchEntry{std::string(standardInputName), {}, failure.what()};
  }
}

std::optional<BatchEntry> ScenarioSources::nextFolderEntry() {
  if (nextFolderFile_ == folderFiles_.size()) {
    return std::nullopt;
  }
  return fileEntry(folderFiles_[nextFolderFile_++].string());
}

// The next line that is not blank.
std::optional<ScenarioSources::Line> ScenarioSources::readScenarioLine() {
  while (std::optional<std::string> text = readLine()) {
    ++lineNumber_;
    if (!isBlank(*text)) {
      return Line{lineNumber_, std::move(*text)};
    }
  }
  return std::nullopt;
}

// A line longer than the largest scenario ends standard input: its end may never come.
std::optional<std::string> ScenarioSources::readLine() {
  std::string line;
  for (;;) {
    if (linesEnded_) {
      return std::nullopt;
    }
    const std::size_t end = pending_.find('\n');
    // With "ab\ncd" pending, the line gets "ab" and "cd" stays for the next call. Without a line
    // end, all of pending_ moves to the line and the loop reads more.
    line.append(pending_, 0, end);
    pending_.erase(0, end == pending_.npos ? end : end + 1);
    if (line.size() > largestScenarioBytes) {
      line.resize(largestScenarioBytes + 1);
      linesEnded_ = true;
      keepRaw(line);
      return line;
    }
    if (end != std::string::npos) {
      keepRaw(line + "\n");
      return line;
    }
    if (!fill()) {
      linesEnded_ = true;
      keepRaw(line);
      // A last line without a line end still counts; if nothing is left, the input simply ended.
      return line.empty() ? std::nullopt : std::optional(std::move(line));
    }
  }
}

void ScenarioSources::keepRaw(std::string_view text) {
  if (keepingRaw_) {
    raw_ += text;
  }
}

bool ScenarioSources::fill() {
  char chunk[chunkBytes];
  const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
  if (got == 0 && std::ferror(stdin) != 0) {
    failReading("standard input", errno);
  }
  pending_.append(chunk, got);
  return got > 0;
}

}  // namespace varno::runner
