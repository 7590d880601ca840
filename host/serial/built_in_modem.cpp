/*
 * Forwards the UART's bytes, control lines and settings to a modem that exists only between attach
 * and detach; outside that span the pointer is null and the calls are dropped.
 */
#include "host/serial/built_in_modem.h"

namespace varno::host {

void BuiltInModem::attach(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& line,
                          InputWatcher&) {
  // A second attach without a detach replaces the modem, starting again from the stored settings.
  modem_ = std::make_unique<sim::HayesModem>(scheduler, clock, line, settings_);
}

void BuiltInModem::byteSent(Nanoseconds at, std::uint8_t byte) {
  if (modem_) {
    modem_->byteSent(at, byte);
  }
}

void BuiltInModem::modemControlChanged(Nanoseconds at, const ModemControl& control) {
  if (modem_) {
    modem_->modemControlChanged(at, control);
  }
}

void BuiltInModem::lineSettingsChanged(Nanoseconds at, const LineSettings& settings) {
  if (modem_) {
    modem_->lineSettingsChanged(at, settings);
  }
}

}  // namespace varno::host
