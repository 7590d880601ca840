/*
 * Checks the DOS file calls on a modelled PC: names, handles, seeking, device names, current
 * directories and errors. A test builds a DosMachine, whose simulated drive holds the given files
 * with WORK as current directory, then uses the file table for names and positions and the Dos
 * object for bytes and device information. Outcomes show in the DosResult, in the extended error
 * DOS keeps and in the files left on the drive. Faults of a disk or device pass through INT 24h,
 * where a recorder keeps the registers.
 */
#include "platform/dos/dos_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/printer.h"
#include "platform/pc.h"
#include "sim/sim_drive.h"
#include "tests/support/machine.h"

namespace varno {
namespace {

// The span points into the caller's text and copies nothing, so the text must live through the
// call. The closing zero is left out: "hello world" is 11 bytes.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A bare machine: DOS and its drive, without the program's handlers.
struct DosMachine {
  explicit DosMachine(const sim::SimFiles& files = {}, PcConfig config = {})
      : machine({.config = config}) {
    drive = sim::mountSimDrive(pc, files, "work");
  }

  // Reads from the handle's present position until DOS returns no bytes. A failed read also ends
  // the loop, so the caller cannot tell an error from the end of the file.
  std::string readAll(std::uint16_t handle) {
    std::string text;
    // Shorter than the text read back, so that it takes several reads: "hello there" comes as 7
    // bytes, then 4, then 0.
    std::array<std::uint8_t, 7> chunk{};
    for (;;) {
      const DosResult read = pc.dos.readHandle(handle, chunk);
      if (!read.ok || read.value == 0) {
        return text;
      }
      text.append(chunk.begin(), chunk.begin() + read.value);
    }
  }

  // Counts INT 24h calls and answers "fail".
  void installCriticalErrorRecorder() {
    const FarPtr handler =
        pc.cpu.registerCode(programCodeSegment, "test critical error", [this](Registers& r) {
          // The registers are kept before AL is overwritten, so the saved AL still holds the drive
          // number DOS passed in.
          criticalCalls.push_back(r);
          r.setAl(3);
        });
    pc.cpu.setVector(0x24, handler);
  }

