#include "host/serial/network_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "host/serial/line_hold.h"
#include "host/system/signal_restore.h"
#include "host/system/system_call.h"

namespace varno::host {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

constexpr std::size_t readChunk = 512;

// The most of the server's first words kept, to say why it closed.
constexpr std::size_t longestGreeting = 80;

// The server's close arrives as an end of file, or as a reset when its kernel still held bytes
// of ours it had not read, and a write that meets the close fails with a broken pipe: which of
// these comes first is a race, so all of them are the server closing. `error` 0 is the end of
// file.
bool serverClosed(int error) {
  return error == 0 || error == ECONNRESET || error == EPIPE;
}

// ser2net tells a second client "Port already in use" and closes.
bool saysInUse(const std::string& greeting) {
  return greeting.find("already in use") != std::string::npos;
}

// How the end of the connection reads to the user.
std::string lossOf(int error, const std::string& greeting) {
  if (!serverClosed(error)) {
    return std::string("the connection was lost: ") + std::strerror(error);
  }
  if (saysInUse(greeting)) {
    return "the port is in use by another client (the server said \"" + greeting + "\")";
  }
  return "the server closed the connection";
}

// A printable byte of the greeting; line ends and the like end a line of it.
void addToGreeting(std::string& greeting, std::uint8_t byte) {
  if (greeting.size() >= longestGreeting) {
    return;
  }
  if (byte >= ' ' && byte < 0x7F) {
    greeting.push_back(static_cast<char>(byte));
  } else if (!greeting.empty() && greeting.back() != ' ') {
    greeting.push_back(' ');
  }
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

int millisecondsLeft(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

Deadline deadlineIn(int milliseconds) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

}  // namespace

SerialBackendOpen NetworkLine::open(std::unique_ptr<LineFraming> framing,
                                    const TcpEndpoint& endpoint) {
  TcpSocket socket = connectTo(endpoint, connectTimeoutMs);
  if (socket.fd < 0) {
    return {nullptr, socket.problem};
  }
  std::unique_ptr<NetworkLine> line(
      new NetworkLine(std::move(framing), endpoint.text(), socket.fd));
  try {
    if (!addSignalRestore(&NetworkLine::dropLinesOnSignal, line.get())) {
      return {nullptr, endpoint.text() + ": no room to restore it on a signal"};
    }
    line->restoreRegistered_ = true;
  } catch (const std::system_error& failure) {
    return {nullptr, endpoint.text() + ": " + failure.what()};
  }
  line->framing_->start(*line);
  if (line->lost_) {
    return {nullptr, line->problem_};
  }
  // It closes at once; the port is not there for this run either way.
  if (saysInUse(line->greeting())) {
    return {nullptr, line->name_ + ": " + lossOf(0, line->greeting())};
  }
  line->prepareSignalBytes();
  return {std::move(line), {}};
}

NetworkLine::NetworkLine(std::unique_ptr<LineFraming> framing, std::string name, int fd)
    : framing_(std::move(framing)),
      name_(std::move(name)),
      fd_(fd),
      backlog_(
          fd,
          [fd](std::span<const std::uint8_t> bytes) {
            return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          },
          [this](int error) { lose(lossOf(error, greeting())); }, [] {}) {}

NetworkLine::~NetworkLine() {
  if (!lost_) {
    framing_->close();
  }
  flushAtTheEnd();
  // The signal restore stays until the lines are off and the connection is closed.
  connected_ = false;
  ::close(fd_);
  if (restoreRegistered_) {
    removeSignalRestore(&NetworkLine::dropLinesOnSignal, this);
  }
}

void NetworkLine::dropLinesOnSignal(void* context) {
  // Only async-signal-safe calls: the framing's closing bytes, prepared at the open.
  const auto* line = static_cast<const NetworkLine*>(context);
  if (line->connected_.load() && line->linesOffLength_ > 0) {
    ::send(line->fd_, line->linesOff_.data(), line->linesOffLength_, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

void NetworkLine::prepareSignalBytes() {
  const std::vector<std::uint8_t> bytes = framing_->closingBytes();
  linesOffLength_ = std::min(bytes.size(), linesOff_.size());
  std::copy_n(bytes.begin(), linesOffLength_, linesOff_.begin());
}

bool NetworkLine::inputBefore(Deadline deadline) const {
  // A deadline passed ends the wait even while input waits: a peer that keeps sending must not
  // hold it open.
  const int left = millisecondsLeft(deadline);
  if (left <= 0) {
    return false;
  }
  pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
  const int ready = retryOnInterrupt([&] { return ::poll(&entry, 1, left); });
  return ready == 1;
}

void NetworkLine::readUntil(const std::function<bool()>& done, int timeoutMs) {
  const Deadline deadline = deadlineIn(timeoutMs);
  while (!lost_ && !done() && inputBefore(deadline)) {
    readSocket(readChunk);
  }
}

bool NetworkLine::readSocket(std::size_t most) {
  std::array<std::uint8_t, readChunk> buffer{};
  const ssize_t length = retryOnInterrupt(
      [&] { return ::recv(fd_, buffer.data(), std::min(most, buffer.size()), MSG_DONTWAIT); });
  if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return false;
  }
  if (length <= 0) {
    lose(lossOf(length == 0 ? 0 : errno, greeting()));
    return false;
  }
  framing_->received(std::span(buffer.data(), static_cast<std::size_t>(length)));
  return true;
}

void NetworkLine::deliver(std::uint8_t byte) {
  if (holding_) {
    return;
  }
  addToGreeting(greeting_, byte);
  if (intake_) {
    intake_->transmitter().send(byte);
  } else if (early_.size() < longestBacklog) {
    early_.push_back(byte);
  }
}

std::string NetworkLine::greeting() const {
  return trimmed(greeting_);
}

void NetworkLine::updateModemInputs() {
  if (!line_) {
    return;
  }
  if (lost_) {
    line_->setModemInputs(ModemInputs{});
  } else {
    line_->setModemInputs(framing_->modemInputs());
  }
}

void NetworkLine::attach(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
                         InputWatcher& watcher) {
  line_ = &line;
  backlog_.attach(scheduler, clock);
  intake_ = std::make_unique<PacedIntake>(scheduler, clock, line, watcher, fd_,
                                          [this](std::size_t room) { return readSocket(room); });
  framing_->controlChanged(line.modemControl());
  for (const std::uint8_t byte : early_) {
    intake_->transmitter().send(byte);
  }
  early_.clear();
  updateModemInputs();
  if (!lost_) {
    intake_->start();
  }
}

void NetworkLine::detach() {
  if (!line_) {
    return;
  }
  intake_.reset();
  backlog_.detach();
  line_ = nullptr;
}

void NetworkLine::lose(const std::string& what) {
  if (lost_) {
    return;
  }
  lost_ = true;
  connected_ = false;
  problem_ = name_ + ": " + what;
  backlog_.discard();
  updateModemInputs();  // the lines fall, so the program's waits end
  if (intake_) {
    intake_->stop();
  }
}

void NetworkLine::send(std::span<const std::uint8_t> bytes) {
  if (!lost_) {
    backlog_.push(bytes);
  }
}

void NetworkLine::flushAtTheEnd() {
  const Deadline deadline = deadlineIn(closingWaitMs);
  if (!lost_) {
    backlog_.flushFor(closingWaitMs);
  }
  if (lost_) {
    return;
  }
  // Closing with unread input would reset the connection, and the server could lose what was
  // last sent: say that nothing more comes, and read until the server closes too.
  if (::shutdown(fd_, SHUT_WR) != 0) {
    return;
  }
  std::array<std::uint8_t, readChunk> discard{};
  while (inputBefore(deadline)) {
    const ssize_t length =
        retryOnInterrupt([&] { return ::recv(fd_, discard.data(), discard.size(), 0); });
    if (length <= 0) {
      return;
    }
  }
}

std::optional<std::string> NetworkLine::farEndGone() {
  holding_ = true;
  // Through the framing, so that a modem-state notification is understood.
  for (int reads = 0; reads < heldReadsPerCall && !lost_ && readSocket(readChunk); ++reads) {
  }
  if (lost_) {
    return problem_;
  }
  const ModemInputs now = framing_->modemInputs();
  if (!heldLines_) {
    heldLines_ = now;
  }
  return heldLinesFell(name_, *heldLines_, now);
}

void NetworkLine::byteSent(Nanoseconds, std::uint8_t byte) {
  if (!lost_) {
    framing_->sendByte(byte);
  }
}

void NetworkLine::modemControlChanged(Nanoseconds, const ModemControl& control) {
  if (!lost_) {
    framing_->controlChanged(control);
  }
}

void NetworkLine::lineSettingsChanged(Nanoseconds, const LineSettings& settings) {
  if (!lost_) {
    framing_->settingsChanged(settings);
  }
}

}  // namespace varno::host
