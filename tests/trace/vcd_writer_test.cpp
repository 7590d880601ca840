// The Value Change Dump text: header, declarations by scope, initial values, changes in time
// order, and what a viewer needs of times and values.

#include <gtest/gtest.h>

#include <sstream>

#include "trace/stream_output.h"
#include "trace/vcd_writer.h"

namespace varno::trace {
namespace {

TEST(VcdWriter, WritesHeaderInitialValuesAndOnlyRealChanges) {
  std::ostringstream text;
  StreamOutput output(text);
  VcdWriter writer(output);
  const auto tx = writer.declare("com1", "com1_tx", VcdWriter::Kind::wire, 1);
  const auto irq = writer.declare("timer", "timer_irq0", VcdWriter::Kind::wire, 0);
  const auto dtr = writer.declare("com1", "com1_dtr", VcdWriter::Kind::wire, 0);
  const auto hz = writer.declare("speaker", "speaker_hz", VcdWriter::Kind::real, 0);
  writer.change(0, dtr, 1);  // before the start: the initial value
  writer.start(250, TraceHeader{.date = "", .version = "test", .comments = {"one\ntwo"}});
  writer.change(1000, tx, 0);
  writer.change(1099, irq, 1);  // the same 100 ns tick
  writer.change(1500, tx, 0);   // no change: nothing written
  writer.change(2000, hz, 440.5);
  writer.change(1900, tx, 1);  // dated back: written at the last time mark
  writer.finish(5000);
  EXPECT_EQ(text.str(),
            "$version test $end\n"
            "$comment\none\ntwo\n$end\n"
            "$timescale 100 ns $end\n"
            "$scope module varno $end\n"
            "$scope module com1 $end\n"
            "$var wire 1 ! com1_tx $end\n"
            "$var wire 1 # com1_dtr $end\n"
            "$upscope $end\n"
            "$scope module timer $end\n"
            "$var wire 1 \" timer_irq0 $end\n"
            "$upscope $end\n"
            "$scope module speaker $end\n"
            "$var real 64 $ speaker_hz $end\n"
            "$upscope $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#2\n$dumpvars\n1!\n0\"\n1#\nr0 $\n$end\n"
            "#10\n0!\n1\"\n"
            "#20\nr440.5 $\n1!\n"
            "#50\n");
  EXPECT_EQ(writer.changesWritten(), 4u);
}

TEST(VcdWriter, IdentifierCodesStayUniqueBeyondOneCharacter) {
  std::ostringstream text;
  StreamOutput output(text);
  VcdWriter writer(output);
  for (int index = 0; index < 100; ++index) {
    writer.declare("many", "signal" + std::to_string(index), VcdWriter::Kind::wire, 0);
  }
  writer.start(0, TraceHeader{.date = "", .version = "test", .comments = {}});
  const std::string all = text.str();
  EXPECT_NE(all.find("$var wire 1 ~ signal93 $end"), std::string::npos);
  EXPECT_NE(all.find("$var wire 1 !\" signal94 $end"), std::string::npos);
  EXPECT_NE(all.find("$var wire 1 \"\" signal95 $end"), std::string::npos);
}

}  // namespace
}  // namespace varno::trace
