/*
 * Offers a simulated Hayes modem over TCP to one client at a time, with telnet com port commands
 * standing for the serial line's settings and control signals. serveOnce() is the loop body: it
 * polls, serves the client, accepts, runs due events and writes. Client bytes go from readClient()
 * through the telnet connection to ClientPort and on to the paced modem; the modem's bytes return
 * through ClientPort and the connection into unsent_, which writeClient() sends. Reads may run
 * inside the modem's intake, so they only set closing_, and the loop drops the client later.
 */
#include "host/modem_server/modem_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "host/system/system_call.h"

namespace varno::host {

namespace {

using telnet::ComPortCommand;
using telnet::ComPortMessage;
using telnet::ControlValue;

constexpr std::uint32_t defaultRate = 2400;
constexpr const char* signatureText = "VARNO built-in modem";
constexpr std::size_t longestBacklog = 64 * 1024;
// Input is not read while this much waits for the client: replies to a flood of telnet
// commands stay bounded.
constexpr std::size_t heldBackAt = 4 * 1024;
// Telnet commands take no room in the intake; a flood of them still yields to the loop.
constexpr std::size_t longestReadPerRound = 4 * 1024;

}  // namespace

// The computer's side of the line as the modem sees it: the client, through the connection.
class ModemListener::ClientPort final : public SerialLinePort,
                                        public telnet::TelnetConnection::Listener {
 public:
  // Each client starts at the defaults, before its modem is made.
  void start() {
    connection_ = std::make_unique<telnet::TelnetConnection>(telnet::Role::server);
    connection_->start();
    settings_ = defaultSettings;
    control_ = ModemControl{};
    inputs_ = ModemInputs{};
    // With a zero mask the client gets no modem state notices until it asks for some.
    stateMask_ = 0;
  }
  void connect(PacedModem& paced) {
    paced_ = &paced;
    modem_ = &paced.modem();
  }
  // The modem hears DTR and RTS drop before it goes.
  void stop() {
    // Released first, so whatever the modem does on hearing the signals drop sends nothing to the
    // departing client. The modem pointers go last, because setControl() still needs them.
    connection_.reset();
    setControl(ModemControl{});
    paced_ = nullptr;
    modem_ = nullptr;
  }
  telnet::TelnetConnection* connection() { return connection_.get(); }

  void receiveByte(std::uint8_t byte, ReceiveErrors) override {
    // There is no connection once stop() has begun; bytes the modem still delivers are dropped.
    if (connection_) {
      connection_->sendData(std::span(&byte, 1));
    }
  }
  void receiveBreak() override {}
  void setModemInputs(const ModemInputs& inputs) override {
    const ModemInputs before = inputs_;
    inputs_ = inputs;
    if (!(before == inputs)) {
      notifyModemState(before);
    }
  }
  ModemInputs modemInputs() const override { return inputs_; }
  LineSettings lineSettings() const override { return settings_; }
  ModemControl modemControl() const override { return control_; }

  // Reached from the connection's receive(), which readClient() calls between connect() and
  // stop(), so paced_ is set.
  void dataReceived(std::uint8_t byte) override { paced_->feed(byte); }
  void comPortReceived(const ComPortMessage& message) override {
    if (!message.fromServer) {
      answer(message);
    }
  }
  // The time passed to the modem with each change of settings or signals. ModemListener sets it
  // before it starts, stops or feeds the port.
  void setNow(Nanoseconds now) { now_ = now; }

 private:
  void answer(const ComPortMessage& message);
  std::uint32_t controlAnswer(std::uint32_t value);
  static constexpr LineSettings defaultSettings{.divisor = LineSettings::clockRateHz / defaultRate,
                                                .dataBits = 8};

  void changeSettings(const LineSettings& settings) {
    // A client may repeat a setting as often as it likes; the modem hears of real changes only.
    if (!(settings == settings_)) {
      settings_ = settings;
      modem_->lineSettingsChanged(now_, settings_);
    }
  }
  void setControl(const ModemControl& control) {
    if (!(control == control_)) {
      control_ = control;
      if (modem_) {
        modem_->modemControlChanged(now_, control_);
      }
    }
  }
  // Combines the present levels with marks for what changed. When carrier rises, both the carrier
  // bit and its delta are set; ring is marked only when it falls. The mask is applied to levels
  // and deltas alike, so a selected line that is merely on is enough for a notice to go out when
  // another line changes.
  void notifyModemState(const ModemInputs& before) {
    using namespace telnet::modemState;
    const std::uint8_t was = telnet::modemStateOf(before);
    const std::uint8_t is = telnet::modemStateOf(inputs_);
    const auto changed = static_cast<std::uint8_t>(was ^ is);
    std::uint8_t state = is;
    state |= (changed & clearToSend) ? deltaClearToSend : 0;
    state |= (changed & dataSetReady) ? deltaDataSetReady : 0;
    state |= (changed & carrierDetect) ? deltaCarrierDetect : 0;
    state |= ((was & ringIndicator) && !(is & ringIndicator)) ? trailingEdgeRing : 0;
    if (connection_ && (state & stateMask_) != 0) {
      connection_->sendComPort({.command = ComPortCommand::notifyModemState,
                                .fromServer = true,
                                .value = static_cast<std::uint8_t>(state & stateMask_)});
    }
  }

  // Borrowed from ModemListener, which owns the paced modem; valid from connect() to stop().
  PacedModem* paced_ = nullptr;
  sim::HayesModem* modem_ = nullptr;
  std::unique_ptr<telnet::TelnetConnection> connection_;
  Nanoseconds now_ = 0;
  LineSettings settings_ = defaultSettings;
  ModemControl control_;
  ModemInputs inputs_;
  std::uint8_t stateMask_ = 0;
};

// Changes are made on copies and applied together at the end, and the request's own value is
// returned as the confirmation. The three state requests return from the default branch with the
// current state and change nothing.
std::uint32_t ModemListener::ClientPort::controlAnswer(std::uint32_t value) {
  ModemControl control = control_;
  LineSettings settings = settings_;
  switch (static_cast<ControlValue>(value)) {
    case ControlValue::dtrOn:
    case ControlValue::dtrOff:
      control.dataTerminalReady = value == static_cast<std::uint32_t>(ControlValue::dtrOn);
      break;
    case ControlValue::rtsOn:
    case ControlValue::rtsOff:
      control.requestToSend = value == static_cast<std::uint32_t>(ControlValue::rtsOn);
      break;
    case ControlValue::breakOn:
    case ControlValue::breakOff:
      settings.breakOn = value == static_cast<std::uint32_t>(ControlValue::breakOn);
      break;
    default:
      // Requests for a state and flow control: there is no flow control on this line.
      constexpr std::uint32_t requestDtr = 7;
      constexpr std::uint32_t requestRts = 10;
      constexpr std::uint32_t requestBreak = 4;
      if (value == requestDtr) {
        return static_cast<std::uint32_t>(control_.dataTerminalReady ? ControlValue::dtrOn
                                                                     : ControlValue::dtrOff);
      }
      if (value == requestRts) {
        return static_cast<std::uint32_t>(control_.requestToSend ? ControlValue::rtsOn
                                                                 : ControlValue::rtsOff);
      }
      if (value == requestBreak) {
        return static_cast<std::uint32_t>(settings_.breakOn ? ControlValue::breakOn
                                                            : ControlValue::breakOff);
      }
      // Values matched nowhere above end here too, so a client that asks for flow control is told
      // there is none.
      return static_cast<std::uint32_t>(ControlValue::noFlowControl);
  }
  changeSettings(settings);
  setControl(control);
  return value;
}

// Applies a client's command and replies with the value now in force, not the one requested. A
// value the line cannot take leaves the setting as it was, and the client learns this from the
// reply.
void ModemListener::ClientPort::answer(const ComPortMessage& message) {
  ComPortMessage reply{.command = message.command, .fromServer = true, .value = message.value};
  LineSettings settings = settings_;
  switch (message.command) {
    case ComPortCommand::signature:
      reply.text = signatureText;
      break;
    case ComPortCommand::setBaudRate:
      // A rate without a divisor skips the assignment; changeSettings() then sees no difference,
      // and the reply names the rate already in use.
      if (const auto divisor = telnet::divisorFor(message.value)) {
        settings.divisor = *divisor;
      }
      changeSettings(settings);
      reply.value = settings_.bitRate();
      break;
    case ComPortCommand::setDataSize:
      settings.dataBits =
          telnet::dataBitsFor(static_cast<std::uint8_t>(message.value)).value_or(settings.dataBits);
      changeSettings(settings);
      reply.value = telnet::dataSizeOf(settings_);
      break;
    case ComPortCommand::setParity:
      settings.parity =
          telnet::parityFor(static_cast<std::uint8_t>(message.value)).value_or(settings.parity);
      changeSettings(settings);
      reply.value = telnet::parityOf(settings_);
      break;
    case ComPortCommand::setStopSize:
      settings.stopHalfBits = telnet::stopHalfBitsFor(static_cast<std::uint8_t>(message.value))
                                  .value_or(settings.stopHalfBits);
      changeSettings(settings);
      reply.value = telnet::stopSizeOf(settings_);
      break;
    case ComPortCommand::setControl:
      reply.value = controlAnswer(message.value);
      break;
    case ComPortCommand::setModemStateMask:
      stateMask_ = static_cast<std::uint8_t>(message.value);
      break;
    case ComPortCommand::setLineStateMask:
    case ComPortCommand::purgeData:
      break;  // nothing is buffered here, and the line reports no errors
    default:
      return;  // notifications and flow control are the server's to send
  }
  connection_->sendComPort(reply);
  // The confirmation goes first, then the current levels without delta marks, so the client need
  // not wait for a change to learn the state of the lines.
  if (message.command == ComPortCommand::setModemStateMask && stateMask_ != 0) {
    connection_->sendComPort(
        {.command = ComPortCommand::notifyModemState,
         .fromServer = true,
         .value = static_cast<std::uint8_t>(telnet::modemStateOf(inputs_) & stateMask_)});
  }
}

std::unique_ptr<ModemListener> ModemListener::open(const TcpEndpoint& endpoint,
                                                   const sim::HayesModemSettings& settings,
                                                   std::string& problem) {
  TcpSocket socket = listenOn(endpoint);
  if (socket.fd < 0) {
    problem = socket.problem;
    return nullptr;
  }
  // The new object takes over the listening socket and closes it in its destructor.
  return std::unique_ptr<ModemListener>(new ModemListener(socket.fd, settings));
}

ModemListener::ModemListener(int listener, const sim::HayesModemSettings& settings)
    : listener_(listener),
      address_(localEndpoint(listener)),
      settings_(settings),
      port_(std::make_unique<ClientPort>()) {}

ModemListener::~ModemListener() {
  // The client goes while the port, the clock and the paced modem still exist, since dropClient()
  // uses all three.
  if (client_ >= 0) {
    dropClient();
  }
  ::close(listener_);
}

void ModemListener::acceptClient() {
  const int fd = retryOnInterrupt(
      [&] { return ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); });
  if (fd < 0) {
    return;  // the client gave up before it was taken (ECONNABORTED and the like)
  }
  // A second caller is accepted and closed at once. Left in the queue it would keep the listener
  // readable, and each poll would return without waiting.
  if (client_ >= 0) {
    ::close(fd);  // the modem has its computer already
    return;
  }
  client_ = fd;
  port_->setNow(clock_.now());
  // The port is reset before the modem is built on it, and connect() gives it the modem before
  // pacing starts, so it has its pointers by the time bytes flow.
  port_->start();
  paced_ = std::make_unique<PacedModem>(scheduler_, clock_, *port_, settings_, fd,
                                        [this](std::size_t room) { return readClient(room); });
  port_->connect(*paced_);
  paced_->start();
}

