#pragma once
// One value of a scenario together with its place in it, so that every complaint names the
// member: `scenario: member "keys[2].at_ms": expected a non-negative integer`. The core reader
// and the runner's extensions read their members through it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/json_text.h"

namespace varno::runner {

// A malformed scenario; what() is the whole message.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bounds on a scenario's text, so that no input costs more than a flat file of this size:
// every reader of a scenario stops at one byte past the first.
inline constexpr std::size_t largestScenarioBytes = std::size_t{4} << 20;
inline constexpr std::size_t deepestScenarioNesting = 64;

// Parses a scenario's text; a syntax error, a member given twice, a text past
// largestScenarioBytes or arrays and objects nested past deepestScenarioNesting are a
// ScenarioError.
Json parseScenarioJson(std::string_view text);

class ScenarioValue {
 public:
  // `path` is empty for the scenario itself.
  ScenarioValue(const Json& value, std::string path) : value_(value), path_(std::move(path)) {}

  const Json& json() const { return value_; }
  const std::string& path() const { return path_; }

  bool boolean() const;
  std::uint64_t integer(std::uint64_t most = std::numeric_limits<std::uint64_t>::max()) const;
  // Any JSON string, as UTF-8.
  std::string text() const;
  // A string of bytes, one per code point (json_text.h).
  std::string bytes() const;
  std::vector<ScenarioValue> elements() const;
  // The members of an object, in order, each with its name.
  std::vector<std::pair<std::string, ScenarioValue>> members() const;

  // An object with no members besides `known`.
  void expectObject(std::span<const std::string_view> known) const;
  void expectObject(std::initializer_list<std::string_view> known) const {
    expectObject(std::span(known.begin(), known.size()));
  }
  // A member of this object; none when absent.
  std::optional<ScenarioValue> member(std::string_view name) const;
  ScenarioValue requiredMember(std::string_view name) const;

  [[noreturn]] void fail(std::string_view problem) const;

 private:
  const Json& value_;
  std::string path_;
};

}  // namespace varno::runner
