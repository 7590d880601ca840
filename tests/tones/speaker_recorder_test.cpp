/*
 * Feeds hand-made speaker states to a recorder and checks the changes and tones it derives, then
 * the exact JSON text the runner makes of such a recording.
 */
#include "sim/speaker_recorder.h"

#include "runner/speaker_extension.h"

#include <gtest/gtest.h>

namespace varno::sim {
namespace {

TEST(SpeakerRecorder, KeepsOnlyChangesAndSplitsSoundAtEachNewDivisor) {
  SpeakerRecorder recorder;
  recorder.speakerChanged(100, 1193, false, false);
  recorder.speakerChanged(200, 1193, true, true);
  recorder.speakerChanged(250, 1193, true, true);  // nothing new
  recorder.speakerChanged(300, 596, true, true);
  recorder.speakerChanged(400, 596, true, false);
  recorder.speakerChanged(500, 0, true, true);  // 0 is the full count

  // Six reports leave five changes: the one at 250 repeats the state before it, while the silent
  // first one at 100 is kept.
  EXPECT_EQ(recorder.changes().size(), 5u);
  EXPECT_EQ(recorder.changes().back().divisor, 65536u);
  EXPECT_TRUE(recorder.sounding());
  const auto tones = recorder.tones(650);
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_EQ(tones[0].start, 200u);
  EXPECT_EQ(tones[0].length, 100u);
  EXPECT_EQ(tones[0].divisor, 1193u);
  EXPECT_EQ(tones[1].start, 300u);
  // The data bit going off at 400 ends this tone although the gate stays on.
  EXPECT_EQ(tones[1].length, 100u);
  EXPECT_EQ(tones[2].start, 500u);
  EXPECT_EQ(tones[2].length, 150u);  // still sounding: ends with the run
}

TEST(SpeakerRecorder, ReportMemberLayout) {
  SpeakerRecorder recorder;
  recorder.speakerChanged(1000, 1193, true, true);
  recorder.speakerChanged(38000, 1193, false, false);

  // The tone closed at 38000, so asking at 50000 does not lengthen it: 38000 - 1000 = 37000.
  const runner::SpeakerReport report{.changes = recorder.changes(),
                                     .tones = recorder.tones(50000),
                                     .soundingAtEnd = recorder.sounding()};
  // Compared as whole text, so member order counts too, and 1193182 / 1193 = 1000.1526 must appear
  // rounded to three decimals.
  EXPECT_EQ(runner::speakerJson(report).dump(),
            R"({"changes":[)"
            R"({"at_ns":1000,"divisor":1193,"frequency_hz":1000.153,"gate":true,"data":true,)"
            R"("sounding":true},)"
            R"({"at_ns":38000,"divisor":1193,"frequency_hz":1000.153,"gate":false,"data":false,)"
            R"("sounding":false}],)"
            R"("tones":[{"start_ns":1000,"length_ns":37000,"divisor":1193,)"
            R"("frequency_hz":1000.153}],)"
            R"("sounding_at_end":false})");
}

}  // namespace
}  // namespace varno::sim
