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

#include "host/system/signal_restore.h"
#include "host/system/system_call.h"

namespace varno::host {

namespace {

using telnet::ComPortCommand;
using telnet::ControlValue;
using telnet::OptionStatus;

constexpr std::size_t readChunk = 512;
constexpr int closingWaitMs = 1000;

constexpr ModemInputs linesOn{.clearToSend = true, .dataSetReady = true, .dataCarrierDetect = true};

std::uint32_t valueOf(ControlValue value) {
  return static_cast<std::uint32_t>(value);
}

// How the end of the connection reads to the user. The server's close arrives as an end of
// file, or as a reset when its kernel still held bytes of ours it had not read, and a write that
// meets the close fails with a broken pipe: which of these comes first is a race, so all of them
// are the server closing. `error` 0 is the end of file.
std::string lossOf(int error) {
  if (error == 0 || error == ECONNRESET || error == EPIPE) {
    return "the server closed the connection";
  }
  return std::string("the connection was lost: ") + std::strerror(error);
}

int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

SerialBackendOpen NetworkLine::open(SerialBackendKind kind, const TcpEndpoint& endpoint) {
  TcpSocket socket = connectTo(endpoint, connectTimeoutMs);
  if (socket.fd < 0) {
    return {nullptr, socket.problem};
  }
  std::unique_ptr<NetworkLine> line(new NetworkLine(kind, endpoint.text(), socket.fd));
  try {
    if (!addSignalRestore(&NetworkLine::dropLinesOnSignal, line.get())) {
      return {nullptr, endpoint.text() + ": no room to restore it on a signal"};
    }
    line->restoreRegistered_ = true;
  } catch (const std::system_error& failure) {
    return {nullptr, endpoint.text() + ": " + failure.what()};
  }
  if (kind == SerialBackendKind::rfc2217) {
    line->negotiate();
  }
  if (line->lost_) {
    return {nullptr, line->problem_};
  }
  return {std::move(line), {}};
}

NetworkLine::NetworkLine(SerialBackendKind kind, std::string name, int fd)
    : kind_(kind),
      name_(std::move(name)),
      fd_(fd),
      backlog_(
          fd,
          [fd](std::span<const std::uint8_t> bytes) {
            return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          },
          [this](int error) { lose(lossOf(error)); }, [] {}) {}

NetworkLine::~NetworkLine() {
  if (!lost_ && controlsTheLine()) {
    sendComPort(ComPortCommand::setControl, valueOf(ControlValue::dtrOff));
    sendComPort(ComPortCommand::setControl, valueOf(ControlValue::rtsOff));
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
  // Only async-signal-safe calls: the prepared SET-CONTROL bytes for DTR and RTS off.
  const auto* line = static_cast<const NetworkLine*>(context);
  if (line->connected_.load() && line->linesOffLength_ > 0) {
    ::send(line->fd_, line->linesOff_.data(), line->linesOffLength_, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

void NetworkLine::prepareSignalBytes() {
  telnet::TelnetConnection scratch(telnet::Role::client);
  std::vector<std::uint8_t> bytes;
  for (const ControlValue value : {ControlValue::dtrOff, ControlValue::rtsOff}) {
    const std::vector<std::uint8_t> payload =
        telnet::encodeComPort({.command = ComPortCommand::setControl, .value = valueOf(value)});
    telnet::encodeSubnegotiation(static_cast<std::uint8_t>(telnet::Option::comPort), payload,
                                 bytes);
  }
  linesOffLength_ = std::min(bytes.size(), linesOff_.size());
  std::copy_n(bytes.begin(), linesOffLength_, linesOff_.begin());
}

bool NetworkLine::waitForInput(int timeoutMs) {
  pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
  const int ready = retryOnInterrupt([&] { return ::poll(&entry, 1, timeoutMs); });
  return ready == 1;
}

void NetworkLine::negotiate() {
  telnet_.emplace(telnet::Role::client);
  telnet_->start();
  flush();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(negotiationTimeoutMs);
  while (!lost_ && telnet_->comPort() == OptionStatus::pending &&
         waitForInput(millisecondsLeft(deadline))) {
    readSocket(readChunk);
  }
  if (lost_) {
    return;
  }
  if (telnet_->comPort() == OptionStatus::pending) {
    notes_.push_back(name_ + " did not answer the telnet negotiation within " +
                     std::to_string(negotiationTimeoutMs / 1000) +
                     " s: the line carries bytes only, as raw TCP");
    telnet_.reset();
    return;
  }
  if (telnet_->comPort() == OptionStatus::refused) {
    notes_.push_back(name_ +
                     " does not take the COM port control option: the line carries bytes only, "
                     "as raw TCP, with its modem lines read as on");
    return;
  }
  // As a local port is emptied of input from before the open.
  early_.clear();
  sendComPort(ComPortCommand::purgeData, static_cast<std::uint32_t>(telnet::PurgeValue::receive));
  sendComPort(ComPortCommand::setModemStateMask, telnet::modemState::all);
  sendComPort(ComPortCommand::setControl, valueOf(ControlValue::dtrOff));
  sendComPort(ComPortCommand::setControl, valueOf(ControlValue::rtsOff));
  flush();
  prepareSignalBytes();
  const auto answerDeadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(controlAnswerWaitMs);
  while (!lost_ && !controlAnswered_ && waitForInput(millisecondsLeft(answerDeadline))) {
    readSocket(readChunk);
  }
  if (!lost_ && !controlAnswered_) {
    notes_.push_back(name_ +
                     " does not answer for DTR and RTS (a device without modem lines?): its "
                     "modem lines read as on");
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
    lose(lossOf(length == 0 ? 0 : errno));
    return false;
  }
  const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(length));
  if (telnet_) {
    telnet_->receive(bytes, *this);
    flush();  // answers to the server's requests
  } else {
    for (const std::uint8_t byte : bytes) {
      dataReceived(byte);
    }
  }
  return true;
}

void NetworkLine::dataReceived(std::uint8_t byte) {
  if (intake_) {
    intake_->transmitter().send(byte);
  } else if (early_.size() < longestBacklog) {
    early_.push_back(byte);
  }
}

void NetworkLine::comPortReceived(const telnet::ComPortMessage& message) {
  if (!message.fromServer) {
    return;
  }
  if (message.command == ComPortCommand::notifyModemState) {
    modemState_ = static_cast<std::uint8_t>(message.value);
    updateModemInputs();
  } else if (message.command == ComPortCommand::setControl) {
    controlAnswered_ = true;
    updateModemInputs();
  }
  // Answers to the other settings say what the server took; a run goes on either way.
}

void NetworkLine::updateModemInputs() {
  if (!line_) {
    return;
  }
  if (lost_) {
    line_->setModemInputs(ModemInputs{});
  } else if (controlsTheLine() && controlAnswered_ && modemState_) {
    line_->setModemInputs(telnet::modemInputsOf(*modemState_));
  } else {
    line_->setModemInputs(linesOn);
  }
}

void NetworkLine::attach(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
                         InputWatcher& watcher) {
  line_ = &line;
  backlog_.attach(scheduler, clock);
  intake_ = std::make_unique<PacedIntake>(scheduler, clock, line, watcher, fd_,
                                          [this](std::size_t room) { return readSocket(room); });
  sendControl(line.modemControl());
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

void NetworkLine::sendComPort(ComPortCommand command, std::uint32_t value) {
  if (telnet_) {
    telnet_->sendComPort({.command = command, .value = value});
  }
}

void NetworkLine::sendControl(const ModemControl& control) {
  if (control.dataTerminalReady != control_.dataTerminalReady) {
    sendComPort(ComPortCommand::setControl,
                valueOf(control.dataTerminalReady ? ControlValue::dtrOn : ControlValue::dtrOff));
  }
  if (control.requestToSend != control_.requestToSend) {
    sendComPort(ComPortCommand::setControl,
                valueOf(control.requestToSend ? ControlValue::rtsOn : ControlValue::rtsOff));
  }
  control_ = control;
  flush();
}

void NetworkLine::flush() {
  if (telnet_ && telnet_->hasOutput()) {
    const std::vector<std::uint8_t> more = telnet_->takeOutput();
    if (!lost_) {
      backlog_.push(more);
    }
  }
}

void NetworkLine::flushAtTheEnd() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(closingWaitMs);
  flush();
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
  while (waitForInput(millisecondsLeft(deadline))) {
    const ssize_t length =
        retryOnInterrupt([&] { return ::recv(fd_, discard.data(), discard.size(), 0); });
    if (length <= 0) {
      return;
    }
  }
}

void NetworkLine::byteSent(Nanoseconds, std::uint8_t byte) {
  if (lost_) {
    return;
  }
  if (telnet_) {
    telnet_->sendData(std::span(&byte, 1));
    flush();
  } else {
    backlog_.push(byte);
  }
}

void NetworkLine::modemControlChanged(Nanoseconds, const ModemControl& control) {
  if (!lost_) {
    sendControl(control);
  }
}

void NetworkLine::lineSettingsChanged(Nanoseconds, const LineSettings& settings) {
  if (lost_ || !controlsTheLine()) {
    return;
  }
  const auto changed = [&](auto valueOfSetting) {
    return !settings_ || valueOfSetting(*settings_) != valueOfSetting(settings);
  };
  if (changed(telnet::baudRateOf)) {
    sendComPort(ComPortCommand::setBaudRate, telnet::baudRateOf(settings));
  }
  if (changed(telnet::dataSizeOf)) {
    sendComPort(ComPortCommand::setDataSize, telnet::dataSizeOf(settings));
  }
  if (changed(telnet::parityOf)) {
    sendComPort(ComPortCommand::setParity, telnet::parityOf(settings));
  }
  if (changed(telnet::stopSizeOf)) {
    sendComPort(ComPortCommand::setStopSize, telnet::stopSizeOf(settings));
  }
  if (settings_ ? settings_->breakOn != settings.breakOn : settings.breakOn) {
    sendComPort(ComPortCommand::setControl,
                valueOf(settings.breakOn ? ControlValue::breakOn : ControlValue::breakOff));
  }
  settings_ = settings;
  flush();
}

}  // namespace varno::host
