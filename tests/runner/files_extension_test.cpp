/*
 * Follows the files extension from the scenario's JSON to the report's JSON. The reading tests
 * turn text into a FilesScenario or an exact error message, with this extension as the only one
 * given to the reader. The hook tests call prepare to put the scenario on a machine's drive C:,
 * work on it through DOS calls, and then call collect to get files and write counts back. The last
 * tests run whole scenarios, in process and through the varno-sim program, and look at what became
 * of the log file.
 */
#include "runner/files_extension.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "runner/report.h"
#include "runner/runner.h"
#include "runner/scenario.h"
#include "tests/support/machine.h"
#include "tests/support/temporary_folder.h"

namespace varno::runner {
namespace {

// The span points into the text without copying it, so the text must outlive the call it is passed
// to. The length comes from the view, so zero bytes inside count too.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Given to readScenario and reportJson, so that the tests which pass it depend on no other
// extension.
const std::array<const RunnerExtension*, 1> onlyFiles{filesExtension()};

// Returns a copy, because the part found lives inside the local scenario, which is gone on return.
// A scenario without the part gives a default FilesScenario, so callers cannot tell the two apart.
FilesScenario filesOf(std::string_view scenarioText) {
  const Scenario scenario = readScenario(scenarioText, onlyFiles);
  const FilesScenario* part = scenario.extensions.find<FilesScenario>();
  return part ? *part : FilesScenario{};
}

// Paths are brought to one form, the one used as map key: upper case, backslashes, no drive and no
// leading or trailing backslash. So "log/modem.log" becomes LOG\MODEM.LOG and "C:\RO.LOG" becomes
// RO.LOG.
TEST(FilesScenarioReading, ReadsEveryMemberKeyedAsDosNamesThem) {
  const FilesScenario part = filesOf(R"({
    "files": {
      "log/modem.log": "old\r\n\u001a\u0000\u00ff",
      "C:\\RO.LOG": {"bytes": "kept", "read_only": true},
      "\\PLAIN.TXT": {"read_only": false},
      "\u00e1.LOG": "",
      "empty\\deep\\": null
    },
    "cwd": "work\\",
    "drive_faults": {
      "disk_full_after_bytes": 12,
      "write_protected": true, "not_ready": true, "unknown_unit": true,
      "write_fault": true, "directory_full": false,
      "sharing_violations": ["shared.log"],
      "lock_violations": ["log\\locked.log", "c:/LOCKED2.LOG"],
      "create_failures": {"new.log": "directory_full", "NEW2.LOG": "file_not_found"}
    },
    "log_device_fails": {"device": "lpt2", "kind": "out_of_paper"}
  })");

  // Four files from five members, since the one with null is a folder and goes into the
  // directories.
  EXPECT_EQ(part.files.size(), 4u);
  // The length is given because the literal holds a zero byte, at which a string made from the
  // pointer alone would end: three letters, CR, LF, 1A, 00 and FF make 8.
  EXPECT_EQ(part.files.at("LOG\\MODEM.LOG").bytes, std::string("old\r\n\x1A\0\xFF", 8));
  EXPECT_FALSE(part.files.at("LOG\\MODEM.LOG").readOnly);
  EXPECT_EQ(part.files.at("RO.LOG").bytes, "kept");
  EXPECT_TRUE(part.files.at("RO.LOG").readOnly);
  EXPECT_EQ(part.files.at("PLAIN.TXT").bytes, "");
  // A code point is one byte of the name, so U+00E1 becomes the byte E1, and upper-casing leaves
  // it as it is.
  EXPECT_TRUE(part.files.contains("\xE1.LOG"));
  EXPECT_EQ(part.directories, (std::set<std::string>{"EMPTY\\DEEP"}));
  EXPECT_EQ(part.currentDirectory, "WORK");

  const sim::DriveFaults& faults = part.faults;
  EXPECT_EQ(faults.diskFullAfterBytes, 12u);
  EXPECT_TRUE(faults.writeProtected);
  EXPECT_TRUE(faults.notReady);
  EXPECT_TRUE(faults.unknownUnit);
  EXPECT_TRUE(faults.writeFault);
  EXPECT_FALSE(faults.directoryFull);
  EXPECT_EQ(faults.sharingViolations, (std::set<std::string>{"SHARED.LOG"}));
  EXPECT_EQ(faults.lockViolations, (std::set<std::string>{"LOG\\LOCKED.LOG", "LOCKED2.LOG"}));
  // The failure names of the scenario become DriveStatus values, and the keys are brought to the
  // same form as the file paths, so "new.log" is found as NEW.LOG.
  EXPECT_EQ(faults.createFailures,
            (std::map<std::string, DriveStatus>{{"NEW.LOG", DriveStatus::directoryFull},
                                                {"NEW2.LOG", DriveStatus::fileNotFound}}));

