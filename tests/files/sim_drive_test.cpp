/*
 * Exercises the simulated DOS drive, first on its own and then mounted in a test machine. It
 * covers how paths turn into keys, how mounting sets the current directory and how a full disk
 * cuts writes short.
 */
#include "sim/sim_drive.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "tests/support/machine.h"

namespace varno {
namespace {

// The span views the text's own bytes, so the text must outlive the call it is passed to.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SimDrive, KeysPathsAsDosNamesThem) {
  EXPECT_EQ(sim::SimDrive::key("log/modem.log"), "LOG\\MODEM.LOG");
  EXPECT_EQ(sim::SimDrive::key("\\Log\\"), "LOG");
  EXPECT_EQ(sim::SimDrive::key(""), "");
  sim::SimDrive drive(sim::SimFiles{{"log/modem.log", {"x"}}});
  EXPECT_TRUE(drive.directoryExists("LOG"));
  EXPECT_EQ(drive.files(), (std::map<std::string, std::string>{{"LOG\\MODEM.LOG", "x"}}));
}

TEST(SimDrive, MountMakesTheCurrentDirectory) {
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  const auto drive = sim::mountSimDrive(pc, {}, "work/logs");
  EXPECT_TRUE(drive->directoryExists("WORK\\LOGS"));
  std::string path;
  pc.dos.files.currentDirectory(0, path);
  EXPECT_EQ(path, "WORK\\LOGS");
}

// Only growth uses the space: a write over old bytes goes through on a full disk.
TEST(SimDrive, DiskFullCountsWhatTheFilesGrowBy) {
  sim::SimDrive drive(sim::SimFiles{{"A.TXT", {"0123456789"}}});
  sim::DriveFaults faults;
  faults.diskFullAfterBytes = 3;
  drive.setFaults(faults);
  const auto file = drive.open("A.TXT", true, true).file;
  EXPECT_EQ(drive.write(file, 0, bytesOf("abcde")).count, 5u);
  // Offset 8 plus 4 bytes ends at 12, past the 10 held, so 2 of the 3 spare bytes go.
  EXPECT_EQ(drive.write(file, 8, bytesOf("wxyz")).count, 4u);  // grows by 2
  EXPECT_EQ(drive.write(file, 12, bytesOf("pq")).count, 1u);   // the last byte that fits
  EXPECT_EQ(drive.write(file, 13, bytesOf("r")).count, 0u);
  // The old 5, 6 and 7 stay between the first two writes.
  EXPECT_EQ(drive.files().at("A.TXT"), "abcde567wxyzp");
  // The write that stored nothing counts too.
  EXPECT_EQ(drive.writeCount("a.txt"), 4u);
  EXPECT_EQ(drive.close(file), DriveStatus::ok);
  EXPECT_EQ(drive.openFileCount(), 0u);
}

}  // namespace
}  // namespace varno
