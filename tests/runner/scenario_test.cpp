/*
 * Checks how scenario text becomes a Scenario: the value each member gives, the defaults for
 * members left out, and the exact message for text that is refused. Reading is strict, so unknown
 * members, members given twice and values out of range all end in a ScenarioError that names the
 * place. An extension passed to readScenario() makes its own members known and stores what it
 * reads in the scenario's extensions.
 */
#include "runner/scenario.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "probe_extension.h"

namespace varno::runner {
namespace {

TEST(Scenario, ReadsEveryCoreMember) {
  const Scenario scenario = readScenario(R"({
    "tail": "/Y /LLOG\u00e1",
    "keys": [{"at_ms": 0, "key": "Enter"}, {"at_ms": 0, "key": "Ctrl+Break"},
             {"at_ms": 12000, "key": "1"}],
    "stdin": "Y\r\u0000\u00ff",
    "stdout_redirected": true,
    "dos_version": "3.30",
    "clock": "1994-03-07T14:05:09.49",
    "video": {"adapter": "ega", "mode": 16, "rows": 43},
    "limit_ms": 20000
  })");

  EXPECT_EQ(scenario.tail, "/Y /LLOG\xE1");
  // The first two keys share the time 0. Equal times are accepted and keep their order; only a key
  // earlier than the one before it is refused.
  ASSERT_EQ(scenario.keys.size(), 3u);
  EXPECT_EQ(scenario.keys[1].name, "Ctrl+Break");
  EXPECT_EQ(scenario.keys[2].atMs, 12000u);
  // The length is given because the bytes hold a NUL, at which a plain literal would end.
  EXPECT_EQ(scenario.stdinBytes, std::string("Y\r\0\xFF", 4));
  EXPECT_TRUE(scenario.stdoutRedirected);
  EXPECT_EQ(scenario.dosVersion.major, 3);
  EXPECT_EQ(scenario.dosVersion.minor, 30);
  const CalendarTime& clock = scenario.clock;
  // The seven fields are compared as one array, so a failure shows the whole date and time.
  EXPECT_EQ((std::array{clock.year, clock.month, clock.day, clock.hour, clock.minute, clock.second,
                        clock.hundredths}),
            (std::array{1994, 3, 7, 14, 5, 9, 49}));
  EXPECT_EQ(scenario.video.adapter, VideoAdapter::ega);
  EXPECT_EQ(scenario.video.mode, 16);
  EXPECT_EQ(scenario.video.rows, 43);
  EXPECT_EQ(scenario.limitMs, 20000u);
}

TEST(Scenario, EmptyScenarioIsAConsoleRunOnAVgaUnderDos622) {
  const Scenario scenario = readScenario("{}");
  EXPECT_EQ(scenario.tail, "");
  EXPECT_TRUE(scenario.keys.empty());
  // No "stdin" member is not the same as an empty one: here there is no value at all, while
  // "stdin": "" gives a value of no bytes.
  EXPECT_FALSE(scenario.stdinBytes.has_value());
  EXPECT_FALSE(scenario.stdoutRedirected);
  EXPECT_EQ(scenario.dosVersion.major, 6);
  EXPECT_EQ(scenario.dosVersion.minor, 22);
  EXPECT_EQ(scenario.video.adapter, VideoAdapter::vga);
  EXPECT_EQ(scenario.video.mode, 3);
  EXPECT_EQ(scenario.video.rows, 25);
  // Ten minutes of the machine's time.
  EXPECT_EQ(scenario.limitMs, 600000u);
}

TEST(Scenario, TheDefaultModeFollowsTheAdapter) {
  // 7 is the mda's mode; the default of 3 would not do, since a mode must be one the chosen
  // adapter has.
  EXPECT_EQ(readScenario(R"({"video": {"adapter": "mda"}})").video.mode, 7);
  EXPECT_EQ(readScenario(R"({"video": {"adapter": "cga"}})").video.mode, 3);
  // The hundredths may be left out and are then 0. The date is a real leap day: 2000 divides by
  // 400.
  EXPECT_EQ(readScenario(R"({"clock": "2000-02-29T23:59:59"})").clock.hundredths, 0);
  EXPECT_EQ(readScenario(R"({"stdin": ""})").stdinBytes, "");
}

// A scenario text that must be refused, with the whole message expected for it.
struct BadScenario {
  const char* text;
  // After "scenario: " comes the path of the member from the top, with dots between names and
  // array places counted from 0: keys[2].at_ms is the time of the third key. Text that fails as a
  // whole, such as a syntax error, has no path.
  const char* message;
};

// Several entries sit just past a limit: 1000000000001 is one over the largest time, mode 256 one
// over a byte, and 1979-12-31T23:59:59.99 a hundredth of a second before the first date taken.
// 1994-02-29 is refused because 1994 is no leap year, and "6.2" because the minor version needs
// two digits, as in "6.22". Members given twice are looked for at every level shown: at the top,
// in a key and in "files", which is itself no known member here.
const BadScenario badScenarios[] = {
    BadScenario{"[]", "scenario: expected an object"},
    BadScenario{R"({"tail": "/Y",})",
                "scenario: parse error at line 1, column 15: syntax error while parsing object "
                "key - unexpected '}'; expected string literal"},
    BadScenario{R"({"limit_ms": 1e400})", "scenario: number overflow parsing '1e400'"},
    BadScenario{R"({"tial": ""})", "scenario: member \"tial\": unknown member"},
    BadScenario{R"({"tail": "/Y", "tail": "/H"})", "scenario: member \"tail\": given twice"},
    BadScenario{R"({"tail": 5})", "scenario: member \"tail\": expected a string"},
    BadScenario{R"({"tail": "\u0100"})",
                "scenario: member \"tail\": expected a string of code points U+0000 to U+00FF, "
                "one per byte"},
    BadScenario{R"({"tail": "/Y\r"})",
                "scenario: member \"tail\": a command tail holds no CR: DOS ends the tail with it"},
    BadScenario{R"({"keys": {}})", "scenario: member \"keys\": expected an array"},
    BadScenario{R"({"keys": [{"at_ms": 1, "key": "a"}, {"at_ms": 2, "key": "b"},
                                 {"at_ms": -3, "key": "c"}]})",
                "scenario: member \"keys[2].at_ms\": expected a non-negative integer"},
    BadScenario{R"({"keys": [{"at_ms": 1.5, "key": "a"}]})",
                "scenario: member \"keys[0].at_ms\": expected a non-negative integer"},
    BadScenario{R"({"keys": [{"key": "a"}]})", "scenario: member \"keys[0].at_ms\": missing"},
    BadScenario{R"({"keys": [{"at_ms": 1, "key": "a", "at": 2}]})",
                "scenario: member \"keys[0].at\": unknown member"},
    BadScenario{R"({"keys": [{"at_ms": 1, "key": "a", "at_ms": 2}]})",
                "scenario: member \"keys[0].at_ms\": given twice"},
    BadScenario{R"({"keys": [{"at_ms": 1, "key": "a"}, {"at_ms": 2, "key": "b", "key": "c"}]})",
                "scenario: member \"keys[1].key\": given twice"},
    BadScenario{R"({"files": {"A.TXT": "a", "B.TXT": "b", "A.TXT": "c"}})",
                "scenario: member \"files.A.TXT\": given twice"},
    BadScenario{R"({"keys": [{"at_ms": 1, "key": ""}]})",
                "scenario: member \"keys[0].key\": \"\" is not a key name"},
    BadScenario{R"({"keys": [{"at_ms": 5, "key": "a"}, {"at_ms": 4, "key": "b"}]})",
                "scenario: member \"keys[1].at_ms\": earlier than the key before it"},
    BadScenario{R"({"keys": [{"at_ms": 1000000000001, "key": "a"}]})",
                "scenario: member \"keys[0].at_ms\": expected a non-negative integer of at "
                "most 1000000000000"},
    BadScenario{R"({"stdin": null})", "scenario: member \"stdin\": expected a string"},
    BadScenario{R"({"stdout_redirected": 1})",
                "scenario: member \"stdout_redirected\": expected true or false"},
    BadScenario{R"({"dos_version": "6.2"})",
                "scenario: member \"dos_version\": expected a DOS version such as \"6.22\""},
    BadScenario{R"({"dos_version": "0.99"})",
                "scenario: member \"dos_version\": expected a DOS version such as \"6.22\""},
    BadScenario{R"({"dos_version": "+6.22"})",
                "scenario: member \"dos_version\": expected a DOS version such as \"6.22\""},
    BadScenario{R"({"clock": "1994-02-29T14:05:09.49"})",
                "scenario: member \"clock\": expected a local date and time from 1980 to 2099 "
                "such as \"1994-03-07T14:05:09.49\""},
    BadScenario{R"({"clock": "1994-03-07 14:05:09.49"})",
                "scenario: member \"clock\": expected a local date and time from 1980 to 2099 "
                "such as \"1994-03-07T14:05:09.49\""},
    BadScenario{R"({"clock": "1994-03-07T24:00:00"})",
                "scenario: member \"clock\": expected a local date and time from 1980 to 2099 "
                "such as \"1994-03-07T14:05:09.49\""},
    BadScenario{R"({"clock": "1979-12-31T23:59:59.99"})",
                "scenario: member \"clock\": expected a local date and time from 1980 to 2099 "
                "such as \"1994-03-07T14:05:09.49\""},
    BadScenario{R"({"video": {"adapter": "hercules"}})",
                "scenario: member \"video.adapter\": expected \"mda\", \"cga\", \"ega\" or "
                "\"vga\""},
    BadScenario{R"({"video": {"adapter": "cga", "mode": 7}})",
                "scenario: member \"video.mode\": mode 7 is not a mode of the cga"},
    BadScenario{R"({"video": {"mode": 256}})",
                "scenario: member \"video.mode\": expected a non-negative integer of at most "
                "255"},
    BadScenario{R"({"video": {"adapter": "ega", "rows": 50}})",
                "scenario: member \"video.rows\": the ega has no text mode of 50 rows"},
    BadScenario{R"({"video": {"colour": true}})",
                "scenario: member \"video.colour\": unknown member"},
    BadScenario{R"({"limit_ms": "10s"})",
                "scenario: member \"limit_ms\": expected a non-negative integer"},
    BadScenario{R"({"probe": {"value": 1}})", "scenario: member \"probe\": unknown member"},
};

