#pragma once
// The built-in modem fed from a descriptor no faster than its line carries bytes: VARNO's own
// paced intake (at most 16 bytes wait for the modem), and nothing more is read while the
// modem's answers wait to go out, so a peer that sends faster than the line is held back in
// the kernel (a full socket window, a blocked pty writer) instead of filling our memory.
//
// The owner calls start() once the modem is where `read` finds it, polls the descriptor for input
// only while wantsInput() holds, calls inputReady() when it is readable and runs the scheduler;
// `read` takes at most `room` bytes from the descriptor and gives each data byte to feed().

#include <cstddef>
#include <memory>

#include "host/serial/paced_intake.h"
#include "sim/hayes_modem.h"

namespace varno::host {

class PacedModem {
 public:
  // Answer bytes that may wait for the line before no more input is taken.
  static constexpr std::size_t longestAnswerBacklog = 256;

  PacedModem(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& computer,
             const sim::HayesModemSettings& settings, int fd, PacedIntake::Read read);
  ~PacedModem();
  PacedModem(const PacedModem&) = delete;
  PacedModem& operator=(const PacedModem&) = delete;

  sim::HayesModem& modem() { return *modem_; }
  void start();
  bool wantsInput() const;
  void inputReady();
  void feed(std::uint8_t byte) { intake_->transmitter().send(byte); }

 private:
  class OneWatcher;
  class ModemSide;
  bool answersDrained() const { return modem_->unsentBytes() < longestAnswerBacklog; }

  std::unique_ptr<sim::HayesModem> modem_;
  std::unique_ptr<ModemSide> modemSide_;
  std::unique_ptr<OneWatcher> watcher_;
  std::unique_ptr<PacedIntake> intake_;
};

}  // namespace varno::host
