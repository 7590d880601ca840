#pragma once
// The built-in modem served on a pseudo-terminal: whatever opens the slave side talks to a
// Hayes modem, at the speed and frame that side is set to. The server keeps a descriptor of
// its own on the slave, so that the master never sees a hang-up between clients, and starts
// the slave in raw mode, so that nothing echoes the modem's answers back to it. Input is paced
// at the line rate (PacedModem); answers the slave's reader has no room for are lost, as on a
// line without flow control.
//
// open        makes the pseudo-terminal and the modem
// serveOnce   waits for input or the modem's next event, at most `timeoutMs`, and handles it
// stopOnSignals / stopRequested   SIGINT, SIGTERM and SIGHUP end a serving loop

#include <memory>
#include <string>

#include "host/modem_server/paced_modem.h"
#include "platform/scheduler.h"
#include "sim/hayes_modem.h"

namespace varno::host {

class ModemServer {
 public:
  static std::unique_ptr<ModemServer> open(const sim::HayesModemSettings& settings,
                                           std::string& problem);
  ~ModemServer();
  ModemServer(const ModemServer&) = delete;
  ModemServer& operator=(const ModemServer&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  sim::HayesModem& modem() { return paced_->modem(); }
  // False when the pseudo-terminal failed; problem() says how.
  bool serveOnce(int timeoutMs);
  const std::string& problem() const { return problem_; }

 private:
  class MonotonicClock;
  class PtyPort;
  ModemServer(int master, int slave, std::string slavePath,
              const sim::HayesModemSettings& settings);
  bool readMaster(std::size_t room);

  int master_;
  int slave_;
  std::string slavePath_;
  std::string problem_;
  std::unique_ptr<MonotonicClock> clock_;
  Scheduler scheduler_;
  std::unique_ptr<PtyPort> port_;
  std::unique_ptr<PacedModem> paced_;
};

void stopOnSignals();
bool stopRequested();

}  // namespace varno::host