  // An assertion rather than an expectation, since the next lines dereference the optional, which
  // is undefined when it is empty.
  ASSERT_TRUE(part.deviceFault.has_value());
  EXPECT_EQ(part.deviceFault->device, "LPT2");
  EXPECT_EQ(part.deviceFault->code, criticalCode::printerOutOfPaper);
}

TEST(FilesScenarioReading, DefaultsAreAnEmptyDriveWithoutFaults) {
  const FilesScenario part = filesOf("{}");
  EXPECT_TRUE(part.files.empty());
  EXPECT_TRUE(part.directories.empty());
  EXPECT_EQ(part.currentDirectory, "");
  EXPECT_FALSE(part.faults.diskFullAfterBytes.has_value());
  EXPECT_FALSE(part.faults.writeProtected);
  EXPECT_FALSE(part.deviceFault.has_value());

  EXPECT_EQ(filesOf(R"({"cwd": "C:\\"})").currentDirectory, "");
  EXPECT_EQ(filesOf(R"({"cwd": "/a/b"})").currentDirectory, "A\\B");
}

// The short form with a bare device name and the object without "kind" both mean a write fault.
// Device names come back in upper case, however they are written.
TEST(FilesScenarioReading, DeviceFaultKinds) {
  const struct {
    const char* value;
    const char* device;
    std::uint8_t code;
  } cases[] = {
      {R"("prn")", "PRN", criticalCode::writeFault},
      {R"({"device": "AUX"})", "AUX", criticalCode::writeFault},
      {R"({"device": "LPT1", "kind": "not_ready"})", "LPT1", criticalCode::driveNotReady},
      {R"({"device": "Com3", "kind": "write_fault"})", "COM3", criticalCode::writeFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value is a piece of JSON pasted into the object, which is why the string in the first
    // case carries its own quotes.
    const FilesScenario part = filesOf(std::string(R"({"log_device_fails": )") + c.value + "}");
    ASSERT_TRUE(part.deviceFault.has_value());
    EXPECT_EQ(part.deviceFault->device, c.device);
    EXPECT_EQ(part.deviceFault->code, c.code);
  }
}

// The message is compared whole, with the path of the member in it, so rewording an error in the
// reader means changing its row here.
struct BadScenario {
  const char* text;
  const char* message;
};

// In the raw strings only JSON's escapes double a backslash: the text "LOG\\" is the path LOG\,
// and the message shows it with one. Members are taken in the order written: of "a.log" and
// "A.LOG" the second is blamed, though it would sort first. Where a file is also used as a folder,
// the path inside it is blamed, even if the file is named later. An entry of an array is named by
// its index from 0, as in lock_violations[1].
const BadScenario badScenarios[] = {
    {R"({"files": []})", R"(scenario: member "files": expected an object)"},
    {R"({"files": {"A.LOG": 1}})",
     R"(scenario: member "files.A.LOG": expected bytes or an object with "bytes" and "read_only")"},
    {R"({"files": {"A.LOG": "\u0100"}})",
     "scenario: member \"files.A.LOG\": expected a string of code points U+0000 to U+00FF, one "
     "per byte"},
    {R"({"files": {"\u0100.LOG": ""}})",
     "scenario: member \"files.\xC4\x80.LOG\": expected a name of code points U+0000 to U+00FF, "
     "one per byte"},
    {R"({"files": {"A.LOG": {"bytes": "", "hidden": true}}})",
     R"(scenario: member "files.A.LOG.hidden": unknown member)"},
    {R"({"files": {"A.LOG": {"read_only": "yes"}}})",
     R"(scenario: member "files.A.LOG.read_only": expected true or false)"},
    {R"({"files": {"A.LOG": null}})",
     R"(scenario: member "files.A.LOG": null makes a folder, whose path ends in "\")"},
    {R"({"files": {"LOG\\": ""}})",
     R"(scenario: member "files.LOG\": a path ending in "\" is a folder and takes null)"},
    {R"({"files": {"\\": null}})", R"(scenario: member "files.\": the root is always there)"},
    {R"({"files": {"a.log": "", "A.LOG": ""}})",
     R"(scenario: member "files.A.LOG": names the same file as "a.log")"},
    {R"({"files": {"LOG\\": null, "log": ""}})",
     R"(scenario: member "files.log": names the same file as "LOG\")"},
    {R"({"files": {"LOG\\A.LOG": "", "LOG": ""}})",
     R"(scenario: member "files.LOG\A.LOG": "LOG" is a file, not a folder)"},
    {R"({"files": {"D:\\A.LOG": ""}})",
     R"(scenario: member "files.D:\A.LOG": expected a path on C:)"},
    {R"({"files": {"LOG\\\\A.LOG": ""}})",
     R"(scenario: member "files.LOG\\A.LOG": expected a path such as "LOG\MODEM.LOG")"},
    {R"({"files": {"..\\A.LOG": ""}})",
     R"(scenario: member "files...\A.LOG": expected a path without "." or "..")"},
    {R"({"files": {"LONGFILENAME.LOG": ""}})",
     "scenario: member \"files.LONGFILENAME.LOG\": \"LONGFILENAME.LOG\" is not a DOS name: up to "
     "8 bytes, a dot and up to 3"},
    {R"({"files": {"MODEM.LOGS": ""}})",
     "scenario: member \"files.MODEM.LOGS\": \"MODEM.LOGS\" is not a DOS name: up to 8 bytes, a "
     "dot and up to 3"},
    {R"({"files": {"A.B.C": ""}})",
     R"(scenario: member "files.A.B.C": "A.B.C" is not a DOS name: up to 8 bytes, a dot and up to 3)"},
    {R"({"files": {".LOG": ""}})",
     R"(scenario: member "files..LOG": ".LOG" is not a DOS name: up to 8 bytes, a dot and up to 3)"},
    {R"({"files": {"LOG*.TXT": ""}})",
     R"(scenario: member "files.LOG*.TXT": "LOG*.TXT" holds a byte that DOS refuses in names)"},
    {R"({"files": {"A\u0009.TXT": ""}})",
     "scenario: member \"files.A\t.TXT\": \"A\t.TXT\" holds a byte that DOS refuses in names"},
    {R"({"files": {"LOG\\prn.log": ""}})",
     R"(scenario: member "files.LOG\prn.log": "prn.log" is the name of a DOS device)"},
    {R"({"cwd": 1})", R"(scenario: member "cwd": expected a string)"},
    {R"({"cwd": "A:\\"})", R"(scenario: member "cwd": expected a path on C:)"},
    {R"({"files": {"WORK": ""}, "cwd": "work"})",
     R"(scenario: member "cwd": "WORK" is a file, not a folder)"},
    {R"({"files": {"WORK": ""}, "cwd": "work\\logs"})",
     R"(scenario: member "cwd": "WORK" is a file, not a folder)"},
    {R"({"drive_faults": true})", R"(scenario: member "drive_faults": expected an object)"},
    {R"({"drive_faults": {"disk_full": 1}})",
     R"(scenario: member "drive_faults.disk_full": unknown member)"},
    {R"({"drive_faults": {"disk_full_after_bytes": -1}})",
     R"(scenario: member "drive_faults.disk_full_after_bytes": expected a non-negative integer)"},
    {R"({"drive_faults": {"not_ready": 1}})",
     R"(scenario: member "drive_faults.not_ready": expected true or false)"},
    {R"({"drive_faults": {"sharing_violations": "A.LOG"}})",
     R"(scenario: member "drive_faults.sharing_violations": expected an array)"},
    {R"({"drive_faults": {"lock_violations": ["A.LOG", "LOG\\"]}})",
     "scenario: member \"drive_faults.lock_violations[1]\": expected the path of a file, such as "
     "\"LOG\\MODEM.LOG\""},
    {R"({"drive_faults": {"create_failures": ["NEW.LOG"]}})",
     R"(scenario: member "drive_faults.create_failures": expected an object)"},
    {R"({"drive_faults": {"create_failures": {"NEW.LOG": "full"}}})",
     "scenario: member \"drive_faults.create_failures.NEW.LOG\": expected \"file_not_found\", "
     "\"path_not_found\", \"access_denied\", \"directory_full\", \"sharing_violation\", "
     "\"lock_violation\", \"write_protected\", \"not_ready\", \"unknown_unit\", \"write_fault\", "
     "\"read_fault\" or \"general_failure\""},
    {R"({"drive_faults": {"create_failures": {"NEW?.LOG": "access_denied"}}})",
     "scenario: member \"drive_faults.create_failures.NEW?.LOG\": \"NEW?.LOG\" holds a byte that "
     "DOS refuses in names"},
    {R"({"log_device_fails": "LPT4"})",
     "scenario: member \"log_device_fails\": expected a DOS device: NUL, CON, PRN, AUX, LPT1 to "
     "LPT3 or COM1 to COM4"},
    {R"({"log_device_fails": 1})",
     "scenario: member \"log_device_fails\": expected a device name or an object with "
     "\"device\" and \"kind\""},
    {R"({"log_device_fails": {"kind": "not_ready"}})",
     R"(scenario: member "log_device_fails.device": missing)"},
    {R"({"log_device_fails": {"device": "PRN", "kind": "jammed"}})",
     "scenario: member \"log_device_fails.kind\": expected \"write_fault\", \"not_ready\" or "
     "\"out_of_paper\""},
    {R"({"log_device_fails": {"device": "PRN", "code": 9}})",
     R"(scenario: member "log_device_fails.code": unknown member)"},
};

TEST(FilesScenarioReading, ErrorsNameTheMember) {
  for (const BadScenario& bad : badScenarios) {
    SCOPED_TRACE(bad.text);
    try {
      // Reached only for its exception. ADD_FAILURE does not end the loop, so one scenario that is
      // wrongly accepted does not hide the rows after it.
      readScenario(bad.text, onlyFiles);
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& error) {
      // Both sides are C strings, so EXPECT_EQ would compare the pointers and not the text.
      EXPECT_STREQ(error.what(), bad.message);
    }
  }
}

// The run's hooks on a machine of the test's own, with INT 24h answering "fail".
class FilesRunHooks : public ::testing::Test {
 protected:
  // DOS passes the error code to INT 24h in the low byte of DI and takes the answer from AL, where
  // 3 means that the call fails. The program then gets an error back instead of a prompt. The
  // handler writes to the fixture through this, so it is only good for as long as the fixture
  // lives.
  void SetUp() override {
    const FarPtr handler = pc.cpu.registerCode(
        programCodeSegment, "test critical error", [this](Registers& registers) {
          criticalCodes.push_back(static_cast<std::uint8_t>(registers.di & 0xFF));
          registers.setAl(3);
        });
    pc.cpu.setVector(0x24, handler);
  }

  // To be called first in a test: it makes the run that collect uses, and until then the machine
  // has none of the scenario's files or faults.
  void prepare(std::string_view scenarioText) {
    scenario = readScenario(scenarioText, onlyFiles);
    run = filesExtension()->start(scenario);
    ASSERT_NE(run, nullptr);
    run->prepare(pc);
  }

  // Reads the state of the drive at the time of the call, so it comes after the DOS calls under
  // test. Without a files part in the report it returns an empty one, on which the tests' at()
  // would throw.
  FilesReport collect() {
    Report report;
    run->collect(pc, report);
    const FilesReport* part = report.extensions.find<FilesReport>();
    return part ? *part : FilesReport{};
  }

  // Returns the result of the first step that matters: the error of a refused open, else that of
  // the write, whose value is the number of bytes written, 4 for "+new". The handle is closed
  // after a failed write too.
  DosResult append(std::string_view path, std::string_view bytes) {
    const DosResult opened = pc.dos.files.open(path, dosAccess::readWrite);
    if (!opened.ok) {
      return opened;
    }
    // A freshly opened file stands at its start, so without this the write would go over the old
    // bytes.
    pc.dos.files.seek(opened.value, 0, SeekOrigin::end);
    const DosResult written = pc.dos.writeHandle(opened.value, bytesOf(bytes));
    pc.dos.files.close(opened.value);
    return written;
  }

  // Members are destroyed in reverse order: the machine goes first, then the run that prepared it,
  // then the scenario the run was started from. Keep this order when adding members.
  Scenario scenario;
  std::unique_ptr<ExtensionRun> run;  // built before the machine, as the runner does
  testing::TestMachine machine;
  // Bound to the machine above, so it has to be declared after it.
  Pc& pc = machine.pc;
  // One code for each critical error, in order. Empty means that DOS has not called INT 24h,
  // whatever errors the calls returned.
  std::vector<std::uint8_t> criticalCodes;
};

TEST_F(FilesRunHooks, PrepareMountsCWithItsFilesFoldersAndCurrentDirectory) {
  prepare(R"({
    "files": {"LOG\\OLD.LOG": "old", "RO.LOG": {"bytes": "ro", "read_only": true},
              "EMPTY\\": null},
    "cwd": "WORK"
  })");
  std::string directory;
  EXPECT_TRUE(pc.dos.files.currentDirectory(3, directory).ok);  // C:
  // WORK is not among the files of the scenario: naming it as "cwd" is enough to make the folder.
  EXPECT_EQ(directory, "WORK");

  EXPECT_EQ(append("\\log\\old.log", "+new").value, 4);
  // The read-only file is refused when opened for writing, before any write, which is why its
  // count below is 0.
  EXPECT_FALSE(append("\\RO.LOG", "x").ok);
  EXPECT_TRUE(pc.dos.files.create("\\EMPTY\\NEW.LOG").ok);
  // A name without a leading backslash goes to the current directory, so the report shows it as
  // WORK\HERE.LOG.
  EXPECT_TRUE(pc.dos.files.create("HERE.LOG").ok);
  EXPECT_TRUE(criticalCodes.empty());

  // The report lists files only: the folder EMPTY shows up just through the file made in it.
  const FilesReport report = collect();
  EXPECT_EQ(report.files, (std::map<std::string, std::string>{{"EMPTY\\NEW.LOG", ""},
                                                              {"LOG\\OLD.LOG", "old+new"},
                                                              {"RO.LOG", "ro"},
                                                              {"WORK\\HERE.LOG", ""}}));
  // Counts write calls, not bytes: the four bytes of "+new" are one write, and creating a file is
  // none.
  EXPECT_EQ(report.writes,
            (std::map<std::string, std::size_t>{
                {"EMPTY\\NEW.LOG", 0}, {"LOG\\OLD.LOG", 1}, {"RO.LOG", 0}, {"WORK\\HERE.LOG", 0}}));
}

TEST_F(FilesRunHooks, PrepareHandsTheFaultsToTheDriveAndToDos) {
  prepare(R"({
    "files": {"LOCKED.LOG": "a", "FREE.LOG": "b"},
    "drive_faults": {"lock_violations": ["locked.log"],
                     "create_failures": {"new.log": "directory_full"}},
    "log_device_fails": {"device": "prn", "kind": "out_of_paper"}
  })");
  // The lock lets the file be opened and refuses the write, unlike the read-only file, which
  // cannot be opened at all for writing.
  EXPECT_FALSE(append("LOCKED.LOG", "x").ok);
  EXPECT_EQ(append("FREE.LOG", "x").value, 1);
  EXPECT_FALSE(pc.dos.files.create("NEW.LOG").ok);
  // Looked at before the printer is used: locks and failed creates come back as plain errors, so
  // the code found further down can only be the printer's.
  EXPECT_TRUE(criticalCodes.empty());

