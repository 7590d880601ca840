/*
 * Runs the drive that maps a real host folder as a DOS drive, using a temporary folder made for
 * each test. Calls reach it at three levels: straight on the endpoint, through the DOS file calls,
 * and through the run-time channels that append to a log. Results are then read back with plain
 * host file functions, so the bytes are checked without the drive's own help. The environment
 * tests change variables and the current folder of the whole process, and have to put them back.
 */
#include "host/files/drive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "services/files/files.h"
#include "tests/files/file_machine.h"
#include "tests/support/machine.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/trapped_error.h"

namespace varno {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and Ctrl+Z as they are on disk. A missing file gives an empty string,
// the same as an empty one.
std::string readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeHostFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string dosRead(Pc& pc, std::uint16_t handle) {
  std::array<std::uint8_t, 64> buffer{};
  const DosResult read = pc.dos.readHandle(handle, buffer);
  return std::string(buffer.begin(), buffer.begin() + read.value);
}

// A fresh folder for each test, mapped as C:, with a folder beside it that must stay out of
// reach.
class HostDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = base.path() / "mapped";
    outside = base.path() / "outside";
    fs::create_directories(folder / "Log");
    fs::create_directories(outside);
    writeHostFile(outside / "secret.txt", "secret");
    drive = std::make_unique<host::HostDrive>(folder.string());
    pc.dos.files.mount('C', *drive);
  }
  void TearDown() override {
    // The drive goes first, then Log gets its owner rights back so that the temporary folder can
    // be deleted. A failure here is ignored.
    drive.reset();
    std::error_code ignored;
    fs::permissions(folder / "Log", fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  testing::TemporaryFolder base{"varno-drive"};
  fs::path folder;
  fs::path outside;
  testing::TestMachine machine{{.outputRedirected = true}};
  Pc& pc = machine.pc;
  std::unique_ptr<host::HostDrive> drive;
};

TEST_F(HostDriveTest, LooksUpNamesWithoutCase) {
  writeHostFile(folder / "Log" / "Modem.log", "old");
  const DosResult opened = pc.dos.files.open("C:\\LOG\\MODEM.LOG", dosAccess::readWrite);
  ASSERT_TRUE(opened.ok);
  EXPECT_EQ(dosRead(pc, opened.value), "old");
  EXPECT_TRUE(pc.dos.files.close(opened.value).ok);
  // The endpoint takes paths without drive letter or leading backslash. It tells a missing last
  // name from a missing folder before it, which DOS needs for its two errors, file not found and
  // path not found.
  EXPECT_EQ(drive->lookup("LOG\\MODEM.LOG"), DriveEndpoint::Lookup::file);
  EXPECT_EQ(drive->lookup("LOG"), DriveEndpoint::Lookup::directory);
  EXPECT_EQ(drive->lookup("LOG\\NEW.LOG"), DriveEndpoint::Lookup::missing);
  EXPECT_EQ(drive->lookup("NODIR\\NEW.LOG"), DriveEndpoint::Lookup::pathMissing);
}

TEST_F(HostDriveTest, AnEntrySpeltExactlyWinsOverOthers) {
  // Needs a file system that tells case apart; there both names fit the lookup and the exact one
  // must win.
  writeHostFile(folder / "a.txt", "lower");
  writeHostFile(folder / "A.TXT", "upper");
  const DosResult opened = pc.dos.files.open("\\A.TXT", dosAccess::read);
  ASSERT_TRUE(opened.ok);
  EXPECT_EQ(dosRead(pc, opened.value), "upper");
}

TEST_F(HostDriveTest, CreatesNewNamesInUpperCaseAndEmptiesOldOnes) {
  const DosResult created = pc.dos.files.create("c:\\log\\new.log");
  ASSERT_TRUE(created.ok);
  const std::string text = "line\r\n";
  EXPECT_EQ(pc.dos
                .writeHandle(created.value,
                             {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})
                .value,
            text.size());
  EXPECT_TRUE(pc.dos.files.close(created.value).ok);
  // LOG found the existing Log folder, which keeps the host's spelling; just the new last name is
  // made in capitals.
  EXPECT_EQ(readHostFile(folder / "Log" / "NEW.LOG"), text);
  EXPECT_FALSE(fs::exists(folder / "Log" / "new.log"));

  writeHostFile(folder / "Old.Txt", "old");
  const DosResult again = pc.dos.files.create("\\OLD.TXT");
  ASSERT_TRUE(again.ok);
  pc.dos.files.close(again.value);
  EXPECT_EQ(readHostFile(folder / "Old.Txt"), "");
  EXPECT_FALSE(fs::exists(folder / "OLD.TXT"));
}

TEST_F(HostDriveTest, NoPathLeavesTheMappedFolder) {
  // Links are another way out of the folder. A linked folder counts as a missing path and a linked
  // file as access denied, for opening and creating alike.
  fs::create_directory_symlink(outside, folder / "out");
  fs::create_symlink(outside / "secret.txt", folder / "link.txt");
  EXPECT_EQ(pc.dos.files.open("\\OUT\\SECRET.TXT", dosAccess::read).error, dosError::pathNotFound);
  EXPECT_EQ(pc.dos.files.open("\\LINK.TXT", dosAccess::read).error, dosError::accessDenied);
  EXPECT_EQ(pc.dos.files.create("\\LINK.TXT").error, dosError::accessDenied);
  EXPECT_EQ(pc.dos.files.create("\\OUT\\NEW.TXT").error, dosError::pathNotFound);
  EXPECT_EQ(pc.dos.files.open("\\..\\OUTSIDE\\SECRET.TXT", dosAccess::read).error,
            dosError::pathNotFound);
  // The endpoint itself refuses what DOS would never hand it.
  EXPECT_EQ(drive->open("..\\OUTSIDE\\SECRET.TXT", true, false).status, DriveStatus::pathNotFound);
  // The dots stand in the last name here, so the answer is file not found; as a folder they gave
  // path not found.
  EXPECT_EQ(drive->open("LOG\\..", true, false).status, DriveStatus::fileNotFound);
  EXPECT_EQ(drive->open("LOG/../../OUTSIDE/SECRET.TXT", true, false).status,
            DriveStatus::fileNotFound);
  EXPECT_EQ(readHostFile(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside / "NEW.TXT"));
}

TEST_F(HostDriveTest, AFileThatCannotBeMadeSaysWhyForStandardError) {
  EXPECT_TRUE(drive->problems().empty());
  EXPECT_EQ(pc.dos.files.create("\\LOG\\NEW.LOG").error, 0);
  EXPECT_EQ(pc.dos.files.create("\\NOWHERE\\MODEM.LOG").error, dosError::pathNotFound);
  ASSERT_EQ(drive->problems().size(), 1u);
  // The message names the resolved folder, and the temporary folder's own path may run through a
  // link.
  const std::string resolved = fs::canonical(folder).string();
  EXPECT_EQ(drive->problems()[0], "cannot create " + resolved +
                                      "/NOWHERE/MODEM.LOG: a folder on its path does not exist");
  // Twenty-one creates fail in all, yet no more than eight messages may be kept.
  for (int retry = 0; retry < 20; ++retry) {
    pc.dos.files.create("\\NOWHERE\\MODEM.LOG");
  }
  EXPECT_LE(drive->problems().size(), 8u) << "a program that retries keeps it bounded";
}

TEST_F(HostDriveTest, FilesWithoutWriteBitsAreReadOnly) {
  writeHostFile(folder / "ro.log", "keep");
  fs::permissions(folder / "ro.log", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(drive->readOnly("RO.LOG"));
  EXPECT_EQ(pc.dos.files.open("\\RO.LOG", dosAccess::readWrite).error, dosError::accessDenied);
  EXPECT_EQ(pc.dos.files.open("\\RO.LOG", dosAccess::write).error, dosError::accessDenied);
  // Create would empty an existing file, so it too must respect the missing write bits; the text
  // is still there at the end.
  EXPECT_EQ(pc.dos.files.create("\\RO.LOG").error, dosError::accessDenied);
  EXPECT_TRUE(pc.dos.files.open("\\RO.LOG", dosAccess::read).ok);
  EXPECT_EQ(readHostFile(folder / "ro.log"), "keep");
}

TEST_F(HostDriveTest, FoldersAndMissingFiles) {
  EXPECT_EQ(pc.dos.files.open("\\LOG", dosAccess::read).error, dosError::accessDenied);
  EXPECT_EQ(pc.dos.files.open("\\NOFILE.TXT", dosAccess::read).error, dosError::fileNotFound);
  EXPECT_EQ(pc.dos.files.open("\\NODIR\\X.TXT", dosAccess::read).error, dosError::pathNotFound);
  EXPECT_TRUE(drive->directoryExists("LOG"));
  EXPECT_FALSE(drive->directoryExists("NODIR"));
}

TEST_F(HostDriveTest, AppendsTheLogAfterItsCtrlZ) {
  // Append starts at the Ctrl+Z, offset 3, and writes over what follows. The old file is 3 + 1 + 9
  // = 13 bytes and the new line with its CR LF is 10, so 3 + 10 = 13 covers the old tail exactly
  // and nothing of it shows.
  writeHostFile(folder / "Log" / "modem.log", std::string("old\x1A") + "123456789");
  Services services(pc);
  startServices(services);
  openChannel(services, "c:\\log\\modem.log", 2, defaultRecordLength, ChannelMode::append);
  Channel& channel = *services.channels.find(2);
  for (const char c : std::string("new line")) {
    channel.device->writeByte(services, channel, static_cast<std::uint8_t>(c));
  }
  channel.device->writeLineEnd(services, channel);
  closeAllChannels(services);
  EXPECT_EQ(readHostFile(folder / "Log" / "modem.log"), "oldnew line\r\n");
}

TEST_F(HostDriveTest, CurrentDirectoryOfAFolderInsideIsItsDosPath) {
  fs::create_directories(folder / "Log" / "Old Runs");
  EXPECT_EQ(drive->currentDirectoryFor((folder / "Log" / "Old Runs").string()), "LOG\\OLD RUNS");
  // The mapped folder itself and a folder outside it both give the empty string, the root of the
  // drive.
  EXPECT_EQ(drive->currentDirectoryFor(folder.string()), "");
  EXPECT_EQ(drive->currentDirectoryFor(outside.string()), "");
}

TEST_F(HostDriveTest, DriveCFromTheEnvironment) {
  const fs::path previous = fs::current_path();
  ASSERT_EQ(::setenv("VARNO_DRIVE_C", folder.c_str(), 1), 0);
  ASSERT_EQ(::unsetenv("VARNO_DRIVE_D"), 0);
  // driveFromEnvironment takes the current directory from the process, so it is called from inside
  // Log. The old folder is restored before the result is checked, because an assertion that fails
  // leaves the test at once.
  fs::current_path(folder / "Log");
  auto mapping = host::driveFromEnvironment('C');
  fs::current_path(previous);
  ASSERT_TRUE(mapping.has_value());
  EXPECT_EQ(mapping->currentDirectory, "LOG");
  EXPECT_FALSE(host::driveFromEnvironment('D').has_value());

  // A folder that is named but missing throws; it is not treated as unset.
  ASSERT_EQ(::setenv("VARNO_DRIVE_C", base.file("missing").c_str(), 1), 0);
  EXPECT_THROW(host::driveFromEnvironment('C'), std::system_error);
  // Unset and empty alike: C: is the root folder, another letter is not mapped.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value == nullptr) {
      ASSERT_EQ(::unsetenv("VARNO_DRIVE_C"), 0);
    } else {
      ASSERT_EQ(::setenv("VARNO_DRIVE_C", value, 1), 0);
      ASSERT_EQ(::setenv("VARNO_DRIVE_D", value, 1), 0);
    }
    const auto root = host::driveFromEnvironment('C');
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(root->drive->directoryExists(""));
    EXPECT_FALSE(host::driveFromEnvironment('D').has_value());
  }
  // The environment belongs to the whole process and would reach tests that run after this one.
  ASSERT_EQ(::unsetenv("VARNO_DRIVE_C"), 0);
  ASSERT_EQ(::unsetenv("VARNO_DRIVE_D"), 0);
}

