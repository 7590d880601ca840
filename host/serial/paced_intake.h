#pragma once
// Bytes from a host descriptor enter the modelled line no faster than the line carries them:
// at most `limit` wait for the UART, the rest stays in the kernel, as it would behind a real
// UART (and the sender's flow control holds it there). While the queue is full the descriptor
// is not watched, so an idle machine does not wake for input it cannot take; half the queue's
// frames later it is watched again. Any byte-stream backend can use it: its `read` takes at
// most the room it is given from its descriptor and sends what it decoded to the transmitter.
// One wake reads at most `readsPerWake` times, so a peer whose bytes decode to nothing for the
// line (telnet commands) cannot keep the machine from running; the rest waits in the kernel.
//
// start   watches the descriptor and takes what is there
// stop    takes nothing more (the descriptor went away); what is queued still arrives

#include <cstddef>
#include <functional>

#include "host/system/input_watcher.h"
#include "platform/hw/serial_line.h"
#include "platform/scheduler.h"

namespace varno::host {

class PacedIntake {
 public:
  static constexpr std::size_t defaultLimit = 16;
  static constexpr int readsPerWake = 64;
  // Reads at most `room` bytes and sends them through the transmitter; false when the
  // descriptor has nothing more for now, or has gone.
  using Read = std::function<bool(std::size_t room)>;

  PacedIntake(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
              InputWatcher& watcher, int fd, Read read, std::size_t limit = defaultLimit);
  ~PacedIntake();
  PacedIntake(const PacedIntake&) = delete;
  PacedIntake& operator=(const PacedIntake&) = delete;

  LineTransmitter& transmitter() { return transmitter_; }
  bool watching() const { return watching_; }
  void start();
  void stop();

 private:
  void take();
  void pause();
  void resume();
  void unwatchLater();

  const ClockEndpoint& clock_;
  SerialLinePort& line_;
  InputWatcher& watcher_;
  int fd_;
  Read read_;
  std::size_t limit_;
  LineTransmitter transmitter_;
  bool watching_ = false;
  bool stopped_ = false;
  // Not from inside the watcher's own callback: the machine takes the watch off at its next step.
  Timer unwatchStep_;
  Timer resumeTimer_;
};

}  // namespace varno::host