  // The device fault strikes at the write, so opening PRN still succeeds. The write then raises
  // the critical error, the handler answers "fail", and the call returns an error.
  const DosResult printer = pc.dos.files.open("PRN", dosAccess::write);
  ASSERT_TRUE(printer.ok);
  EXPECT_FALSE(pc.dos.writeHandle(printer.value, bytesOf("line")).ok);
  EXPECT_EQ(criticalCodes, std::vector<std::uint8_t>{criticalCode::printerOutOfPaper});

  const FilesReport report = collect();
  EXPECT_EQ(report.files.at("LOCKED.LOG"), "a");
  EXPECT_EQ(report.writes.at("LOCKED.LOG"), 1u);  // the refused write reached the drive
  EXPECT_EQ(report.files.at("FREE.LOG"), "bx");
  EXPECT_FALSE(report.files.contains("NEW.LOG"));
}

TEST(FilesReportWriting, FilesAndTheirWritesAsByteStrings) {
  Report report;
  // The length 6 keeps the zero byte inside the literal, as in the reading test.
  report.extensions.set(
      FilesReport{{{"LOG\\MODEM.LOG", std::string("a\r\n\x1A\0\xFF", 6)}, {"\xE1.LOG", ""}},
                  {{"LOG\\MODEM.LOG", 2}, {"\xE1.LOG", 0}}});
  const Json json = reportJson(report, onlyFiles);
  // Each byte is written as the code point of the same number: E1 comes out as á in UTF-8, and
  // control bytes as JSON escapes. This is the form the scenario reader takes.
  EXPECT_EQ(json["files"].dump(), R"({"LOG\\MODEM.LOG":"a\r\n\u001a\u0000ÿ","á.LOG":""})");
  EXPECT_EQ(json["file_writes"].dump(), R"({"LOG\\MODEM.LOG":2,"á.LOG":0})");
  // A report without the files part has no "files" member at all, rather than an empty one.
  EXPECT_FALSE(reportJson(Report{}, onlyFiles).contains("files"));
}