// A current folder removed under the shell has no place on the drive; taking the root instead
// would put the log where nobody looks.
TEST_F(HostDriveTest, AGoneCurrentFolderIsRefused) {
  const fs::path previous = fs::current_path();
  ASSERT_EQ(::setenv("VARNO_DRIVE_C", folder.c_str(), 1), 0);
  fs::create_directory(folder / "gone");
  fs::current_path(folder / "gone");
  // POSIX lets the current folder be removed; the process then stays in a folder without a path,
  // and asking for that path fails.
  fs::remove(folder / "gone");
  EXPECT_THROW(host::driveFromEnvironment('C'), std::system_error);
  // A path that no longer exists throws, unlike an existing folder outside the drive, which gives
  // the root.
  EXPECT_THROW(drive->currentDirectoryFor((folder / "gone").string()), std::system_error);
  fs::current_path(previous);
  ASSERT_EQ(::unsetenv("VARNO_DRIVE_C"), 0);
}

// One run of the program on the mapped folder: its own machine and its own host drive, as a
// second process would have.
struct HostRun {
  explicit HostRun(const fs::path& folder) : drive(folder.string()) {
    pc.dos.files.mount('C', drive);
    machine.start();
  }
  std::uint16_t openLog(const std::string& name) {
    return testing::trappedError(
               services,
               [&] { openChannel(services, name, 2, defaultRecordLength, ChannelMode::append); })
        .value_or(0);
  }
  // The log line, written to the file as the program's end does it.
  std::uint16_t writeLineAndClose(const std::string& text) {
    // Channel 2 has to be open: the result of find is used without a test, so callers check
    // openLog first. The trap covers closing too, so a failure there also comes back as a number.
    return testing::trappedError(services,
                                 [&] {
                                   Channel& channel = *services.channels.find(2);
                                   for (const char c : text) {
                                     channel.device->writeByte(services, channel,
                                                               static_cast<std::uint8_t>(c));
                                   }
                                   channel.device->writeLineEnd(services, channel);
                                   closeAllChannels(services);
                                 })
        .value_or(0);
  }

