#include "platform/hw/uart8250.h"

#include "platform/pc.h"

namespace varno {

void Uart8250::attachPorts() {}

std::uint8_t Uart8250::readPort(std::uint16_t port) { return peekPort(port); }

void Uart8250::writePort(std::uint16_t, std::uint8_t) {}

std::uint8_t Uart8250::peekPort(std::uint16_t) const { return 0xFF; }

}  // namespace varno
