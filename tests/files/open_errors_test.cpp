// The run-time error of every way the log open can fail, in the order they are tested.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "services/files/files.h"
#include "tests/files/file_machine.h"

namespace varno {
namespace {

using Setup = std::function<void(testing::FileMachine&)>;

// The fields are filled by position, so a case that changes a late one must spell out those before
// it: channel 0 is written as nullptr, 6, 0. An error of 0 means that the open is expected to
// succeed.
struct OpenErrorCase {
  const char* what;
  std::string name;
  std::uint16_t error;
  Setup setup = nullptr;
  std::uint8_t dosMajor = 6;
  int channel = 2;
  int recordLength = defaultRecordLength;
  ChannelMode mode = ChannelMode::append;
};

void PrintTo(const OpenErrorCase& c, std::ostream* out) {
  *out << c.what;
}

// Gives a setup that occupies a channel before the open under test. The name is kept as a pointer
// until the test runs, so it must be a literal or live as long as the table.
Setup openFirst(const char* name, int channel) {
  return [name, channel](testing::FileMachine& m) {
    openChannel(m.services, name, channel, defaultRecordLength, ChannelMode::append);
  };
}

// The change is applied to a fresh set of faults that replaces the one on the drive, so faults do
// not add up if two such setups are combined.
Setup withFaults(std::function<void(sim::DriveFaults&)> change) {
  return [change](testing::FileMachine& m) {
    sim::DriveFaults faults;
    change(faults);
    m.drive->setFaults(faults);
  };
}

// The name has 1 + 117 + 10 = 128 bytes as given. With the two bytes of a drive prefix the path
// comes to 130, just over the limit of 129.
const std::string longName = "\\" + std::string(13 * 9, 'A') + "AAAAAAAA.B";

// The machine starts with A.LOG and a read-only RO.LOG; other names are new. Several cases come in
// pairs where one circumstance changes the number: a refused create or a sharing violation gives a
// different error under DOS 2, and a file already open is reported for the same channel as well as
// for the same file on another one, even if it is spelt differently.
const OpenErrorCase openErrorCases[] = {
    {"bare /L: an empty name", "", runError::badFileNameOrNumber},
    {"relative name on a drive that does not exist", "q:x.log", runError::deviceUnavailable},
    {"bad byte", "log<1>.txt", runError::badFileName},
    {"pattern in the last component", "LOG*.TXT", runError::badFileName},
    {"bad dot component", ".log\\x.log", runError::badFileName},
    {".. above the root", "..\\x.log", runError::badFileName},
    {"path longer than 129 bytes", longName, runError::badFileName},
    {"channel 2 already in use", "b.log", runError::fileAlreadyOpen, openFirst("a.log", 2)},
    {"second /L with the same name", "a.log", runError::fileAlreadyOpen, openFirst("a.log", 2)},
    {"CONS: refuses append", "CONS:", runError::badFileMode},
    {"KYBD: refuses append", "kybd:", runError::badFileMode},
    {"SCRN: refuses append", "scrn:x", runError::badFileMode},
    {"LPT1: refuses append", "LPT1:", runError::badFileMode},
    {"LPT3: refuses append", "lpt3:", runError::badFileMode},
    {"PIPE: is unavailable", "PIPE:", runError::deviceUnavailable},
    {"COM3: is a file name with a colon", "COM3:2400,N,8,1", runError::badFileName},
    {"the same file open on another channel", "\\A.LOG", runError::fileAlreadyOpen,
     openFirst("a.log", 3)},
    {"missing directory", "C:\\NODIR\\X.LOG", runError::pathNotFound},
    {"pattern in a directory", "\\D*R\\X.LOG", runError::pathNotFound},
    {"directory full", "new.log", runError::tooManyFiles,
     withFaults([](sim::DriveFaults& f) { f.directoryFull = true; })},
    {"create refused under DOS 2", "new.log", runError::tooManyFiles,
     withFaults(
         [](sim::DriveFaults& f) { f.createFailures["NEW.LOG"] = DriveStatus::accessDenied; }),
     2},
    {"create refused otherwise", "new.log", runError::pathFileAccessError,
     withFaults(
         [](sim::DriveFaults& f) { f.createFailures["NEW.LOG"] = DriveStatus::accessDenied; })},
    {"create finds no file", "new.log", runError::fileNotFound, withFaults([](sim::DriveFaults& f) {
       // The faults are looked up by the name as the drive keeps it, in upper case, although the
       // open asks for new.log.
       f.createFailures["NEW.LOG"] = DriveStatus::fileNotFound;
     })},
    {"create fails another way", "new.log", runError::pathFileAccessError,
     withFaults(
         [](sim::DriveFaults& f) { f.createFailures["NEW.LOG"] = DriveStatus::pathNotFound; })},
    {"read-only log file", "ro.log", runError::pathFileAccessError},
    {"sharing violation", "a.log", runError::permissionDenied,
     withFaults([](sim::DriveFaults& f) { f.sharingViolations = {"A.LOG"}; })},
    {"sharing violation under DOS 2", "a.log", runError::pathFileAccessError,
     withFaults([](sim::DriveFaults& f) { f.sharingViolations = {"A.LOG"}; }), 2},
    {"character device refusing raw mode", "nul", runError::deviceIoError,
     [](testing::FileMachine& m) { m.pc.dos.files.refuseRawMode("NUL"); }},
    {"write-protected disk", "new.log", runError::permissionDenied,
     withFaults([](sim::DriveFaults& f) { f.writeProtected = true; })},
    {"drive not ready", "a.log", runError::diskNotReady,
     withFaults([](sim::DriveFaults& f) { f.notReady = true; })},
    {"unknown unit", "a.log", runError::deviceUnavailable,
     withFaults([](sim::DriveFaults& f) { f.unknownUnit = true; })},
    {"channel 0", "a.log", runError::badFileNameOrNumber, nullptr, 6, 0},
    {"channel 256", "a.log", runError::badFileNameOrNumber, nullptr, 6, 256},
    {"record length 0", "a.log", runError::illegalFunctionCall, nullptr, 6, 2, 0},
    {"a file for output: this program only appends", "a.log", runError::badFileMode, nullptr, 6, 2,
     defaultRecordLength, ChannelMode::output},
    {"NUL is accepted", "NUL", 0},
    {"NUL in any folder with any extension", "c:\\x\\nul.log", 0},
    {"existing file", "a.log", 0},
    {"new file", "new.log", 0},
};

class OpenErrors : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrors, RaiseTheirNumberAndLeaveNothingOpen) {
  const OpenErrorCase& c = GetParam();
  PcConfig config;
  config.dosMajor = c.dosMajor;
  // The versions tested are 2.10 and 6.22.
  config.dosMinor = c.dosMajor == 2 ? 10 : 22;
  testing::FileMachine machine({{"A.LOG", {"a"}}, {"RO.LOG", {"r", true}}}, "", config);
  if (c.setup) {
    c.setup(machine);
  }
  // Counted after the setup, which may have opened a channel of its own. A failed open has to
  // return to this state, not to an empty one.
  const std::size_t channelsBefore = machine.services.channels.open.size();
  const std::size_t handlesBefore = machine.pc.dos.files.openHandleCount();
  const auto filesBefore = machine.drive->files();
  const std::uint16_t error = machine.errorOf(
      [&] { openChannel(machine.services, c.name, c.channel, c.recordLength, c.mode); });
  EXPECT_EQ(error, c.error);
  // No error gives 0. The branch follows the actual result, so a case with an unexpected outcome
  // still has its state checked.
  if (error != 0) {
    EXPECT_EQ(machine.services.channels.open.size(), channelsBefore);
    EXPECT_EQ(machine.pc.dos.files.openHandleCount(), handlesBefore);
    // Compares names and contents: a failed open may neither leave a new empty file behind nor
    // change an old one.
    EXPECT_EQ(machine.drive->files(), filesBefore);
  } else {
    EXPECT_NE(machine.services.channels.find(c.channel), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OpenErrors, ::testing::ValuesIn(openErrorCases));

// The refused second open must not disturb the channel it asked for. The printed line goes to the
// first file, and the comparison of the whole drive shows that B.LOG was not created.
TEST(OpenErrorsAfterASecondL, ChannelTwoStaysOnTheFirstFile) {
  testing::FileMachine machine;
  openChannel(machine.services, "a.log", 2, defaultRecordLength, ChannelMode::append);
  EXPECT_EQ(machine.errorOf([&] {
    openChannel(machine.services, "b.log", 2, defaultRecordLength, ChannelMode::append);
  }),
            runError::fileAlreadyOpen);
  machine.print(2, "line", true);
  EXPECT_EQ(machine.end(), 0);
  // The map is compared as a whole because a look at A.LOG alone would miss a stray file.
  EXPECT_EQ(machine.drive->files(), (std::map<std::string, std::string>{{"A.LOG", "line\r\n"}}));
}

}  // namespace
}  // namespace varno
