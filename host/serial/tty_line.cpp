#include "host/serial/tty_line.h"

#include "host/serial/line_hold.h"
#include "host/serial/termios_line.h"
#include "host/serial/tty_modem_lines.h"
#include "host/system/signal_restore.h"
#include "host/system/system_call.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace varno::host {

namespace {

// Serial devices belong to a group (dialout on Debian) whose members may open them: say which.
std::string whatToDoWhenRefused(const std::string& device, int error) {
  struct stat info {};
  if ((error != EACCES && error != EPERM) || ::stat(device.c_str(), &info) != 0) {
    return "";
  }
  group entry{};
  group* found = nullptr;
  std::array<char, 4096> buffer{};
  if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return " (the device belongs to group " + std::to_string(info.st_gid) + ")";
  }
  const std::string name = found->gr_name;
  return " (the device belongs to group " + name + ": sudo adduser $USER " + name +
         ", then log in again)";
}

// How long the end of a run waits for a peer that takes no output.
constexpr int closingWaitMs = 500;

std::string describe(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// A terminal's device number as TIOCGDEV gives it (the kernel's 32-bit encoding).
std::optional<dev_t> terminalDevice(int fd) {
  unsigned int encoded = 0;
  if (::ioctl(fd, TIOCGDEV, &encoded) != 0) {
    return std::nullopt;
  }
  return makedev((encoded & 0xfff00U) >> 8, (encoded & 0xffU) | ((encoded >> 12) & 0xfff00U));
}

std::optional<dev_t> controllingTerminal() {
  const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;  // there is none
  }
  const std::optional<dev_t> device = terminalDevice(fd);
  ::close(fd);
  return device;
}

// Why `device` must not be used as a serial port: it is the terminal VARNO runs in, which
// raw mode, DTR drops and the modem's bytes would take from the user. "" when it is not.
std::string terminalInUse(const std::string& device) {
  const dev_t controllingTerminalNode = makedev(5, 0);  // /dev/tty
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
    return {};  // the open says what is wrong with it
  }
  const std::string reason = "the terminal VARNO runs in, not a serial port";
  if (status.st_rdev == controllingTerminalNode || status.st_rdev == controllingTerminal()) {
    return reason;
  }
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::isatty(fd) == 1 && terminalDevice(fd) == status.st_rdev) {
      return reason;
    }
  }
  return {};
}

}  // namespace

TtyLine::TtyLine(std::string path, int fd, std::string lockFile, const termios& original)
    : path_(std::move(path)),
      fd_(fd),
      lockFile_(std::move(lockFile)),
      original_(original),
      restoreDevice_(fd >= 0),
      restoreLock_(!lockFile_.empty()),
      backlog_(
          fd,
          [fd](std::span<const std::uint8_t> bytes) {
            return ::write(fd, bytes.data(), bytes.size());
          },
          [this](int error) { fail("cannot write", error); }, [this] { publishLines(); }) {}

void TtyLine::restoreOnSignal(void* context) {
  // Only async-signal-safe calls: the lines drop as at the end of a run, the old settings
  // return and the lock file goes.
  const auto* line = static_cast<const TtyLine*>(context);
  if (line->restoreDevice_.load()) {
    dropControlLines(line->fd_);
    ::tcsetattr(line->fd_, TCSANOW, &line->original_);
  }
  if (line->restoreLock_.load()) {
    ::unlink(line->lockFile_.c_str());
  }
}

HostSerialOpen TtyLine::open(const std::string& path, const LockOptions& locks) {
  // Locked and opened by the device the path resolves to (/dev/serial/by-id/..., /dev/modem):
  // the lock is the one every other program takes for it.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) {
    return {nullptr, describe(path, errno)};
  }
  const std::string device = resolved.get();
  if (const std::string reason = terminalInUse(device); !reason.empty()) {
    return {nullptr, path + ": " + reason};
  }
  std::string problem;
  const std::optional<std::string> lockFile = takeLockFile(device, locks, problem);
  if (!lockFile) {
    return {nullptr, path + ": " + problem};
  }
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    removeLockFile(*lockFile);
    return {nullptr, describe(path, error) + whatToDoWhenRefused(device, error)};
  }
  auto refuse = [&](const std::string& reason) {
    ::close(fd);
    removeLockFile(*lockFile);
    return HostSerialOpen{nullptr, path + ": " + reason};
  };
  if (!::isatty(fd)) {
    return refuse("not a terminal device");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return refuse(errno == EWOULDBLOCK ? "in use by another program"
                                       : describe("cannot lock the device", errno));
  }
  termios original{};
  if (::tcgetattr(fd, &original) != 0) {
    return refuse(describe("cannot read its settings", errno));
  }
  std::unique_ptr<TtyLine> line(new TtyLine(path, fd, *lockFile, original));
  if (!line->setUp(problem)) {
    return {nullptr, path + ": " + problem};  // the line's destructor puts everything back
  }
  return {std::move(line), {}};
}