  testing::TestMachine machine{{.outputRedirected = true}};
  Pc& pc = machine.pc;
  Services& services = machine.services;
  host::HostDrive drive;
};

// An empty before means that there is no file at all, not an empty one.
struct SharedLogCase {
  const char* what;
  std::string before;
  std::string after;  // once the first run and then the second have written their lines
};

// Both runs open the log before either writes: each finds the same end, and neither line may
// land over the other. The first writer's line goes where a single run's would.
TEST_F(HostDriveTest, RunsAppendingToOneLogAtOnceKeepEveryLine) {
  // With Ctrl+Z at offset 3 of 104 bytes, "first" and its CR LF take offsets 3 to 9: the Ctrl+Z
  // and six of the 100 x's, hence substr(6) below. The second run found the same end at offset 3,
  // but its line must go after all 104 bytes.
  const std::string tail(100, 'x');
  const SharedLogCase cases[] = {
      {"a new log", "", "first\r\nsecond\r\n"},
      {"a log of one line", "old\r\n", "old\r\nfirst\r\nsecond\r\n"},
      {"a log ending in Ctrl+Z", "old\x1A", "oldfirst\r\nsecond\r\n"},
      // The first line stays inside the old tail, so the file keeps its size.
      {"a Ctrl+Z well before the end", "old\x1A" + tail,
       "oldfirst\r\n" + tail.substr(6) + "second\r\n"},
  };
  for (const SharedLogCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path log = folder / "SHARED.LOG";
    fs::remove(log);
    if (!c.before.empty()) {
      writeHostFile(log, c.before);
      // Older than any write to come, however coarse the file system's clock.
      fs::last_write_time(log, fs::last_write_time(log) - std::chrono::hours(24));
    }
    HostRun first(folder);
    HostRun second(folder);
    ASSERT_EQ(first.openLog("\\SHARED.LOG"), 0);
    ASSERT_EQ(second.openLog("\\SHARED.LOG"), 0);
    EXPECT_EQ(first.writeLineAndClose("first"), 0);
    EXPECT_EQ(second.writeLineAndClose("second"), 0);
    EXPECT_EQ(readHostFile(log), c.after);
  }
}

