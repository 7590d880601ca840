// The runner's own JSON writer against nlohmann's dump(), which reports were written with
// before: the same bytes, indented and on one line.

#include "runner/json_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/runner.h"
#include "tests/support/e2e_cases.h"

namespace varno::runner {
namespace {

// Fails with the indent in its message, so a difference in only one of the two layouts can be told
// apart. The string starts empty for each indent because appendJson adds to what is there.
void expectSameAsDump(const Json& value) {
  // The same constant goes to dump(), which writes one line only for a negative indent; 0 would
  // still break lines.
  for (const int indent : {2, compactJson}) {
    std::string written;
    appendJson(written, value, indent);
    EXPECT_EQ(written, value.dump(indent)) << "indent " << indent;
  }
}

TEST(JsonWriter, WritesWhatDumpWrites) {
  const Json values[] = {
      Json::object(),
      Json::array(),
      Json(nullptr),
      Json{{"a", {1, -2, 18446744073709551615ULL}}, {"b", Json::object()}, {"c", Json::array()}},
      Json{{"nested", {{{"x", {true, false, nullptr}}}, Json::array({Json::array()})}}},
      Json("quote \" backslash \\ slash / controls \b\f\n\r\t \x01\x1f del \x7f"),
      Json("\xc3\xa1 \xe2\x95\x94 \xf0\x9f\x98\x80 code points past ASCII as they are"),
      Json(std::string("a\0b", 3)),
      Json(0.5),
  };
  for (const Json& value : values) {
    expectSameAsDump(value);
  }
}

TEST(JsonWriter, WritesEveryEndToEndReportAsDumpDid) {
  for (const EndToEndCase& c : test::endToEndCases()) {
    SCOPED_TRACE(c.name);
    // Each scenario is read and run without extensions, so the values compared are whole reports.
    expectSameAsDump(reportJson(runScenario(readScenario(c.scenario))));
  }
}

}  // namespace
}  // namespace varno::runner
