// The utility end to end: every case file in tests/e2e/cases/ (a scenario and what a person at
// the screen, the modem on the line, the log file and the speaker must see of its run), run
// through the scenario runner and checked as `varno-sim --expect` checks one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/case_check.h"
#include "runner/runner.h"
#include "tests/support/e2e_cases.h"

namespace varno::runner {
namespace {

const std::filesystem::path casesFolder = test::endToEndCaseFolder();

// Cases named DISABLED_ wait for the program to be mended; CTest sees a suite's DISABLED_ only.
std::vector<std::filesystem::path> caseFiles(bool disabled) {
  std::vector<std::filesystem::path> paths;
  for (const std::filesystem::path& path : test::endToEndCaseFiles()) {
    if (path.stem().string().starts_with("DISABLED_") == disabled) {
      paths.push_back(path);
    }
  }
  return paths;
}

class EndToEnd : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(EndToEnd, ShowsSendsLogsAndSoundsWhatTheCaseSays) {
  const EndToEndCase c = readCase(test::fileText(GetParam()));
  EXPECT_EQ(c.name, GetParam().stem().string()) << "a case file is named after its case";
  const Report report = runScenario(readScenario(c.scenario));
  for (const std::string& mismatch : checkRun(c, report)) {
    ADD_FAILURE() << mismatch;
  }
}

std::string caseName(const testing::TestParamInfo<std::filesystem::path>& param) {
  return param.param.stem().string();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EndToEnd, testing::ValuesIn(caseFiles(false)), caseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Scenarios, EndToEnd, testing::ValuesIn(caseFiles(true)),
                         caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EndToEnd);

TEST(EndToEndPattern, MarksStandForHexDigitsAndLineText) {
  EXPECT_TRUE(matchesPattern("at 1000:0033\r\n", "at ####:####\r\n"));
  EXPECT_FALSE(matchesPattern("at 10x0:0033", "at ####:####"));
  EXPECT_TRUE(matchesPattern("A\r\nany text\r\nB", "A\r\n~\r\nB"));
  EXPECT_FALSE(matchesPattern("A\r\n\r\nB", "A\r\n~\r\nB"));
  EXPECT_FALSE(matchesPattern("A\r\none\r\ntwo\r\nB", "A\r\n~\r\nB"));
}

// A case that the run does not bear out says where, so that a fault handed in as a case file
// reads as one.
TEST(EndToEndCheck, ARunThatDiffersFromTheCaseIsToldLineByLine) {
  EndToEndCase c = readCase(test::fileText(casesFolder / "UnattendedOffHook.json"));
  const Report report = runScenario(readScenario(c.scenario));
  ASSERT_TRUE(checkRun(c, report).empty());

  c.ports[0].sent = "ATM0H0\r";
  c.cursorRow = 1;
  const std::vector<std::string> mismatches = checkRun(c, report);
  ASSERT_EQ(mismatches.size(), 2u);
  EXPECT_EQ(mismatches[0], "cursor row: 12, expected 1");
  EXPECT_EQ(mismatches[1], R"(COM1 bytes sent: "ATM0H1\r", expected "ATM0H0\r")");
}

// The banner every case expects where it says, on the screen unless it says otherwise: a run
// that shows it elsewhere, or not at all, differs from the case there.
TEST(EndToEndCheck, TheStartBannerIsExpectedWhereTheCaseSays) {
  struct Case {
    const char* file;
    const char* place;
    const char* difference;
  };
  for (const Case& c : {
           Case{"OldDosEndsBeforeTheStartScreen.json", "screen", "row 2: "},
           Case{"RedirectedOutputGetsTheScreenBytes.json", "none", "standard output: "},
           Case{"UnattendedOffHook.json", "stdout", "standard output: "},
       }) {
    SCOPED_TRACE(std::string(c.file) + " with the banner on " + c.place);
    Json json = parseScenarioJson(test::fileText(casesFolder / c.file));
    json["expect"]["start_banner"] = c.place;
    const EndToEndCase changed = readCase(json.dump());
    const std::vector<std::string> mismatches =
        checkRun(changed, runScenario(readScenario(changed.scenario)));
    EXPECT_TRUE(std::any_of(mismatches.begin(), mismatches.end(), [&](const std::string& m) {
      return m.starts_with(c.difference);
    })) << ::testing::PrintToString(mismatches);
  }
}

TEST(EndToEndCheck, ACaseFileNamesTheMemberItCannotRead) {
  struct Case {
    const char* text;
    const char* problem;
  };
  for (const Case& c : {
           Case{R"({"name": "x", "scenario": {}, "expect": {"cursor": {"row": 1, "column": 1},
                   "elapsed_ms": {"least": 0, "most": 1}}})",
                "screen"},
           Case{R"({"name": "x", "scenario": {}, "expect": {"screen": [], "cursor": {"row": 1,
                   "column": 1}, "elapsed_ms": {"least": 0, "most": 1}, "tones": "loud"}})",
                "tones"},
           Case{
               R"({"name": "x", "scenario": {}, "expect": {"start_banner": "none", "screen":
                   [{"row": 2, "text": "\u4e00"}], "cursor": {"row": 1, "column": 1},
                   "elapsed_ms": {"least": 0, "most": 1}}})",
               "screen[0].text"},
           Case{R"({"name": "x", "scenario": {}, "expect": {"start_banner": "status line",
                   "screen": [], "cursor": {"row": 1, "column": 1},
                   "elapsed_ms": {"least": 0, "most": 1}}})",
                "start_banner"},
           Case{R"({"name": "x", "scenario": {}, "expect": {"screen": [{"row": 5}, {"row": 3}],
                   "cursor": {"row": 1, "column": 1}, "elapsed_ms": {"least": 0, "most": 1}}})",
                "screen[1]"},
       }) {
    try {
      readCase(c.text);
      ADD_FAILURE() << c.text;
    } catch (const ScenarioError& error) {
      EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
    }
  }
}

// The JSON form of the unattended run, as varno-sim prints it: glyphs as UTF-8, attributes as
// hexadecimal digits, the line's bytes with their times.
TEST(EndToEndJson, UnattendedRunReportsTheTitleInGreenAndTheCommandOnTheLine) {
  const Json json = reportJson(runScenario(readScenario(R"({"tail": "/Y /P1",
                                                              "com1": {"peer": "modem"}})")));
  const std::string titleRow = json["screen"]["rows"][1].get<std::string>();
  EXPECT_EQ(titleRow.substr(0, titleRow.find_last_not_of(' ') + 1),
            "VARNO - FAST and (optionally) QUIET! Modem off-hook utility. Version 0.95\u00DF");
  std::string titleGreen;
  for (int cell = 0; cell < 74; ++cell) {
    titleGreen += "02";
  }
  EXPECT_EQ(json["screen"]["attrs"][1].get<std::string>().substr(0, titleGreen.size()), titleGreen);
  EXPECT_EQ(json["com1"]["sent"], "ATM0H1\r");
  EXPECT_EQ(json["com1"]["sent_at_us"].size(), 7u);
  EXPECT_EQ(json["com1"]["modem"]["off_hook"], true);
  EXPECT_EQ(json["exit_status"], 0);
}

}  // namespace
}  // namespace varno::runner
