/*
 * Turns scenario JSON into a Scenario, refusing values that the simulated machine could not have.
 * readScenario parses the text, checks the top-level names against those of the core and the
 * extensions, then lets the core table's readers and after them the extensions fill in one
 * Scenario. A reader runs only if its member is present, so an absent one keeps the default from
 * the struct. The first problem met ends the reading with an exception from ScenarioValue::fail,
 * and no partly read scenario gets out.
 */
#include "runner/scenario.h"

#include <array>
#include <charconv>
#include <functional>

#include "runner/json_names.h"
#include "sim/scripted_keyboard.h"

namespace varno::runner {

namespace {

namespace member = scenarioMember;

// Times up to about 31 years, so that nanoseconds never overflow.
constexpr std::uint64_t latestMs = 1'000'000'000'000;
// DOS keeps the tail in 127 bytes of the program segment prefix, and the closing CR takes one of
// them.
constexpr std::size_t longestTail = 126;
constexpr char tailEnd = '\r';

struct AdapterName {
  std::string_view name;
  VideoAdapter adapter;
};
constexpr std::array<AdapterName, 4> adapterNames{{
    {"mda", VideoAdapter::mda},
    {"cga", VideoAdapter::cga},
    {"ega", VideoAdapter::ega},
    {"vga", VideoAdapter::vga},
}};

constexpr std::uint8_t monochromeTextMode = 7;
constexpr std::uint8_t colourTextMode = 3;

void readTail(const ScenarioValue& value, Scenario& scenario) {
  std::string tail = value.bytes();
  if (tail.size() > longestTail) {
    value.fail("expected at most 126 bytes");
  }
  if (tail.find(tailEnd) != std::string::npos) {
    value.fail("a command tail holds no CR: DOS ends the tail with it");
  }
  scenario.tail = std::move(tail);
}

// The name is checked here so that a misspelt key fails with its place in the scenario, before a
// machine is built.
ScenarioKey readKey(const ScenarioValue& value) {
  value.expectObject({member::keyAt, member::keyName});
  ScenarioKey key;
  key.atMs = value.requiredMember(member::keyAt).integer(latestMs);
  const ScenarioValue name = value.requiredMember(member::keyName);
  key.name = name.text();
  if (!sim::isKeyName(key.name)) {
    name.fail("\"" + key.name + "\" is not a key name");
  }
  return key;
}

void readKeys(const ScenarioValue& value, Scenario& scenario) {
  std::vector<ScenarioKey> keys;
  for (const ScenarioValue& element : value.elements()) {
    ScenarioKey key = readKey(element);
    // Equal times are allowed and keep the order of the list: 100, 100, 250 passes, while 100, 90
    // fails at the time of the second key.
    if (!keys.empty() && key.atMs < keys.back().atMs) {
      element.requiredMember(member::keyAt).fail("earlier than the key before it");
    }
    keys.push_back(std::move(key));
  }
  scenario.keys = std::move(keys);
}

void readStdin(const ScenarioValue& value, Scenario& scenario) {
  // An empty string still sets the optional, which means redirected input with nothing in it, not
  // input from the keyboard.
  scenario.stdinBytes = value.bytes();
}

void readStdoutRedirected(const ScenarioValue& value, Scenario& scenario) {
  scenario.stdoutRedirected = value.boolean();
}

// Digits of `text` from `at`, `count` of them; none when any is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) {
    return std::nullopt;
  }
  int number = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + count, number);
  // from_chars accepts a leading minus and stops without an error at the first character that is
  // no digit: "-5" would give -5 and "6x" would give 6. Hence the tests of the sign and of the
  // end.
  if (error != std::errc() || end != first + count || *first == '+' || *first == '-') {
    return std::nullopt;
  }
  return number;
}

