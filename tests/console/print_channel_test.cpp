/*
 * Checks how print statements are routed to a numbered channel and when output goes back to the
 * screen. The fixture opens channels whose device appends each byte, line end and statement end to
 * one shared log, so a single string comparison proves both content and order. The screen of the
 * modelled machine is examined alongside to show that channel output does not leak onto it.
 */
#include <gtest/gtest.h>

#include "tests/console/console_machine.h"

namespace varno::testing {
namespace {

// A channel device that records what the print services give it.
class RecordingDevice final : public ChannelDevice {
 public:
  // Holds a reference, so devices of several channels write into the same log and the test can
  // read it directly.
  explicit RecordingDevice(std::string& log) : log_(log) {}
  // Keeps the column as a file channel does: the device owns it.
  void writeByte(Services&, Channel& channel, std::uint8_t byte) override {
    log_.push_back(static_cast<char>(byte));
    // Control bytes do not advance the column. It is kept in a byte and wraps: 300 printable
    // characters from column 0 leave it at 44.
    channel.column = byte >= 32 ? static_cast<std::uint8_t>(channel.column + 1) : channel.column;
  }
  void writeLineEnd(Services&, Channel& channel) override {
    log_ += "<end>";
    channel.column = 0;
  }
  void endStatement(Services&, Channel&) override { log_ += "<statement>"; }
  void close(Services&, Channel&) override {}

 private:
  std::string& log_;
};

class PrintChannel : public ::testing::Test {
 protected:
  // The channel list takes ownership; the returned reference lets a test watch the column
  // afterwards. The default width of 255 is the one that never asks for a line end.
  Channel& open(int number, ChannelMode mode, std::uint8_t width = 255) {
    auto channel = std::make_unique<Channel>();
    channel->number = number;
    channel->mode = mode;
    channel->width = width;
    channel->device = std::make_unique<RecordingDevice>(log);
    return machine.services.channels.add(std::move(channel));
  }

  ConsoleMachine machine;
  std::string log;
};

// printNumber supplies the blanks around the 0, ends the line and ends the statement. That last
// step drops the selection, so the following printLine appears on the screen and leaves the log as
// it was.
TEST_F(PrintChannel, StatementGoesToTheChannelThenOutputReturnsToTheScreen) {
  open(2, ChannelMode::append);
  clearScreen(machine.services);
  selectPrintChannel(machine.services, 2);
  printText(machine.services, "01/02/1994 ");
  printText(machine.services, "exit code of");
  printNumber(machine.services, 0);
  EXPECT_EQ(log, "01/02/1994 exit code of 0 <end><statement>");
  EXPECT_EQ(machine.rowText(1), "");

  printLine(machine.services, "screen");
  EXPECT_EQ(machine.rowText(1), "screen");
  EXPECT_EQ(log, "01/02/1994 exit code of 0 <end><statement>");
}

// Numbers 0, 256 and -1 are out of range, 2 is in range but not open, and 3 is open for input. A
// refusal must leave no channel selected.
TEST_F(PrintChannel, RefusedChannels) {
  open(1, ChannelMode::output);
  open(3, ChannelMode::input);
  struct RefusedCase {
    int number;
    std::uint16_t error;
  };
  const RefusedCase cases[] = {
      {0, runError::badFileNameOrNumber},  {256, runError::badFileNameOrNumber},
      {-1, runError::badFileNameOrNumber}, {2, runError::badFileNameOrNumber},
      {3, runError::badFileMode},
  };
  for (const RefusedCase& c : cases) {
    EXPECT_EQ(machine.errorFrom([&] { selectPrintChannel(machine.services, c.number); }), c.error)
        << c.number;
    EXPECT_FALSE(machine.services.console.currentChannel.has_value());
  }
  // Comes last because it succeeds and leaves channel 1 selected, which would upset the checks in
  // the loop.
  EXPECT_EQ(machine.errorFrom([&] { selectPrintChannel(machine.services, 1); }), std::nullopt);
}

// Channel columns count from 0. Eight bytes leave room for two, so "ab" exactly fills width 10,
// while "c" needs a line end first and then stands in column 1. That line end does not end the
// statement.
TEST_F(PrintChannel, FitTestUsesTheChannelsWidthAndColumn) {
  Channel& narrow = open(4, ChannelMode::output, 10);
  selectPrintChannel(machine.services, 4);
  printText(machine.services, "12345678");
  EXPECT_EQ(narrow.column, 8);
  printText(machine.services, "ab");
  printText(machine.services, "c");
  EXPECT_EQ(log, "12345678ab<end>c");
  EXPECT_EQ(narrow.column, 1);
  printLine(machine.services, "");
  EXPECT_EQ(narrow.column, 0);

  // With width 255 even 600 bytes in a row get no line end until printLine adds its own.
  open(5, ChannelMode::output);
  log.clear();
  selectPrintChannel(machine.services, 5);
  printText(machine.services, std::string(300, 'w'));
  printLine(machine.services, std::string(300, 'v'));
  EXPECT_EQ(log, std::string(300, 'w') + std::string(300, 'v') + "<end><statement>");
}

// The error drops the selection without finishing the statement, so the log has neither an end
// mark nor the message.
TEST_F(PrintChannel, RunTimeErrorReturnsOutputToTheScreen) {
  open(2, ChannelMode::output);
  clearScreen(machine.services);
  selectPrintChannel(machine.services, 2);
  printText(machine.services, "half");
  EXPECT_TRUE(machine.errorFrom([&] { raiseError(machine.services, runError::diskFull); }));
  printLine(machine.services, "Disk full");
  EXPECT_EQ(machine.rowText(1), "Disk full");
  EXPECT_EQ(log, "half");
}

}  // namespace
}  // namespace varno::testing
