// TtyLine on a pseudo-terminal: the line's settings and their restoring, the bytes both ways,
// the UUCP lock and flock, and a peer that floods the line or takes nothing.

#include "host/serial/tty_line.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "services/serial/serial_device.h"
#include "tests/serial/serial_machine.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_watcher.h"
#include "tests/support/temporary_folder.h"

namespace varno::host {
namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

std::string pidText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// An open line as COM1's far end on a started machine, wired as a run wires it, and unplugged
// as the run's end unplugs it.
struct LineOnCom1 {
  explicit LineOnCom1(std::unique_ptr<TtyLine> opened) : line(std::move(opened)) {
    line->attach(machine.pc.scheduler, machine.pc.clock(), *machine.pc.serialPort(1), watcher);
    machine.pc.serialPort(1)->connect(line.get());
  }
  ~LineOnCom1() {
    closeAllChannels(machine.services);
    machine.pc.serialPort(1)->connect(nullptr);
    line->detach();
  }
  LineOnCom1(const LineOnCom1&) = delete;
  LineOnCom1& operator=(const LineOnCom1&) = delete;

  testing::SerialMachine machine;
  RecordingWatcher watcher;
  std::unique_ptr<TtyLine> line;
};

// The slave of a pseudo-terminal as the device, its lock in a folder of the test's own.
struct HostLineTest : ::testing::Test {
  LockOptions locks() const { return LockOptions{.folders = {folder.path().string()}}; }
  std::string lockPath() const { return folder.file(lockFileName(pty.slavePath)); }

  PtyPair pty;
  testing::TemporaryFolder folder{"varno-serial"};
};

TEST_F(HostLineTest, OpensRawLocksAndPutsEverythingBackAtTheEnd) {
  const termios before = pty.slaveSettings();
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
    ASSERT_TRUE(opened.line) << opened.problem;
    EXPECT_FALSE(opened.line->hasModemLines());
    EXPECT_EQ(contents(lockPath()), pidText(::getpid()));
    // The PID was written under another name first; nothing of that is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator{}),
              1);

    const termios raw = pty.slaveSettings();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_TRUE(raw.c_cflag & CLOCAL);
    EXPECT_FALSE(raw.c_cflag & HUPCL);
    EXPECT_TRUE(raw.c_iflag & PARMRK);
  }
  const termios after = pty.slaveSettings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(HostLineTest, CarriesBytesBothWaysAtTheSpeedTheUartWasGiven) {
  termios quiet = pty.slaveSettings();
  ::cfmakeraw(&quiet);  // no echo of what waits in the slave's input
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &quiet), 0);
  pty.write("stale");  // waiting from before the open: thrown away
  ASSERT_TRUE(PtyPair::readable(pty.slave));
  HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
  ASSERT_TRUE(opened.line) << opened.problem;
  LineOnCom1 com1(std::move(opened.line));

  // A pseudo-terminal has no modem lines; they read as on, so the open does not wait.
  openSerialChannel(com1.machine.services, 1, "2400,N,8,1", 1, 256, ChannelMode::random);
  const termios settings = pty.slaveSettings();
  EXPECT_EQ(cfgetospeed(&settings), B2400);
  EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});

  Channel& channel = *com1.machine.services.channels.find(1);
  for (const char c : std::string_view("ATM0H1")) {
    channel.device->writeByte(com1.machine.services, channel, static_cast<std::uint8_t>(c));
  }
  channel.device->writeLineEnd(com1.machine.services, channel);
  com1.machine.runFor(100'000'000);
  EXPECT_EQ(pty.read(7), "ATM0H1\r");

  pty.write(std::string("\r\nOK\r\n\xFF", 7));
  com1.watcher.pump();
  com1.machine.runFor(100'000'000);
  EXPECT_EQ(readChannel(com1.machine.services, bytesWaiting(com1.machine.services, 1), 1),
            std::string("\r\nOK\r\n\xFF", 7));
}

TEST_F(HostLineTest, ALiveLockIsRefusedAndAStaleOneTakenOver) {
  writeFile(lockPath(), pidText(::getppid()));
  const HostSerialOpen refused = TtyLine::open(pty.slavePath, locks());
  EXPECT_FALSE(refused.line);
  EXPECT_NE(refused.problem.find("in use by process " + std::to_string(::getppid())),
            std::string::npos)
      << refused.problem;
  EXPECT_EQ(contents(lockPath()), pidText(::getppid()));

  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  writeFile(lockPath(), pidText(child));
  const HostSerialOpen taken = TtyLine::open(pty.slavePath, locks());
  EXPECT_TRUE(taken.line) << taken.problem;
  EXPECT_EQ(contents(lockPath()), pidText(::getpid()));
}

