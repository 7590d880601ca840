// A pause that nothing ends before the time limit passes its timer ticks at once: the report
// must be the one a run that takes every tick gives. A trace watches every tick, so a traced
// run takes them one by one.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runner/runner.h"
#include "runner/trace_extension.h"
#include "trace/stream_output.h"

namespace varno::runner {
namespace {

struct PausedRun {
  const char* name;
  std::string scenario;
};

std::string paused(const std::string& members, int pauseAtMs, const std::string& laterKeys = "") {
  return R"({"keys": [{"at_ms": )" + std::to_string(pauseAtMs) + R"(, "key": "Ctrl+NumLock"})" +
         laterKeys + "], " + members + "}";
}

const std::string modem = R"("com1": {"peer": "modem"})";

void PrintTo(const PausedRun& run, std::ostream* out) {
  *out << run.name;
}

class PausedRuns : public ::testing::TestWithParam<PausedRun> {};

TEST_P(PausedRuns, ReportAsARunThatTakesEveryTick) {
  const Scenario scenario = readScenario(GetParam().scenario);
  std::ostringstream text;
  trace::StreamOutput output(text);
  const TraceExtension trace(output,
                             trace::TraceHeader{.date = "", .version = "test", .comments = {}});
  EXPECT_EQ(writeReport(runScenario(scenario)),
            writeReport(runScenario(scenario, extensionsWithTrace(trace))));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PausedRuns,
    ::testing::Values(
        // The question's countdown runs in the pause; limits at different points of a tick.
        PausedRun{"AtTheQuestion", paused(modem + R"(, "limit_ms": 120000)", 1000)},
        PausedRun{"AtTheQuestionJustPastATick", paused(modem + R"(, "limit_ms": 120001)", 1000)},
        PausedRun{"AtTheFirstMoment", paused(modem + R"(, "limit_ms": 100007)", 3)},
        PausedRun{"InTheDisplaySecond",
                  paused(R"("tail": "/Y", )" + modem + R"(, "limit_ms": 90000)", 40)},
        PausedRun{"AtTheConfirmation",
                  paused(R"("tail": "/Y /P2", )" + modem + R"(, "limit_ms": 95000)", 500)},
        // A tone hooks the timer: its ticks are seen.
        PausedRun{"WhileATonePlays",
                  paused(R"("tail": "/Y /P1 /B", )" + modem + R"(, "limit_ms": 30000)", 1100)},
        // Bytes and keys before the limit are seen; the ticks before them must be taken.
        PausedRun{
            "WithBytesArriving",
            paused(R"("tail": "/Y", "limit_ms": 80000, "com1": {"peer": "raw", "sends": [)"
                   R"({"at_ms": 50, "bytes": "\r\nOK\r\n"}, {"at_ms": 79900, "bytes": "late"}]})",
                   30)},
        PausedRun{"EndedByAKeyJustBeforeTheLimit", paused(modem + R"(, "limit_ms": 70000)", 1000,
                                                          R"(, {"at_ms": 69990, "key": "Enter"})")},
        PausedRun{"WithAKeyAfterTheLimit", paused(modem + R"(, "limit_ms": 70000)", 1000,
                                                  R"(, {"at_ms": 70010, "key": "Enter"})")}),
    [](const ::testing::TestParamInfo<PausedRun>& param) { return std::string(param.param.name); });

TEST(PausedRun, HeldToTheFarthestLimitEndsAtItsLastTick) {
  constexpr std::uint64_t limitMs =
      1'000'000'000'000;  // a run of 10^12 ms would take hours tick by tick
  const Report report = runScenario(
      readScenario(paused(modem + R"(, "limit_ms": )" + std::to_string(limitMs), 1000)));
  EXPECT_TRUE(report.stopped);
  EXPECT_LE(report.elapsed, limitMs * 1_ms);
  EXPECT_GT(report.elapsed, limitMs * 1_ms - 55_ms);
}

}  // namespace
}  // namespace varno::runner