// A run of the utility leaves a log file as it found it or with one log line of a run
// without error after the old bytes.
constexpr std::size_t logLineBytes = 57;
// With the space before CR and LF this is 38 bytes. A stamp such as "03-08-1994 00:00:01" in front
// of it has 19, which together make the 57 of logLineBytes.
constexpr std::string_view logLineEnd = " - VARNO returned an exit code of 0 \r\n";

::testing::AssertionResult keptWithAtMostOneLogLine(const std::string& before,
                                                    const std::string& after) {
  // This also catches a file that became shorter: the comparison then covers fewer bytes and is
  // not equal. Past this point substr cannot throw, as the old bytes are all there.
  if (after.compare(0, before.size(), before) != 0) {
    return ::testing::AssertionFailure() << "the old bytes changed: " << after;
  }
  const std::string added = after.substr(before.size());
  // Only the length and the end are checked, since the date and time at the front depend on the
  // run's clock.
  if (added.empty() || (added.size() == logLineBytes && added.ends_with(logLineEnd))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "not a log line: " << added;
}

// filesBefore repeats the files of the scenario under the names the report uses, so a change to
// one needs the same change to the other.
struct LogRun {
  const char* name;
  const char* scenario;
  const char* logPath;  // the file that may get the log line; null when none may appear
  std::map<std::string, std::string> filesBefore;
};

// A log open that fails leaves the exit report a log channel that is not open: the run ends with
// the fatal report, which waits for a key on the console; standard output is redirected so
// that it does not.
const LogRun logRuns[] = {
    {"a new log file", R"({"tail": "/LMODEM.LOG"})", "MODEM.LOG", {}},
    {"an existing log file",
     R"({"tail": "/LMODEM.LOG", "files": {"MODEM.LOG": "old\r\n"}})",
     "MODEM.LOG",
     {{"MODEM.LOG", "old\r\n"}}},
    {"in the current directory",
     R"({"tail": "/LMODEM.LOG", "cwd": "WORK", "files": {"OTHER.TXT": "x"}})",
     "WORK\\MODEM.LOG",
     {{"OTHER.TXT", "x"}}},
    {"in an empty folder",
     R"({"tail": "/LLOG\\MODEM.LOG", "files": {"LOG\\": null}})",
     "LOG\\MODEM.LOG",
     {}},
    {"in a missing folder",
     R"({"stdout_redirected": true, "tail": "/LNODIR\\MODEM.LOG", "files": {"OTHER.TXT": "x"}})",
     nullptr,
     {{"OTHER.TXT", "x"}}},
    {"read-only",
     R"({"stdout_redirected": true, "tail": "/LRO.LOG", "files": {"RO.LOG": {"bytes": "ro", "read_only": true}}})",
     nullptr,
     {{"RO.LOG", "ro"}}},
    {"on a write-protected disk",
     R"({"stdout_redirected": true, "tail": "/LMODEM.LOG", "drive_faults": {"write_protected": true}})",
     nullptr,
     {}},
    {"shared by another program",
     R"({"stdout_redirected": true, "tail": "/LMODEM.LOG", "files": {"MODEM.LOG": "old"},
         "drive_faults": {"sharing_violations": ["MODEM.LOG"]}})",
     nullptr,
     {{"MODEM.LOG", "old"}}},
    {"in a full directory",
     R"({"stdout_redirected": true, "tail": "/LMODEM.LOG", "drive_faults": {"directory_full": true}})",
     nullptr,
     {}},
};