// DOS keeps positions in 32 bits: a file of 4 GiB or more would be written at its size modulo
// 2^32, over its own bytes, so it is not opened; a file just below the limit takes only the
// bytes that fit, and the rest is a full disk. The files are sparse.
TEST_F(HostDriveTest, AFileLargerThanDosAddressesIsRefused) {
  const fs::path big = folder / "BIG.LOG";
  // The largest size whose end still has a 32-bit position; limit + 1 is 4 GiB.
  constexpr std::uint64_t limit = DriveEndpoint::largestFileBytes;
  writeHostFile(big, "");
  std::error_code sparse;
  fs::resize_file(big, limit + 1, sparse);
  if (sparse) {
    GTEST_SKIP() << "no sparse file of 4 GiB here: " << sparse.message();
  }
  EXPECT_EQ(pc.dos.files.open("\\BIG.LOG", dosAccess::readWrite).error, dosError::accessDenied);
  EXPECT_EQ(pc.dos.files.open("\\BIG.LOG", dosAccess::read).error, dosError::accessDenied);
  HostRun run(folder);
  // The same refusal as the program sees it when it opens the log for append: nothing may be
  // written, so the size is unchanged below.
  EXPECT_EQ(run.openLog("\\BIG.LOG"), runError::pathFileAccessError);
  EXPECT_EQ(fs::file_size(big), limit + 1);

  // Two bytes of room are left, so of the four in "line" DOS writes 2 and still reports success.
  // The next write has no room and returns 0, which is how DOS shows a full disk; the size ends at
  // limit.
  fs::resize_file(big, limit - 2);
  const DosResult opened = pc.dos.files.open("\\BIG.LOG", dosAccess::readWrite);
  ASSERT_TRUE(opened.ok);
  const DosSeekResult end = pc.dos.files.seek(opened.value, 0, SeekOrigin::end);
  EXPECT_EQ(end.position, limit - 2);
  const std::string line = "line";
  const DosResult wrote = pc.dos.writeHandle(
      opened.value, {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
  EXPECT_TRUE(wrote.ok);
  EXPECT_EQ(wrote.value, 2);
  EXPECT_EQ(pc.dos
                .writeHandle(opened.value,
                             {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()})
                .value,
            0);
  EXPECT_TRUE(pc.dos.files.close(opened.value).ok);
  EXPECT_EQ(fs::file_size(big), limit);
  fs::remove(big);
}

}  // namespace
}  // namespace varno
