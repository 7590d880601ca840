#pragma once
// The built-in modem served over TCP with the COM port control option (RFC 2217), the way a
// terminal server offers a modem: one client at a time sets the speed and frame, drives DTR and
// RTS and hears of the modem's lines; a second client is turned away while one is served. A
// client that goes drops DTR and RTS with it, as a cable pulled from the computer would, and
// takes its modem along: the next one starts with a fresh modem, nothing of the last left.
// Input is paced at the line rate (PacedModem) and not read at all while 4 KiB wait for a
// client that does not take them: a peer that floods is held back by TCP, not buffered.
//
// open       listens on an address (port 0 takes a free one) and makes the modem
// address    where it listens, as HOST:PORT
// serveOnce  waits for a client, its input or the modem's next event, at most `timeoutMs`
// modem      the modem of the client served now

#include <memory>
#include <string>
#include <vector>

#include "host/modem_server/paced_modem.h"
#include "host/serial/tcp_socket.h"
#include "host/serial/telnet/telnet_connection.h"
#include "host/system/clock.h"
#include "platform/scheduler.h"
#include "sim/hayes_modem.h"

namespace varno::host {

class ModemListener {
 public:
  static std::unique_ptr<ModemListener> open(const TcpEndpoint& endpoint,
                                             const sim::HayesModemSettings& settings,
                                             std::string& problem);
  ~ModemListener();
  ModemListener(const ModemListener&) = delete;
  ModemListener& operator=(const ModemListener&) = delete;

  const std::string& address() const { return address_; }
  sim::HayesModem& modem() { return paced_->modem(); }
  bool serveOnce(int timeoutMs);
  bool hasClient() const { return client_ >= 0; }

 private:
  class ClientPort;
  ModemListener(int listener, const sim::HayesModemSettings& settings);

  void acceptClient();
  void serveClient(short events);
  bool readClient(std::size_t room);
  void collectOutput();
  bool heldBack() const;
  void writeClient();
  void dropClient();

  int listener_;
  std::string address_;
  int client_ = -1;
  bool closing_ = false;  // the client went while its input was read
  std::size_t readThisRound_ = 0;
  std::vector<std::uint8_t> unsent_;  // what the client's socket had no room for
  sim::HayesModemSettings settings_;
  HostClock clock_;
  Scheduler scheduler_;
  std::unique_ptr<ClientPort> port_;
  std::unique_ptr<PacedModem> paced_;
};

}  // namespace varno::host