TEST(FilesRunOfTheUtility, TheLogFileIsMadeOrLeftAsItWas) {
  for (const LogRun& c : logRuns) {
    SCOPED_TRACE(c.name);
    const Report report = runScenario(readScenario(c.scenario));
    // The exit status is 0 in every row, including those where the log file cannot be opened.
    EXPECT_EQ(report.exitStatus, 0);
    const FilesReport* files = report.extensions.find<FilesReport>();
    ASSERT_NE(files, nullptr);

    std::map<std::string, std::string> expected = c.filesBefore;
    if (c.logPath) {
      const auto log = files->files.find(c.logPath);
      ASSERT_NE(log, files->files.end()) << c.logPath;
      // For a new log file the index makes an empty entry, so "before" is the empty string and the
      // whole content counts as added.
      EXPECT_TRUE(keptWithAtMostOneLogLine(expected[c.logPath], log->second));
      EXPECT_LE(files->writes.at(c.logPath), 1u);  // the line costs one write at most
      // Once checked, the actual bytes become the expected ones, so that the comparison of the
      // whole maps below finds files that appeared, vanished or changed elsewhere.
      expected[c.logPath] = log->second;
    }
    EXPECT_EQ(files->files, expected);
    for (const auto& [path, bytes] : c.filesBefore) {
      // The null check has to come first, as a string must not be compared with a null pointer.
      if (!c.logPath || path != c.logPath) {
        EXPECT_EQ(files->writes.at(path), 0u) << path;
      }
    }
  }
}

