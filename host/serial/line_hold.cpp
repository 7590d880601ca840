/*
 * Keeps a line up after the run in two steps: HeldControl withholds DTR and RTS changes once a CR
 * has passed, and holdLine then sleeps until a stop signal comes or the backend reports the far
 * end gone. holdLine does not hand over the withheld change; its caller does that afterwards with
 * release.
 */
#include "host/serial/line_hold.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "host/system/system_call.h"

namespace varno::host {

namespace {

constexpr int modemLinePollMs = 1000;
constexpr std::array stopSignals{SIGTERM, SIGINT, SIGHUP};

// The stop signals blocked and read from a descriptor, so that they wake the hold instead of
// running the fatal-signal restores; the mask is put back when it goes.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&stops_);
    for (const int signal : stopSignals) {
      sigaddset(&stops_, signal);
    }
    // Blocking comes before the descriptor is made, so a signal arriving in between stays pending
    // and can be read from it.
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &stops_, &before_); error != 0) {
      throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
    fd_ = ::signalfd(-1, &stops_, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0) {
      // The destructor does not run when a constructor throws, so the mask is put back here, with
      // errno saved before another call can change it.
      const int error = errno;
      ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
      throw std::system_error(error, std::generic_category(), "signalfd");
    }
  }
  // A stop signal still unread stays pending and takes its ordinary effect once the mask is back.
  ~StopSignals() {
    ::close(fd_);
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int fd() const { return fd_; }
  // The signal that came, or 0.
  int taken() const {
    signalfd_siginfo info{};
    const auto got = retryOnInterrupt([&] { return ::read(fd_, &info, sizeof info); });
    return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  sigset_t stops_{};
  sigset_t before_{};
  int fd_ = -1;
};

}  // namespace

void HeldControl::byteSent(Nanoseconds at, std::uint8_t byte) {
  backend_.byteSent(at, byte);
  if (byte == '\r') {
    commandLeft_ = true;
  }
}

void HeldControl::modemControlChanged(Nanoseconds at, const ModemControl& control) {
  if (commandLeft_) {
    // Only the latest state is kept: DTR dropping and then RTS reach the backend as one change at
    // the release.
    keptBack_ = control;
    return;
  }
  backend_.modemControlChanged(at, control);
}

void HeldControl::lineSettingsChanged(Nanoseconds at, const LineSettings& settings) {
  backend_.lineSettingsChanged(at, settings);
}

void HeldControl::release(Nanoseconds at) {
  commandLeft_ = false;
  if (keptBack_) {
    backend_.modemControlChanged(at, *keptBack_);
    keptBack_.reset();
  }
}

std::optional<std::string> heldLinesFell(const std::string& name, const ModemInputs& held,
                                         const ModemInputs& now) {
  // Only a line that was on when the hold began can fall, so a device that never raised DCD does
  // not end the hold.
  if (held.dataSetReady && !now.dataSetReady) {
    return name + ": DSR fell";
  }
  if (held.dataCarrierDetect && !now.dataCarrierDetect) {
    return name + ": DCD fell";
  }
  return std::nullopt;
}

HoldEnd holdLine(SerialBackend& backend) {
  const StopSignals stops;
  const int timeout = backend.heldLinesNeedPolling() ? modemLinePollMs : -1;
  for (;;) {
    // Asked before the first sleep as well, which lets a backend note its starting modem lines and
    // drop input that would wake poll at once.
    if (auto gone = backend.farEndGone()) {
      return HoldEnd{HoldEnd::Kind::lost, 0, std::move(*gone)};
    }
    std::array<pollfd, 2> watched{
        {{.fd = stops.fd(), .events = POLLIN, .revents = 0},
         {.fd = backend.heldDescriptor(), .events = POLLIN, .revents = 0}}};
    // A backend without a descriptor returns a negative one, and then only the signals are
    // watched.
    const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
    if (retryOnInterrupt([&] { return ::poll(watched.data(), count, timeout); }) < 0) {
      throwSystemError("poll");
    }
    // The signal is looked at first, so a release wins when a hangup arrives in the same wake.
    if (const int signal = (watched[0].revents & POLLIN) != 0 ? stops.taken() : 0) {
      return HoldEnd{HoldEnd::Kind::released, signal, {}};
    }
    if ((watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && count == 2) {
      auto gone = backend.farEndGone();
      return HoldEnd{HoldEnd::Kind::lost, 0, gone ? std::move(*gone) : "the line hung up"};
    }
  }
}

}  // namespace varno::host
