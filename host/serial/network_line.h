#pragma once
// A serial port on another machine as the far end of a modelled UART: telnet with the COM port
// control option (RFC 2217, as ser2net and terminal servers offer it) or raw TCP.
//
// How it works: the connection is made within `connectTimeoutMs`. Over RFC 2217 the option
// negotiation is waited for (at most `negotiationTimeoutMs`): a server that refuses the COM
// port option, or does not answer, carries the bytes only (a note says so). The server's input
// buffer is purged, DTR and RTS are sent off and it is asked to report every modem line. From
// then on the UART's speed and frame, its DTR, RTS and break reach the server as it sets them,
// and the server's modem-state notifications become CTS, DSR, DCD and RI. A server that never
// answers for DTR and RTS has no modem lines to set or read (ser2net on a device without them):
// its lines read as on, as a pseudo-terminal's do, until it does answer. Raw TCP has no lines:
// they read as on.
// Received bytes are taken from the socket only as fast as the line carries them: at most
// `intakeLimit` wait for the UART, the rest stays in the kernel, where the sender's flow
// control holds it. Output never blocks the machine: what the socket has no room for waits
// (up to `longestBacklog`, then the oldest is lost, as on a line without flow control).
// A connection lost during the run drops CTS, DSR and DCD, and nothing more is sent. A server's
// close reads the same however it arrives (an end of file, or a reset when it had not read all
// that was sent). On every way out (the destructor, a fatal signal) DTR and RTS are sent off
// before the socket closes.

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "host/serial/output_backlog.h"
#include "host/serial/paced_intake.h"
#include "host/serial/serial_backend.h"
#include "host/serial/tcp_socket.h"
#include "host/serial/telnet/telnet_connection.h"

namespace varno::host {

class NetworkLine final : public SerialBackend, private telnet::TelnetConnection::Listener {
 public:
  static constexpr int connectTimeoutMs = 5000;
  static constexpr int negotiationTimeoutMs = 2000;
  static constexpr int controlAnswerWaitMs = 1000;
  static constexpr std::size_t intakeLimit = PacedIntake::defaultLimit;
  static constexpr std::size_t longestBacklog = OutputBacklog::defaultLimit;

  // `kind` is rfc2217 or tcp.
  static SerialBackendOpen open(SerialBackendKind kind, const TcpEndpoint& endpoint);
  ~NetworkLine() override;
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  void attach(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
              InputWatcher& watcher) override;
  void detach() override;
  SerialBackendKind kind() const override { return kind_; }
  const std::string& name() const override { return name_; }
  const std::string& problem() const override { return problem_; }
  std::vector<std::string> notes() const override { return notes_; }
  // Whether the COM port option is in effect, and whether the server reports modem lines.
  bool controlsTheLine() const {
    return telnet_ && telnet_->comPort() == telnet::OptionStatus::active;
  }
  bool readsModemLines() const { return controlAnswered_; }
  int fd() const { return fd_; }

  void byteSent(Nanoseconds at, std::uint8_t byte) override;
  void modemControlChanged(Nanoseconds at, const ModemControl& control) override;
  void lineSettingsChanged(Nanoseconds at, const LineSettings& settings) override;

 private:
  NetworkLine(SerialBackendKind kind, std::string name, int fd);
  static void dropLinesOnSignal(void* context);

  // Waits at open for the negotiation and the answer for DTR and RTS.
  void negotiate();
  bool waitForInput(int timeoutMs);
  bool readSocket(std::size_t most);
  void dataReceived(std::uint8_t byte) override;
  void comPortReceived(const telnet::ComPortMessage& message) override;

  void sendComPort(telnet::ComPortCommand command, std::uint32_t value);
  void sendControl(const ModemControl& control);
  void flush();
  void flushAtTheEnd();
  void updateModemInputs();
  void lose(const std::string& what);
  void prepareSignalBytes();

  SerialBackendKind kind_;
  std::string name_;
  int fd_;
  std::optional<telnet::TelnetConnection> telnet_;
  std::vector<std::string> notes_;
  std::string problem_;
  bool lost_ = false;
  bool restoreRegistered_ = false;
  std::atomic<bool> connected_ = true;  // read by the signal restore
  bool controlAnswered_ = false;
  std::optional<std::uint8_t> modemState_;  // the last state the server reported
  std::vector<std::uint8_t> early_;         // data that came during the negotiation
  OutputBacklog backlog_;
  ModemControl control_;
  std::optional<LineSettings> settings_;  // what the server was last asked for
  // DTR and RTS off on the wire, ready for a signal handler.
  std::array<std::uint8_t, 32> linesOff_{};
  std::size_t linesOffLength_ = 0;

  SerialLinePort* line_ = nullptr;
  std::unique_ptr<PacedIntake> intake_;
};

}  // namespace varno::host