  testing::TestMachine machine;
  Pc& pc = machine.pc;
  std::unique_ptr<sim::SimDrive> drive;
  std::vector<Registers> criticalCalls;
};

TEST(DosFiles, CreateWriteSeekAndReadBack) {
  DosMachine m;
  DosFiles& files = m.pc.dos.files;
  const DosResult created = files.create("notes.txt");
  ASSERT_TRUE(created.ok);
  EXPECT_GE(created.value, DosFiles::firstFileHandle);
  EXPECT_EQ(m.pc.dos.writeHandle(created.value, bytesOf("hello world")).value, 11);
  // The text is 11 bytes, so 6 from the start lands on "world", and writing "there" brings the
  // position back to 11. Then -5 from the end gives 6, and -6 from the current position gives 0,
  // ready to read it all.
  EXPECT_EQ(files.seek(created.value, 6, SeekOrigin::start).position, 6u);
  EXPECT_EQ(m.pc.dos.writeHandle(created.value, bytesOf("there")).value, 5);
  EXPECT_EQ(files.seek(created.value, -5, SeekOrigin::end).position, 6u);
  EXPECT_EQ(files.seek(created.value, -6, SeekOrigin::current).position, 0u);
  EXPECT_EQ(m.readAll(created.value), "hello there");
  ASSERT_TRUE(files.close(created.value).ok);
  EXPECT_EQ(m.drive->files().at("WORK\\NOTES.TXT"), "hello there");
  EXPECT_EQ(m.drive->writeCount("work\\notes.txt"), 2u);
  EXPECT_EQ(m.drive->openFileCount(), 0u);
}

TEST(DosFiles, WriteOfNothingCutsTheFileAtThePosition) {
  DosMachine m(sim::SimFiles{{"A.TXT", {"0123456789"}}});
  const DosResult opened = m.pc.dos.files.open("\\a.txt", dosAccess::readWrite);
  ASSERT_TRUE(opened.ok);
  m.pc.dos.files.seek(opened.value, 4, SeekOrigin::start);
  // DOS takes a write of zero bytes as an order to end the file at the position: at 4 the ten
  // digits become "0123".
  EXPECT_TRUE(m.pc.dos.writeHandle(opened.value, {}).ok);
  m.pc.dos.files.close(opened.value);
  EXPECT_EQ(m.drive->files().at("A.TXT"), "0123");
}

TEST(DosFiles, CreateEmptiesAnExistingFile) {
  DosMachine m(sim::SimFiles{{"WORK\\OLD.LOG", {"old text"}}});
  const DosResult created = m.pc.dos.files.create("OLD.LOG");
  ASSERT_TRUE(created.ok);
  m.pc.dos.files.close(created.value);
  EXPECT_EQ(m.drive->files().at("WORK\\OLD.LOG"), "");
}

// A failing open and its two codes: the one the call returns and the one DOS keeps as the extended
// error. They differ for a sharing violation, which the call reports as plain access denied.
struct OpenCase {
  const char* path;
  std::uint8_t access;
  std::uint16_t error;
  std::uint16_t extendedError;
};

TEST(DosFiles, OpenFailuresGiveTheDosErrorAndStoreTheExtendedError) {
  const OpenCase cases[] = {
      {"missing.txt", dosAccess::readWrite, dosError::fileNotFound, dosError::fileNotFound},
      {"\\nodir\\x.txt", dosAccess::readWrite, dosError::pathNotFound, dosError::pathNotFound},
      {"\\work\\x.txt\\y", dosAccess::read, dosError::pathNotFound, dosError::pathNotFound},
      {"\\..\\x.txt", dosAccess::read, dosError::pathNotFound, dosError::pathNotFound},
      {"\\d*r\\x.txt", dosAccess::read, dosError::pathNotFound, dosError::pathNotFound},
      {"\\work\\", dosAccess::read, dosError::pathNotFound, dosError::pathNotFound},
      {"q:\\x.txt", dosAccess::read, dosError::pathNotFound, dosError::pathNotFound},
      {"\\ro.txt", dosAccess::readWrite, dosError::accessDenied, dosError::accessDenied},
      {"\\ro.txt", dosAccess::write, dosError::accessDenied, dosError::accessDenied},
      {"\\work", dosAccess::read, dosError::accessDenied, dosError::accessDenied},
      {"\\shared.txt", dosAccess::readWrite, dosError::accessDenied, dosError::sharingViolation},
      {"\\ro.txt", 3, 12, 12},  // no such access code
  };
  DosMachine m(
      sim::SimFiles{{"RO.TXT", {"x", true}}, {"SHARED.TXT", {"y"}}, {"WORK\\IN.TXT", {"z"}}});
  sim::DriveFaults faults;
  faults.sharingViolations = {"shared.txt"};
  m.drive->setFaults(faults);
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.path);
    const DosResult opened = m.pc.dos.files.open(c.path, c.access);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.error, c.error);
    EXPECT_EQ(m.pc.dos.extendedError(), c.extendedError);
  }
  EXPECT_TRUE(m.pc.dos.files.open("\\ro.txt", dosAccess::read).ok);
  // There is no SUB folder on the drive: the dots are folded in the path's text before the drive
  // is asked, leaving WORK\IN.TXT.
  EXPECT_TRUE(m.pc.dos.files.open("\\WORK\\.\\sub\\..\\in.txt", dosAccess::read).ok);
}

