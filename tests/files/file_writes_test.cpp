// Failures of the writes of a file channel, at a full buffer and at the close that ends the run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "services/files/file_device.h"
#include "services/files/files.h"
#include "tests/files/file_machine.h"

namespace varno {
namespace {

using ::testing::HasSubstr;

// The 55 characters fit in a file buffer, which holds 512 bytes, so printing this line leaves it
// unwritten until the run ends.
const std::string logLine = "03-07-1994 14:05:09 - VARNO returned an exit code of 0 ";
// The part of the fatal report that follows the message. The text stops before the address, so the
// tests do not depend on its value.
const std::string fatalClause = " in line No line number in module VARNO    at address ";

void openLog(testing::FileMachine& m, const char* name, int channel) {
  openChannel(m.services, name, channel, defaultRecordLength, ChannelMode::append);
}

// One way the last write can fail. The fault is set after the line is printed, so the open and the
// print succeed and the failure can first show at the close.
struct CloseFailureCase {
  const char* what;
  std::function<void(sim::DriveFaults&)> fail;
  const char* message;
  std::string left;  // what the failing log holds afterwards
};

void PrintTo(const CloseFailureCase& c, std::ostream* out) {
  *out << c.what;
}

// With room for 10 bytes the log keeps "03-07-1994", the start of the line. The other two faults
// let nothing through, but the file was created at the open and stays behind empty.
const CloseFailureCase closeFailureCases[] = {
    {"disk full", [](sim::DriveFaults& f) { f.diskFullAfterBytes = 10; }, "Disk full",
     logLine.substr(0, 10)},
    {"write-protected disk", [](sim::DriveFaults& f) { f.writeProtected = true; },
     "Permission denied", ""},
    {"drive not ready", [](sim::DriveFaults& f) { f.notReady = true; }, "Disk not ready", ""},
};

class FileCloseFailures : public ::testing::TestWithParam<CloseFailureCase> {};

// The log's buffer is written as the run ends: the error is fatal, the other channels are
// closed all the same, and DOS still receives 0.
TEST_P(FileCloseFailures, GiveTheFatalReportExitZeroAndTheOtherChannelsClosed) {
  const CloseFailureCase& c = GetParam();
  testing::FileMachine machine(sim::SimFiles{{"B.LOG", {"kept"}}});
  openLog(machine, "a.log", 2);
  openLog(machine, "b.log", 3);
  // NUL is a device and not a file on the drive, so the handle count below covers both kinds of
  // channel.
  openLog(machine, "nul", 4);
  machine.print(2, logLine, true);
  // The order matters: set before the open, the fault would already fail there and the close would
  // have nothing to write.
  c.fail(machine.drive->faults());

  EXPECT_EQ(machine.end(), 0);

  const std::string& output = machine.handles.output();
  EXPECT_THAT(output, HasSubstr(std::string("\r\n") + c.message + fatalClause));
  // The two positions would also be equal if the clause were absent, so this check relies on the
  // one above it.
  EXPECT_EQ(output.find(fatalClause), output.rfind(fatalClause));  // one report
  // The three counts follow a channel down its layers: the program's channel table, the DOS
  // handles and the files of the drive.
  EXPECT_TRUE(machine.services.channels.open.empty());
  EXPECT_EQ(machine.pc.dos.files.openHandleCount(), 0u);
  EXPECT_EQ(machine.drive->openFileCount(), 0u);
  EXPECT_EQ(machine.drive->files().at("A.LOG"), c.left);
  EXPECT_EQ(machine.drive->files().at("B.LOG"), "kept");
}

INSTANTIATE_TEST_SUITE_P(Table, FileCloseFailures, ::testing::ValuesIn(closeFailureCases));

// The counterpart of the failing table: the same buffered line with no fault reaches the file
// whole, with the line end that the third argument of print asks for.
TEST(FileCloseAtTheEnd, CleanEndWritesNoReport) {
  testing::FileMachine machine;
  openLog(machine, "a.log", 2);
  machine.print(2, logLine, true);
  EXPECT_EQ(machine.end(), 0);
  EXPECT_EQ(machine.handles.output(), "");
  EXPECT_EQ(machine.drive->files().at("A.LOG"), logLine + "\r\n");
}

// The failure takes the whole machine and not just the drive faults, because some cases act on a
// DOS device or on the open handle.
struct WriteFailureCase {
  const char* what;
  const char* name;
  std::function<void(testing::FileMachine&)> fail;
  std::uint16_t error;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) {
  *out << c.what;
}

// The pointer to member picks which flag to raise, so one helper serves the write-protect,
// write-fault and not-ready cases.
void setFault(testing::FileMachine& m, bool sim::DriveFaults::*flag) {
  m.drive->faults().*flag = true;
}

const WriteFailureCase writeFailureCases[] = {
    {"disk full", "a.log", [](auto& m) { m.drive->faults().diskFullAfterBytes = 100; },
     runError::diskFull},
    {"disk full with nothing written", "a.log",
     [](auto& m) { m.drive->faults().diskFullAfterBytes = 0; }, runError::diskFull},
    {"write-protected disk", "a.log",
     [](auto& m) { setFault(m, &sim::DriveFaults::writeProtected); }, runError::permissionDenied},
    {"write fault", "a.log", [](auto& m) { setFault(m, &sim::DriveFaults::writeFault); },
     runError::deviceFault},
    {"drive not ready", "a.log", [](auto& m) { setFault(m, &sim::DriveFaults::notReady); },
     runError::diskNotReady},
    {"lock violation", "a.log", [](auto& m) { m.drive->faults().lockViolations = {"A.LOG"}; },
     runError::permissionDenied},
    {"DOS refuses the handle", "a.log",
     [](auto& m) {
       // The handle is closed behind the channel's back, so the channel still believes it is open
       // when it writes. Channel 2 must already be open on a FileDevice: the cast to a reference
       // throws otherwise.
       const auto& device = dynamic_cast<const FileDevice&>(*m.services.channels.find(2)->device);
       m.pc.dos.files.close(device.handle());
     },
     runError::pathFileAccessError},
    {"printer not ready", "lpt1",
     [](auto& m) { m.pc.dos.files.failDeviceWrites("LPT1", criticalCode::driveNotReady); },
     runError::deviceTimeout},
    {"printer write fault", "prn",
     [](auto& m) { m.pc.dos.files.failDeviceWrites("PRN", criticalCode::writeFault); },
     runError::deviceFault},
};

class WriteFailures : public ::testing::TestWithParam<WriteFailureCase> {};

// A full buffer is written in the middle of the run: the error goes to the trap.
TEST_P(WriteFailures, AtAFullBufferRaiseTheirNumber) {
  const WriteFailureCase& c = GetParam();
  testing::FileMachine machine;
  openLog(machine, c.name, 2);
  c.fail(machine);
  // 513 characters are one more than the buffer holds, so the print itself has to write to the
  // file. With 512 or fewer the error might wait for the close.
  const std::uint16_t error = machine.errorOf([&] { machine.print(2, std::string(513, 'x')); });
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFailures, ::testing::ValuesIn(writeFailureCases));

// A full disk takes 100 of the 512 bytes. The rest is given up with the handle, so a later print
// gets a bad file number and the end of the run has nothing to report.
TEST(FileWrites, AfterAShortWriteTheHandleIsClosedAndTheChannelTakesNoMore) {
  testing::FileMachine machine;
  openLog(machine, "a.log", 2);
  machine.drive->faults().diskFullAfterBytes = 100;
  EXPECT_EQ(machine.errorOf([&] { machine.print(2, std::string(513, 'x')); }), runError::diskFull);
  EXPECT_EQ(machine.drive->openFileCount(), 0u);
  EXPECT_EQ(machine.pc.dos.files.openHandleCount(), 0u);
  EXPECT_EQ(machine.errorOf([&] { machine.print(2, "y"); }), runError::badFileNameOrNumber);
  EXPECT_EQ(machine.end(), 0);
  EXPECT_EQ(machine.handles.output(), "");  // nothing more to write at the close
  EXPECT_EQ(machine.drive->files().at("A.LOG"), std::string(100, 'x'));
}

// Unlike a short write, a drive that is not ready leaves the channel open with its 512 bytes. Once
// the fault is cleared, the close writes them. The 513th character is lost, because the error
// ended the print before it was stored.
TEST(FileWrites, CriticalErrorAtAWriteKeepsTheBufferForTheNextTry) {
  testing::FileMachine machine;
  openLog(machine, "a.log", 2);
  machine.drive->faults().notReady = true;
  EXPECT_EQ(machine.errorOf([&] { machine.print(2, std::string(513, 'x')); }),
            runError::diskNotReady);
  machine.drive->faults().notReady = false;
  EXPECT_EQ(machine.end(), 0);
  EXPECT_EQ(machine.drive->files().at("A.LOG"), std::string(512, 'x'));
}

}  // namespace
}  // namespace varno
