#pragma once
// A scripted far end: sends given bytes at given times (each run at the line rate) and keeps
// what it receives.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hw/serial_line.h"
#include "platform/scheduler.h"

namespace varno::sim {

struct TimedBytes {
  Nanoseconds at = 0;  // when the first start bit goes out
  std::string bytes = {};
};

struct RawPeerSettings {
  std::vector<TimedBytes> sends = {};
  ModemInputs lines{.clearToSend = true, .dataSetReady = true};
};

class RawPeer final : public SerialLine {
 public:
  struct Received {
    Nanoseconds at = 0;
    std::uint8_t byte = 0;
  };

  RawPeer(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& port,
          RawPeerSettings settings = {});
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  void byteSent(Nanoseconds at, std::uint8_t byte) override;
  void modemControlChanged(Nanoseconds, const ModemControl&) override {}
  void lineSettingsChanged(Nanoseconds, const LineSettings&) override {}

  const std::vector<Received>& received() const { return received_; }
  std::string receivedText() const;
  // Sends now, after whatever is still queued.
  void send(std::string_view bytes);
  void setLines(const ModemInputs& lines) { port_.setModemInputs(lines); }
  LineTransmitter& transmitter() { return transmitter_; }

 private:
  SerialLinePort& port_;
  LineTransmitter transmitter_;
  std::vector<Received> received_;
  Timer events_;
};

}  // namespace varno::sim