bool TtyLine::setUp(std::string& problem) {
  try {
    if (!addSignalRestore(&TtyLine::restoreOnSignal, this)) {
      problem = "no room to restore it on a signal";
      return false;
    }
  } catch (const std::system_error& failure) {
    problem = failure.what();
    return false;
  }
  current_ = original_;
  makeRawLine(current_);
  if (::tcsetattr(fd_, TCSANOW, &current_) != 0) {
    problem = describe("cannot set raw mode", errno);
    return false;
  }
  if (::tcflush(fd_, TCIFLUSH) != 0) {
    problem = describe("cannot discard old input", errno);
    return false;
  }
  // Linux raised DTR and RTS at the open; the UART has them off until the program opens it.
  setControlLines(false, false);
  ModemInputs inputs;
  if (!readModemLines(fd_, inputs)) {
    if (!lacksModemLines(errno)) {
      problem = describe("cannot read the modem lines", errno);
      return false;
    }
    hasModemLines_ = false;
  }
  return true;
}

bool TtyLine::sameDevice(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

TtyLine::~TtyLine() {
  // The signal restore stays until everything is put back; it lets go of each part before that
  // part is given up, so that it never touches a descriptor reused or a lock taken by another.
  if (fd_ >= 0) {
    drain();
    // Nothing more can be done on the way out if the device refuses its old settings.
    retryOnInterrupt([&] { return ::tcsetattr(fd_, TCSANOW, &original_); });
    restoreDevice_ = false;
    ::close(fd_);  // the flock goes with the descriptor
  }
  restoreLock_ = false;
  removeLockFile(lockFile_);
  removeSignalRestore(&TtyLine::restoreOnSignal, this);
}

void TtyLine::attach(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& uart,
                     InputWatcher& watcher) {
  linePolls_.emplace(scheduler);
  clock_ = &clock;
  uart_ = &uart;
  const ModemControl control = uart.modemControl();
  setControlLines(control.dataTerminalReady, control.requestToSend);
  control_ = control;
  backlog_.attach(scheduler, clock);
  pollModemLines();
  intake_ = std::make_unique<PacedIntake>(scheduler, clock, uart, watcher, fd_,
                                          [this](std::size_t room) { return readSome(room); });
  intake_->start();
}

void TtyLine::detach() {
  if (!uart_) {
    return;
  }
  linePolls_.reset();
  intake_.reset();
  backlog_.detach();
  uart_ = nullptr;
  clock_ = nullptr;
}

void TtyLine::fail(const std::string& what, int error) {
  if (problem_.empty()) {
    problem_ = path_ + ": " + describe(what, error);
  }
}

void TtyLine::setControlLines(bool dataTerminalReady, bool requestToSend) {
  if (!controlLinesWork_) {
    return;
  }
  if (!host::setControlLines(fd_, dataTerminalReady, requestToSend)) {
    if (!lacksModemLines(errno)) {
      fail("cannot set DTR and RTS", errno);
    }
    controlLinesWork_ = false;
  }
}

void TtyLine::schedulePoll() {
  linePolls_->schedule(clock_->now() + linePollPeriod, [this] { pollModemLines(); });
}

void TtyLine::pollModemLines() {
  if (!hasModemLines_) {
    deviceLines_ = ModemInputs{.clearToSend = true,
                               .dataSetReady = true,
                               .dataCarrierDetect = true,
                               .ringIndicator = false};
    publishLines();
    return;
  }
  ModemInputs inputs;
  if (!readModemLines(fd_, inputs)) {
    fail("cannot read the modem lines", errno);
    deviceLines_ = ModemInputs{};
    publishLines();
    return;
  }
  deviceLines_ = inputs;
  publishLines();
  schedulePoll();
}

void TtyLine::publishLines() {
  if (!uart_) {
    return;
  }
  ModemInputs lines = gone_ ? ModemInputs{} : deviceLines_;
  lines.clearToSend = lines.clearToSend && !backlog_.stalled();
  uart_->setModemInputs(lines);
}

bool TtyLine::readSome(std::size_t room) {
  std::array<std::uint8_t, 256> buffer{};
  const ssize_t length = ::read(fd_, buffer.data(), std::min(room, buffer.size()));
  if (length > 0) {
    for (ssize_t i = 0; i < length; ++i) {
      if (const auto item = decoder_.next(buffer[static_cast<std::size_t>(i)])) {
        deliver(*item);
      }
    }
    return true;
  }
  if (length < 0 && errno == EINTR) {
    return true;
  }
  if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return false;
  }
  goneAway(length == 0 ? EIO : errno);
  return false;
}