// A run that starts in the last tick before midnight is already on the next day when it logs.
TEST(FilesRunOfTheUtility, ARunStartedJustBeforeMidnightLogsTheNextDay) {
  // The clock starts 0.10 s before midnight and the line is stamped 00:00:01, so date and time are
  // both taken when the line is written and not at the start. The scenario sets the clock, which
  // lets the test compare the full line.
  const Report report = runScenario(readScenario(
      R"({"tail": "/Y /P1 /LMODEM.LOG", "clock": "1994-03-07T23:59:59.90",
          "com1": {"peer": "modem"}})"));
  const FilesReport* files = report.extensions.find<FilesReport>();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->files.at("MODEM.LOG"),
            "03-08-1994 00:00:01 - VARNO returned an exit code of 0 \r\n");
}

// Runs varno-sim on `scenario`; its standard output, and its exit status in `status`.
std::string runVarnoSim(const std::string& scenario, int& status) {
  const testing::TemporaryFolder folder("varno-sim-files");
  const std::string path = folder.file("scenario.json");
  // The stream is a temporary, destroyed at the end of this statement, so the file is written and
  // closed before the program opens it.
  std::ofstream(path, std::ios::binary) << scenario;
  const std::string command = std::string(VARNO_SIM_BINARY) + " " + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  // status is left untouched here, so the caller has to start it with a value that means failure,
  // as the test below does with -1.
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed for " << command;
    return output;
  }
  std::array<char, 4096> buffer{};
  // Appends by the count read and not as a C string, and stops at 0, which fread returns at the
  // end of the output.
  for (std::size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    output.append(buffer.data(), got);
  }
  const int wait = pclose(pipe);
  // WEXITSTATUS means something only after a normal exit. A program ended by a signal gives -1,
  // which no exit status can be.
  status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  std::filesystem::remove(path);
  return output;
}