TEST_F(HostLineTest, ALockAnotherProcessTookOverIsLeftToIt) {
  {
    const HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
    ASSERT_TRUE(opened.line) << opened.problem;
    // Another program judged our lock stale and put its own in its place.
    std::filesystem::remove(lockPath());
    writeFile(lockPath(), pidText(::getppid()));
  }
  EXPECT_EQ(contents(lockPath()), pidText(::getppid()));
}

TEST_F(HostLineTest, ADeviceInUseIsRefusedByItsLockFileOrItsFlock) {
  const HostSerialOpen first = TtyLine::open(pty.slavePath, locks());
  ASSERT_TRUE(first.line) << first.problem;
  const HostSerialOpen byLockFile = TtyLine::open(pty.slavePath, locks());
  EXPECT_FALSE(byLockFile.line);
  EXPECT_NE(byLockFile.problem.find("already in use by this program"), std::string::npos)
      << byLockFile.problem;
  const HostSerialOpen byFlock = TtyLine::open(pty.slavePath, LockOptions{.folders = {}});
  EXPECT_FALSE(byFlock.line);
  EXPECT_NE(byFlock.problem.find("in use by another program"), std::string::npos);
  EXPECT_EQ(contents(lockPath()), pidText(::getpid()));
}

TEST_F(HostLineTest, ADeviceThatCannotBeUsedSaysWhyAndLeavesNoLock) {
  const std::string plainFile = folder.file("not-a-tty");
  writeFile(plainFile, "");
  for (const auto& [path, reason] :
       {std::pair{folder.file("missing"), "No such file"}, {plainFile, "not a terminal device"}}) {
    const HostSerialOpen opened = TtyLine::open(path, locks());
    EXPECT_FALSE(opened.line);
    EXPECT_NE(opened.problem.find(reason), std::string::npos) << opened.problem;
    EXPECT_FALSE(std::filesystem::exists(folder.file(lockFileName(path))));
  }
}

TEST_F(HostLineTest, ALockNamingNoPossibleProcessIsTakenOver) {
  // Read carelessly, the first two name PID -1 and 1, which kill(pid, 0) finds alive.
  for (const std::string text :
       {"99999999999999999999\n", "4294967297\n", "-1\n", "0\n", "not a pid\n", ""}) {
    writeFile(lockPath(), text);
    const HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
    EXPECT_TRUE(opened.line) << "lock file text '" << text << "': " << opened.problem;
    EXPECT_EQ(contents(lockPath()), pidText(::getpid()));
  }
}

