// Opening a log file for appending, and what it holds after a line is written and the run ends.

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/printer.h"
#include "services/files/clock_texts.h"
#include "services/files/file_device.h"
#include "services/files/files.h"
#include "tests/files/file_machine.h"

namespace varno {
namespace {

// The line is 55 bytes, 57 with CR and LF; the 100 - 56 in the last row of the table depends on
// that length.
const std::string logLine = "03-07-1994 14:05:09 - VARNO returned an exit code of 0 ";
// A separate string joined with +, because a hex escape swallows the hex digits after it: "\x1Ab"
// would be read as one escape.
const std::string ctrlZ(1, '\x1A');

// A start state and the file expected after the run. No value in `before` and an empty string are
// different cases: the second puts a file of zero bytes on the drive.
struct AppendCase {
  const char* what;
  std::optional<std::string> before;  // none: the file does not exist
  std::string after;
};

// GoogleTest finds this overload through the namespace of its argument and names a failing case by
// its description.
void PrintTo(const AppendCase& c, std::ostream* out) {
  *out << c.what;
}

const std::string tail10 = "0123456789";
// Longer than the 128 bytes searched: with a Ctrl+Z in front the file has 151 bytes, so the search
// covers offsets 23 to 150 and misses offset 0.
const std::string old150(150, 'o');

// The line goes over the Ctrl+Z that is found, or at the end when none is. In the last row Ctrl+Z
// is at offset 1 of 102 bytes; the 57 new bytes cover it and 56 of the t's, so 44 stay.
const AppendCase appendCases[] = {
    {"missing file is created", std::nullopt, logLine + "\r\n"},
    {"empty file", "", logLine + "\r\n"},
    {"file without Ctrl+Z", "old line\r\n", "old line\r\n" + logLine + "\r\n"},
    {"file ending in Ctrl+Z", "old line\r\n" + ctrlZ, "old line\r\n" + logLine + "\r\n"},
    // The first ten bytes of the line replace the old tail, the rest extends the file.
    {"Ctrl+Z 10 bytes before the end", "old" + ctrlZ + "123456789", "old" + logLine + "\r\n"},
    {"the first Ctrl+Z of the last 128 bytes counts", "a" + ctrlZ + "b" + ctrlZ,
     "a" + logLine + "\r\n"},
    // A Ctrl+Z further back than 128 bytes is not looked for.
    {"Ctrl+Z before the last 128 bytes", ctrlZ + old150, ctrlZ + old150 + logLine + "\r\n"},
    // The file never gets shorter: bytes the new text does not reach stay.
    {"long tail after Ctrl+Z", "x" + ctrlZ + std::string(100, 't'),
     "x" + logLine + "\r\n" + std::string(100 - 56, 't')},
};

class RecordingPrinterForFiles final : public PrinterEndpoint {
 public:
  // Returning true reports the bytes as printed, so the write to the device succeeds.
  bool print(std::span<const std::uint8_t> bytes) override {
    printed.append(bytes.begin(), bytes.end());
    return true;
  }
  std::string printed;
};

class Append : public ::testing::TestWithParam<AppendCase> {};

// The line fits in the buffer, so it stays there after the statement and reaches the drive only
// when the end of the run flushes and closes the channel. That is why the write count goes from 0
// to 1 across end().
TEST_P(Append, LineGoesAtTheWritePositionInOneDosWrite) {
  const AppendCase& c = GetParam();
  sim::SimFiles files;
  if (c.before) {
    files["MODEM.LOG"] = sim::SimFile{*c.before};
  }
  testing::FileMachine machine(files);
  openChannel(machine.services, "modem.log", 2, defaultRecordLength, ChannelMode::append);
  const Channel* channel = machine.services.channels.find(2);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->mode, ChannelMode::append);
  EXPECT_EQ(channel->fullPath, "C:\\MODEM.LOG");
  // Opened (and created when missing) at once, but nothing is written before the end.
  EXPECT_EQ(machine.drive->files().at("MODEM.LOG"), c.before.value_or(""));
  machine.print(2, logLine, true);
  EXPECT_EQ(machine.drive->writeCount("MODEM.LOG"), 0u);
  EXPECT_EQ(machine.end(), 0);
  EXPECT_EQ(machine.drive->files().at("MODEM.LOG"), c.after);
  EXPECT_EQ(machine.drive->writeCount("MODEM.LOG"), 1u);
  EXPECT_EQ(machine.drive->openFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, Append, ::testing::ValuesIn(appendCases));

// The boot time is left at midnight and the clock is not moved, hence 00:00:00. The literal stops
// at "of" because numberText(0) brings the space on both sides of the digit.
TEST(AppendChannel, TheExitReportLineIs57BytesInOneDosWrite) {
  testing::FileMachine machine({}, "", {}, CalendarTime{.year = 1994, .month = 3, .day = 7});
  openChannel(machine.services, "\\modem.log", 2, defaultRecordLength, ChannelMode::append);
  const Text line = dateText(machine.services) + " " + timeText(machine.services) +
                    " - VARNO returned an exit code of" + numberText(0);
  machine.print(2, line, true);
  EXPECT_EQ(machine.end(), 0);
  EXPECT_EQ(machine.drive->files().at("MODEM.LOG"),
            "03-07-1994 00:00:00 - VARNO returned an exit code of 0 \r\n");
  EXPECT_EQ(machine.drive->files().at("MODEM.LOG").size(), 57u);
  EXPECT_EQ(machine.drive->writeCount("MODEM.LOG"), 1u);
}

// A full buffer is not written until one more byte needs room: 512 bytes give no write, the 513th
// gives the first, and the end of the run writes the single byte left over.
TEST(AppendChannel, BufferGoesToDosIn512ByteBlocks) {
  testing::FileMachine machine;
  openChannel(machine.services, "big.log", 2, defaultRecordLength, ChannelMode::append);
  machine.print(2, std::string(512, 'a'));
  EXPECT_EQ(machine.drive->writeCount("BIG.LOG"), 0u);
  machine.print(2, "b");
  EXPECT_EQ(machine.drive->writeCount("BIG.LOG"), 1u);
  EXPECT_EQ(machine.drive->files().at("BIG.LOG"), std::string(512, 'a'));
  machine.end();
  EXPECT_EQ(machine.drive->writeCount("BIG.LOG"), 2u);
  EXPECT_EQ(machine.drive->files().at("BIG.LOG"), std::string(512, 'a') + "b");
}

TEST(AppendChannel, RecordLengthSetsTheBufferSize) {
  testing::FileMachine machine;
  openChannel(machine.services, "rec.log", 2, 16, ChannelMode::append);
  const auto* device = dynamic_cast<FileDevice*>(machine.services.channels.find(2)->device.get());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->bufferSize(), 16u);
}

// BEL and TAB go to the file without moving the column, so "abc" with both behind it counts 3,
// while a byte from 128 up counts as one.
TEST(AppendChannel, ColumnCountsPrintableBytesAndCrResetsIt) {
  testing::FileMachine machine;
  openChannel(machine.services, "col.log", 2, defaultRecordLength, ChannelMode::append);
  const Channel& channel = *machine.services.channels.find(2);
  EXPECT_EQ(channel.width, 255);
  machine.print(2, "abc\x07\t");
  EXPECT_EQ(channel.column, 3);
  machine.print(2, "de", true);
  EXPECT_EQ(channel.column, 0);
  machine.print(2, "\x82");
  EXPECT_EQ(channel.column, 1);
}

// A device name wins over folder and extension, so no folder is needed and no file appears. The
// channel asked for as append comes back as output, since a device has no end to seek.
TEST(AppendChannel, CharacterDeviceByNameIsRawWithABufferOfOneAndDropsCtrlZ) {
  testing::FileMachine machine;
  RecordingPrinterForFiles printer;
  machine.pc.dos.files.connectPrinter(&printer);
  openChannel(machine.services, "c:\\logs\\prn.log", 2, defaultRecordLength, ChannelMode::append);
  const Channel& channel = *machine.services.channels.find(2);
  EXPECT_EQ(channel.mode, ChannelMode::output);
  const auto& device = dynamic_cast<const FileDevice&>(*channel.device);
  EXPECT_TRUE(device.characterDevice());
  EXPECT_EQ(device.bufferSize(), 1u);
  EXPECT_TRUE(machine.pc.dos.deviceInformation(device.handle()).value & deviceInfo::rawMode);
  // The literal is split so that the b is not taken into the hex escape.
  machine.print(2,
                "a\x1A"
                "b",
                true);
  // Each statement reaches the device at once.
  EXPECT_EQ(printer.printed, "ab\r\n");
  // With a buffer of one nothing is left over, so ending the run prints no further bytes.
  EXPECT_EQ(machine.end(), 0);
  EXPECT_EQ(printer.printed, "ab\r\n");
  EXPECT_TRUE(machine.drive->files().empty());
}

// The line must be accepted without an error, leave no file behind, and have its handle closed by
// the end of the run.
TEST(AppendChannel, NulTakesTheLineAndDiscardsIt) {
  testing::FileMachine machine;
  openChannel(machine.services, "NUL", 2, defaultRecordLength, ChannelMode::append);
  machine.print(2, logLine, true);
  EXPECT_EQ(machine.end(), 0);
  EXPECT_TRUE(machine.drive->files().empty());
  EXPECT_EQ(machine.pc.dos.files.openHandleCount(), 0u);
}

}  // namespace
}  // namespace varno
