/*
 * Runs whole scenarios, from JSON text through runScenario() to the report or its JSON, and checks
 * what the machine looked like before, during and after the program. The fixture hands the same
 * probe extension to reading, running and writing. Its hooks give the tests a way in: prepare to
 * look at or change the machine before the program starts, collect to see it once the run is over.
 */
#include "runner/runner.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/bios/data_area.h"
#include "probe_extension.h"

namespace varno::runner {
namespace {

// The number of code points of a UTF-8 text.
std::size_t codePoints(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Counts every byte but UTF-8 continuation bytes, which have 10 as their top two bits. ß is
    // C3h 9Fh: C3h counts, 9Fh does not, so the text counts as one.
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }
  return count;
}

// Each test gets a new fixture, so the probe's log and hooks start out empty. The extensions must
// go to readScenario() as well as to runScenario(): without them there, a "probe" member would be
// refused as unknown.
class Runner : public testing::Test {
 protected:
  Report run(std::string_view scenarioText) {
    return runScenario(readScenario(scenarioText, extensions), extensions);
  }
  Json runJson(std::string_view scenarioText) { return reportJson(run(scenarioText), extensions); }

  test::ProbeExtension probe;
  std::array<const RunnerExtension*, 1> extensions{&probe};
};

TEST_F(Runner, EmptyScenarioEndsWithStatusZeroAndEverythingPutBack) {
  const Report report = run("{}");
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_FALSE(report.stopped);
  EXPECT_TRUE(report.end.vectorsRestored()) << testing::PrintToString(report.end.vectorsChanged);
  EXPECT_TRUE(report.end.breakChecking);  // DOS's own setting, put back
  EXPECT_EQ(report.stdoutBytes, "");
}

TEST_F(Runner, ReportHasTheFullScreenAndEveryMember) {
  const Json json = runJson("{}");
  for (const char* name :
       {"exit_status", "elapsed_ms", "stopped", "screen", "stdout", "end", "probe"}) {
    EXPECT_TRUE(json.contains(name)) << name;
  }
  EXPECT_TRUE(json["elapsed_ms"].is_number_unsigned());
  const Json& screen = json["screen"];
  ASSERT_EQ(screen["rows"].size(), 25u);
  ASSERT_EQ(screen["attrs"].size(), 25u);
  for (std::size_t row = 0; row < 25; ++row) {
    // A row is 80 cells but may be more than 80 bytes, since characters past ASCII take several in
    // UTF-8.
    EXPECT_EQ(codePoints(screen["rows"][row].get<std::string>()), 80u) << row;
    const std::string attributes = screen["attrs"][row].get<std::string>();
    // Two hex digits for each of the 80 attributes.
    EXPECT_EQ(attributes.size(), 160u) << row;
    EXPECT_EQ(attributes.find_first_not_of("0123456789ABCDEF"), std::string::npos) << row;
  }
  EXPECT_GE(screen["cursor"]["row"].get<int>(), 1);
  EXPECT_GE(screen["cursor"]["column"].get<int>(), 1);
  EXPECT_TRUE(screen["cursor"]["visible"].is_boolean());
  const Json& end = json["end"];
  EXPECT_TRUE(end["vectors_restored"].is_boolean());
  EXPECT_TRUE(end["vectors_changed"].is_array());
  EXPECT_TRUE(end["break_checking"].is_boolean());
  EXPECT_TRUE(end["video_mode"].is_number_unsigned());
}

TEST_F(Runner, TheScenarioSetsUpTheMachine) {
  probe.onPrepare = [](Pc& pc) {
    EXPECT_EQ(pc.config.adapter, VideoAdapter::cga);
    EXPECT_EQ(pc.config.videoMode, 1);
    EXPECT_EQ(pc.config.dosMajor, 3);
    EXPECT_EQ(pc.config.dosMinor, 10);
    EXPECT_FALSE(pc.config.serialPorts[1]);  // the extension's configure came after the core's
    EXPECT_EQ(pc.clock().bootTime().year, 1994);
    EXPECT_EQ(pc.clock().bootTime().hundredths, 49);
    // The CR is not in the scenario's tail: the machine's command tail has it added at the end.
    EXPECT_EQ(pc.dos.commandTail(), "/Y /P1\r");
    StandardHandles& handles = pc.dos.standardHandles();
    EXPECT_EQ(handles.inputKind(), StandardHandles::Kind::file);
    EXPECT_EQ(handles.outputKind(), StandardHandles::Kind::file);
    EXPECT_EQ(handles.readInput(), 0xE1);
  };
  run(R"({"tail": "/Y /P1", "stdin": "\u00e1", "stdout_redirected": true, "dos_version": "3.10",
          "clock": "1994-03-07T14:05:09.49", "video": {"adapter": "cga", "mode": 1}})");
  // The expectations above sit in a hook, so they would pass unnoticed if it were not called; the
  // log proves that it was.
  EXPECT_NE(std::find(probe.log.begin(), probe.log.end(), "prepare"), probe.log.end());
}

