/*
 * Sends notifications to a datagram socket that the test binds itself and compares what arrives.
 * NotifySocket has to be bound before the send; the datagram then waits in its queue until
 * receive() takes it. The other cases need no listener: they check which socket names are skipped,
 * which throw, and how a status text becomes an assignment.
 */
#include "host/system/service_notify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace varno::host {
namespace {

// A notify socket of the test's own, as a service manager would listen on it.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& name) : name_(name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    socklen_t length = sizeof(address);
    if (name.front() == '@') {
      // An abstract name starts with a NUL byte and ends where the length says, so the '@' is
      // overwritten and the length covers name.size() bytes. With sizeof(address) the zeros behind
      // it would count as part of the name.
      address.sun_path[0] = '\0';
      length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    }
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length), 0);
  }
  ~NotifySocket() {
    ::close(fd_);
    // A bound path stays in the file system after close; an abstract name goes with its socket.
    if (name_.front() == '/') {
      ::unlink(name_.c_str());
    }
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  std::string receive() const {
    std::array<char, 512> buffer{};
    // MSG_DONTWAIT turns a missing datagram into "(nothing)"; a blocking recv would hang the test.
    const auto got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    return got < 0 ? std::string("(nothing)")
                   : std::string(buffer.data(), static_cast<std::size_t>(got));
  }

 private:
  std::string name_;
  int fd_ = -1;
};

TEST(ServiceNotify, ReachesAPathAndAnAbstractSocket) {
  const std::string path = testing::TempDir() + "notify-" + std::to_string(::getpid());
  const std::string abstract = "@varno-notify-" + std::to_string(::getpid());
  for (const std::string& name : {path, abstract}) {
    const NotifySocket socket(name);
    EXPECT_TRUE(notifyServiceManager("READY=1\n" + serviceStatus("COM1: OK"), name.c_str()));
    EXPECT_EQ(socket.receive(), "READY=1\nSTATUS=COM1: OK") << name;
  }
}

TEST(ServiceNotify, SendsNothingWithoutASocketAndRefusesBadNames) {
  EXPECT_FALSE(notifyServiceManager("READY=1", nullptr));
  EXPECT_FALSE(notifyServiceManager("READY=1", ""));
  EXPECT_THROW(notifyServiceManager("READY=1", "relative/name"), std::invalid_argument);
  const std::string missing = testing::TempDir() + "no-such-notify-socket";
  EXPECT_THROW(notifyServiceManager("READY=1", missing.c_str()), std::system_error);
}

TEST(ServiceNotify, StatusStaysOneAssignment) {
  // A newline would start a second assignment in the message, so it becomes a space, as does the
  // carriage return: hence the blank at the end.
  EXPECT_EQ(serviceStatus("line\nlost\r"), "STATUS=line lost ");
}

}  // namespace
}  // namespace varno::host
