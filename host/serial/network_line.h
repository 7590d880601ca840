#pragma once
// A serial port on another machine as the far end of a modelled UART: a TCP connection whose
// bytes a framing (line_framing.h) reads and writes, telnet with the COM port control option or
// raw.
//
// How it works: the connection is made within `connectTimeoutMs`, then the framing agrees on
// itself with the server (telnet_framing.h). Received bytes are taken from the socket only as
// fast as the line carries them: at most `intakeLimit` wait for the UART, the rest stays in the
// kernel, where the sender's flow control holds it; before the attach at most `longestBacklog`
// are kept and the rest dropped. Output never blocks the machine: what the
// socket has no room for waits (up to `longestBacklog`, then the oldest is lost, as on a line
// without flow control). A connection lost during the run drops CTS, DSR and DCD, and nothing
// more is sent. A server's close reads the same however it arrives (an end of file, or a reset
// when it had not read all that was sent); one whose first words say that its port is already
// in use (ser2net to a second client) is reported so, and fails the open when they came that
// early. On every
// way out (the destructor, a fatal signal) the framing's closing bytes (DTR and RTS off) are
// sent before the socket closes, and the close waits at most `closingWaitMs` for the server to
// take them and close too, however much it sends meanwhile: every wait on the peer ends at its
// deadline even while input waits.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/serial/line_framing.h"
#include "host/serial/output_backlog.h"
#include "host/serial/paced_intake.h"
#include "host/serial/serial_backend.h"
#include "host/serial/tcp_socket.h"

namespace varno::host {

class NetworkLine final : public SerialBackend, private FramingSocket {
 public:
  static constexpr int connectTimeoutMs = 5000;
  static constexpr int closingWaitMs = 1000;
  static constexpr std::size_t intakeLimit = PacedIntake::defaultLimit;
  static constexpr std::size_t longestBacklog = OutputBacklog::defaultLimit;

  static SerialBackendOpen open(std::unique_ptr<LineFraming> framing, const TcpEndpoint& endpoint);
  ~NetworkLine() override;
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  void attach(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
              InputWatcher& watcher) override;
  void detach() override;
  const std::string& name() const override { return name_; }
  const std::string& problem() const override { return problem_; }
  std::vector<std::string> notes() const override { return framing_->notes(); }
  int fd() const { return fd_; }

  void byteSent(Nanoseconds at, std::uint8_t byte) override;
  void modemControlChanged(Nanoseconds at, const ModemControl& control) override;
  void lineSettingsChanged(Nanoseconds at, const LineSettings& settings) override;

  // Held: the far end's modem-state notifications arrive on the socket, so it needs no polling.
  int heldDescriptor() const override { return fd_; }
  std::optional<std::string> farEndGone() override;

 private:
  NetworkLine(std::unique_ptr<LineFraming> framing, std::string name, int fd);
  static void dropLinesOnSignal(void* context);

  // What the framing uses.
  void send(std::span<const std::uint8_t> bytes) override;
  void deliver(std::uint8_t byte) override;
  void forgetEarlyInput() override { early_.clear(); }
  void modemLinesChanged() override { updateModemInputs(); }
  void readUntil(const std::function<bool()>& done, int timeoutMs) override;
  bool lost() const override { return lost_; }

  // The first printable bytes the server sent, to tell why it closed (ser2net's "Port already
  // in use").
  std::string greeting() const;
  bool inputBefore(std::chrono::steady_clock::time_point deadline) const;
  bool readSocket(std::size_t most);
  void flushAtTheEnd();
  void updateModemInputs();
  void lose(const std::string& what);
  void prepareSignalBytes();

  std::unique_ptr<LineFraming> framing_;
  std::string name_;
  int fd_;
  std::string problem_;
  bool lost_ = false;
  bool restoreRegistered_ = false;
  std::atomic<bool> connected_ = true;    // read by the signal restore
  std::vector<std::uint8_t> early_;       // data that came before the attach
  std::string greeting_;                  // its first printable bytes, kept after a purge
  bool holding_ = false;                  // data from the far end is dropped
  std::optional<ModemInputs> heldLines_;  // DSR and DCD when the hold began
  OutputBacklog backlog_;
  // The framing's closing bytes, ready for a signal handler.
  std::array<std::uint8_t, 32> linesOff_{};
  std::size_t linesOffLength_ = 0;

  SerialLinePort* line_ = nullptr;
  std::unique_ptr<PacedIntake> intake_;
};

}  // namespace varno::host
