/*
 * Checks that what a program sends to DOS's printer handle comes back byte for byte as the
 * report's "printer" member. One test calls the hooks by hand in the order a run needs: start,
 * prepare, the writes, collect, release, then write for the JSON. The other goes through a whole
 * run that prints nothing.
 */
#include "runner/printer_extension.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "runner/report.h"
#include "runner/runner.h"
#include "runner/scenario.h"
#include "tests/support/machine.h"

namespace varno::runner {
namespace {

// The span only points into the text, so the string must outlive the call; a substr() temporary
// does, until the end of its full expression.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PrinterRun, TheReportGivesEveryByteLpt1Received) {
  const auto run = printerExtension()->start(Scenario{});
  ASSERT_TRUE(run);
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  run->prepare(pc);
  const std::string printed("VARNO\r\n\x1A\0\xE1", 10);
  // Two writes, of 4 and 6 bytes, must add up to one text of 10.
  EXPECT_TRUE(pc.dos.writeHandle(Dos::standardPrinter, bytesOf(printed.substr(0, 4))).ok);
  EXPECT_TRUE(pc.dos.writeHandle(Dos::standardPrinter, bytesOf(printed.substr(4))).ok);

  Report report;
  run->collect(pc, report);
  run->release(pc);
  ASSERT_NE(report.extensions.find<PrinterReport>(), nullptr);
  EXPECT_EQ(report.extensions.find<PrinterReport>()->bytes, printed);
  Json json = Json::object();
  printerExtension()->write(report, json);
  // One code point per byte: E1h is U+00E1, C3h A1h in UTF-8.
  EXPECT_EQ(json["printer"].get<std::string>(), std::string("VARNO\r\n\x1A\0\xC3\xA1", 11));
}

TEST(PrinterRun, ARunThatPrintsNothingReportsNoBytes) {
  const std::array<const RunnerExtension*, 1> extensions{printerExtension()};
  // "printer" is a member of the report only; a scenario that gives it is refused.
  EXPECT_THROW(readScenario(R"({"printer": {}})", extensions), ScenarioError);
  const Json json = reportJson(runScenario(readScenario("{}", extensions), extensions), extensions);
  EXPECT_EQ(json["printer"], "");
}

}  // namespace
}  // namespace varno::runner
