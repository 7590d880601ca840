/*
 * Turns level changes on eight request lines into the next interrupt for the CPU. A rising line
 * sets a bit in requests_, pendingRequest weighs those bits against mask_ and inService_, and
 * acknowledge moves the winner to inService_. There it blocks its own and lower levels until an
 * end-of-interrupt on the command port clears it.
 */
#include "platform/hw/pic8259.h"

namespace varno {

namespace {
constexpr std::uint8_t bit(int irq) {
  return static_cast<std::uint8_t>(1u << irq);
}
constexpr std::uint8_t readIrrCommand = 0x0A;
constexpr std::uint8_t readIsrCommand = 0x0B;
}  // namespace

Pic8259::Pic8259(IoBus& bus) {
  bus.map(commandPort, maskPort, *this);
  for (int irq = 0; irq < inputCount; ++irq) {
    input(irq).listen([this, irq](bool high) { lineChanged(irq, high); });
  }
}

void Pic8259::lineChanged(int irq, bool high) {
  if (high) {
    requests_ |= bit(irq);
  } else {
    requests_ &= static_cast<std::uint8_t>(~bit(irq));
  }
}

std::optional<int> Pic8259::pendingRequest() const {
  const std::uint8_t candidates = requests_ & static_cast<std::uint8_t>(~mask_);
  if (candidates == 0) {
    return std::nullopt;  // the common case at every boundary
  }
  // With IRQ 1 in service, IRQ 0 still gets through while IRQ 1 and IRQ 3 wait.
  for (int irq = 0; irq < 8; ++irq) {
    if (inService_ & bit(irq)) {
      return std::nullopt;  // this level and all below wait for its end-of-interrupt
    }
    if (candidates & bit(irq)) {
      return irq;
    }
  }
  return std::nullopt;
}

int Pic8259::acknowledge() {
  const auto irq = pendingRequest();
  if (!irq) {
    return -1;
  }
  requests_ &= static_cast<std::uint8_t>(~bit(*irq));
  inService_ |= bit(*irq);
  return *irq;
}

void Pic8259::writePort(std::uint16_t port, std::uint8_t value) {
  if (port == maskPort) {
    mask_ = value;
    return;
  }
  if (value == endOfInterrupt) {
    // The lowest set bit is the latest one acknowledged, since acknowledge only admits a level
    // above all those in service.
    for (int irq = 0; irq < 8; ++irq) {
      if (inService_ & bit(irq)) {
        inService_ &= static_cast<std::uint8_t>(~bit(irq));
        break;
      }
    }
  } else if (value == readIrrCommand) {
    readInService_ = false;
  } else if (value == readIsrCommand) {
    readInService_ = true;
  }
}

std::uint8_t Pic8259::peekPort(std::uint16_t port) const {
  if (port == maskPort) {
    return mask_;
  }
  return readInService_ ? inService_ : requests_;
}

}  // namespace varno
