/*
 * Joins a simulated modem to the master of a raw pseudo-terminal and drives both from one poll
 * loop. Input goes from poll through the paced modem to readMaster(), which feeds the bytes back
 * for pacing, while answers go through the port's receiveByte() straight to the master. Both paths
 * record failures in the shared problem_, which serveOnce() turns into false. Signals only set a
 * flag, so the calling loop has to test stopRequested() between rounds.
 */
#include "host/modem_server/modem_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host/serial/termios_line.h"
#include "host/system/clock.h"

namespace varno::host {

namespace {

// Written by a signal handler, hence the one integer type that can be set there and read here
// without a half-written value.
volatile sig_atomic_t stopSignal = 0;

void noteStop(int) {
  stopSignal = 1;
}

std::string describe(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The same rate open() gives the slave, so the frame assumed when tcgetattr fails agrees with the
// starting one.
constexpr std::uint32_t defaultRate = 2400;

}  // namespace

// Real time counted from construction. Spending and idling do nothing because time passes by
// itself and the waiting is done in poll().
class ModemServer::MonotonicClock final : public ClockEndpoint {
 public:
  Nanoseconds now() const override { return monotonicTime() - start_; }
  void spend(Nanoseconds) override {}
  void idleUntil(Nanoseconds) override {}
  CalendarTime bootTime() const override { return {}; }

 private:
  Nanoseconds start_ = monotonicTime();
};

// The computer's side of the line as the modem sees it: the pseudo-terminal's master.
class ModemServer::PtyPort final : public SerialLinePort {
 public:
  PtyPort(int master, std::string& problem) : master_(master), problem_(problem) {}

  // A byte the slave's reader has no room for is lost: nothing may hold the server.
  void receiveByte(std::uint8_t byte, ReceiveErrors) override {
    // Only an interrupted write is repeated. Other errors end up in problem_, which serveOnce()
    // reports once the due events have run.
    while (::write(master_, &byte, 1) != 1) {
      if (errno == EAGAIN) {
        return;
      }
      if (errno != EINTR) {
        problem_ = describe("writing to the pseudo-terminal");
        return;
      }
    }
  }
  void receiveBreak() override {}
  void setModemInputs(const ModemInputs& inputs) override { inputs_ = inputs; }
  ModemInputs modemInputs() const override { return inputs_; }
  // The frame the slave side is set to; the master shares the slave's settings.
  LineSettings lineSettings() const override {
    termios settings{};
    if (::tcgetattr(master_, &settings) != 0) {
      return LineSettings{.divisor = LineSettings::clockRateHz / defaultRate, .dataBits = 8};
    }
    return lineSettingsOf(settings, defaultRate);
  }
  // A pseudo-terminal has no DTR: the computer is always there.
  ModemControl modemControl() const override {
    return ModemControl{.dataTerminalReady = true, .requestToSend = true};
  }

 private:
  int master_;
  std::string& problem_;
  ModemInputs inputs_;
};

std::unique_ptr<ModemServer> ModemServer::open(const sim::HayesModemSettings& settings,
                                               std::string& problem) {
  // O_NONBLOCK makes a full or empty master answer EAGAIN, which receiveByte() and readMaster()
  // rely on; O_NOCTTY keeps the terminal from becoming the process's controlling one.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) {
    problem = describe("cannot make a pseudo-terminal");
    return nullptr;
  }
  std::array<char, 128> name{};
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name.data(), name.size()) != 0) {
    // Described before close(), which may overwrite errno.
    problem = describe("cannot unlock the pseudo-terminal");
    ::close(master);
    return nullptr;
  }
  const int slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
    problem = describe(std::string("cannot open ") + name.data());
    if (slave >= 0) {
      ::close(slave);
    }
    ::close(master);
    return nullptr;
  }
  ::cfmakeraw(&raw);
  if (::cfsetspeed(&raw, B2400) != 0 || ::tcsetattr(slave, TCSANOW, &raw) != 0) {
    problem = describe(std::string("cannot set up ") + name.data());
    ::close(slave);
    ::close(master);
    return nullptr;
  }
  // Both descriptors now belong to the server, whose destructor closes them.
  return std::unique_ptr<ModemServer>(new ModemServer(master, slave, name.data(), settings));
}

// The port keeps a reference to problem_, and the paced modem refers to the scheduler, clock and
// port, so the header must declare those members before the ones that use them.
ModemServer::ModemServer(int master, int slave, std::string slavePath,
                         const sim::HayesModemSettings& settings)
    : master_(master),
      slave_(slave),
      slavePath_(std::move(slavePath)),
      clock_(std::make_unique<MonotonicClock>()),
      port_(std::make_unique<PtyPort>(master, problem_)),
      paced_(std::make_unique<PacedModem>(scheduler_, *clock_, *port_, settings, master,
                                          [this](std::size_t room) { return readMaster(room); })) {
  // Started only now because readMaster() reaches the modem through paced_, which is not set while
  // PacedModem is being constructed.
  paced_->start();
}

ModemServer::~ModemServer() {
  // Goes first, while the descriptor, port and scheduler it refers to still exist.
  paced_.reset();
  ::close(slave_);
  ::close(master_);
}

bool ModemServer::serveOnce(int timeoutMs) {
  int waitMs = timeoutMs;
  if (const auto due = scheduler_.nextDue()) {
    const Nanoseconds now = clock_->now();
    const Nanoseconds until = *due > now ? *due - now : 0;
    // Rounded up: an event 300'000 ns away gives 1 ms. Rounding down would give 0 and keep the
    // loop spinning until the event is due.
    const Nanoseconds untilMs = (until + 999'999) / 1'000'000;
    if (untilMs < static_cast<Nanoseconds>(waitMs)) {
      waitMs = static_cast<int>(untilMs);
    }
  }
  // With no events requested poll() still sleeps until the timeout, so unread input cannot wake
  // the loop while the modem takes none.
  pollfd ready{
      .fd = master_, .events = static_cast<short>(paced_->wantsInput() ? POLLIN : 0), .revents = 0};
  const int polled = ::poll(&ready, 1, waitMs);
  // An interrupted wait is no failure: due events still run and the caller gets to see a stop
  // request.
  if (polled < 0 && errno != EINTR) {
    problem_ = describe("waiting on the pseudo-terminal");
    return false;
  }
  if (polled > 0 && (ready.revents & POLLIN)) {
    paced_->inputReady();
  }
  scheduler_.runDue(clock_->now());
  return problem_.empty();
}

bool ModemServer::readMaster(std::size_t room) {
  std::array<std::uint8_t, PacedIntake::defaultLimit> buffer{};
  const ssize_t length = ::read(master_, buffer.data(), std::min(room, buffer.size()));
  if (length < 0 && errno != EINTR && errno != EAGAIN) {
    problem_ = describe("reading the pseudo-terminal");
  }
  // The signed count lets a failed read, -1, skip the loop.
  for (ssize_t i = 0; i < length; ++i) {
    paced_->feed(buffer[static_cast<std::size_t>(i)]);
  }
  return length > 0;
}

void stopOnSignals() {
  struct sigaction action {};
  action.sa_handler = noteStop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);  // cannot fail for these signals
  }
}

bool stopRequested() {
  return stopSignal != 0;
}

}  // namespace varno::host