// Access belongs to the handle, not the file: A.TXT is opened twice, and each handle refuses what
// its own mode leaves out. A closed handle is invalid, like a number that is not open.
TEST(DosFiles, HandleRulesAndAccess) {
  DosMachine m(sim::SimFiles{{"WORK\\A.TXT", {"abc"}}});
  DosFiles& files = m.pc.dos.files;
  const DosResult readOnly = files.open("a.txt", dosAccess::read);
  ASSERT_TRUE(readOnly.ok);
  EXPECT_EQ(m.pc.dos.writeHandle(readOnly.value, bytesOf("x")).error, dosError::accessDenied);
  const DosResult writeOnly = files.open("a.txt", dosAccess::write);
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_EQ(m.pc.dos.readHandle(writeOnly.value, buffer).error, dosError::accessDenied);
  EXPECT_TRUE(files.close(readOnly.value).ok);
  EXPECT_EQ(files.close(readOnly.value).error, dosError::invalidHandle);
  EXPECT_EQ(files.close(3).error, dosError::invalidHandle);
  EXPECT_EQ(m.pc.dos.writeHandle(40, bytesOf("x")).error, dosError::invalidHandle);
}

TEST(DosFiles, TooManyOpenFiles) {
  DosMachine m(sim::SimFiles{{"WORK\\A.TXT", {"abc"}}});
  // Handles below firstFileHandle are not given to files. Each open takes a handle of its own,
  // even for the same file.
  const std::size_t available = DosFiles::handleCount - DosFiles::firstFileHandle;
  for (std::size_t i = 0; i < available; ++i) {
    ASSERT_TRUE(m.pc.dos.files.open("a.txt", dosAccess::read).ok);
  }
  const DosResult refused = m.pc.dos.files.open("a.txt", dosAccess::read);
  EXPECT_EQ(refused.error, dosError::tooManyOpenFiles);
  // The refused open must leave nothing open on the drive, or the count would be one too high.
  EXPECT_EQ(m.drive->openFileCount(), available);
}

TEST(DosFiles, CharacterDevicesByNameInAnyFolderWithAnyExtension) {
  DosMachine m;
  DosFiles& files = m.pc.dos.files;
  // The device name is recognised without regard to drive, folder, case or extension, so "q:nul"
  // opens though there is no drive Q:, and the missing folders in "c:\no\such\dir\Nul.txt" do not
  // matter.
  for (const char* name : {"NUL", "nul.log", "c:\\no\\such\\dir\\Nul.txt", "q:nul", "PRN", "lpt1.x",
                           "LPT3", "aux", "CON", "com1.log"}) {
    SCOPED_TRACE(name);
    const DosResult opened = files.open(name, dosAccess::readWrite);
    ASSERT_TRUE(opened.ok);
    const DosResult info = m.pc.dos.deviceInformation(opened.value);
    EXPECT_TRUE(info.value & deviceInfo::characterDevice);
    EXPECT_FALSE(info.value & deviceInfo::rawMode);
    files.close(opened.value);
  }
  EXPECT_TRUE(m.drive->files().empty());
  const DosResult nul = files.create("\\nul.txt");
  ASSERT_TRUE(nul.ok);
  EXPECT_TRUE(m.pc.dos.deviceInformation(nul.value).value & deviceInfo::nulDevice);
  // NUL reports the four bytes as written and drops them; a read from it returns 0 at once.
  EXPECT_EQ(m.pc.dos.writeHandle(nul.value, bytesOf("gone")).value, 4);
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_EQ(m.pc.dos.readHandle(nul.value, buffer).value, 0);
  EXPECT_TRUE(m.drive->files().empty());
}

