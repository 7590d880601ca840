// The varno-sim binary: the same report as the runner in-process, and its exit statuses.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/runner.h"
#include "runner/scenario_value.h"
#include "tests/support/e2e_cases.h"
#include "tests/support/temporary_folder.h"

namespace varno::runner {
namespace {

// A status of -1 means that the command did not start or did not exit normally, so it matches none
// of the statuses expected below.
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
  // Reads to the end of the output before pclose, so the command is not cut off while still
  // writing. The buffer has no terminating NUL, hence the explicit count.
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    outcome.output.append(buffer, got);
  }
  const int wait = pclose(pipe);
  // pclose gives a wait status, not an exit status. A shell killed by a signal has no exit status
  // and is reported as -1.
  outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return outcome;
}

// Runs the binary through the shell with `arguments`, standard error joined to the output.
Outcome runBinary(const std::string& arguments) {
  // The arguments are shell text and are not quoted, which lets tests pass redirections such as "-
  // < file" in them.
  return runShell(std::string(VARNO_SIM_BINARY) + " " + arguments + " 2>&1");
}

class VarnoSimBinary : public ::testing::Test {
 protected:
  // The name is fixed, so a second call in the same test replaces the first scenario. The
  // temporary stream closes at the end of its statement, so the text is in the file before the
  // path is returned.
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
  // Compared byte for byte, so the binary may print nothing besides the report, on standard error
  // either.
  EXPECT_EQ(outcome.output, writeReport(runScenario(readScenario(scenario))));
  // Also checks a known text, since the comparison above would pass if both sides were wrong in
  // the same way.
  EXPECT_EQ(Json::parse(outcome.output)["stdout"], "\r\nRequires DOS 2.10 or later\r\n");
}

TEST_F(VarnoSimBinary, AMalformedScenarioIsStatusTwoWithTheMessage) {
  const Outcome outcome = runBinary(scenarioFile(R"({"keys": [{"at_ms": "soon", "key": "a"}]})"));
  EXPECT_EQ(outcome.status, 2);
  // Standard error is joined in, so this also shows that no report is printed along with the
  // message.
  EXPECT_EQ(outcome.output,
            "scenario: member \"keys[0].at_ms\": expected a non-negative integer\n");
}

TEST_F(VarnoSimBinary, AMissingFileOrArgumentIsStatusTwo) {
  EXPECT_EQ(runBinary(folder_.file("missing.json")).status, 2);
  EXPECT_EQ(runBinary("").status, 2);
  // Two paths are a valid call, as the batch tests show; this test creates neither of the files.
  EXPECT_EQ(runBinary("a.json b.json").status, 2);
}

TEST_F(VarnoSimBinary, TraceOptionWritesTheTraceBesideTheSameReport) {
  const std::string scenario = R"({"tail": "/Y /P1", "com1": {"peer": "modem"}})";
  const std::string trace = folder_.file("scenario.vcd");
  const Outcome outcome = runBinary("--vcd " + trace + " " + scenarioFile(scenario));
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  // The trace has a file of its own, so standard output must not change when tracing is on.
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
  // The folder does not exist, so the trace cannot be opened, and the message carries the system's
  // reason.
  const Outcome unwritable = runBinary("--vcd /nonexistent-folder/t.vcd " + scenario);
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_EQ(unwritable.output,
            "varno-sim: cannot write /nonexistent-folder/t.vcd: No such file or directory\n");
}

TEST_F(VarnoSimBinary, ReadsTheScenarioFromStandardInput) {
  // A limit of 0 ms stops the run at once, so "stopped" shows that the scenario really came
  // through standard input.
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
  // "<&-" closes standard input, so reading fails with a bad descriptor. A folder can be opened
  // for reading, but the read itself then fails.
  const IoCase cases[] = {
      {"- <&-", 2, "varno-sim: cannot read standard input: Bad file descriptor\n"},
      {"- < " + folder, 2, "varno-sim: cannot read standard input: Is a directory\n"},
  };
  for (const IoCase& c : cases) {
    const Outcome outcome = runBinary(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments;
    EXPECT_EQ(outcome.output, c.message) << c.arguments;
  }
  // The order of the redirections matters: standard error is first joined to the pipe, then
  // standard output alone goes to /dev/full, where writes fail for lack of space. The other way
  // round, the message would be lost too.
  const Outcome full =
      runShell(std::string(VARNO_SIM_BINARY) + " " + scenario + " 2>&1 >/dev/full");
  // Status 1 sets a report that could not be written apart from a scenario that could not be read,
  // which is 2.
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.output,
            "varno-sim: cannot write the report to standard output: No space left on device\n");
}

