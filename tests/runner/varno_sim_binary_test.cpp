// The varno-sim binary: the same report as the runner in-process, and its exit statuses.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>

#include "runner/runner.h"
#include "tests/support/temporary_folder.h"

namespace varno::runner {
namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs `command` through the shell; what it writes on standard output.
Outcome runShell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed for " << command;
    return {};
  }
  Outcome outcome;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    outcome.output.append(buffer, got);
  }
  const int wait = pclose(pipe);
  outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return outcome;
}

// Runs the binary through the shell with `arguments`, standard error joined to the output.
Outcome runBinary(const std::string& arguments) {
  return runShell(std::string(VARNO_SIM_BINARY) + " " + arguments + " 2>&1");
}

class VarnoSimBinary : public ::testing::Test {
 protected:
  std::string scenarioFile(const std::string& text) const {
    const std::string path = folder_.file("scenario.json");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  const testing::TemporaryFolder folder_{"varno-sim"};
};

TEST_F(VarnoSimBinary, PrintsTheSameReportAsTheRunner) {
  const std::string scenario =
      R"({"tail": "/Y /P1", "dos_version": "2.00", "stdout_redirected": true})";
  const Outcome outcome = runBinary(scenarioFile(scenario));
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(outcome.output, writeReport(runScenario(readScenario(scenario))));
  EXPECT_EQ(Json::parse(outcome.output)["stdout"], "\r\nRequires DOS 2.10 or later\r\n");
}

TEST_F(VarnoSimBinary, AMalformedScenarioIsStatusTwoWithTheMessage) {
  const Outcome outcome = runBinary(scenarioFile(R"({"keys": [{"at_ms": "soon", "key": "a"}]})"));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.output,
            "scenario: member \"keys[0].at_ms\": expected a non-negative integer\n");
}

TEST_F(VarnoSimBinary, AMissingFileOrArgumentIsStatusTwo) {
  EXPECT_EQ(runBinary(folder_.file("missing.json")).status, 2);
  EXPECT_EQ(runBinary("").status, 2);
  EXPECT_EQ(runBinary("a.json b.json").status, 2);
}

TEST_F(VarnoSimBinary, TraceOptionWritesTheTraceBesideTheSameReport) {
  const std::string scenario = R"({"tail": "/Y /P1", "com1": {"peer": "modem"}})";
  const std::string trace = folder_.file("scenario.vcd");
  const Outcome outcome = runBinary("--vcd " + trace + " " + scenarioFile(scenario));
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(outcome.output, writeReport(runScenario(readScenario(scenario))));
  std::ifstream file(trace);
  std::string first;
  std::getline(file, first);
  EXPECT_EQ(first, "$version varno-sim $end");
}

TEST_F(VarnoSimBinary, TraceOptionMisusedIsStatusTwo) {
  const std::string scenario = scenarioFile("{}");
  EXPECT_EQ(runBinary("--vcd " + scenario).status, 2);  // no file for the trace
  EXPECT_EQ(runBinary("--trace x.vcd " + scenario).status, 2);
  const Outcome unwritable = runBinary("--vcd /nonexistent-folder/t.vcd " + scenario);
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_EQ(unwritable.output,
            "varno-sim: cannot write /nonexistent-folder/t.vcd: No such file or directory\n");
}

TEST_F(VarnoSimBinary, ReadsTheScenarioFromStandardInput) {
  const Outcome outcome = runBinary("- < " + scenarioFile(R"({"limit_ms": 0})"));
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(Json::parse(outcome.output)["stopped"], true);
}

// What stands where the scenario should be, or where the report goes, is named with the
// system's reason, never taken for an empty scenario.
TEST_F(VarnoSimBinary, AnUnreadableScenarioOrAFailedReportSaysWhy) {
  struct IoCase {
    std::string arguments;
    int status;
    std::string message;
  };
  const std::string folder = folder_.path().string();
  const std::string scenario = scenarioFile(R"({"limit_ms": 0})");
  const IoCase cases[] = {
      {folder, 2, "varno-sim: cannot read " + folder + ": Is a directory\n"},
      {"- <&-", 2, "varno-sim: cannot read standard input: Bad file descriptor\n"},
      {"- < " + folder, 2, "varno-sim: cannot read standard input: Is a directory\n"},
  };
  for (const IoCase& c : cases) {
    const Outcome outcome = runBinary(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments;
    EXPECT_EQ(outcome.output, c.message) << c.arguments;
  }
  const Outcome full =
      runShell(std::string(VARNO_SIM_BINARY) + " " + scenario + " 2>&1 >/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.output,
            "varno-sim: cannot write the report to standard output: No space left on device\n");
}

}  // namespace
}  // namespace varno::runner