std::optional<DosVersion> parseDosVersion(std::string_view text) {
  const auto dot = text.find('.');
  // One or two digits, a dot, then exactly two digits: "6.22" has its dot at 1 and a size of 1 + 3
  // = 4. "6.2" is refused, since it could be read as minor 2 or 20.
  if (dot == std::string_view::npos || dot == 0 || dot > 2 || text.size() != dot + 3) {
    return std::nullopt;
  }
  const auto major = digitsAt(text, 0, dot);
  const auto minor = digitsAt(text, dot + 1, 2);
  if (!major || !minor || *major == 0) {
    return std::nullopt;
  }
  return DosVersion{static_cast<std::uint8_t>(*major), static_cast<std::uint8_t>(*minor)};
}

void readDosVersion(const ScenarioValue& value, Scenario& scenario) {
  const auto version = parseDosVersion(value.text());
  if (!version) {
    value.fail("expected a DOS version such as \"6.22\"");
  }
  scenario.dosVersion = *version;
}

// `month` must be 1 to 12, as it indexes the table. 2000 is a leap year by the rule of 400, though
// it divides by 100.
int daysInMonth(int year, int month) {
  constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

bool isValidTime(const CalendarTime& t) {
  // The years DOS's date functions can hold.
  constexpr int firstYear = 1980;
  constexpr int lastYear = 2099;
  // The month is tested before daysInMonth uses it as an index, and && stops there if it is out of
  // range. The hour, minute and second need no lower bound, because digitsAt never returns a
  // negative number.
  return t.year >= firstYear && t.year <= lastYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= daysInMonth(t.year, t.month) && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// "YYYY-MM-DDTHH:MM:SS" with an optional ".hh".
std::optional<CalendarTime> parseLocalTime(std::string_view text) {
  constexpr std::string_view shape = "0000-00-00T00:00:00.00";
  constexpr std::size_t withoutHundredths = 19;
  if (text.size() != shape.size() && text.size() != withoutHundredths) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '0' in the shape stands for a digit and lets anything through here; digitsAt refuses
    // non-digits below. The short form is compared with the first 19 characters of the shape only.
    if (shape[i] != '0' && text[i] != shape[i]) {
      return std::nullopt;
    }
  }
  const auto year = digitsAt(text, 0, 4);
  const auto month = digitsAt(text, 5, 2);
  const auto day = digitsAt(text, 8, 2);
  const auto hour = digitsAt(text, 11, 2);
  const auto minute = digitsAt(text, 14, 2);
  const auto second = digitsAt(text, 17, 2);
  // Without a fraction this is a present 0, so the test below does not take the short form for a
  // failed one.
  const auto hundredths = text.size() == shape.size() ? digitsAt(text, 20, 2) : 0;
  if (!year || !month || !day || !hour || !minute || !second || !hundredths) {
    return std::nullopt;
  }
  const CalendarTime time{*year, *month, *day, *hour, *minute, *second, *hundredths};
  return isValidTime(time) ? std::optional(time) : std::nullopt;
}

void readClock(const ScenarioValue& value, Scenario& scenario) {
  const auto time = parseLocalTime(value.text());
  if (!time) {
    value.fail(
        "expected a local date and time from 1980 to 2099 such as \"1994-03-07T14:05:09.49\"");
  }
  scenario.clock = *time;
}

// Gives an empty name for an adapter that is not in the table.
std::string_view adapterName(VideoAdapter adapter) {
  for (const AdapterName& entry : adapterNames) {
    if (entry.adapter == adapter) {
      return entry.name;
    }
  }
  return {};
}

VideoAdapter readAdapter(const ScenarioValue& value) {
  const std::string name = value.text();
  for (const AdapterName& entry : adapterNames) {
    if (entry.name == name) {
      return entry.adapter;
    }
  }
  // fail() throws on every path, so no return value is needed after it.
  value.fail("expected \"mda\", \"cga\", \"ega\" or \"vga\"");
}

// The BIOS modes each adapter has: text 0 to 3 and 7, graphics 4 to 6 and 0Dh upwards.
bool adapterHasMode(VideoAdapter adapter, std::uint64_t mode) {
  switch (adapter) {
    case VideoAdapter::mda:
      return mode == monochromeTextMode;
    case VideoAdapter::cga:
      return mode <= 6;
    case VideoAdapter::ega:
      return mode <= 7 || (mode >= 0x0D && mode <= 0x10);
    case VideoAdapter::vga:
      return mode <= 7 || (mode >= 0x0D && mode <= 0x13);
  }
  return false;
}

// 43 rows need an EGA's or a VGA's 8-line font, 50 rows a VGA's.
bool adapterHasRows(VideoAdapter adapter, std::uint64_t rows) {
  switch (adapter) {
    case VideoAdapter::mda:
    case VideoAdapter::cga:
      return rows == 25;
    case VideoAdapter::ega:
      return rows == 25 || rows == 43;
    case VideoAdapter::vga:
      return rows == 25 || rows == 43 || rows == 50;
  }
  return false;
}

void readVideo(const ScenarioValue& value, Scenario& scenario) {
  value.expectObject({member::videoAdapter, member::videoMode, member::videoRows});
  VideoSetting video;
  // The adapter is read first, wherever it stands in the JSON, because the default mode and both
  // checks depend on it. With only "mda" given, the result is mode 7 and 25 rows; "cga" with 43
  // rows is refused.
  if (const auto adapter = value.member(member::videoAdapter)) {
    video.adapter = readAdapter(*adapter);
  }
  const std::string adapter(adapterName(video.adapter));
  video.mode = video.adapter == VideoAdapter::mda ? monochromeTextMode : colourTextMode;
  if (const auto mode = value.member(member::videoMode)) {
    // The bound of 0xFF keeps the number within the byte it is later cast to, and gives a larger
    // one a range error before the adapter check.
    const std::uint64_t number = mode->integer(0xFF);
    if (!adapterHasMode(video.adapter, number)) {
      mode->fail("mode " + std::to_string(number) + " is not a mode of the " + adapter);
    }
    video.mode = static_cast<std::uint8_t>(number);
  }
  if (const auto rows = value.member(member::videoRows)) {
    const std::uint64_t number = rows->integer(0xFF);
    if (!adapterHasRows(video.adapter, number)) {
      rows->fail("the " + adapter + " has no text mode of " + std::to_string(number) + " rows");
    }
    video.rows = static_cast<std::uint8_t>(number);
  }
  scenario.video = video;
}

void readLimit(const ScenarioValue& value, Scenario& scenario) {
  scenario.limitMs = value.integer(latestMs);
}

using MemberReader = void (*)(const ScenarioValue&, Scenario&);

struct CoreMember {
  std::string_view name;
  MemberReader read;
};

// Readers run in the order of this table, not of the JSON, so of two malformed members the one
// listed earlier is reported. Adding a line here also makes the name known to knownMembers.
constexpr std::array<CoreMember, 8> coreMembers{{
    {member::tail, readTail},
    {member::keys, readKeys},
    {member::stdinBytes, readStdin},
    {member::stdoutRedirected, readStdoutRedirected},
    {member::dosVersion, readDosVersion},
    {member::clock, readClock},
    {member::video, readVideo},
    {member::limit, readLimit},
}};

std::vector<std::string_view> knownMembers(RunnerExtensions extensions) {
  std::vector<std::string_view> names;
  for (const CoreMember& core : coreMembers) {
    names.push_back(core.name);
  }
  for (const RunnerExtension* extension : extensions) {
    const auto theirs = extension->members();
    names.insert(names.end(), theirs.begin(), theirs.end());
  }
  return names;
}

}  // namespace

Scenario readScenario(std::string_view text, RunnerExtensions extensions) {
  const Json json = parseScenarioJson(text);
  const ScenarioValue object(json, "");
  // Unknown names are refused before anything is read, so a misspelt member is an error and does
  // not silently leave a default in place.
  object.expectObject(knownMembers(extensions));
  Scenario scenario;
  for (const CoreMember& core : coreMembers) {
    if (const auto value = object.member(core.name)) {
      core.read(*value, scenario);
    }
  }
  // Extensions are called even if none of their members is present, and get the whole object; the
  // core fields of the scenario are already set by then.
  for (const RunnerExtension* extension : extensions) {
    extension->read(object, scenario);
  }
  return scenario;
}

}  // namespace varno::runner