// Endless or deeply nested input ends in a bounded error, never in the allocator giving up.
TEST_F(VarnoSimBinary, InputPastTheLimitsIsStatusTwoWithTheReason) {
  // Both messages are built from the runner's own constants, so the test follows a change of the
  // limits.
  const std::string tooLong =
      "scenario: longer than " + std::to_string(largestScenarioBytes) + " bytes\n";
  const std::string tooDeep = "scenario: arrays and objects nested deeper than " +
                              std::to_string(deepestScenarioNesting) + " levels\n";
  // Turns 3,000,000 zero bytes into as many opening brackets. The input is finite and must be
  // refused for its depth, not its length.
  const std::string nested = "head -c 3000000 /dev/zero | tr '\\0' '[' | ";
  struct LimitCase {
    std::string command;
    std::string message;
  };
  const std::string binary = VARNO_SIM_BINARY;
  // In the pipelines the binary comes last, because the shell returns the status of the last
  // command. The last row shows that case files read with --expect have the same length limit.
  const LimitCase cases[] = {
      {binary + " - < /dev/zero", tooLong},      {"yes '[' | " + binary + " -", tooLong},
      {binary + " /dev/zero", tooLong},          {nested + binary + " -", tooDeep},
      {binary + " --expect /dev/zero", tooLong},
  };
  for (const LimitCase& c : cases) {
    const Outcome outcome = runShell(c.command + " 2>&1");
    EXPECT_EQ(outcome.status, 2) << c.command;
    EXPECT_EQ(outcome.output, c.message) << c.command;
  }
}

// The scenarios the end-to-end cases run and the fuzz corpus, each in a file of its own.
class VarnoSimBatch : public VarnoSimBinary {
 protected:
  // The base class is built first, so its folder already exists here.
  VarnoSimBatch() {
    const std::filesystem::path scenarios = folder_.path() / "scenarios";
    std::filesystem::create_directory(scenarios);
    std::vector<std::filesystem::path> sources;
    for (const auto& c : test::endToEndCases()) {
      // The case name becomes the file name, so names have to be unique: a repeated one would
      // overwrite a scenario and list its path twice.
      const std::string path = (scenarios / (c.name + ".json")).string();
      std::ofstream(path, std::ios::binary) << c.scenario;
      paths_.push_back(path);
    }
    const auto corpus = std::filesystem::path(VARNO_SOURCE_DIR) / "fuzz/corpus/scenario";
    // The tests below parse these files and expect status 0 for the whole list, so a file added to
    // the corpus must be a valid scenario.
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
      paths_.push_back(entry.path().string());
    }
    // A folder is iterated in no particular order. Sorting gives a fixed one, and also makes the
    // first and last paths the same from run to run.
    std::sort(paths_.begin(), paths_.end());
  }

  // Puts a space before each path, so the list can directly follow an option such as "-j 3".
  std::string pathList() const {
    std::string list;
    for (const std::string& path : paths_) {
      list += " " + path;
    }
    return list;
  }

  std::vector<std::string> paths_;
};

// A final newline does not add an empty line: "a\nb\n" gives two lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Each report of a batch is the report of its scenario alone, whatever the number of threads
// and whether the scenarios come as files, a folder or JSON Lines.
TEST_F(VarnoSimBatch, EachReportIsTheReportOfItsScenarioAlone) {
  std::vector<std::string> alone;
  std::string jsonLines;
  for (const std::string& path : paths_) {
    alone.push_back(runBinary(path).output);
    // dump() without an indent writes the scenario on one line, as JSON Lines needs, even if the
    // file spreads it over several.
    jsonLines += Json::parse(test::fileText(path)).dump() + "\n";
  }
  const std::string lines = folder_.file("scenarios.jsonl");
  std::ofstream(lines, std::ios::binary) << jsonLines;
  // Scenarios read from standard input have no path, so their reports are named by line number
  // instead.
  struct BatchForm {
    std::string arguments;
    bool namedByLine;
  };
  const BatchForm forms[] = {
      {"-j 1" + pathList(), false},  {"-j 3" + pathList(), false}, {pathList(), false},
      {"-j 16" + pathList(), false}, {"-j 2 - < " + lines, true},
  };
  for (const BatchForm& form : forms) {
    const Outcome batch = runBinary(form.arguments);
    EXPECT_EQ(batch.status, 0) << form.arguments;
    const std::vector<std::string> reports = linesOf(batch.output);
    // Fatal, because the loop uses the same index for reports, paths_ and alone. Reports therefore
    // have to come in the order of the input, whichever thread finishes first.
    ASSERT_EQ(reports.size(), paths_.size()) << form.arguments;
    for (std::size_t n = 0; n < reports.size(); ++n) {
      const Json line = Json::parse(reports[n]);
      // Lines count from 1, so the first report from standard input is named "-:1".
      const std::string name = form.namedByLine ? "-:" + std::to_string(n + 1) : paths_[n];
      EXPECT_EQ(line["scenario"], name) << form.arguments;
      // A batch writes compact reports. Indenting by two and adding the newline restores the form
      // that a single run prints.
      EXPECT_EQ(line["report"].dump(2) + "\n", alone[n]) << form.arguments << " " << name;
    }
  }
}

