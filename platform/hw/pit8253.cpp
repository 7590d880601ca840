#include "platform/hw/pit8253.h"

#include "platform/pc.h"

namespace varno {

void Pit8253::attachPorts() {}

std::uint8_t Pit8253::readPort(std::uint16_t port) { return peekPort(port); }

void Pit8253::writePort(std::uint16_t, std::uint8_t) {}

std::uint8_t Pit8253::peekPort(std::uint16_t) const { return 0xFF; }

}  // namespace varno