void TtyLine::goneAway(int error) {
  fail("the device went away", error);
  gone_ = true;
  publishLines();
  intake_->stop();
  linePolls_->cancel();
}

void TtyLine::deliver(const MarkedInputDecoder::Item& item) {
  LineTransmitter& transmitter = intake_->transmitter();
  if (item.lineBreak) {
    transmitter.sendBreak();
    return;
  }
  const bool parityOn = current_.c_cflag & PARENB;
  transmitter.send(item.byte, ReceiveErrors{.parity = item.error && parityOn,
                                            .framing = item.error && !parityOn});
}

void TtyLine::byteSent(Nanoseconds, std::uint8_t byte) {
  backlog_.push(byte);
}

void TtyLine::drain() {
  // A peer that takes no output is waited for once, briefly: the end of the run goes on.
  if (backlog_.stalled() && !waitedForPeer_) {
    waitedForPeer_ = true;
    backlog_.flushFor(closingWaitMs);
  }
  if (backlog_.stalled()) {
    return;
  }
  while (::tcdrain(fd_) != 0) {
    if (errno != EINTR) {
      fail("cannot drain the output", errno);
      return;
    }
  }
}

void TtyLine::modemControlChanged(Nanoseconds, const ModemControl& control) {
  if (control_.dataTerminalReady && !control.dataTerminalReady) {
    drain();  // the last bytes leave before the modem sees DTR drop
  }
  setControlLines(control.dataTerminalReady, control.requestToSend);
  control_ = control;
}

void TtyLine::lineSettingsChanged(Nanoseconds, const LineSettings& settings) {
  applySettings(settings);
}

void TtyLine::applySettings(const LineSettings& settings) {
  termios next = current_;
  setFrame(next, settings);
  // A rate no tty knows keeps the last one.
  if (const std::optional<speed_t> speed = speedFor(settings)) {
    if (::cfsetispeed(&next, *speed) != 0 || ::cfsetospeed(&next, *speed) != 0) {
      fail("cannot set the speed", errno);
      return;
    }
  }
  if (retryOnInterrupt([&] { return ::tcsetattr(fd_, TCSADRAIN, &next); }) != 0) {
    fail("cannot set the line", errno);
    return;
  }
  current_ = next;
  if (::ioctl(fd_, settings.breakOn ? TIOCSBRK : TIOCCBRK) != 0 && !lacksModemLines(errno)) {
    fail("cannot set the break", errno);
  }
}

std::optional<std::string> TtyLine::farEndGone() {
  std::array<std::uint8_t, 256> dropped{};
  // Bounded: a far end that keeps sending is read again at the next wake.
  for (int reads = 0; reads < heldReadsPerCall; ++reads) {
    const ssize_t got =
        retryOnInterrupt([&] { return ::read(fd_, dropped.data(), dropped.size()); });
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return path_ + " hung up";
    }
    if (got < 0) {
      break;
    }
  }
  if (!hasModemLines_) {
    return std::nullopt;
  }
  ModemInputs now;
  if (!readModemLines(fd_, now)) {
    return path_ + ": cannot read the modem lines: " + std::strerror(errno);
  }
  if (!heldLines_) {
    heldLines_ = now;
  }
  return heldLinesFell(path_, *heldLines_, now);
}

}  // namespace varno::host
