/*
 * Fills in a report by hand and checks the JSON made from it, without running a program.
 * smallReport() holds values whose written form differs from the stored one, and the tests change
 * it for a stopped run or for an extension's part.
 */
#include "runner/report.h"

#include <gtest/gtest.h>

#include <array>

#include "probe_extension.h"

namespace varno::runner {
namespace {

Report smallReport() {
  Report report;
  report.exitStatus = 0;
  // One nanosecond short of 12 seconds: elapsed_ms is cut down to 11999, not rounded to 12000.
  report.elapsed = 11999999999_ns;
  // Screen bytes are written as the characters they show: E1h as ß, 00h as a space, DBh as a full
  // block. In stdoutBytes below, the same E1h is written as U+00E1, á.
  report.screen.characters = {std::string("A\xE1\x00\xDB", 4)};
  report.screen.attributes = {std::string("\x07\x1F\x00\xAB", 4)};
  report.screen.cursor = CursorReport{3, 1, false};
  report.stdoutBytes = std::string("\r\n\x00\xE1\xFF", 5);
  report.end.vectorsChanged = {0x08, 0x1C};
  report.end.breakChecking = true;
  report.end.videoMode = 3;
  return report;
}

TEST(Report, WritesEveryMemberInOrder) {
  const Json json = reportJson(smallReport(), {});
  EXPECT_EQ(json.dump(), R"({"exit_status":0,"elapsed_ms":11999,"stopped":false,)"
                         R"("screen":{"rows":["Aß █"],"attrs":["071F00AB"],)"
                         R"("cursor":{"row":3,"column":1,"visible":false}},)"
                         R"("stdout":"\r\n\u0000áÿ",)"
                         R"("end":{"vectors_restored":false,"vectors_changed":[8,28],)"
                         R"("break_checking":true,"video_mode":3}})");
}

TEST(Report, AStoppedRunHasNoExitStatus) {
  Report report = smallReport();
  report.exitStatus.reset();
  report.stopped = true;
  // vectors_restored follows from this list: it is true once the list is empty.
  report.end.vectorsChanged.clear();
  const Json json = reportJson(report, {});
  EXPECT_TRUE(json["exit_status"].is_null());
  EXPECT_TRUE(json["stopped"].get<bool>());
  EXPECT_TRUE(json["end"]["vectors_restored"].get<bool>());
  EXPECT_EQ(json["end"]["vectors_changed"], Json::array());
}

TEST(Report, ExtensionsWriteTheirOwnMembers) {
  const test::ProbeExtension probe;
  const std::array<const RunnerExtension*, 1> extensions{&probe};
  Report report = smallReport();
  report.extensions.set(test::ProbeReport{41});

  const Json json = Json::parse(writeReport(report, extensions));
  EXPECT_EQ(json["probe"], 41);
  EXPECT_EQ(json["end"]["probe_end"], true);
  // The probe adds probe_end inside the core's own "end" object, so the core's members there must
  // still be present.
  EXPECT_EQ(json["end"]["video_mode"], 3);
}

}  // namespace
}  // namespace varno::runner
