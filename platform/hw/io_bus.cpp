/*
 * Routes each port access through a table of device pointers, which the bus does not own, so a
 * mapped device must outlive its use here.
 */
#include "platform/hw/io_bus.h"

namespace varno {

void IoBus::map(std::uint16_t first, std::uint16_t last, IoDevice& device) {
  // Ports from 400h up have no slot and are skipped silently.
  for (std::uint32_t port = first; port <= last && port < ports_.size(); ++port) {
    ports_[port] = &device;
  }
}

std::uint8_t IoBus::read(std::uint16_t port) {
  IoDevice* device = at(port);
  return device ? device->readPort(port) : floating;
}

void IoBus::write(std::uint16_t port, std::uint8_t value) {
  if (IoDevice* device = at(port)) {
    device->writePort(port, value);
  }
}

std::uint8_t IoBus::peek(std::uint16_t port) const {
  const IoDevice* device = at(port);
  return device ? device->peekPort(port) : floating;
}

bool IoBus::readChangesNothing(std::uint16_t port) const {
  const IoDevice* device = at(port);
  return device == nullptr || device->readChangesNothing(port);
}

}  // namespace varno
