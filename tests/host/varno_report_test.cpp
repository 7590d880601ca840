// The real varno binary on a pseudo-terminal with VARNO_REPORT set: the JSON report it leaves,
// read member by member, for runs on a modem served on a second pseudo-terminal, on the
// built-in modem, on an absent port, and a run a signal ends.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/modem_on_pty.h"
#include "tests/support/pty_harness.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/vcd_reader.h"

namespace varno::test {
namespace {

using Json = nlohmann::json;

// A file that cannot be opened gives "", the same as an empty one, so a caller that must tell the
// two apart checks for the file first, as readReport does.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// No value means that there is no file. A file that is there but is not whole JSON makes parse
// throw, which fails the test as well.
std::optional<Json> readReport(const std::string& path) {
  if (!std::ifstream(path)) {
    return std::nullopt;
  }
  return Json::parse(readText(path));
}

// The names come in the order readdir gives them, unsorted. The tests therefore compare the result
// with a list of one name, after taking out the others they allow.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  // A folder that cannot be opened leaves dir null: the loop ends at once and the result is empty.
  while (dirent* entry = dir ? ::readdir(dir.get()) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  return names;
}

// Times never go back, and there is one for each byte.
void expectTimesFor(const Json& port, const char* bytes, const char* times) {
  const std::string text = port[bytes];
  // A failed ASSERT leaves only this helper, and the caller's other checks still run. It also
  // keeps the loop below from reading past the end of the times.
  ASSERT_EQ(port[times].size(), text.size()) << bytes;
  // Starts at the second byte, so empty text compares nothing. "ATM0H1\r" needs seven times and
  // gives six comparisons; equal neighbours pass.
  for (std::size_t i = 1; i < text.size(); ++i) {
    EXPECT_GE(port[times][i], port[times][i - 1]) << bytes << " " << i;
  }
}

// One run of varno and the checks on its report. check receives the path of the modem's
// pseudo-terminal, or "" when the run had none.
struct ReportCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> modemOptions;  // none: no modem on a pseudo-terminal
  bool builtInModem = false;
  int expectedStatus = 0;
  std::function<void(const Json&, const std::string& modemPath)> check;
  bool traced = false;  // VARNO_TRACE too: the report and the trace hear the same port
};

// Each case gets its own folder and, if it asks for one, its own modem. The report is read only
// after varno has exited with the expected status, then the case's check looks at its members.
TEST(VarnoReport, TellsWhatHappenedOnTheLine) {
  const std::vector<ReportCase> cases{
      {"answered",
       {"/Y", "/P1", "/LMODEM.LOG"},
       {""},
       false,
       0,
       [](const Json& report, const std::string& modemPath) {
         EXPECT_EQ(report["exit_status"], 0);
         EXPECT_EQ(report["exit_code"], 0);
         EXPECT_EQ(report["ended"], "exit_report");
         EXPECT_TRUE(report["signal"].is_null());
         EXPECT_EQ(report["status"], 0);
         EXPECT_GT(report["elapsed_ms"], 1000) << "the answer is shown for about a second";
         const Json& com1 = report["com1"];
         EXPECT_EQ(com1["kind"], "pty");
         EXPECT_EQ(com1["device"], modemPath);
         EXPECT_EQ(com1["sent"], "ATM0H1\r");
         expectTimesFor(com1, "sent", "sent_at_us");
         const std::string received = com1["received"];
         EXPECT_NE(received.find("ATM0H1\r"), std::string::npos) << "the echo";
         EXPECT_NE(received.find("OK\r\n"), std::string::npos) << received;
         expectTimesFor(com1, "received", "received_at_us");
         // Strictly later: the first byte received is an answer to something sent, so it cannot
         // share the time of the first byte sent.
         EXPECT_GT(com1["received_at_us"][0], com1["sent_at_us"][0]);
         // DTR and RTS come on for the command and drop at the end.
         const Json& lines = com1["lines"];
         // Must come before the index below: with fewer than two entries, size() - 2 would wrap
         // round to a huge number.
         ASSERT_GE(lines.size(), 2u);
         EXPECT_TRUE(lines[lines.size() - 2]["dtr"]);
         EXPECT_FALSE(lines.back()["dtr"]);
         EXPECT_FALSE(lines.back()["rts"]);
         // A pseudo-terminal has no modem lines: CTS, DSR and DCD read as on from the start.
         ASSERT_GE(com1["modem_lines"].size(), 1u);
         // The time differs from run to run, so it is copied from the entry itself. The comparison
         // then fixes the four line states and fails on any additional member.
         EXPECT_EQ(com1["modem_lines"][0], (Json{{"at_us", com1["modem_lines"][0]["at_us"]},
                                                 {"cts", true},
                                                 {"dsr", true},
                                                 {"dcd", true},
                                                 {"ri", false}}));
         EXPECT_TRUE(report["com2"].is_null());
         // regex_match has to cover the whole text, so the space before \r\n and the line end
         // itself are part of what is checked.
         EXPECT_TRUE(std::regex_match(
             std::string(report["log_line"]),
             std::regex("\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d - VARNO returned an exit "
                        "code of 0 \r\n")))
             << report["log_line"];
       }},
      {"no answer",
       {"/Y", "/P1"},
       {"--no-answer"},
       false,
       0,
       [](const Json& report, const std::string&) {
         // Silence gives the same code 0 as an answered call, so only the empty received text
         // below tells the two runs apart.
         EXPECT_EQ(report["exit_code"], 0);
         EXPECT_EQ(report["com1"]["sent"], "ATM0H1\r");
         EXPECT_EQ(report["com1"]["received"], "") << "a script can tell silence from OK";
         EXPECT_TRUE(report["log_line"].is_null());
       }},
      {"built-in modem",
       {"/Y", "/P1", "/H"},
       {},
       true,
       0,
       [](const Json& report, const std::string&) {
         EXPECT_EQ(report["com1"]["kind"], "sim");
         EXPECT_TRUE(report["com1"]["device"].is_null());
         // /H changes the end of the command: H0 here, where the runs without it send H1.
         EXPECT_EQ(report["com1"]["sent"], "ATM0H0\r");
         const std::string received = report["com1"]["received"];
         EXPECT_NE(received.find("OK\r\n"), std::string::npos) << received;
       }},
      {"absent port",
       {"/Y", "/P2"},
       {},
       true,
       68,
       [](const Json& report, const std::string&) {
         // The one case where the two differ: exit_status stays 0 while exit_code, status and the
         // status of the process itself are 68.
         EXPECT_EQ(report["exit_status"], 0) << "as DOS received it";
         EXPECT_EQ(report["exit_code"], 68);
         EXPECT_EQ(report["status"], 68);
         EXPECT_EQ(report["ended"], "exit_report");
         EXPECT_TRUE(report["com2"].is_null());
         EXPECT_EQ(report["com1"]["sent"], "") << "COM1 is there, but unused";
       }},
      {"with a trace",
       {"/Y", "/P1"},
       {""},
       false,
       0,
       [](const Json& report, const std::string&) {
         EXPECT_EQ(report["com1"]["sent"], "ATM0H1\r");
         const std::string received = report["com1"]["received"];
         EXPECT_NE(received.find("OK\r\n"), std::string::npos) << received;
         EXPECT_GE(report["com1"]["lines"].size(), 2u);
         EXPECT_GE(report["com1"]["modem_lines"].size(), 1u);
       },
       true},
  };
  for (const ReportCase& run : cases) {
    SCOPED_TRACE(run.name);
    const testing::TemporaryFolder folder("varno-report");
    // Declared outside the if so that the modem lives until the end of this pass, longer than the
    // harness that talks to it.
    std::optional<ModemOnPty> modem;
    if (!run.modemOptions.empty()) {
      // An empty list means the built-in modem, so a list holding just "" asks for a modem on a
      // pseudo-terminal without options. The "" is taken out here, from a copy because the cases
      // are const.
      std::vector<std::string> options = run.modemOptions;
      std::erase(options, "");
      modem.emplace(options);
      ASSERT_FALSE(modem->path().empty());
    }
    PtyCommand command(VARNO_BINARY, run.args);
    // With VARNO_EXIT_STATUS=code the process ends with the exit code, which is how the absent
    // port shows up as 68 in expectedStatus.
    command.env = {"VARNO_SPEAKER=none", "VARNO_EXIT_STATUS=code",
                   "VARNO_DRIVE_C=" + folder.path().string(),
                   "VARNO_REPORT=" + folder.file("r.json")};
    command.env.push_back(std::string("VARNO_COM1=") + (modem ? modem->path() : "sim"));
    if (run.traced) {
      command.env.push_back("VARNO_TRACE=" + folder.file("t.vcd"));
    }
    PtyHarness harness(command);
    ASSERT_EQ(harness.waitForExit(), run.expectedStatus) << harness.output();
    const auto report = readReport(folder.file("r.json"));
    ASSERT_TRUE(report) << "no report";
    run.check(*report, modem ? modem->path() : "");
    if (run.traced) {
      const testing::VcdFile trace = testing::readVcd(readText(folder.file("t.vcd")));
      EXPECT_TRUE(trace.wellFormed);
      EXPECT_FALSE(trace.of("com1_tx").empty()) << "the trace heard the bytes sent too";
    }
    std::vector<std::string> left = filesIn(folder.path().string());
    // Erasing a name that is not there does nothing, so the same two lines serve the runs with and
    // without a log or a trace.
    std::erase(left, "MODEM.LOG");
    std::erase(left, "t.vcd");
    EXPECT_EQ(left, std::vector<std::string>{"r.json"}) << "no temporary file is left";
  }
}

// Without /Y the run stops at its first question. Waiting for that text before the signal makes
// sure that the run is under way and has not ended by itself.
TEST(VarnoReport, ASignalLeavesAShortReportOfTheRunItEnded) {
  const testing::TemporaryFolder folder("varno-report");
  ModemOnPty modem;
  PtyCommand command(VARNO_BINARY, {"/P1"});
  command.env = {"VARNO_SPEAKER=none", "VARNO_COM1=" + modem.path(),
                 "VARNO_REPORT=" + folder.file("r.json")};
  PtyHarness harness(command);
  ASSERT_TRUE(harness.waitForText("Take the modem off-hook? [Y,n]")) << harness.output();
  ASSERT_EQ(::kill(harness.pid(), SIGTERM), 0);
  // With SIGTERM being 15, this is 143. The report repeats it as status and gives the bare 15 as
  // signal.
  ASSERT_EQ(harness.waitForExit(), 128 + SIGTERM);

  const auto report = readReport(folder.file("r.json"));
  ASSERT_TRUE(report) << "no report";
  // Null and not 0, so a script cannot take a run that was cut short for one that ended with code
  // 0.
  EXPECT_TRUE((*report)["exit_status"].is_null());
  EXPECT_TRUE((*report)["exit_code"].is_null());
  EXPECT_EQ((*report)["ended"], "signal");
  EXPECT_EQ((*report)["signal"], SIGTERM);
  EXPECT_EQ((*report)["status"], 128 + SIGTERM);
  EXPECT_GE((*report)["elapsed_ms"], 0);
  EXPECT_EQ((*report)["com1"]["kind"], "pty");
  EXPECT_EQ((*report)["com1"]["device"], modem.path());
  EXPECT_TRUE((*report)["com2"].is_null());
  EXPECT_EQ(filesIn(folder.path().string()), std::vector<std::string>{"r.json"});
}

// The first block names a report in a folder that was never made. The second plants an old report
// and follows it through a run that gets as far as the question.
TEST(VarnoReport, AReportThatCannotBeWrittenStopsTheRunBeforeItStartsAndAnOldOneGoes) {
  const testing::TemporaryFolder folder("varno-report");
  {
    PtyCommand command(VARNO_BINARY, {"/Y", "/P1"});
    command.env = {"VARNO_SPEAKER=none", "VARNO_COM1=sim",
                   "VARNO_REPORT=" + folder.file("missing/r.json")};
    PtyHarness harness(command);
    EXPECT_EQ(harness.waitForExit(), 255);
    EXPECT_NE(harness.output().find("varno: VARNO_REPORT"), std::string::npos) << harness.output();
    // The message about setting up the modem never appeared, so the refusal came before that step.
    EXPECT_EQ(harness.output().find("Setting modem"), std::string::npos);
  }
  {
    std::ofstream(folder.file("r.json")) << "{\"from\": \"an earlier run\"}\n";
    PtyCommand command(VARNO_BINARY, {"/P1"});
    command.env = {"VARNO_SPEAKER=none", "VARNO_COM1=sim", "VARNO_REPORT=" + folder.file("r.json")};
    PtyHarness harness(command);
    ASSERT_TRUE(harness.waitForText("Take the modem off-hook? [Y,n]")) << harness.output();
    // Checked while the question is still open: after the answer the run ends and writes a new
    // report under this name.
    EXPECT_NE(::access(folder.file("r.json").c_str(), F_OK), 0) << "gone once the run starts";
    harness.send("n");
    EXPECT_EQ(harness.waitForExit(), 0);
    const auto report = readReport(folder.file("r.json"));
    ASSERT_TRUE(report);
    // The new report replaces the old one outright; nothing of the planted member is carried over.
    EXPECT_FALSE(report->contains("from"));
  }
}

}  // namespace
}  // namespace varno::test
