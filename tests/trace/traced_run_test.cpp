// A trace only looks: every end-to-end case reports the same with a trace as
// without, and its trace is a well-formed file that ends where the run ended.

#include <gtest/gtest.h>

#include <sstream>

#include "runner/runner.h"
#include "runner/trace_extension.h"
#include "tests/support/e2e_cases.h"
#include "tests/support/vcd_reader.h"
#include "trace/stream_output.h"

namespace varno::runner {
namespace {

TEST(TracedRun, EndToEndReportsUnchangedByATrace) {
  for (const EndToEndCase& c : test::endToEndCases()) {
    SCOPED_TRACE(c.name);
    const Scenario scenario = readScenario(c.scenario);
    std::ostringstream text;
    trace::StreamOutput output(text);
    const TraceExtension trace(output,
                               trace::TraceHeader{.date = "", .version = "test", .comments = {}});
    const Report traced = runScenario(scenario, extensionsWithTrace(trace));
    EXPECT_EQ(writeReport(traced), writeReport(runScenario(scenario)));
    const testing::VcdFile vcd = testing::readVcd(text.str());
    ASSERT_TRUE(vcd.wellFormed);
    EXPECT_EQ(vcd.times.back(), traced.elapsed / trace::VcdWriter::tick * trace::VcdWriter::tick);
  }
}

}  // namespace
}  // namespace varno::runner
