/*
 * Paces what a serial line's far end sends to the UART: frames wait in a queue and one timer
 * delivers the front one when its frame time is up, then starts the next.
 */
#include "platform/hw/serial_line.h"

namespace varno {

Nanoseconds LineSettings::frameTime() const {
  const std::uint64_t parityBits = parity == Parity::none ? 0 : 1;
  // Counted in half bits so that 1.5 stop bits stay whole. 8 data bits, no parity and 1 stop bit
  // give 20; with divisor 12 that is 1041666 ns, rounded down.
  const std::uint64_t halfBits = 2 * (1 + dataBits + parityBits) + stopHalfBits;
  constexpr std::uint64_t nanosecondsPerSecond = 1'000'000'000;
  return halfBits * divisor * nanosecondsPerSecond / (2 * clockRateHz);
}

void LineTransmitter::send(std::uint8_t byte, ReceiveErrors errors) {
  queue_.push_back(Frame{byte, errors, false});
  if (!sending_) {
    startNext(clock_.now());
  }
}

void LineTransmitter::sendBreak() {
  queue_.push_back(Frame{0, {}, true});
  if (!sending_) {
    startNext(clock_.now());
  }
}

void LineTransmitter::clear() {
  queue_.clear();
  frameTimer_.cancel();
  sending_ = false;
}

void LineTransmitter::startNext(Nanoseconds start) {
  sending_ = !queue_.empty();
  if (sending_) {
    // The settings are read as each frame starts, so a new speed applies from the next frame.
    frameEnd_ = start + port_.lineSettings().frameTime();
    frameTimer_.schedule(frameEnd_, [this] { frameEnded(); });
  }
}

void LineTransmitter::frameEnded() {
  const Frame frame = queue_.front();
  queue_.pop_front();
  if (frame.isBreak) {
    port_.receiveBreak();
  } else {
    port_.receiveByte(frame.byte, frame.errors);
  }
  // Back to back: the next start bit follows the stop bit, however late this event ran.
  startNext(frameEnd_);
}

}  // namespace varno
