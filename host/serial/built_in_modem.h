#pragma once
// The built-in Hayes modem as a COM port's backend: made when the port is attached, in the
// machine's time, and gone at the detach.

#include <memory>

#include "host/serial/serial_backend.h"
#include "sim/hayes_modem.h"

namespace varno::host {

class BuiltInModem final : public SerialBackend {
 public:
  explicit BuiltInModem(const sim::HayesModemSettings& settings = {}) : settings_(settings) {}

  void attach(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
              InputWatcher& watcher) override;
  void detach() override { modem_.reset(); }
  const std::string& name() const override { return name_; }
  const std::string& problem() const override { return problem_; }

  // The modem while attached.
  sim::HayesModem* modem() const { return modem_.get(); }

  void byteSent(Nanoseconds at, std::uint8_t byte) override;
  void modemControlChanged(Nanoseconds at, const ModemControl& control) override;
  void lineSettingsChanged(Nanoseconds at, const LineSettings& settings) override;

 private:
  sim::HayesModemSettings settings_;
  std::unique_ptr<sim::HayesModem> modem_;
  std::string name_;  // no device
  std::string problem_;
};

}  // namespace varno::host