// A scenario that does not read or trips a limit is a line of its own; the batch goes on.
TEST_F(VarnoSimBatch, AScenarioThatFailsIsAnErrorLineAndTheBatchGoesOn) {
  // The brackets balance, so the depth of 100 against a limit of 64 is what gets refused.
  const std::string deep = scenarioFile(std::string(100, '[') + std::string(100, ']'));
  const std::string jsonLines = folder_.file("lines.jsonl");
  // The third line is blank: it gives no result but is still counted, so the last scenario is
  // "-:4".
  std::ofstream(jsonLines, std::ios::binary) << "{}\n{\"keys\": 1}\n\n{}\n";
  struct ErrorCase {
    std::string name;
    std::string error;
  };
  const Outcome batch = runBinary(paths_.front() + " /nonexistent.json " + deep + " - " +
                                  paths_.back() + " < " + jsonLines);
  // One scenario that fails is enough for status 2, although others in the batch give reports.
  EXPECT_EQ(batch.status, 2);
  const std::vector<std::string> lines = linesOf(batch.output);
  // One line for each of the four paths and three for the scenarios on standard input.
  ASSERT_EQ(lines.size(), 7U) << batch.output;
  // The results between the first and the last path, in order. An empty error means that a report
  // is expected.
  const ErrorCase errors[] = {
      {"/nonexistent.json", "cannot read /nonexistent.json: No such file or directory"},
      {deep, "scenario: arrays and objects nested deeper than 64 levels"},
      {"-:1", ""},
      {"-:2", "scenario: member \"keys\": expected an array"},
      {"-:4", ""},
  };
  EXPECT_TRUE(Json::parse(lines[0]).contains("report"));
  for (std::size_t n = 0; n < std::size(errors); ++n) {
    // Offset by one, because lines[0] belongs to the first path, checked above.
    const Json line = Json::parse(lines[n + 1]);
    EXPECT_EQ(line["scenario"], errors[n].name);
    EXPECT_EQ(line.value("error", ""), errors[n].error) << lines[n + 1];
    // A line holds either a report or an error, never both.
    EXPECT_EQ(line.contains("report"), errors[n].error.empty()) << lines[n + 1];
  }
  EXPECT_EQ(Json::parse(lines[6])["scenario"], paths_.back());
}

TEST_F(VarnoSimBatch, CasesAreCheckedWithASummaryLine) {
  const Outcome all = runBinary("--expect -j 4 " + test::endToEndCaseFolder().string());
  EXPECT_EQ(all.status, 0) << all.output;
  // Counted from the case files themselves, so adding a case needs no change here.
  const std::size_t count = test::endToEndCaseFiles().size();
  EXPECT_EQ(linesOf(all.output).back(),
            std::to_string(count) + " cases: " + std::to_string(count) + " as expected, 0 not");
  Json differing = Json::parse(test::fileText(test::endToEndCaseFiles().front()));
  differing["name"] = "Differs";
  // Allows an elapsed time of exactly 0 ms, which makes an otherwise matching case differ.
  differing["expect"]["elapsed_ms"] = {{"least", 0}, {"most", 0}};
  const std::string file = scenarioFile(differing.dump());
  const Outcome some = runBinary("--expect " + file + " /nonexistent.json");
  // With --expect, a case that does not match gives status 1, even when another file cannot be
  // read.
  EXPECT_EQ(some.status, 1);
  const std::vector<std::string> lines = linesOf(some.output);
  // At least one line of differences, the unreadable file and the summary. A case may differ in
  // several lines, so the later checks count from the end.
  ASSERT_GE(lines.size(), 3U);
  EXPECT_TRUE(lines.front().starts_with("Differs: the run ended at")) << some.output;
  EXPECT_EQ(lines[lines.size() - 2],
            "/nonexistent.json: cannot read /nonexistent.json: No such file or directory");
  // A file that cannot be read counts as a case that is not as expected.
  EXPECT_EQ(lines.back(), "2 cases: 0 as expected, 2 not");
}

}  // namespace
}  // namespace varno::runner
