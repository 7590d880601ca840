#include "platform/hw/video.h"

#include "platform/pc.h"

namespace varno {

void Video::attachPorts() {}

TextScreen Video::screen() const {
  TextScreen view;
  view.cells = pc_.memory.at(0xB8000);
  return view;
}

std::uint8_t Video::readPort(std::uint16_t port) { return peekPort(port); }

void Video::writePort(std::uint16_t, std::uint8_t) {}

std::uint8_t Video::peekPort(std::uint16_t) const { return 0xFF; }

}  // namespace varno
