/*
 * Passes bytes through unchanged both ways; start must have set socket_ before either method runs.
 */
#include "host/serial/raw_framing.h"

namespace varno::host {

void RawFraming::received(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    socket_->deliver(byte);
  }
}

void RawFraming::sendByte(std::uint8_t byte) {
  socket_->send(std::span(&byte, 1));
}

}  // namespace varno::host
