#include "host/serial/tty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/serial/serial_config.h"
#include "services/serial/serial_device.h"
#include "tests/serial/serial_machine.h"

namespace varno::host {
namespace {

constexpr int waitMs = 5000;  // only ever waited out when something is broken

bool readable(int fd, int timeoutMs = waitMs) {
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&ready, 1, timeoutMs) == 1 && (ready.revents & POLLIN);
}

// A pseudo-terminal pair: the test holds the master and an observing descriptor on the slave,
// which shows the slave's settings.
struct PseudoTerminal {
  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    char name[128] = {};
    EXPECT_EQ(::ptsname_r(master, name, sizeof name), 0);
    slavePath = name;
    observer = ::open(name, O_RDWR | O_NOCTTY);
    EXPECT_GE(observer, 0);
  }
  ~PseudoTerminal() {
    ::close(observer);
    ::close(master);
  }
  termios slaveSettings() const {
    termios settings{};
    EXPECT_EQ(::tcgetattr(observer, &settings), 0);
    return settings;
  }
  void write(std::string_view bytes) const {
    EXPECT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string read(std::size_t count) const {
    std::string bytes;
    while (bytes.size() < count && readable(master)) {
      char buffer[64];
      const ssize_t length = ::read(master, buffer, sizeof buffer);
      if (length <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(length));
    }
    return bytes;
  }

  int master = -1;
  int observer = -1;
  std::string slavePath;
};

struct TemporaryFolder {
  TemporaryFolder() {
    char pattern[] = "/tmp/varno-serial-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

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

// Calls the line back when its descriptor has input, as the host clock does while idle.
class ManualWatcher final : public InputWatcher {
 public:
  void watch(int fd, std::function<void()> onReadable) override {
    fd_ = fd;
    onReadable_ = std::move(onReadable);
  }
  void unwatch(int) override { fd_ = -1; }
  void pump() {
    ASSERT_GE(fd_, 0);
    ASSERT_TRUE(readable(fd_));
    onReadable_();
  }

 private:
  int fd_ = -1;
  std::function<void()> onReadable_;
};

struct HostLineTest : ::testing::Test {
  LockOptions locks() const { return LockOptions{.folders = {folder.path}}; }
  std::string lockPath() const { return folder.file(lockFileName(pty.slavePath)); }
  // The line as COM1's far end, wired as a run wires it.
  static void plugIntoCom1(TtyLine& line, testing::SerialMachine& machine, InputWatcher& watcher) {
    line.attach(machine.pc.scheduler, machine.pc.clock(), *machine.pc.serialPort(1), watcher);
    machine.pc.serialPort(1)->connect(&line);
  }

  PseudoTerminal pty;
  TemporaryFolder folder;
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
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path),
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
  ASSERT_EQ(::tcsetattr(pty.observer, TCSANOW, &quiet), 0);
  pty.write("stale");  // waiting from before the open: thrown away
  ASSERT_TRUE(readable(pty.observer));
  HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
  ASSERT_TRUE(opened.line) << opened.problem;
  testing::SerialMachine machine;
  ManualWatcher watcher;
  plugIntoCom1(*opened.line, machine, watcher);

  // A pseudo-terminal has no modem lines; they read as on, so the open does not wait.
  openSerialChannel(machine.services, 1, "2400,N,8,1", 1, 256, ChannelMode::random);
  const termios settings = pty.slaveSettings();
  EXPECT_EQ(cfgetospeed(&settings), B2400);
  EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});

  Channel& channel = *machine.services.channels.find(1);
  for (const char c : std::string_view("ATM0H1")) {
    channel.device->writeByte(machine.services, channel, static_cast<std::uint8_t>(c));
  }
  channel.device->writeLineEnd(machine.services, channel);
  machine.runFor(100'000'000);
  EXPECT_EQ(pty.read(7), "ATM0H1\r");

  pty.write(std::string("\r\nOK\r\n\xFF", 7));
  watcher.pump();
  machine.runFor(100'000'000);
  EXPECT_EQ(readChannel(machine.services, bytesWaiting(machine.services, 1), 1),
            std::string("\r\nOK\r\n\xFF", 7));

