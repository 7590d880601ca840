#pragma once
// Telnet with the COM port control option (RFC 2217), as ser2net and terminal servers offer
// it, as a network line's framing.
//
// At the start the option negotiation is waited for (at most `negotiationTimeoutMs`): a server
// that does not answer leaves the line to carry bytes only, as raw TCP; one that refuses the
// option carries telnet data without the port's control (a note says each). Else the server's
// input buffer is purged, DTR and RTS are sent off and it is asked to report every modem line.
// From then on the UART's speed and frame, its DTR, RTS and break reach the server as it sets
// them, and the server's modem-state notifications are the modem lines. A server that never
// answers for DTR and RTS has no modem lines to set or read (ser2net on a device without
// them): its lines read as on until it does answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/serial/line_framing.h"
#include "host/serial/raw_framing.h"
#include "host/serial/telnet/telnet_connection.h"

namespace varno::host {

class TelnetFraming final : public LineFraming, private telnet::TelnetConnection::Listener {
 public:
  static constexpr int negotiationTimeoutMs = 2000;

  void start(FramingSocket& socket) override;
  void received(std::span<const std::uint8_t> bytes) override;
  void sendByte(std::uint8_t byte) override;
  void controlChanged(const ModemControl& control) override;
  void settingsChanged(const LineSettings& settings) override;
  ModemInputs modemInputs() const override;
  void close() override;
  std::vector<std::uint8_t> closingBytes() const override;
  // Those of the start, and whether DTR and RTS were never answered (asked at the end).
  std::vector<std::string> notes() const override;

 private:
  // Whether the COM port option is in effect.
  bool controlsTheLine() const {
    return telnet_ && telnet_->comPort() == telnet::OptionStatus::active;
  }
  void dataReceived(std::uint8_t byte) override;
  void comPortReceived(const telnet::ComPortMessage& message) override;
  void sendComPort(telnet::ComPortCommand command, std::uint32_t value);
  void flush();

  FramingSocket* socket_ = nullptr;
  std::optional<telnet::TelnetConnection> telnet_;
  RawFraming bytesOnly_;  // without an answer to the negotiation
  std::vector<std::string> notes_;
  bool controlAnswered_ = false;
  std::optional<std::uint8_t> modemState_;  // the last state the server reported
  ModemControl control_;
  std::optional<LineSettings> settings_;  // what the server was last asked for
};

}  // namespace varno::host