// Anyone may write to the lock folder. Whatever was put there in advance, under the name a
// temporary lock file would have had or under the lock's own name, neither stalls the open
// (a FIFO) nor takes the place of the lock (a FIFO, a symlink).
TEST_F(HostLineTest, FilesPlantedInTheLockFolderAreNeverOpenedAsTheLock) {
  const std::string guessable = folder.file("LTMP." + std::to_string(::getpid()));
  const std::string target = folder.file("target");
  writeFile(target, "");
  for (const bool underLockName : {false, true}) {
    for (const bool fifo : {true, false}) {
      const std::string planted = underLockName ? lockPath() : guessable;
      SCOPED_TRACE((fifo ? "a FIFO as " : "a symlink as ") + planted);
      int plantedFd = -1;
      if (fifo) {
        ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        // Held open for both ends, with a live PID in it, so that opening, writing or reading
        // it returns at once: a lock taken through it is seen, not waited for.
        plantedFd = ::open(planted.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(plantedFd, 0);
        const std::string live = pidText(::getppid());
        ASSERT_EQ(::write(plantedFd, live.data(), live.size()), static_cast<ssize_t>(live.size()));
      } else {
        ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
      }
      {
        const HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
        ASSERT_TRUE(opened.line) << opened.problem;
        const bool regular =
            std::filesystem::is_regular_file(std::filesystem::symlink_status(lockPath()));
        EXPECT_TRUE(regular);
        if (regular) {  // a FIFO would keep the read waiting
          EXPECT_EQ(contents(lockPath()), pidText(::getpid()));
        }
      }
      EXPECT_EQ(contents(target), "");
      if (plantedFd >= 0) {
        ::close(plantedFd);
      }
      std::filesystem::remove(guessable);
    }
  }
}

TEST_F(HostLineTest, ASymlinkedDeviceIsLockedUnderTheDevicesOwnName) {
  const std::string link = folder.file("mymodem");
  const std::string linkToLink = folder.file("by-id");
  ASSERT_EQ(::symlink(pty.slavePath.c_str(), link.c_str()), 0);
  ASSERT_EQ(::symlink(link.c_str(), linkToLink.c_str()), 0);
  for (const std::string& path : {link, linkToLink}) {
    {
      const HostSerialOpen opened = TtyLine::open(path, locks());
      ASSERT_TRUE(opened.line) << opened.problem;
      EXPECT_EQ(contents(lockPath()), pidText(::getpid())) << path;
      EXPECT_FALSE(std::filesystem::exists(folder.file(lockFileName(path))));
    }
    // Another program holding the device under its own name keeps it from us.
    writeFile(lockPath(), pidText(::getppid()));
    const HostSerialOpen refused = TtyLine::open(path, locks());
    EXPECT_FALSE(refused.line);
    EXPECT_NE(refused.problem.find("in use by process " + std::to_string(::getppid())),
              std::string::npos)
        << refused.problem;
    std::filesystem::remove(lockPath());
  }
}

TEST_F(HostLineTest, TheTerminalItselfIsNoSerialPort) {
  // The test may run without a controlling terminal; /dev/tty is refused by its name alone.
  const HostSerialOpen opened = TtyLine::open("/dev/tty", locks());
  EXPECT_FALSE(opened.line);
  EXPECT_NE(opened.problem.find("the terminal VARNO runs in"), std::string::npos) << opened.problem;
  EXPECT_FALSE(std::filesystem::exists(folder.file("LCK..tty")));
}

TEST_F(HostLineTest, ASignalThatEndsTheProcessPutsTheLineBackWithoutATerminalSession) {
  const termios before = pty.slaveSettings();
  const pid_t child = ::fork();
  if (child == 0) {
    const HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
    ::raise(opened.line ? SIGUSR1 : SIGKILL);
    ::_exit(99);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);
  const termios after = pty.slaveSettings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

// A peer that floods the line: the bytes wait in the kernel and reach the UART at the line
// rate, so the machine holds only a few of them however many come.
TEST_F(HostLineTest, AFloodWaitsInTheKernelAndArrivesAtTheLineRate) {
  HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
  ASSERT_TRUE(opened.line) << opened.problem;
  LineOnCom1 com1(std::move(opened.line));
  openSerialChannel(com1.machine.services, 1, "2400,N,8,1,RB4096", 1, 256, ChannelMode::random);
  ASSERT_EQ(::fcntl(pty.master, F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(256, 'x');
  std::size_t flooded = 0;
  while (::write(pty.master, chunk.data(), chunk.size()) > 0) {
    flooded += chunk.size();  // until the pseudo-terminal holds no more
  }
  ASSERT_GT(flooded, 1000u);
  com1.watcher.pump();
  // 100 ms at 2400 bit/s is 24 frames; the intake holds at most 16 more.
  com1.machine.runFor(100'000'000);
  const int arrived = bytesWaiting(com1.machine.services, 1);
  EXPECT_GE(arrived, 22);
  EXPECT_LE(arrived, 25);
  // The rest is still the kernel's: the line took no more than its intake holds.
  std::size_t leftInTheKernel = 0;
  char buffer[4096];
  while (PtyPair::readable(com1.line->fd(), 200)) {
    const ssize_t length = ::read(com1.line->fd(), buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    leftInTheKernel += static_cast<std::size_t>(length);
  }
  const std::size_t taken = flooded - leftInTheKernel;
  EXPECT_GE(taken, static_cast<std::size_t>(arrived));
  EXPECT_LE(taken, static_cast<std::size_t>(arrived) + 17) << "16 queued, 1 in the UART";
  EXPECT_EQ(com1.line->problem(), "");
}

// A peer that takes no output: the machine never waits for it. The line holds CTS off, as a
// modem with a full buffer does, so the driver holds its bytes and the close's wait for them
// ends as on the hardware; once the peer reads again the bytes follow and CTS comes back.
TEST_F(HostLineTest, APeerThatTakesNoOutputHoldsCtsOffUntilItReadsAgain) {
  termios raw = pty.slaveSettings();
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &raw), 0);
  const auto stuffPeer = [&] {
    const int stuffing = ::open(pty.slavePath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(stuffing, 0);
    const std::string chunk(256, 's');
    std::size_t stuffed = 0;
    // Until the peer's side is full: the kernel moves bytes on in steps, so only a side that
    // stays full for a while counts.
    pollfd room{.fd = stuffing, .events = POLLOUT, .revents = 0};
    do {
      while (::write(stuffing, chunk.data(), chunk.size()) > 0) {
        stuffed += chunk.size();
      }
    } while (::poll(&room, 1, 100) == 1);
    ::close(stuffing);
    return stuffed;
  };
  const auto peerReads = [&](std::size_t count) {
    std::string taken;
    while (taken.size() < count && PtyPair::readable(pty.master)) {
      char buffer[4096];
      const ssize_t length =
          ::read(pty.master, buffer, std::min(sizeof buffer, count - taken.size()));
      if (length <= 0) {
        break;
      }
      taken.append(buffer, static_cast<std::size_t>(length));
    }
    return taken;
  };
  HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
  ASSERT_TRUE(opened.line) << opened.problem;
  LineOnCom1 com1(std::move(opened.line));
  openSerialChannel(com1.machine.services, 1, "2400,N,8,1", 1, 256, ChannelMode::random);

  const std::size_t stuffed = stuffPeer();
  for (const char c : std::string_view("ATM0H1\r")) {
    sendSerialByte(com1.machine.services, 1, static_cast<std::uint8_t>(c));
  }
  com1.machine.runFor(100'000'000);
  EXPECT_FALSE(com1.machine.pc.serialPort(1)->modemInputs().clearToSend);
  EXPECT_EQ(com1.line->problem(), "") << "nothing failed: the peer is only slow";

  EXPECT_EQ(peerReads(stuffed).size(), stuffed);
  com1.machine.runFor(100'000'000);  // the next retry finds room, and the driver sends the rest
  EXPECT_TRUE(com1.machine.pc.serialPort(1)->modemInputs().clearToSend);
  EXPECT_EQ(peerReads(7), "ATM0H1\r");

  // Stalled again at the close: its wait for the held bytes ends after CS1000's second.
  stuffPeer();
  for (const char c : std::string_view("ATH0\r")) {
    sendSerialByte(com1.machine.services, 1, static_cast<std::uint8_t>(c));
  }
  com1.machine.runFor(100'000'000);
  const Nanoseconds closing = com1.machine.pc.now();
  closeAllChannels(com1.machine.services);
  EXPECT_LT(com1.machine.pc.now() - closing, 1'300'000'000u);
  EXPECT_FALSE(com1.machine.pc.serialPort(1)->modemControl().dataTerminalReady);
}

}  // namespace
}  // namespace varno::host

namespace varno::host {
namespace {

// A user who may not open the device is told which group may, and how to join it.
TEST(TtyLine, PermissionDeniedNamesTheDevicesGroup) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to open the device as another user";
  }
  const PtyPair pty;
  const testing::TemporaryFolder folder("varno-tty-group");
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  ASSERT_EQ(::chmod(pty.slavePath.c_str(), 0660), 0);
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t nobody = 65534;
    if (::setgid(nobody) != 0 || ::setgroups(0, nullptr) != 0 || ::setuid(nobody) != 0) {
      ::_exit(1);
    }
    const HostSerialOpen opened =
        TtyLine::open(pty.slavePath, LockOptions{.folders = {folder.path().string()}});
    const ssize_t written = ::write(answer[1], opened.problem.data(), opened.problem.size());
    ::_exit(written < 0 ? 1 : 0);
  }
  ::close(answer[1]);
  char text[512] = {};
  const ssize_t got = ::read(answer[0], text, sizeof text - 1);
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_GT(got, 0);
  struct stat info {};
  ASSERT_EQ(::stat(pty.slavePath.c_str(), &info), 0);
  const group* owner = ::getgrgid(info.st_gid);
  ASSERT_NE(owner, nullptr);
  EXPECT_NE(std::string(text).find("Permission denied (the device belongs to group " +
                                   std::string(owner->gr_name) + ": sudo adduser $USER " +
                                   owner->gr_name + ", then log in again)"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace varno::host