TEST(FilesRunOfTheUtility, VarnoSimReportsTheFiles) {
  const std::string scenario =
      R"({"tail": "/LLOG\\MODEM.LOG", "files": {"LOG\\OLD.LOG": "\u00e1\r\n", "LOG\\": null}})";
  int status = -1;
  const std::string output = runVarnoSim(scenario, status);
  ASSERT_EQ(status, 0) << output;
  // Byte for byte the same as the run made in this process, so two runs of one scenario must not
  // differ, not even in the time of the log line.
  EXPECT_EQ(output, writeReport(runScenario(readScenario(scenario))));

  const Json report = Json::parse(output);
  // The file holds the byte E1 and the report has it as U+00E1, so after parsing it is the two
  // UTF-8 bytes of á.
  EXPECT_EQ(report["files"]["LOG\\OLD.LOG"], "á\r\n");
  EXPECT_EQ(report["file_writes"]["LOG\\OLD.LOG"], 0);
  ASSERT_TRUE(report["files"].contains("LOG\\MODEM.LOG"));
  EXPECT_TRUE(keptWithAtMostOneLogLine("", report["files"]["LOG\\MODEM.LOG"].get<std::string>()));
  EXPECT_LE(report["file_writes"]["LOG\\MODEM.LOG"].get<int>(), 1);
}

}  // namespace
}  // namespace varno::runner
