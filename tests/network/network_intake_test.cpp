#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/serial/network_line.h"
#include "services/serial/serial_device.h"
#include "tests/network/local_server_line.h"
#include "tests/serial/serial_machine.h"
#include "tests/support/recording_watcher.h"

namespace varno::host {
namespace {

int unreadBytes(int fd) {
  int count = 0;
  EXPECT_EQ(::ioctl(fd, FIONREAD, &count), 0);
  return count;
}

// A flood from the far end enters the line no faster than the line carries it: the rest
// waits in the kernel, where TCP's flow control holds the sender, and nothing is lost.
TEST(NetworkLine, TakesAFloodFromTheSocketOnlyAsFastAsTheLineCarriesIt) {
  // The machine and the watch outlive the line, which holds on to both while attached.
  testing::SerialMachine machine;
  RecordingWatcher watcher;
  const LocalServerLine connection = connectToALocalServer();
  ASSERT_GE(connection.server, 0) << connection.problem;
  NetworkLine& line = connection.line();
  const int server = connection.server;
  line.attach(machine.pc.scheduler, machine.pc.clock(), *machine.pc.serialPort(1), watcher);
  machine.pc.serialPort(1)->connect(&line);
  openSerialChannel(machine.services, 1, "2400,N,8,1", 1, 256, ChannelMode::random);

  constexpr int floodBytes = 200;
  const std::string flood(floodBytes, 'x');
  ASSERT_EQ(::write(server, flood.data(), flood.size()), floodBytes);
  for (int round = 0; round < 3000 && unreadBytes(line.fd()) < floodBytes; ++round) {
    pollfd entry{.fd = line.fd(), .events = POLLIN, .revents = 0};
    ::poll(&entry, 1, 10);
  }
  ASSERT_EQ(unreadBytes(line.fd()), floodBytes);
  ASSERT_EQ(watcher.watched, line.fd());
  watcher.readable();
  const int intake = static_cast<int>(NetworkLine::intakeLimit);
  EXPECT_EQ(floodBytes - unreadBytes(line.fd()), intake);

  // 100 frames of 10 bits at 2400 bit/s.
  constexpr int frames = 100;
  machine.runFor(frames * testing::frameTimeAt(48, 10));
  const int taken = floodBytes - unreadBytes(line.fd());
  const int arrived = bytesWaiting(machine.services, 1);
  EXPECT_GE(arrived, frames - 2);
  EXPECT_LE(arrived, frames + 1);
  EXPECT_LE(taken, arrived + intake) << "no more than the intake waits for the line";

  machine.runFor((floodBytes - frames + 10) * testing::frameTimeAt(48, 10));
  EXPECT_EQ(unreadBytes(line.fd()), 0);
  EXPECT_EQ(bytesWaiting(machine.services, 1), floodBytes) << "none lost";

  closeAllChannels(machine.services);
  machine.pc.serialPort(1)->connect(nullptr);
  line.detach();
  ::close(server);
  ::close(connection.listener);
}

}  // namespace
}  // namespace varno::host