void ModemListener::dropClient() {
  ::close(client_);
  // Everything tied to this client is cleared, or the next one would receive its unsent bytes or
  // be dropped by its closing_ flag. stop() must precede the reset of paced_, because it still
  // signals the modem.
  client_ = -1;
  closing_ = false;
  unsent_.clear();
  port_->setNow(clock_.now());
  port_->stop();
  paced_.reset();
}

// At most `room` bytes, so that the data in them fits the intake; false when there is nothing
// more to take now. A client that went is dropped by the loop, not from inside the intake.
bool ModemListener::readClient(std::size_t room) {
  // The budget is checked before the read, so a round can exceed it by part of one read: at 4095
  // bytes one more is still allowed.
  if (closing_ || heldBack() || readThisRound_ >= longestReadPerRound) {
    return false;
  }
  std::array<std::uint8_t, PacedIntake::defaultLimit> buffer{};
  const ssize_t length = retryOnInterrupt(
      [&] { return ::read(client_, buffer.data(), std::min(room, buffer.size())); });
  if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return false;
  }
  // End of stream and a real error are treated alike. Dropping the client here would destroy the
  // paced modem that is calling this function.
  if (length <= 0) {
    closing_ = true;
    return false;
  }
  readThisRound_ += static_cast<std::size_t>(length);
  port_->setNow(clock_.now());
  port_->connection()->receive(std::span(buffer.data(), static_cast<std::size_t>(length)), *port_);
  // Collected at once, so heldBack() already counts the replies to these bytes when the intake
  // asks for more.
  collectOutput();
  return true;
}