  closeAllChannels(machine.services);
  machine.pc.serialPort(1)->connect(nullptr);
  opened.line->detach();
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

TEST(LockFileName, FollowsTheDevicePathBelowDev) {
  EXPECT_EQ(lockFileName("/dev/ttyS1"), "LCK..ttyS1");
  EXPECT_EQ(lockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(lockFileName("/home/me/link"), "LCK..link");
}

TEST(MarkedInputDecoder, TellsDataFromMarkedErrorsAndBreaks) {
  using Item = MarkedInputDecoder::Item;
  const std::string input("A\xFF\xFF\xFF\x00\x00\xFF\x00Q", 9);
  const std::vector<Item> expected{Item{.byte = 'A'}, Item{.byte = 0xFF}, Item{.lineBreak = true},
                                   Item{.byte = 'Q', .error = true}};
  MarkedInputDecoder decoder;
  std::vector<Item> items;
  for (const char c : input) {
    if (const auto item = decoder.next(static_cast<std::uint8_t>(c))) {
      items.push_back(*item);
    }
  }
  EXPECT_EQ(items, expected);
}

TEST(SerialBinding, ComesFromTheVariablesValue) {
  struct Case {
    const char* value;
    std::string_view form;  // empty: the port is absent
    std::string address;
  };
  for (const Case& c : {
           Case{nullptr, "", ""}, Case{"", "", ""}, Case{"none", "", ""}, Case{"sim", "sim", ""},
           Case{"/dev/ttyUSB0", "device", "/dev/ttyUSB0"},
           Case{"simple", "device", "simple"},  // a word is the whole setting
           Case{"rfc2217://127.0.0.1:3001", "rfc2217", "127.0.0.1:3001"},
           Case{"tcp://[::1]:3001", "tcp", "[::1]:3001"},
           Case{"tcp:/x", "device", "tcp:/x"},  // a scheme is all of it
       }) {
    const SerialBinding binding = serialBindingFrom(c.value);
    const char* shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(binding.form ? binding.form->name : "", c.form) << shown;
    EXPECT_EQ(binding.address, c.address) << shown;
  }
}

TEST(HostSerialPorts, AnUnusableDeviceLeavesItsPortAbsentAndSaysWhy) {
  TemporaryFolder folder;
  HostSerialPorts ports({serialBindingFrom("sim"), serialBindingFrom(folder.file("gone").c_str())},
                        LockOptions{.folders = {folder.path}});
  PcConfig config;
  ports.applyTo(config);
  EXPECT_TRUE(config.serialPorts[0].has_value());
  EXPECT_FALSE(config.serialPorts[1].has_value());
  ASSERT_EQ(ports.problems().size(), 1u);
  EXPECT_NE(ports.problems()[0].find("COM2 (VARNO_COM2=" + folder.file("gone") + ")"),
            std::string::npos)
      << ports.problems()[0];
}

TEST(HostSerialPorts, OneDeviceUnderTwoNamesIsCom1sAlone) {
  PseudoTerminal pty;
  TemporaryFolder folder;
  const std::string link = folder.file("modem");
  ASSERT_EQ(::symlink(pty.slavePath.c_str(), link.c_str()), 0);
  HostSerialPorts ports({serialBindingFrom(pty.slavePath.c_str()), serialBindingFrom(link.c_str())},
                        LockOptions{.folders = {folder.path}});
  EXPECT_TRUE(ports.present(1));
  EXPECT_FALSE(ports.present(2));
  ASSERT_EQ(ports.problems().size(), 1u);
  EXPECT_NE(ports.problems()[0].find("COM2 (VARNO_COM2=" + link +
                                     ") is not available: the same device as COM1"),
            std::string::npos)
      << ports.problems()[0];
}

TEST(SerialConnections, PlugTheBuiltInModemIntoItsPort) {
  HostSerialPorts ports({serialBindingFrom("sim"), SerialBinding{}});
  PcConfig config;
  ports.applyTo(config);
  testing::SerialMachine machine(config);
  ManualWatcher watcher;
  SerialConnections connections(machine.pc, ports, watcher);
  ASSERT_TRUE(connections.modem(1));
  EXPECT_EQ(machine.biosWord(2), 0);

  openSerialChannel(machine.services, 1, "2400,N,8,1", 1, 256, ChannelMode::random);
  Channel& channel = *machine.services.channels.find(1);
  for (const char c : std::string_view("ATM0H1")) {
    channel.device->writeByte(machine.services, channel, static_cast<std::uint8_t>(c));
  }
  channel.device->writeLineEnd(machine.services, channel);
  machine.runFor(200'000'000);
  EXPECT_EQ(readChannel(machine.services, bytesWaiting(machine.services, 1), 1),
            "ATM0H1\r\r\nOK\r\n");
  closeAllChannels(machine.services);
  EXPECT_TRUE(connections.modem(1)->offHook());  // DTR dropped; the modem stays off-hook
  EXPECT_EQ(connections.modem(1)->speakerMode(), 0);
}

// A peer that floods the line: the bytes wait in the kernel and reach the UART at the line
// rate, so the machine holds only a few of them however many come.
TEST_F(HostLineTest, AFloodWaitsInTheKernelAndArrivesAtTheLineRate) {
  HostSerialOpen opened = TtyLine::open(pty.slavePath, locks());
  ASSERT_TRUE(opened.line) << opened.problem;
  testing::SerialMachine machine;
  ManualWatcher watcher;
  plugIntoCom1(*opened.line, machine, watcher);
  openSerialChannel(machine.services, 1, "2400,N,8,1,RB4096", 1, 256, ChannelMode::random);
  ASSERT_EQ(::fcntl(pty.master, F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(256, 'x');
  std::size_t flooded = 0;
  while (::write(pty.master, chunk.data(), chunk.size()) > 0) {
    flooded += chunk.size();  // until the pseudo-terminal holds no more
  }
  ASSERT_GT(flooded, 1000u);
  watcher.pump();
  // 100 ms at 2400 bit/s is 24 frames; the intake holds at most 16 more.
  machine.runFor(100'000'000);
  const int arrived = bytesWaiting(machine.services, 1);
  EXPECT_GE(arrived, 22);
  EXPECT_LE(arrived, 25);
  // The rest is still the kernel's: the line took no more than its intake holds.
  std::size_t leftInTheKernel = 0;
  char buffer[4096];
  while (readable(opened.line->fd(), 200)) {
    const ssize_t length = ::read(opened.line->fd(), buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    leftInTheKernel += static_cast<std::size_t>(length);
  }
  const std::size_t taken = flooded - leftInTheKernel;
  EXPECT_GE(taken, static_cast<std::size_t>(arrived));
  EXPECT_LE(taken, static_cast<std::size_t>(arrived) + 17) << "16 queued, 1 in the UART";
  EXPECT_EQ(opened.line->problem(), "");
  closeAllChannels(machine.services);
  machine.pc.serialPort(1)->connect(nullptr);
  opened.line->detach();
}

// A peer that takes no output: the machine never waits for it. The line holds CTS off, as a
// modem with a full buffer does, so the driver holds its bytes and the close's wait for them
// ends as on the hardware; once the peer reads again the bytes follow and CTS comes back.
TEST_F(HostLineTest, APeerThatTakesNoOutputHoldsCtsOffUntilItReadsAgain) {
  termios raw = pty.slaveSettings();
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(pty.observer, TCSANOW, &raw), 0);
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
    while (taken.size() < count && readable(pty.master)) {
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
  testing::SerialMachine machine;
  ManualWatcher watcher;
  plugIntoCom1(*opened.line, machine, watcher);
  openSerialChannel(machine.services, 1, "2400,N,8,1", 1, 256, ChannelMode::random);

  const std::size_t stuffed = stuffPeer();
  for (const char c : std::string_view("ATM0H1\r")) {
    sendSerialByte(machine.services, 1, static_cast<std::uint8_t>(c));
  }
  machine.runFor(100'000'000);
  EXPECT_FALSE(machine.pc.serialPort(1)->modemInputs().clearToSend);
  EXPECT_EQ(opened.line->problem(), "") << "nothing failed: the peer is only slow";

  EXPECT_EQ(peerReads(stuffed).size(), stuffed);
  machine.runFor(100'000'000);  // the next retry finds room, and the driver sends the rest
  EXPECT_TRUE(machine.pc.serialPort(1)->modemInputs().clearToSend);
  EXPECT_EQ(peerReads(7), "ATM0H1\r");

  // Stalled again at the close: its wait for the held bytes ends after CS1000's second.
  stuffPeer();
  for (const char c : std::string_view("ATH0\r")) {
    sendSerialByte(machine.services, 1, static_cast<std::uint8_t>(c));
  }
  machine.runFor(100'000'000);
  const Nanoseconds closing = machine.pc.now();
  closeAllChannels(machine.services);
  EXPECT_LT(machine.pc.now() - closing, 1'300'000'000u);
  EXPECT_FALSE(machine.pc.serialPort(1)->modemControl().dataTerminalReady);
  machine.pc.serialPort(1)->connect(nullptr);
  opened.line->detach();
}

}  // namespace
}  // namespace varno::host
