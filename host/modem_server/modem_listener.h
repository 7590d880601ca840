#pragma once
// The built-in modem served over TCP with the COM port control option (RFC 2217), the way a
// terminal server offers a modem: one client at a time sets the speed and frame, drives DTR and
// RTS and hears of the modem's lines; a second client is turned away while one is served. A
// client that goes drops DTR and RTS with it, as a cable pulled from the computer would.
//
// open       listens on an address (port 0 takes a free one) and makes the modem
// address    where it listens, as HOST:PORT
// serveOnce  waits for a client, its input or the modem's next event, at most `timeoutMs`

#include <memory>
#include <string>
#include <vector>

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
  sim::HayesModem& modem() { return *modem_; }
  bool serveOnce(int timeoutMs);
  bool hasClient() const { return client_ >= 0; }

 private:
  class ClientPort;
  ModemListener(int listener, const sim::HayesModemSettings& settings);

  void acceptClient();
  void readClient();
  void writeClient();
  void dropClient();

  int listener_;
  std::string address_;
  int client_ = -1;
  std::vector<std::uint8_t> unsent_;  // what the client's socket had no room for
  HostClock clock_;
  Scheduler scheduler_;
  std::unique_ptr<ClientPort> port_;
  std::unique_ptr<sim::HayesModem> modem_;
};

}  // namespace varno::host
