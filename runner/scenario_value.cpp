/*
 * Parses scenario JSON under limits of size and depth and gives checked access to its values.
 * parseScenarioJson runs the library's event parser into ScenarioBuilder, which grows the document
 * and refuses duplicate members. ScenarioValue then pairs a JSON value with its path from the
 * root, and its accessors extend that path as they go down. A mismatch therefore ends in a
 * ScenarioError that names the place, raised through fail().
 */
#include "runner/scenario_value.h"

#include <algorithm>
#include <unordered_set>

namespace varno::runner {

namespace {

// A member "b" of the element "a[1]" becomes "a[1].b"; at the root, whose path is empty, there is
// no leading dot.
std::string memberPath(const std::string& parent, std::string_view name) {
  return parent.empty() ? std::string(name) : parent + "." + std::string(name);
}

std::string elementPath(const std::string& parent, std::size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

// The parser's message without its "[json.exception...] " prefix.
std::string parseProblem(const Json::exception& error) {
  const std::string_view message = error.what();
  const auto end = message.find("] ");
  // The 2 skips the "] " itself; a message without that mark is passed on whole.
  return std::string(end == std::string_view::npos ? message : message.substr(end + 2));
}

// Builds the document from the parser's events, refusing a member given twice. Each member
// and element is appended in constant time (a set of the names seen per object), so a
// scenario of a million keys or files parses in linear time.
class ScenarioBuilder final : public nlohmann::json_sax<Json> {
 public:
  // Moves the document out, so it is called once, after the parse.
  Json take() { return std::move(root_); }

  bool null() override { return place(Json(nullptr)); }
  bool boolean(bool value) override { return place(Json(value)); }
  bool number_integer(number_integer_t value) override { return place(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return place(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return place(Json(value)); }
  bool string(string_t& value) override { return place(Json(std::move(value))); }
  bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(Json::object(), false); }
  bool start_array(std::size_t) override { return open(Json::array(), true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    Level& level = levels_.back();
    // The set holds the names of this object only, so the same name in another object is no
    // duplicate. The key is stored before the throw because currentPath() reads it: {"a":1,"a":2}
    // is reported as "a".
    if (!level.keys.insert(name).second) {
      level.key = name;
      throw ScenarioError("scenario: member \"" + currentPath() + "\": given twice");
    }
    level.key = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    throw ScenarioError("scenario: " + parseProblem(error));
  }

 private:
  // One open array or object. `container` points into the document being built; `key` is the
  // member whose value comes next, and `elements` counts what an array has received so far.
  struct Level {
    Json* container = nullptr;
    bool array = false;
    std::size_t elements = 0;
    std::string key;
    std::unordered_set<std::string> keys;
  };

  // Puts `value` where the parse stands; the place stays put while it is being filled, since
  // nothing is added to its parent until it is closed.
  Json* put(Json value) {
    if (levels_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Level& level = levels_.back();
    if (level.array) {
      auto& array = level.container->get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      ++level.elements;
      return &array.back();
    }
    // Straight onto the end: the object's own insert would search its members first.
    auto& object = level.container->get_ref<Json::object_t&>();
    // Appending without a search keeps names unique only because key() has already refused a
    // repeated one.
    object.emplace_back(level.key, std::move(value));
    return &object.back().second;
  }

  bool place(Json value) {
    put(std::move(value));
    return true;
  }

  bool open(Json value, bool array) {
    // Checked before the new container is added: a document nested exactly to the limit passes,
    // and one level more is refused. Plain values open no level.
    if (levels_.size() == deepestScenarioNesting) {
      throw ScenarioError("scenario: arrays and objects nested deeper than " +
                          std::to_string(deepestScenarioNesting) + " levels");
    }
    // The container goes into its parent first, and the new level keeps the address of the stored
    // value, not of the moved-from argument.
    Json* container = put(std::move(value));
    levels_.push_back(Level{container, array, 0, {}, {}});
    return true;
  }

  bool close() {
    levels_.pop_back();
    return true;
  }

  std::string currentPath() const {
    std::string path;
    for (const Level& level : levels_) {
      // The element being filled is already counted, hence the - 1: inside the third element of
      // "a" the path is "a[2]". An array on the way to an open object holds at least that element,
      // so the count is not 0 here.
      path = level.array ? elementPath(path, level.elements - 1) : memberPath(path, level.key);
    }
    return path;
  }

  Json root_;
  std::vector<Level> levels_;
};

}  // namespace

Json parseScenarioJson(std::string_view text) {
  if (text.size() > largestScenarioBytes) {
    throw ScenarioError("scenario: longer than " + std::to_string(largestScenarioBytes) + " bytes");
  }
  ScenarioBuilder builder;
  // The result can be ignored: the handlers return true or throw, and parse_error throws too, so a
  // return means that the whole text was accepted.
  Json::sax_parse(text, &builder);
  return builder.take();
}

bool ScenarioValue::boolean() const {
  if (!value_.is_boolean()) {
    fail("expected true or false");
  }
  return value_.get<bool>();
}

std::uint64_t ScenarioValue::integer(std::uint64_t most) const {
  // The parser stores -1 as a signed integer and 1.0 as a float, so both fail here, before the
  // range is looked at.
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

// One code point makes one byte: U+00E9 becomes E9h, and a string with U+0100 or above is refused.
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

std::vector<std::pair<std::string, ScenarioValue>> ScenarioValue::members() const {
  if (!value_.is_object()) {
    fail("expected an object");
  }
  std::vector<std::pair<std::string, ScenarioValue>> values;
  values.reserve(value_.size());
  for (const auto& [name, value] : value_.items()) {
    values.emplace_back(name, ScenarioValue(value, memberPath(path_, name)));
  }
  return values;
}

// Checks names only, not that they are present or what they hold. The error carries the path of
// the unknown member, not of the object around it.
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

// None means absent. A member given as null is present and is left to its reader's type check.
std::optional<ScenarioValue> ScenarioValue::member(std::string_view name) const {
  if (!value_.is_object()) {
    fail("expected an object");
  }
  const auto found = value_.find(name);
  if (found == value_.end()) {
    return std::nullopt;
  }
  return ScenarioValue(*found, memberPath(path_, name));
}

ScenarioValue ScenarioValue::requiredMember(std::string_view name) const {
  auto found = member(name);
  if (!found) {
    // There is no value to report on, so the parent's stands in for it; fail() uses only the path,
    // which names the absent member.
    ScenarioValue(value_, memberPath(path_, name)).fail("missing");
  }
  return *found;
}

// Throws on both branches, which is what lets callers go on without a test. The root has an empty
// path, so its message names no member.
void ScenarioValue::fail(std::string_view problem) const {
  if (path_.empty()) {
    throw ScenarioError("scenario: " + std::string(problem));
  }
  throw ScenarioError("scenario: member \"" + path_ + "\": " + std::string(problem));
}

}  // namespace varno::runner
