/*
 * Carries a serial line over a telnet connection, or over bare bytes when the server does not
 * negotiate. start must come first: it stores the socket and settles which of three modes holds,
 * namely telnet with port control, telnet without it, or no telnet_ at all. Received bytes go
 * through telnet_, which calls back dataReceived and comPortReceived; outgoing bytes and requests
 * are queued in telnet_ and leave when flush hands them to the socket. The last control and line
 * settings are remembered so that only changes are sent.
 */
#include "host/serial/telnet_framing.h"

namespace varno::host {

namespace {

using telnet::ComPortCommand;
using telnet::ControlValue;
using telnet::OptionStatus;

std::uint32_t valueOf(ControlValue value) {
  return static_cast<std::uint32_t>(value);
}

}  // namespace

void TelnetFraming::start(FramingSocket& socket) {
  socket_ = &socket;
  // Started in every case, so that it is ready to take over if telnet_ is given up below.
  bytesOnly_.start(socket);
  telnet_.emplace(telnet::Role::client);
  telnet_->start();
  flush();
  // The wait ends once the option is no longer pending, whether it was accepted or refused, so the
  // two outcomes are told apart afterwards.
  socket.readUntil([this] { return telnet_->comPort() != OptionStatus::pending; },
                   negotiationTimeoutMs);
  if (socket.lost()) {
    return;
  }
  if (telnet_->comPort() == OptionStatus::pending) {
    notes_.push_back(socket.name() + " did not answer the telnet negotiation within " +
                     std::to_string(negotiationTimeoutMs / 1000) +
                     " s: the line carries bytes only, as raw TCP");
    // An empty telnet_ is what switches received and sendByte to bytesOnly_, and it turns
    // sendComPort and flush into no-ops.
    telnet_.reset();
    return;
  }
  if (telnet_->comPort() == OptionStatus::refused) {
    notes_.push_back(socket.name() +
                     " does not take the COM port control option: the line carries bytes only, "
                     "as raw TCP, with its modem lines read as on");
    // telnet_ stays here, so data is still sent and read as telnet; only controlsTheLine is false,
    // which makes modemInputs return linesOn.
    return;
  }
  socket.forgetEarlyInput();
  sendComPort(ComPortCommand::purgeData, static_cast<std::uint32_t>(telnet::PurgeValue::receive));
  sendComPort(ComPortCommand::setModemStateMask, telnet::modemState::all);
  // controlChanged sends differences only, so the server needs a known starting point: both lines
  // off.
  sendComPort(ComPortCommand::setControl, valueOf(ControlValue::dtrOff));
  sendComPort(ComPortCommand::setControl, valueOf(ControlValue::rtsOff));
  flush();
  // The answers are taken as they come: a server on a device without modem lines never sends
  // them, and the run does not wait for them.
}

std::vector<std::string> TelnetFraming::notes() const {
  std::vector<std::string> notes = notes_;
  // Worked out at each call on a copy, because an answer may still arrive and repeated calls must
  // not pile up the same note. controlsTheLine is tested first: it is true only after start, when
  // socket_ is set.
  if (controlsTheLine() && !controlAnswered_ && !socket_->lost()) {
    notes.push_back(socket_->name() +
                    " does not answer for DTR and RTS (a device without modem lines?): its "
                    "modem lines read as on");
  }
  return notes;
}

void TelnetFraming::received(std::span<const std::uint8_t> bytes) {
  if (!telnet_) {
    bytesOnly_.received(bytes);
    return;
  }
  telnet_->receive(bytes, *this);
  flush();  // answers to the server's requests
}

void TelnetFraming::dataReceived(std::uint8_t byte) {
  socket_->deliver(byte);
}

void TelnetFraming::comPortReceived(const telnet::ComPortMessage& message) {
  if (!message.fromServer) {
    return;
  }
  if (message.command == ComPortCommand::notifyModemState) {
    modemState_ = static_cast<std::uint8_t>(message.value);
    socket_->modemLinesChanged();
  } else if (message.command == ComPortCommand::setControl) {
    // Any answer to setControl counts, one about break included. The lines are announced as
    // changed because a modem state that arrived earlier, and was held back until now, takes
    // effect with this flag.
    controlAnswered_ = true;
    socket_->modemLinesChanged();
  }
  // Answers to the other settings say what the server took; a run goes on either way.
}

ModemInputs TelnetFraming::modemInputs() const {
  // All three are needed: an answer without a reported state, or a state without an answer, still
  // reads as linesOn.
  if (controlsTheLine() && controlAnswered_ && modemState_) {
    return telnet::modemInputsOf(*modemState_);
  }
  return linesOn;
}

void TelnetFraming::sendByte(std::uint8_t byte) {
  if (!telnet_) {
    bytesOnly_.sendByte(byte);
    return;
  }
  telnet_->sendData(std::span(&byte, 1));
  flush();
}

void TelnetFraming::controlChanged(const ModemControl& control) {
  // Each line is compared on its own: if DTR goes on and RTS stays as it was, only dtrOn is sent.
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

void TelnetFraming::settingsChanged(const LineSettings& settings) {
  // Returning before settings_ is stored keeps it a record of what was really asked of the server.
  if (!controlsTheLine()) {
    return;
  }
  // Compares the values as the option encodes them, so settings that differ but encode alike send
  // nothing. With no earlier settings everything counts as changed, and the first call sends all
  // four.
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
  // Before any settings were sent there is no break to end, so a first call with the break off
  // sends nothing for it.
  if (settings_ ? settings_->breakOn != settings.breakOn : settings.breakOn) {
    sendComPort(ComPortCommand::setControl,
                valueOf(settings.breakOn ? ControlValue::breakOn : ControlValue::breakOff));
  }
  settings_ = settings;
  flush();
}

void TelnetFraming::close() {
  if (controlsTheLine()) {
    sendComPort(ComPortCommand::setControl, valueOf(ControlValue::dtrOff));
    sendComPort(ComPortCommand::setControl, valueOf(ControlValue::rtsOff));
    flush();
  }
}

std::vector<std::uint8_t> TelnetFraming::closingBytes() const {
  // Encodes the same two requests as close, but touches neither telnet_'s queue nor the socket:
  // the caller gets the bytes and sends them itself.
  std::vector<std::uint8_t> bytes;
  if (!controlsTheLine()) {
    return bytes;
  }
  for (const ControlValue value : {ControlValue::dtrOff, ControlValue::rtsOff}) {
    const std::vector<std::uint8_t> payload =
        telnet::encodeComPort({.command = ComPortCommand::setControl, .value = valueOf(value)});
    telnet::encodeSubnegotiation(static_cast<std::uint8_t>(telnet::Option::comPort), payload,
                                 bytes);
  }
  return bytes;
}

void TelnetFraming::sendComPort(ComPortCommand command, std::uint32_t value) {
  if (telnet_) {
    telnet_->sendComPort({.command = command, .value = value});
  }
}

void TelnetFraming::flush() {
  if (telnet_ && telnet_->hasOutput()) {
    socket_->send(telnet_->takeOutput());
  }
}

}  // namespace varno::host
