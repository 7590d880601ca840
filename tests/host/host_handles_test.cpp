#include "host/host_handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/pty_pair.h"

namespace varno::host {
namespace {

using Kind = StandardHandles::Kind;

struct TemporaryFile {
  TemporaryFile() {
    char name[] = "/tmp/varno-handles-XXXXXX";
    fd = ::mkstemp(name);
    path = name;
  }
  ~TemporaryFile() {
    ::close(fd);
    ::unlink(path.c_str());
  }
  int fd = -1;
  std::string path;
};

TEST(HostHandles, TellsTerminalsFilesAndOtherDevicesApart) {
  PtyPair pty;
  TemporaryFile file;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int nullDevice = ::open("/dev/null", O_RDWR);
  ASSERT_GE(nullDevice, 0);

  EXPECT_EQ(HostHandles::kindOf(pty.slave), Kind::console);
  EXPECT_EQ(HostHandles::kindOf(file.fd), Kind::file);
  EXPECT_EQ(HostHandles::kindOf(pipeFds[0]), Kind::otherDevice);
  EXPECT_EQ(HostHandles::kindOf(nullDevice), Kind::otherDevice);
  ::close(nullDevice);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_EQ(HostHandles::kindOf(pipeFds[0]), Kind::otherDevice) << "a closed handle";

  HostHandles handles(pty.slave, file.fd);
  EXPECT_EQ(handles.inputKind(), Kind::console);
  EXPECT_EQ(handles.outputKind(), Kind::file);
}

TEST(HostHandles, ReadsInputByteByByteUntilItsEnd) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_EQ(::write(pipeFds[1], "Y\r\xFF", 3), 3);
  ::close(pipeFds[1]);
  HostHandles handles(pipeFds[0], STDOUT_FILENO);

  EXPECT_EQ(handles.readInput(), std::optional<std::uint8_t>('Y'));
  EXPECT_EQ(handles.readInput(), std::optional<std::uint8_t>('\r'));
  EXPECT_EQ(handles.readInput(), std::optional<std::uint8_t>(0xFF));
  EXPECT_EQ(handles.readInput(), std::nullopt);
  EXPECT_EQ(handles.readInput(), std::nullopt) << "and stays at the end";
  ::close(pipeFds[0]);
}

TEST(HostHandles, NonBlockingInputIsWaitedFor) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
  HostHandles handles(pipeFds[0], STDOUT_FILENO);
  std::thread writer([&] {
    ASSERT_EQ(::write(pipeFds[1], "N", 1), 1);
    ::close(pipeFds[1]);
  });
  EXPECT_EQ(handles.readInput(), std::optional<std::uint8_t>('N'));
  writer.join();
  EXPECT_EQ(handles.readInput(), std::nullopt);
  ::close(pipeFds[0]);
}

TEST(HostHandles, WritesEveryByteThroughPartialWrites) {
  // More than a pipe holds, so the writes come back partial while the reader catches up.
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    ::fcntl(pipeFds[0], F_SETFL, 0);
    std::uint8_t buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
      received.insert(received.end(), buffer, buffer + count);
    }
  });
  {
    HostHandles handles(STDIN_FILENO, pipeFds[1]);
    handles.writeOutput(bytes);
  }
  ::close(pipeFds[1]);
  reader.join();
  ::close(pipeFds[0]);
  EXPECT_EQ(received, bytes);
}

TEST(HostHandles, AVanishedReaderDoesNotKillTheRun) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  HostHandles handles(STDIN_FILENO, pipeFds[1]);
  const std::uint8_t line[] = {'Y', 'e', 's', '\r', '\n'};
  handles.writeOutput(line);  // EPIPE, dropped as DOS drops it, and no SIGPIPE
  ::close(pipeFds[1]);
  SUCCEED();
}

}  // namespace
}  // namespace varno::host