TEST(DosFiles, RawModeOnDevicesOnly) {
  DosMachine m(sim::SimFiles{{"WORK\\A.TXT", {"abc"}}});
  Dos& dos = m.pc.dos;
  const DosResult nul = dos.files.open("NUL", dosAccess::write);
  const std::uint16_t info = dos.deviceInformation(nul.value).value;
  // The high byte has to be zero when the word is set, so it is masked off here; 0x0100 below is
  // refused for that reason.
  const DosResult set = dos.setDeviceInformation(nul.value, (info & 0xFF) | deviceInfo::rawMode);
  ASSERT_TRUE(set.ok);
  EXPECT_TRUE(dos.deviceInformation(nul.value).value & deviceInfo::rawMode);
  EXPECT_EQ(dos.setDeviceInformation(nul.value, 0x0100).error, dosError::invalidFunction);

  const DosResult file = dos.files.open("a.txt", dosAccess::readWrite);
  const DosResult fileInfo = dos.deviceInformation(file.value);
  EXPECT_FALSE(fileInfo.value & deviceInfo::characterDevice);
  // For a file the low six bits hold the drive, counted from 0 for A:, so C: is 2.
  EXPECT_EQ(fileInfo.value & 0x3F, DosFiles::driveC);
  EXPECT_TRUE(fileInfo.value & 0x40);  // not written yet
  dos.writeHandle(file.value, bytesOf("x"));
  EXPECT_FALSE(dos.deviceInformation(file.value).value & 0x40);
  EXPECT_EQ(dos.setDeviceInformation(file.value, deviceInfo::rawMode).error,
            dosError::invalidFunction);

  // The refusal is stored by device name, without case, so it holds for a PRN opened afterwards.
  dos.files.refuseRawMode("prn");
  const DosResult prn = dos.files.open("PRN", dosAccess::write);
  EXPECT_FALSE(
      dos.setDeviceInformation(prn.value, deviceInfo::characterDevice | deviceInfo::rawMode).ok);
}

TEST(DosFiles, CurrentDriveAndDirectory) {
  DosMachine m;
  sim::SimDrive driveD;
  m.pc.dos.files.mount('d', driveD, "\\Logs\\Old\\");
  std::string path = "unchanged";
  EXPECT_EQ(m.pc.dos.files.currentDrive().value, DosFiles::driveC);
  // Drives count from 1 here and 0 stands for the current one, so 4 is D: and 1 is A:, while
  // currentDrive counts from 0. The path comes back without drive letter or outer backslashes.
  EXPECT_TRUE(m.pc.dos.files.currentDirectory(0, path).ok);
  EXPECT_EQ(path, "WORK");
  EXPECT_TRUE(m.pc.dos.files.currentDirectory(4, path).ok);
  EXPECT_EQ(path, "LOGS\\OLD");
  const DosResult missing = m.pc.dos.files.currentDirectory(1, path);
  EXPECT_EQ(missing.error, dosError::invalidDrive);
  EXPECT_EQ(m.pc.dos.extendedError(), dosError::invalidDrive);
}

TEST(DosFiles, ExtendedErrorIsNoneUnderDos2) {
  // Extended errors came with DOS 3, so on 2.10 the open fails as usual but the extended error
  // stays 0.
  DosMachine m({}, PcConfig{.dosMajor = 2, .dosMinor = 10});
  EXPECT_FALSE(m.pc.dos.files.open("missing", dosAccess::read).ok);
  EXPECT_EQ(m.pc.dos.extendedError(), 0);
}

TEST(DosFiles, DirectoryFullIsAccessDeniedWithExtendedError82) {
  DosMachine m;
  sim::DriveFaults faults;
  faults.directoryFull = true;
  m.drive->setFaults(faults);
  const DosResult created = m.pc.dos.files.create("new.txt");
  EXPECT_EQ(created.error, dosError::accessDenied);
  EXPECT_EQ(m.pc.dos.extendedError(), dosError::directoryFull);
}

sim::DriveFaults faultOf(bool sim::DriveFaults::*flag) {
  sim::DriveFaults faults;
  faults.*flag = true;
  return faults;
}

struct CriticalCase {
  const char* what;
  bool sim::DriveFaults::*fault;
  bool create;  // the failing call: a create, else a write
  std::uint8_t code;
};

