#include "host/serial/uucp_lock.h"

#include <gtest/gtest.h>

#include <string>

namespace varno::host {
namespace {

TEST(LockFilePid, ReadsTheTextAndTheBinaryFormAndNothingBeyondAPossiblePid) {
  struct Case {
    std::string text;
    std::optional<pid_t> pid;
  };
  const Case cases[] = {
      {"      1234\n", 1234},
      {"1234", 1234},
      {"123\n", 123},             // four bytes, but text
      {"   4194304\n", 4194304},  // the highest PID Linux gives
      {"   4194305\n", std::nullopt},
      {"2147483647\n", std::nullopt},
      {std::string("\xd2\x04\x00\x00", 4), 1234},  // binary, little-endian
      {"2147483648\n", std::nullopt},
      {"4294967297\n", std::nullopt},  // 2^32 + 1: PID 1 if cut to 32 bits
      {"99999999999999999999\n", std::nullopt},
      {"0\n", std::nullopt},
      {"-1\n", std::nullopt},  // kill(-1, 0) asks about every process
      {"        -5\n", std::nullopt},
      {std::string("\xff\xff\xff\xff", 4), std::nullopt},  // binary -1
      {std::string("\0\0\0\0", 4), std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"pid\n", std::nullopt},
      {"12ab", std::nullopt},  // four bytes neither text nor a possible binary PID
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lockFilePid(c.text), c.pid) << "'" << c.text << "'";
  }
}

TEST(LockFileName, FollowsTheDevicePathBelowDev) {
  EXPECT_EQ(lockFileName("/dev/ttyS1"), "LCK..ttyS1");
  EXPECT_EQ(lockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(lockFileName("/home/me/link"), "LCK..link");
}

}  // namespace
}  // namespace varno::host
