/*
 * Schedules each scripted send as its own event, passes the bytes through one shared transmitter,
 * and records arriving bytes with their times.
 */
#include "sim/raw_peer.h"

namespace varno::sim {

RawPeer::RawPeer(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& port,
                 RawPeerSettings settings)
    : port_(port), transmitter_(scheduler, clock, port), events_(scheduler) {
  port_.setModemInputs(settings.lines);
  for (TimedBytes& timed : settings.sends) {
    // The callback owns its bytes, moved out of the by-value settings, which are gone when it
    // runs.
    events_.schedule(timed.at, [this, bytes = std::move(timed.bytes)] { send(bytes); });
  }
}

void RawPeer::byteSent(Nanoseconds at, std::uint8_t byte) {
  received_.push_back({at, byte});
}

std::string RawPeer::receivedText() const {
  std::string text;
  for (const Received& r : received_) {
    text.push_back(static_cast<char>(r.byte));
  }
  return text;
}

void RawPeer::send(std::string_view bytes) {
  for (const char c : bytes) {
    transmitter_.send(static_cast<std::uint8_t>(c));
  }
}

}  // namespace varno::sim