void ModemListener::collectOutput() {
  if (telnet::TelnetConnection* connection = port_->connection()) {
    const std::vector<std::uint8_t> more = connection->takeOutput();
    unsent_.insert(unsent_.end(), more.begin(), more.end());
  }
}

bool ModemListener::heldBack() const {
  return unsent_.size() >= heldBackAt;
}

void ModemListener::writeClient() {
  if (client_ < 0) {
    return;
  }
  collectOutput();
  if (unsent_.empty()) {
    return;
  }
  const ssize_t written = retryOnInterrupt(
      [&] { return ::send(client_, unsent_.data(), unsent_.size(), MSG_NOSIGNAL); });
  // A full socket is no failure: the bytes stay in unsent_, and the next poll asks for POLLOUT.
  if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    dropClient();
    return;
  }
  // A refused send returns -1, which becomes 0 here and erases nothing; a partial one removes just
  // what was taken.
  unsent_.erase(unsent_.begin(), unsent_.begin() + std::max<ssize_t>(written, 0));
  // A client that takes nothing while the modem talks on loses the oldest bytes, as a line
  // without flow control would, rather than holding the server.
  if (unsent_.size() > longestBacklog) {
    // With 70,000 bytes waiting, the first 4,464 go and the newest 65,536 stay.
    unsent_.erase(unsent_.begin(), unsent_.end() - longestBacklog);
  }
}

