// A server that closes the connection during the run, in each order its close and our next
// read or write can meet: the report and the fallen lines are the same every time.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "host/serial/network_line.h"
#include "tests/network/local_server_line.h"
#include "tests/serial/serial_machine.h"
#include "tests/support/recording_watcher.h"

namespace varno::host {
namespace {

// Waits until the kernel shows `events` on `fd`: a state to reach, not a time to measure.
bool waitForEvents(int fd, short events) {
  for (int round = 0; round < 3000; ++round) {
    pollfd entry{.fd = fd, .events = static_cast<short>(POLLIN | POLLRDHUP), .revents = 0};
    if (::poll(&entry, 1, 10) == 1 && (entry.revents & events) == events) {
      return true;
    }
    ::poll(nullptr, 0, 1);
  }
  return false;
}

enum class ServerCloses {
  afterReadingAll,   // an end of file
  withOurByteUnread  // its kernel answers with a reset
};
enum class LineNext { reads, writes };

struct CloseCase {
  std::string name;
  ServerCloses closes;
  bool byteAfterTheClose;  // sent before the line learns of the close: the server resets
  LineNext next;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.name;
}

class ServerCloseCases : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ServerCloseCases, ReadAsTheServerClosingTheConnection) {
  const CloseCase& c = GetParam();
  // The machine and the watch outlive the line, which holds on to both while attached.
  testing::SerialMachine machine;
  RecordingWatcher watcher;
  const LocalServerLine connection = connectToALocalServer();
  ASSERT_GE(connection.server, 0) << connection.problem;
  NetworkLine& line = connection.line();
  const int server = connection.server;
  SerialLinePort& port = *machine.pc.serialPort(1);
  line.attach(machine.pc.scheduler, machine.pc.clock(), port, watcher);

  line.byteSent(0, 'a');
  ASSERT_TRUE(waitForEvents(server, POLLIN));
  if (c.closes == ServerCloses::afterReadingAll) {
    std::uint8_t byte = 0;
    ASSERT_EQ(::read(server, &byte, 1), 1);
    ::close(server);
    ASSERT_TRUE(waitForEvents(line.fd(), POLLRDHUP));
    if (c.byteAfterTheClose) {
      line.byteSent(0, 'b');
      ASSERT_EQ(line.problem(), "");
      ASSERT_TRUE(waitForEvents(line.fd(), POLLHUP));
    }
  } else {
    ::close(server);
    ASSERT_TRUE(waitForEvents(line.fd(), POLLHUP));
  }
  if (c.next == LineNext::reads) {
    watcher.readable();
  } else {
    line.byteSent(0, 'c');
  }

  EXPECT_EQ(line.problem(), line.name() + ": the server closed the connection");
  EXPECT_EQ(port.modemInputs(), ModemInputs{}) << "the lines fall";
  line.detach();
  ::close(connection.listener);
}

const CloseCase closeCases[] = {
    {"AnEndOfFileRead", ServerCloses::afterReadingAll, false, LineNext::reads},
    {"AnEndOfFileReadAfterAByteWasRefused", ServerCloses::afterReadingAll, true, LineNext::reads},
    {"AWriteAfterAByteWasRefused", ServerCloses::afterReadingAll, true, LineNext::writes},
    {"AResetRead", ServerCloses::withOurByteUnread, false, LineNext::reads},
    {"AResetMetByAWrite", ServerCloses::withOurByteUnread, false, LineNext::writes},
};

INSTANTIATE_TEST_SUITE_P(Table, ServerCloseCases, ::testing::ValuesIn(closeCases),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace varno::host