// A changed message fails here even if the text is still refused, so new wording in the reader
// must be carried over to the table.
TEST(Scenario, ErrorsNameTheMember) {
  for (const BadScenario& bad : badScenarios) {
    SCOPED_TRACE(bad.text);
    try {
      // No extensions are passed, which is why the table's last entry, "probe", is an unknown
      // member.
      readScenario(bad.text);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& error) {
      EXPECT_STREQ(error.what(), bad.message);
    }
  }
}

TEST(Scenario, AnExtensionReadsItsOwnMembers) {
  const test::ProbeExtension probe;
  const std::array<const RunnerExtension*, 1> extensions{&probe};

  const Scenario scenario = readScenario(R"({"tail": "/Y", "probe": {"value": 7}})", extensions);
  const auto* part = scenario.extensions.find<test::ProbeScenario>();
  // An assertion that ends the test, because the next line reads through the pointer.
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->value, 7u);
  EXPECT_EQ(scenario.tail, "/Y");
  // With no "probe" member the extension stores nothing, and find() gives null. The scenario here
  // is a temporary, so the pointer may be used only within this expression.
  EXPECT_EQ(readScenario("{}", extensions).extensions.find<test::ProbeScenario>(), nullptr);

  // The inner catch checks the message and throws the error on. EXPECT_THROW then sees it too, and
  // so also fails if nothing is thrown, a case in which the catch alone would check nothing.
  EXPECT_THROW(
      {
        try {
          // The probe takes values up to 99, so 100 is the first one refused. The path probe.value
          // shows that an extension's errors name their place as the core's do.
          readScenario(R"({"probe": {"value": 100}})", extensions);
        } catch (const ScenarioError& error) {
          EXPECT_STREQ(error.what(),
                       "scenario: member \"probe.value\": expected a non-negative integer of at "
                       "most 99");
          throw;
        }
      },
      ScenarioError);
  // An extension makes known only the exact names it lists; "prob" is still refused.
  EXPECT_THROW(readScenario(R"({"prob": {}})", extensions), ScenarioError);
}

}  // namespace
}  // namespace varno::runner