TEST_F(Runner, RedirectedOutputReachesTheReport) {
  // Under DOS 2.00 the run ends at once with its fatal report on standard output.
  const Json json = runJson(R"({"dos_version": "2.00", "stdout_redirected": true})");
  EXPECT_EQ(json["stdout"], "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_EQ(json["exit_status"], 0);
}

TEST_F(Runner, TheTimeLimitStopsTheRun) {
  const Report report = run(R"({"limit_ms": 0})");
  EXPECT_TRUE(report.stopped);
  EXPECT_FALSE(report.exitStatus.has_value());
  // The division drops fractions: a run that stops within its first millisecond still counts as 0.
  EXPECT_EQ(report.elapsed / 1_ms, 0u);
  EXPECT_EQ(report.screen.characters.size(), 25u);  // still collected
  const Json json = reportJson(report, extensions);
  EXPECT_TRUE(json["stopped"].get<bool>());
  EXPECT_TRUE(json["exit_status"].is_null());
}

TEST_F(Runner, TheEndStateIsComparedWithWhatTheProgramFound) {
  constexpr std::uint8_t meddledVector = 0x60;
  constexpr FarPtr elsewhere = farPtr(0x1234, 0x5678);
  probe.onPrepare = [&](Pc& pc) {
    pc.dos.setBreakChecking(false);
    // The event runs after this hook has returned and holds the machine by reference, so it relies
    // on the machine living until the run is over.
    pc.memory.writeByte(bda::videoMode, 0x03);
    // Something other than the program changes a vector during the run.
    pc.scheduler.schedule(0, [&pc] { pc.cpu.setVector(meddledVector, elsewhere); });
  };
  const Json json = runJson("{}");
  EXPECT_EQ(json["end"]["vectors_restored"], false);
  // Only the meddled vector may be listed: one that the program took and did not put back would
  // show up beside it.
  EXPECT_EQ(json["end"]["vectors_changed"], Json::array({meddledVector}));
  // The hook turned break checking off before the start, and it is still off at the end. In a run
  // without that hook it ends up on, so the end state follows what the program found, not a fixed
  // value.
  EXPECT_EQ(json["end"]["break_checking"], false);
  EXPECT_EQ(json["end"]["video_mode"], 3);
}

TEST_F(Runner, ExtensionHooksRunInOrderAroundTheProgram) {
  bool programHadRun = false;
  probe.onCollect = [&](Pc& pc, const Report& report) {
    // By the time collect is called the exit status is in the report, and the clock still stands
    // at the moment the report gives as elapsed.
    programHadRun = report.exitStatus.has_value() && pc.now() == report.elapsed;
  };
  // The last log entry, "write", comes from making the JSON, not from the run, so run() alone
  // would leave it out.
  const Json json = runJson(R"({"probe": {"value": 5}})");
  EXPECT_EQ(probe.log,
            (std::vector<std::string>{"start 5", "configure", "prepare", "collect", "write"}));
  EXPECT_TRUE(programHadRun);
  // The scenario's 5 goes to the probe's run at the start, which stores 5 + 1 in the report.
  EXPECT_EQ(json["probe"], 6);  // what its run collected, written by the extension
}

TEST_F(Runner, ARunIsDeterministic) {
  const char* scenario = R"({"tail": "/Y", "keys": [{"at_ms": 5, "key": "Enter"}],
                             "clock": "1994-03-07T14:05:09.49"})";
  // Both sides read, run and write the scenario anew, so the comparison takes in the screen, the
  // elapsed time and the end state.
  EXPECT_EQ(runJson(scenario), runJson(scenario));
}

}  // namespace
}  // namespace varno::runner