TEST(DosFiles, FailuresOfTheMediumGoThroughInt24) {
  const CriticalCase cases[] = {
      {"write-protected create", &sim::DriveFaults::writeProtected, true,
       criticalCode::writeProtected},
      {"write-protected write", &sim::DriveFaults::writeProtected, false,
       criticalCode::writeProtected},
      {"not ready", &sim::DriveFaults::notReady, true, criticalCode::driveNotReady},
      {"unknown unit", &sim::DriveFaults::unknownUnit, true, criticalCode::unknownUnit},
      {"write fault", &sim::DriveFaults::writeFault, false, criticalCode::writeFault},
  };
  for (const CriticalCase& c : cases) {
    SCOPED_TRACE(c.what);
    DosMachine m(sim::SimFiles{{"WORK\\A.TXT", {"abc"}}});
    m.installCriticalErrorRecorder();
    const DosResult opened = m.pc.dos.files.open("a.txt", dosAccess::readWrite);
    // Set after the open, which has to succeed: the fault should hit the create or write that
    // follows.
    m.drive->setFaults(faultOf(c.fault));
    const DosResult failed = c.create ? m.pc.dos.files.create("b.txt")
                                      : m.pc.dos.writeHandle(opened.value, bytesOf("x"));
    EXPECT_FALSE(failed.ok);
    // DOS turns an INT 24h code into an error number by adding 0x13: write protected, 0, gives 19
    // and not ready, 2, gives 21.
    EXPECT_EQ(failed.error, 0x13 + c.code);
    ASSERT_EQ(m.criticalCalls.size(), 1u);
    EXPECT_EQ(m.criticalCalls[0].ah() & 0x80, 0);  // a disk
    EXPECT_EQ(m.criticalCalls[0].al(), DosFiles::driveC);
    EXPECT_EQ(m.criticalCalls[0].di & 0xFF, c.code);
  }
}

TEST(DosFiles, DeviceFaultsAreCriticalErrorsOnACharacterDevice) {
  DosMachine m;
  m.installCriticalErrorRecorder();
  m.pc.dos.files.failDeviceWrites("LPT1", criticalCode::driveNotReady);
  const DosResult printer = m.pc.dos.files.open("\\lpt1.log", dosAccess::write);
  const DosResult written = m.pc.dos.writeHandle(printer.value, bytesOf("x"));
  EXPECT_FALSE(written.ok);
  ASSERT_EQ(m.criticalCalls.size(), 1u);
  // Bit 7 of AH is 0 for the disk failures above; set, it points the handler to a character
  // device.
  EXPECT_EQ(m.criticalCalls[0].ah() & 0x80, 0x80);
  EXPECT_EQ(m.criticalCalls[0].di & 0xFF, criticalCode::driveNotReady);
}

class RecordingPrinter final : public PrinterEndpoint {
 public:
  // Bytes are kept even when the printer is not working; the false returned is what DOS turns into
  // a write fault.
  bool print(std::span<const std::uint8_t> bytes) override {
    printed.append(bytes.begin(), bytes.end());
    return working;
  }
  std::string printed;
  bool working = true;
};

TEST(DosFiles, PrnReachesTheConnectedPrinter) {
  DosMachine m;
  m.installCriticalErrorRecorder();
  RecordingPrinter printer;
  m.pc.dos.files.connectPrinter(&printer);
  const DosResult prn = m.pc.dos.files.open("prn", dosAccess::write);
  EXPECT_EQ(m.pc.dos.writeHandle(prn.value, bytesOf("page")).value, 4);
  EXPECT_EQ(printer.printed, "page");
  printer.working = false;
  EXPECT_FALSE(m.pc.dos.writeHandle(prn.value, bytesOf("more")).ok);
  ASSERT_EQ(m.criticalCalls.size(), 1u);
  EXPECT_EQ(m.criticalCalls[0].di & 0xFF, criticalCode::writeFault);
}

}  // namespace
}  // namespace varno