bool ModemListener::serveOnce(int timeoutMs) {
  int waitMs = timeoutMs;
  if (const auto due = scheduler_.nextDue()) {
    const Nanoseconds now = clock_.now();
    // Rounded up to whole milliseconds: an event 1,500,000 ns away gives 2 ms. Rounding down would
    // wake the loop before the event is due and have it spin through zero waits.
    const Nanoseconds untilMs = (*due > now ? *due - now + 999'999 : 0) / 1'000'000;
    if (untilMs < static_cast<Nanoseconds>(waitMs)) {
      waitMs = static_cast<int>(untilMs);
    }
  }
  // While input is not wanted, POLLIN is left out, as unread data would otherwise end every wait
  // at once. The data stays in the socket, and TCP slows the sender down.
  const bool wantsInput = client_ >= 0 && paced_->wantsInput() && !heldBack();
  std::array<pollfd, 2> ready{pollfd{.fd = listener_, .events = POLLIN, .revents = 0},
                              pollfd{.fd = client_,
                                     .events = static_cast<short>((wantsInput ? POLLIN : 0) |
                                                                  (unsent_.empty() ? 0 : POLLOUT)),
                                     .revents = 0}};
  const int polled = ::poll(ready.data(), client_ >= 0 ? 2 : 1, waitMs);
  // An interrupted poll counts as a round with nothing ready, so due events and output are still
  // handled.
  if (polled < 0 && errno != EINTR) {
    return false;
  }
  readThisRound_ = 0;
  // The client comes before the listener: the polled events belong to the present client, and if
  // it has gone, a waiting caller can take its place in the same round.
  if (polled > 0 && client_ >= 0) {
    serveClient(ready[1].revents);
  }
  if (polled > 0 && (ready[0].revents & POLLIN)) {
    acceptClient();
  }
  scheduler_.runDue(clock_.now());
  // Reads made since serveClient() could only set the flag; here no modem code is running, so the
  // modem can be destroyed.
  if (closing_) {
    dropClient();
  }
  // Last, so that what the events produced leaves in this round and not after the next wait.
  writeClient();
  return true;
}

void ModemListener::serveClient(short events) {
  // Input is taken before the hang-up is looked at, so the modem is offered what a client sent
  // just before it left.
  if (events & POLLIN) {
    paced_->inputReady();
  }
  // A client that went cannot hear the answers to what it left unread: the next one must not.
  if (closing_ || (events & (POLLRDHUP | POLLHUP | POLLERR))) {
    dropClient();
  }
}

}  // namespace varno::host
