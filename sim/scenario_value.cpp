/*
 * Parses scenario text and reads checked values out of it, turning each problem into a
 * ScenarioError that names the member at fault. parseScenarioJson runs first and refuses repeated
 * names, which the finished tree no longer shows. A ScenarioValue then pairs a JSON node with its
 * path; member, requiredMember and elements hand out children with longer paths, and failed checks
 * end in fail, which always throws.
 */
#include "sim/scenario_value.h"

#include <algorithm>
#include <set>

namespace varno::sim {

namespace {

std::string memberPath(const std::string& parent, std::string_view name) {
  return parent.empty() ? std::string(name) : parent + "." + std::string(name);
}

std::string elementPath(const std::string& parent, std::size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

// Follows the parse to name a member that is given twice (the parser itself keeps the last).
class DuplicateCheck {
 public:
  // Returns true for each event because false would make the parser drop the value; only an
  // exception stops the parse.
  bool operator()(int, Json::parse_event_t event, const Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // Counted before the new level is pushed, so a nested container counts as an element of
        // the array around it.
        countElement();
        levels_.emplace_back().array = event == Json::parse_event_t::array_start;
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        levels_.pop_back();
        break;
      case Json::parse_event_t::key:
        noteKey(parsed.get<std::string>());
        break;
      case Json::parse_event_t::value:
        countElement();
        break;
    }
    return true;
  }

 private:
  // One array or object still open. In an array, the element being read has index elements - 1.
  struct Level {
    bool array = false;
    std::size_t elements = 0;
    std::string key;
    std::set<std::string> keys;
  };

  void countElement() {
    if (!levels_.empty() && levels_.back().array) {
      ++levels_.back().elements;
    }
  }

  void noteKey(const std::string& key) {
    Level& level = levels_.back();
    // Stored before the check so that currentPath ends in the repeated name: a second "key" in the
    // first object of "keys" is reported as keys[0].key.
    level.key = key;
    if (!level.keys.insert(key).second) {
      throw ScenarioError("scenario: member \"" + currentPath() + "\": given twice");
    }
  }

  std::string currentPath() const {
    std::string path;
    for (const Level& level : levels_) {
      // Keys occur only inside objects, so an array on this path has already counted the element
      // that holds the key, and elements - 1 cannot wrap.
      path = level.array ? elementPath(path, level.elements - 1) : memberPath(path, level.key);
    }
    return path;
  }

  std::vector<Level> levels_;
};

// The parser's message without its "[json.exception...] " prefix.
std::string parseProblem(const Json::exception& error) {
  const std::string_view message = error.what();
  const auto end = message.find("] ");
  return std::string(end == std::string_view::npos ? message : message.substr(end + 2));
}

}  // namespace

Json parseScenarioJson(std::string_view text) {
  DuplicateCheck duplicates;
  try {
    return Json::parse(text, [&duplicates](int depth, Json::parse_event_t event, Json& parsed) {
      return duplicates(depth, event, parsed);
    });
  } catch (const Json::exception& error) {
    // A syntax error, or a number beyond what any value can hold.
    throw ScenarioError("scenario: " + parseProblem(error));
  }
}

bool ScenarioValue::boolean() const {
  if (!value_.is_boolean()) {
    fail("expected true or false");
  }
  return value_.get<bool>();
}

std::uint64_t ScenarioValue::integer(std::uint64_t most) const {
  // The parser stores -1 as signed and 5.0 or 1e3 as floating point, so all three are refused
  // here.
  if (!value_.is_number_unsigned()) {
    fail("expected a non-negative integer");
  }
  const auto number = value_.get<std::uint64_t>();
  if (number > most) {
    fail("expected a non-negative integer of at most " + std::to_string(most));
  }
  return number;
}

std::string ScenarioValue::text() const {
  if (!value_.is_string()) {
    fail("expected a string");
  }
  return value_.get<std::string>();
}

std::string ScenarioValue::bytes() const {
  const auto decoded = codePointsToBytes(text());
  if (!decoded) {
    fail("expected a string of code points U+0000 to U+00FF, one per byte");
  }
  return *decoded;
}

std::vector<ScenarioValue> ScenarioValue::elements() const {
  if (!value_.is_array()) {
    fail("expected an array");
  }
  std::vector<ScenarioValue> values;
  values.reserve(value_.size());
  for (std::size_t i = 0; i < value_.size(); ++i) {
    values.emplace_back(value_[i], elementPath(path_, i));
  }
  return values;
}

void ScenarioValue::expectObject(std::span<const std::string_view> known) const {
  if (!value_.is_object()) {
    fail("expected an object");
  }
  for (const auto& [name, value] : value_.items()) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      ScenarioValue(value, memberPath(path_, name)).fail("unknown member");
    }
  }
}

std::optional<ScenarioValue> ScenarioValue::member(std::string_view name) const {
  if (!value_.is_object()) {
    fail("expected an object");
  }
  const auto found = value_.find(name);
  if (found == value_.end()) {
    // Absent gives nullopt, but a member written as null is returned as a value, which the typed
    // readers then refuse.
    return std::nullopt;
  }
  return ScenarioValue(*found, memberPath(path_, name));
}

ScenarioValue ScenarioValue::requiredMember(std::string_view name) const {
  auto found = member(name);
  if (!found) {
    // Borrows the parent's node under the missing member's path, so the message names that member.
    // As fail throws, the dereference below is reached only with a value.
    ScenarioValue(value_, memberPath(path_, name)).fail("missing");
  }
  return *found;
}

void ScenarioValue::fail(std::string_view problem) const {
  // The root has an empty path, so its message names no member.
  if (path_.empty()) {
    throw ScenarioError("scenario: " + std::string(problem));
  }
  throw ScenarioError("scenario: member \"" + path_ + "\": " + std::string(problem));
}

}  // namespace varno::sim
